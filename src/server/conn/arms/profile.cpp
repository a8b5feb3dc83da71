/*
 * Applies changes to a member's presence, name and picture and to the server's own settings.
 * Presence goes straight to the hub under a rate limit, while the rest is stored first and
 * announced only when the store has succeeded. Names are cleaned before they are saved, so what
 * others see is the cleaned text and not the one sent.
 */
#include "server/conn/arms/profile.hpp"

#include "db/files.hpp"
#include "db/members.hpp"
#include "db/settings.hpp"
#include "server/conn/announce.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/text.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/presence.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {
namespace {

// Idle and do-not-disturb draw on the same bucket, so switching one uses up the allowance of the
// other.
Check presence_rate_limit(Context& cx) {
  if (cx.session.take(cx.session.buckets.presence)) return {};
  return rate_limited("Slow down a little.");
}

// Stores the settings that are given, together or not at all.
Status store_settings(hub::Hub& hub, const std::optional<std::string>& name,
                      const std::optional<std::string>& description) {
  // The lock is declared before the transaction and so outlives it: on every return the
  // transaction ends while the connection is still held.
  auto conn = hub.db.lock();
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  if (name) {
    if (auto s = db::meta_set(conn, db::key::name, *name); !s) return s;
  }
  if (description) {
    if (auto s = db::meta_set(conn, db::key::description, *description); !s) return s;
  }
  return tx->commit();
}

}  // namespace

Reply set_idle(Context& cx, const requests::SetIdle& r) {
  if (auto c = presence_rate_limit(cx); !c) return fail(std::move(c).error());
  hub::set_idle(cx.hub, cx.session.session, r.idle);
  return ok();
}

Reply set_dnd(Context& cx, const requests::SetDnd& r) {
  if (auto c = presence_rate_limit(cx); !c) return fail(std::move(c).error());
  hub::set_dnd(cx.hub, cx.session.session, r.dnd);
  return ok();
}

Reply update_profile(Context& cx, const requests::UpdateProfile& r) {
  const auto name = clean_display_name(r.name);
  if (!name) return bad_request("Pick another name (not empty, not @everyone or @here).");
  if (auto s = db::touch_user(cx.hub.db, cx.user(), *name, cx.now_ms()); !s) return internal_error(s.error());
  // Her sessions serve the casino her name: the next round of any of them,
  // once this is answered, shows the new one.
  hub::refresh_facts(cx.hub, cx.user());
  announce_member(cx.hub, cx.user());
  return ok();
}

Reply update_server(Context& cx, const requests::UpdateServer& r) {
  if (auto c = require(cx, perm::manage_server, "change the server's settings"); !c) {
    return fail(std::move(c).error());
  }
  // A name that cleans to nothing is skipped without a refusal.
  const std::optional<std::string> name = r.name ? clean_server_name(*r.name) : std::nullopt;
  const std::optional<std::string> description = r.description ? std::optional(clean_topic(*r.description)) : std::nullopt;
  // A failed write is the server's failure, not a success to report.
  if (auto s = store_settings(cx.hub, name, description); !s) return internal_error(s.error());
  // Only a new name concerns the directory; the broadcast below follows every successful request,
  // even one that set nothing.
  if (name) hub::directory_changed(cx.hub);
  hub::broadcast_server(cx.hub);
  return ok();
}

// Echoes the client's own value and touches no state, hence no context.
Reply ping(const requests::Ping& r) { return events::Event(events::Pong{r.t}); }

Reply set_avatar(Context& cx, const requests::SetAvatar& r) {
  // Without a file id there is nothing to check, and the empty value is what gets stored as the
  // avatar.
  if (r.file_id) {
    const auto file = db::file_by_id(cx.hub.db, *r.file_id);
    if (!file || file->owner != cx.user() || file->kind != requests::FileKind::avatar) {
      return bad_request("upload the picture first");
    }
  }
  auto previous = db::set_avatar(cx.hub.db, cx.user(), r.file_id);
  if (!previous) return internal_error(previous.error());
  // Setting the same picture again must not delete it, hence the comparison. The drop comes last
  // because it changes the database, and the file itself goes only if that drop succeeded.
  if (*previous && *previous != r.file_id && db::drop_picture_if_unused(cx.hub.db, **previous)) {
    hub::delete_files(cx.hub, std::vector<std::string>{**previous});
  }
  announce_member(cx.hub, cx.user());
  return ok();
}

}  // namespace qev::conn
