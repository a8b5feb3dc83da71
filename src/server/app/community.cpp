/*
 * Brings a data folder to the point where a server or a one-shot command can use it.
 * open_or_create_community goes from folder to identity to database, then calls set_up_community,
 * which fills an empty database in one transaction and does nothing on later starts. The setting
 * "initialized" is what tells the two cases apart. Pruning invites and storing the public host
 * come after the set-up and happen outside its transaction.
 */
#include "server/app/community.hpp"

#include <system_error>

#include "base/log.hpp"
#include "db/channels.hpp"
#include "db/codes.hpp"
#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "proto/names.hpp"
#include "proto/random.hpp"
#include "proto/unicode.hpp"
#include "server/identity.hpp"

namespace qev::app {

namespace {

constexpr std::size_t kNameLimit = 48;

// The name is only a view, which is enough because the table below uses string literals.
struct FirstChannel {
  std::string_view name;
  records::ChannelKind kind;
};
// Created in this order. A change here reaches only databases that are not set up yet, as the
// others return before the loop.
constexpr FirstChannel kFirstChannels[] = {
    {"General", records::ChannelKind::text},
    {"Links and clips", records::ChannelKind::text},
    {"Lounge", records::ChannelKind::voice},
    {"Gaming", records::ChannelKind::voice},
};

// The default is used in two cases: no name was given, or normalize_text finds nothing usable in
// the one given.
std::string community_name(const std::optional<std::string>& given) {
  if (!given) return std::string(kDefaultCommunityName);
  return control::normalize_text(*given, kNameLimit).value_or(std::string(kDefaultCommunityName));
}

}  // namespace

void log_created_community(std::string_view name) {
  log::info("qev_server", "created a new community: " + log::client_text(name));
}

// The connection stays locked from the check of the marker to the commit, so no other thread using
// this Db can come in between.
Status set_up_community(db::Db& db, const std::optional<std::string>& name, std::int64_t now) {
  auto conn = db.lock();
  // A marker that cannot be read is an error, not a first start: setting up
  // a second time would double the channels and invites.
  auto initialized = meta_read(conn, db::key::initialized);
  if (!initialized) return fail(std::move(initialized).error());
  // On a community already set up, `name` is ignored.
  if (*initialized) return {};

  const std::string community = community_name(name);
  // One transaction: a start that fails part-way leaves nothing, and the
  // next one sets the community up whole, once.
  auto tx = db::Transaction::begin(conn);
  if (!tx) return fail(std::move(tx).error());
  // Each write takes `conn`, the locked connection on which `tx` was begun, and so belongs to the
  // transaction.
  if (auto s = meta_set(conn, db::key::name, community); !s) return s;
  if (auto s = meta_set(conn, db::key::description, ""); !s) return s;
  for (const FirstChannel& c : kFirstChannels) {
    if (auto made = create_channel(conn, c.name, c.kind, false, {}, now); !made) {
      return fail(std::move(made).error());
    }
  }
  const std::string default_code = crypto::random_code(10);
  // The two empty values mean no use limit and no expiry.
  if (auto s = create_invite(conn, {default_code, std::string(db::kServerCreator), {}, {}, records::MemberRole::member},
                             now);
      !s) {
    return s;
  }
  // community_links and the start banner find the invite to show through this setting.
  if (auto s = meta_set(conn, db::key::default_invite, default_code); !s) return s;
  const std::string owner_code = std::string(kOwnerInvitePrefix) + crypto::random_code(16);
  // The same terms as owner_invite in commands.cpp: one use, one week.
  if (auto s = create_invite(conn, {owner_code, std::string(db::kServerCreator), 1u, now + db::kWeekMs,
                                    records::MemberRole::owner},
                             now);
      !s) {
    return s;
  }
  // Only the presence of this setting is tested above, not its value.
  if (auto s = meta_set(conn, db::key::initialized, "1"); !s) return s;
  if (auto s = tx->commit(); !s) return s;
  // Logged after the commit, so a set-up that was rolled back is not announced.
  log_created_community(community);
  return {};
}

Result<Community> open_or_create_community(const StartSettings& settings, std::int64_t now) {
  std::error_code ec;
  // A folder that exists already makes this return false without setting `ec`, so only `ec` tells
  // a failure.
  std::filesystem::create_directories(settings.data_dir, ec);
  if (ec) return fail(Error(platform::error_text(ec)).context("creating " + platform::utf8_text(settings.data_dir)));
  auto identity = tls::load_or_make_cert(server::identity_files(settings.data_dir), server::certificate_names());
  if (!identity) return fail(std::move(identity).error());
  auto path = db::database_path(settings.data_dir);
  if (!path) return fail(std::move(path).error());
  auto db = db::open(*path);
  if (!db) return fail(std::move(db).error());
  // Members' requests and the casino's rounds share the one connection: a
  // round's commit that also folded the log would hold every member's
  // request behind the fold's writes and syncs.
  if (auto s = db->fold_log_apart(); !s) log::warn("qev_server::db", s.error().chain());
  // Must come before the public host is stored and the database handed out, so that callers get a
  // community that is set up.
  if (auto s = set_up_community(*db, settings.name, now); !s) return fail(std::move(s).error());
  if (auto s = prune_invites(*db, now); !s) return fail(std::move(s).error());
  // Without the option the stored host stays as it is; an empty or blank value overwrites it with
  // "".
  if (settings.public_host) {
    if (auto s = meta_set(*db, db::key::public_host, unicode::trim(*settings.public_host)); !s) {
      return fail(std::move(s).error());
    }
  }
  return Community{std::move(*identity), std::move(*db)};
}

}  // namespace qev::app
