/*
 * Builds what clients are shown of the server and its members. The server's view is read from the
 * database once, kept in the hub under a version number, and trimmed for an owner, a member or a
 * stranger before it leaves. broadcast_server encodes it once for each of the three and picks a
 * frame for each session by the role in the member directory. Database reads and directory
 * refreshes are done before the hub state lock is taken, so sessions don't wait for them. The AFK
 * setting is worked out from a stored text or, without one, from a channel's name.
 */
#include "server/hub/views.hpp"

#include <algorithm>
#include <unordered_map>
#include <unordered_set>

#include "db/assets.hpp"
#include "db/channels.hpp"
#include "db/inbox.hpp"
#include "db/members.hpp"
#include "db/query.hpp"
#include "db/settings.hpp"
#include "proto/encoding.hpp"
#include "proto/unicode.hpp"
#include "quic/post_batch.hpp"
#include "server/hub/decimal.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {
namespace {

// The four-iterator form of equal also compares the lengths, so a prefix doesn't match. Only A to
// Z are folded; bytes of other letters must be the same.
bool ascii_iequals(std::string_view a, std::string_view b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; };
    return lower(x) == lower(y);
  });
}

bool is_public_voice(const records::ChannelInfo& c) {
  return c.kind == records::ChannelKind::voice && !c.private_;
}

// The pieces of `text` between ASCII white space, empty ones skipped.
std::vector<std::string_view> words(std::string_view text) {
  std::vector<std::string_view> out;
  // The range from tab to carriage return covers the bytes 9 to 13, so line feed, vertical tab and
  // form feed count as space too.
  const auto space = [](char c) { return c == ' ' || (c >= '\t' && c <= '\r'); };
  std::size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && space(text[i])) ++i;
    const std::size_t start = i;
    while (i < text.size() && !space(text[i])) ++i;
    if (i > start) out.push_back(text.substr(start, i - start));
  }
  return out;
}

// A lookup that fails for whatever reason gives a stranger, the view with the least in it, so an
// error can't reveal an owner's counts.
Viewer viewer_of(const Result<db::UserRow>& row) {
  if (!row) return Viewer::stranger;
  return row->role == records::MemberRole::owner ? Viewer::owner : Viewer::member;
}

}  // namespace

namespace {

// A read that fails leaves a default in its place rather than ending the whole view; server_info
// notices that and doesn't keep the result.
records::ServerInfo read_server_info(Hub& hub) {
  records::ServerInfo info;
  info.name = db::meta_get(hub.db, db::key::name).value_or(std::string(kUnnamedServer));
  info.description = db::meta_get(hub.db, db::key::description).value_or("");
  info.fingerprint = encoding::base64url_encode(hub.fingerprint);
  // An empty stored icon counts as none.
  if (auto icon = db::meta_get(hub.db, db::key::icon); icon && !icon->empty()) info.icon = std::move(icon);
  info.emojis = db::emojis(hub.db);
  info.sounds = db::sounds(hub.db);
  info.gifs = db::gifs(hub.db);
  info.giphy_key = db::meta_get(hub.db, db::key::giphy_key).value_or("");
  info.klipy_key = db::meta_get(hub.db, db::key::klipy_key).value_or("");
  if (const auto afk = afk_setting(hub)) {
    info.afk_channel = afk->channel_id;
    info.afk_minutes = afk->minutes;
  }
  info.bug_reports = db::only_one_is_on(db::meta_get(hub.db, db::key::bug_reports));
  info.new_bug_reports = db::count_new_bug_reports(hub.db);
  info.plugin_submissions = db::only_one_is_on(db::meta_get(hub.db, db::key::plugin_submissions));
  info.new_plugin_submissions = db::count_new_submissions(hub.db, false);
  info.new_skin_submissions = db::count_new_submissions(hub.db, true);
  return info;
}

}  // namespace

// Kept until a write to the tables it comes from: a login reads none of
// them. A read that a write overtakes is kept under the version seen before
// it, which is then already behind, so it is read again next time. A view
// with a failed read in it (its defaults stand in for what is stored) is
// never kept.
records::ServerInfo server_info(Hub& hub) {
  // Taken before the tables are read: a version taken afterwards could label old data as current,
  // and it would then be served until the next write.
  const std::uint64_t version = hub.members.server_view_version();
  {
    auto kept = hub.server_view.lock();
    if (kept->info && kept->version == version) return *kept->info;
  }
  // The count is per thread, so comparing it before and after the read shows failures of this read
  // alone, not those of other requests.
  const std::uint64_t failed = db::query::folded_on_this_thread();
  auto info = std::make_shared<const records::ServerInfo>(read_server_info(hub));
  if (db::query::folded_on_this_thread() != failed) return *info;
  {
    auto kept = hub.server_view.lock();
    // Two threads may read at once, as the lock isn't held meanwhile. If one that saw version 8
    // finishes after version 9 was kept, it leaves the newer view in place.
    if (!kept->info || kept->version <= version) {
      kept->version = version;
      kept->info = info;
    }
  }
  return *info;
}

// Works on its own copy, so the kept view stays complete for the next caller. The steps add up: a
// member loses the counts, a stranger the counts and the keys.
records::ServerInfo trim_for(records::ServerInfo info, Viewer viewer) {
  if (viewer != Viewer::owner) {
    info.new_bug_reports = 0;
    info.new_plugin_submissions = 0;
    info.new_skin_submissions = 0;
  }
  if (viewer == Viewer::stranger) {
    info.giphy_key.clear();
    info.klipy_key.clear();
  }
  return info;
}

records::ServerInfo server_info_for(Hub& hub, std::string_view user) {
  return trim_for(server_info(hub), viewer_of(db::user(hub.db, user)));
}

void broadcast_server(Hub& hub) {
  const records::ServerInfo info = server_info(hub);
  // The three views made before the hub state lock; each member's kind of
  // viewer comes from the member directory.
  Frame frames[3];
  for (const Viewer v : {Viewer::owner, Viewer::member, Viewer::stranger}) {
    // The viewer's value is the index, here and when sending below, so the enumerators must stay
    // within 0 to 2.
    frames[static_cast<std::size_t>(v)] = encode_event(events::ServerUpdated{trim_for(info, v)});
  }
  // Brings the directory up to date before the snapshot, so that a role changed just now decides
  // which frame its holder gets.
  hub.members.refresh();
  const auto members = hub.members.snapshot();
  // Declared before the state lock and so destroyed after it is released; swapping the two lines
  // would reverse that.
  quic::PostBatch batch;
  StateLock state(hub.state);
  for (const auto& [id, session] : state->sessions) {
    // A session whose user has no row, or a missing snapshot, gets the stranger's frame.
    const DirectoryEntry* row = members ? members->find_row(session.user_id) : nullptr;
    const Viewer viewer =
        !row ? Viewer::stranger : (row->info.role == records::MemberRole::owner ? Viewer::owner : Viewer::member);
    send_frame(session.outbox, frames[static_cast<std::size_t>(viewer)]);
  }
}

// The first match in the order given wins, and " AFK " matches as well as "afk". The result points
// into the caller's channels, which must outlive its use.
const records::ChannelInfo* first_afk_channel(std::span<const records::ChannelInfo> channels) {
  for (const auto& c : channels) {
    if (is_public_voice(c) && ascii_iequals(unicode::trim(c.name), "afk")) return &c;
  }
  return nullptr;
}

std::optional<AfkSetting> afk_setting(Hub& hub) {
  const auto stored = db::meta_get(hub.db, db::key::afk);
  // Without a stored value, a public voice channel named afk is enough to turn the feature on. Any
  // stored value ends that search, even one that turns out to be unusable.
  if (!stored) {
    const auto channels = db::channels(hub.db);
    if (!channels) return std::nullopt;
    const auto* afk = first_afk_channel(*channels);
    if (!afk) return std::nullopt;
    return AfkSetting{afk->id, kDefaultAfkMinutes};
  }
  if (*stored == "off") return std::nullopt;
  // The text is a channel id and optional minutes: "12 5" gives channel 12 after 5 minutes, while
  // "12" and "12 x" give the default minutes.
  const auto pieces = words(*stored);
  if (pieces.empty()) return std::nullopt;
  const auto channel_id = parse_decimal<std::int64_t>(pieces[0]);
  if (!channel_id) return std::nullopt;
  std::uint32_t minutes = kDefaultAfkMinutes;
  if (pieces.size() > 1) minutes = parse_decimal<std::uint32_t>(pieces[1]).value_or(kDefaultAfkMinutes);
  // "12 0" becomes one minute, so callers never get a limit of zero.
  if (minutes == 0) minutes = 1;
  // The channel may have been removed, made private or changed in kind since it was stored, so it
  // is checked on each call.
  const auto channel = db::channel(hub.db, *channel_id);
  if (!channel || !is_public_voice(*channel)) return std::nullopt;
  return AfkSetting{*channel_id, minutes};
}

// The caller must hold the hub state lock, since the sessions are read several times and have to
// agree.
std::optional<records::MemberInfo> member_view(const MemberDirectory& directory, const HubState& state,
                                               std::string_view user) {
  const auto members = directory.snapshot();
  const DirectoryEntry* entry = members ? members->find(user) : nullptr;
  if (!entry) return std::nullopt;
  if (!has_session(state, user)) return entry->view(nullptr);
  // Idle needs all of the user's sessions to be idle, but a single one set to do not disturb is
  // enough for that. With one idle and one active session the user isn't idle.
  const Presence presence{.idle = all_sessions_idle(state, user), .dnd = any_session_dnd(state, user)};
  return entry->view(&presence);
}

std::optional<records::MemberInfo> current_member_view(Hub& hub, std::string_view user) {
  // Done before taking the lock, so the refresh doesn't hold up the sessions; the presence is then
  // read from the live state.
  hub.members.refresh();
  StateLock state(hub.state);
  return member_view(hub.members, *state, user);
}

std::size_t online_users(Hub& hub) {
  StateLock state(hub.state);
  return state->sessions.members();
}

// True at the moment of the check only: the lock is released on return, and the user may leave
// right after.
bool is_online(Hub& hub, std::string_view user) {
  StateLock state(hub.state);
  return has_session(*state, user);
}

}  // namespace qev::hub
