/*
 * Takes one bug report or idea through a fixed series of gates: the community's setting, the
 * hourly windows, the inbox size, then cleaning and the test for empty text. What passes is either
 * folded into a similar idea or stored as a new entry and announced. The cheap checks come first,
 * so a refused sender costs little work.
 */
#include "server/hub/bugs.hpp"

#include "base/log.hpp"
#include "db/inbox.hpp"
#include "db/settings.hpp"
#include "proto/unicode.hpp"
#include "server/hub/admission.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/inbox_text.hpp"
#include "server/hub/views.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

void clean(std::string& text, std::size_t limit) {
  text = clean_report_text(text);
  cut_to_bytes(text, limit);
}

}  // namespace

// The leading family byte keeps the two kinds of key apart: '4' plus 4 address bytes, or '6' plus
// 8. The result is raw bytes, not printable text.
std::string intake_key(const asio::ip::address& ip) {
  const AddrKey key = addr_key(ip, 64);
  std::string out(1, key.v6 ? '6' : '4');
  out.append(reinterpret_cast<const char*>(key.bytes.data()), key.v6 ? 8 : 4);
  return out;
}

Result<std::optional<std::string>, std::string> report_bug(Hub& hub, const asio::ip::address& ip,
                                                           records::BugReport report) {
  if (!db::only_one_is_on(db::meta_get(hub.db, db::key::bug_reports))) {
    return fail(std::string("This server doesn't collect bug reports."));
  }
  {
    const std::string key = intake_key(ip);
    const Instant now = hub.clock->now();
    auto window = hub.bug_window.lock();
    window->drop_expired(now);
    // Checked and charged under one lock, so two reports cannot both take the last place. With 4
    // counted for a network the fifth is recorded; the sixth is refused here and not recorded.
    if (window->count(key) >= kReportsPerNetwork || window->count_all() >= kReportsInAll) {
      return fail(std::string("Lots of reports just now. Please try again in a while."));
    }
    window->record(key, now, true);
  }
  if (db::count_new_bug_reports(hub.db) >= kMaxNewReports) return fail(std::string("The bug inbox is full right now."));

  clean(report.title, kMaxTitle);
  clean(report.body, kMaxBody);
  clean(report.log, kMaxLog);
  clean(report.app_version, kMaxReportAppVersion);
  clean(report.os, kMaxOs);
  // Tested after cleaning, so text that cleaning empties counts as empty. A log alone is not
  // enough.
  if (unicode::trim(report.title).empty() && unicode::trim(report.body).empty()) {
    return fail(std::string("The report is empty."));
  }

  if (report.kind == records::ReportKind::idea) {
    if (auto same = db::similar_idea(hub.db, report)) {
      if (auto merged = db::merge_bug_report(hub.db, same->id, report, kMaxFoldedBody); !merged) {
        return fail(merged.error().chain());
      }
      log::info(kTarget, "idea asked for again", {{"id", same->id}});
      // Returns before the broadcast, since folding adds no new entry.
      return std::optional<std::string>(std::move(same->title));
    }
  }
  auto id = db::add_bug_report(hub.db, report, hub.clock->unix_ms());
  if (!id) return fail(id.error().chain());
  log::info(kTarget, "bug report received", {{"id", *id}});
  broadcast_server(hub);
  return std::optional<std::string>();
}

}  // namespace qev::hub
