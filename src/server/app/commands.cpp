/*
 * Makes invite links and marks bug reports fixed by working directly on the database in a data
 * folder. Both link functions put host, port, code and certificate fingerprint into
 * control::invite_link, so each needs the TLS identity as well as the database. create_invite_link
 * opens the two itself and does no community set-up, while community_links goes through
 * open_or_create_community and so may create the whole community first. An ordinary invite may
 * then pass through list_at_home, which trades the full link for a short one when the home service
 * accepts the code.
 */
#include "server/app/commands.hpp"

#include <algorithm>
#include <system_error>

#include "db/codes.hpp"
#include "db/inbox.hpp"
#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "platform/console.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/system_clock.hpp"
#include "proto/invite.hpp"
#include "proto/random.hpp"
#include "proto/vanity.hpp"
#include "quic/tls.hpp"
#include "server/app/community.hpp"
#include "server/app/public_host.hpp"
#include "server/app/transport.hpp"
#include "server/directory/client.hpp"
#include "server/directory/hosts.hpp"
#include "server/directory/stores.hpp"

namespace qev::app {
namespace {

namespace fs = std::filesystem;

// Invite expiries are Unix times in milliseconds, so hours are scaled by this: 24 hours become
// 86'400'000.
constexpr std::int64_t kHourMs = 3'600'000;

// Text and line break are joined first, so that they go out in one write.
void write_line(std::FILE* to, std::string_view text) { platform::write_text(to, std::string(text) + "\n"); }

std::string owner_code() { return std::string(kOwnerInvitePrefix) + crypto::random_code(16); }

// The creator is the fixed server name because no member makes this invite. The expiry is an
// absolute time counted from `now`.
db::NewInvite owner_invite(std::int64_t now) {
  return {owner_code(), std::string(db::kServerCreator), 1u, now + db::kWeekMs,
          records::MemberRole::owner};
}

// An absent `uses` means no use limit and absent `hours` no expiry; both are handed on as absent
// rather than as zero.
db::NewInvite member_invite(std::optional<std::uint32_t> uses, std::optional<std::uint64_t> hours,
                            std::int64_t now) {
  std::optional<std::int64_t> expires;
  // The cap is applied while the value is still unsigned, so a huge count can neither turn
  // negative in the cast nor overflow the product. 100'000 hours become 87'600, which is
  // 315'360'000'000 ms; 0 hours give an expiry equal to `now`.
  if (hours) expires = now + static_cast<std::int64_t>(std::min(*hours, kMaxInviteHours)) * kHourMs;
  return {directory::random_vanity(), std::string(db::kServerCreator), uses, expires,
          records::MemberRole::member};
}

// Lists the new invite at the home service and gives the link to print.
// An invite that cannot be marked listed is taken back: nobody was shown it.
Result<std::string> list_at_home(db::Db& db, const directory::ServerSigner& signer, const std::string& url,
                                 const fs::path& data, const std::string& code, const std::string& host,
                                 std::uint16_t port, const std::string& full, std::FILE* notes) {
  const std::string home(directory::kHomeHost);
  // The code is not handed to listing() below, which sees it only through the database, so the
  // mark has to be set first. If marking fails, the result of the removal is ignored and the
  // caller gets the marking's error.
  if (auto s = db::set_invite_listed(db, code, true); !s) {
    (void)db::delete_invite(db, code);
    return fail(std::move(s).error());
  }
  const std::int64_t now = platform::system_unix_ms();
  directory::DbListingStore store(db, now);
  const directory::Listing listing = directory::listing(store, data / "files", host, port, std::nullopt, false, now);
  auto reply = directory::announce(url, signer, listing);
  // A failed announcement is no error for the caller: the invite is in the database and its full
  // link needs no home service. The listed mark stays set.
  if (!reply) {
    write_line(notes, "(Couldn't list it at " + home + ": " + reply.error() +
                          ". Here's the full link, which works without it.)");
    return full;
  }
  // The reply can name several codes, but only the new one decides here. Its mark is cleared
  // because the short link would belong to the other community.
  if (std::ranges::find(reply->taken, code) != reply->taken.end()) {
    if (auto s = db::set_invite_listed(db, code, false); !s) return fail(std::move(s).error());
    write_line(notes, "(" + home + " has that code for another community already, so here's the full link.)");
    return full;
  }
  write_line(notes, "(The full link, which works without " + home + ": " + full + ")");
  // Only the short link is returned; the full one went to `notes`, so a caller printing the result
  // prints a single link.
  return directory::short_link(code);
}

}  // namespace

// Everything that can fail without touching the invites comes first: folder, identity, database
// and signing key. From the insert on, the invite exists, and only list_at_home may take it back.
Result<std::string> create_invite_link(const Cli& cli, const fs::path& data, bool owner,
                                       std::optional<std::uint32_t> uses,
                                       std::optional<std::uint64_t> hours, std::FILE* notes) {
  std::error_code ec;
  fs::create_directories(data, ec);
  if (ec) return fail(Error(platform::error_text(ec)).context("creating " + platform::utf8_text(data)));
  auto identity = tls::load_or_make_cert(server::identity_files(data), server::certificate_names());
  if (!identity) return fail(std::move(identity).error());
  auto path = db::database_path(data);
  if (!path) return fail(std::move(path).error());
  auto db = db::open(*path);
  if (!db) return fail(std::move(db).error());

  // A given host is used for this link only and is not stored, unlike in community_links.
  const std::string host = server::link_host(cli.public_host, db::meta_get(*db, db::key::public_host),
                                             server::lan_address());
  // The port comes from this command's own bind option, not from a running server. For a server on
  // port 9000 the same port must be given here, or the link carries 7766.
  const std::uint16_t port = cli.bind.port();
  const std::optional<std::string> url = directory_url(cli);
  // Owner invites are never listed. When this is true, `url` holds a value and the branch below
  // fills `signer`, which is what allows both to be dereferenced in the last call.
  const bool listed = !owner && url && db::short_links_on(db::meta_get(*db, db::key::short_links)) &&
                      directory::is_public_host(host);
  // The key that signs the listing is loaded before the invite exists, so a
  // key that fails leaves no listed invite behind that nobody was shown.
  std::optional<directory::ServerSigner> signer;
  if (listed) {
    auto loaded = directory::signing_key(identity->cert, identity->key);
    if (!loaded) return fail(std::move(loaded).error());
    signer.emplace(std::move(*loaded));
  }

  const std::int64_t now = platform::system_unix_ms();
  const db::NewInvite invite = owner ? owner_invite(now) : member_invite(uses, hours, now);
  if (auto s = db::create_invite(*db, invite, now); !s) return fail(std::move(s).error());
  const std::string full = control::invite_link(host, port, invite.code, identity->fingerprint);
  // An unlisted invite returns its full link without a note.
  if (!listed) return full;
  return list_at_home(*db, *signer, *url, data, invite.code, host, port, full, notes);
}

// Unlike create_invite_link, this stores a given public host and prunes stale invites, because it
// runs the same opening steps as a server start.
Result<CommunityLinks> community_links(const Cli& cli, const fs::path& data) {
  const std::int64_t now = platform::system_unix_ms();
  auto community = open_or_create_community({data, cli.public_host, cli.name}, now);
  if (!community) return fail(std::move(community).error());
  db::Db& db = community->db;
  const auto& fingerprint = community->identity.fingerprint;

  // No host is passed as given, because the opening above has already stored it trimmed. A
  // --public-host of only blanks was stored as "", so the link falls back to the LAN address.
  const std::string host =
      server::link_host(std::nullopt, db::meta_get(db, db::key::public_host), server::lan_address());
  const std::uint16_t port = cli.bind.port();

  // A live owner invite is reused even when the community has an owner. A new one is made only
  // when none is live and nobody owns the community, for example after the first invite expired
  // unused; repeated calls therefore don't pile up owner invites.
  std::optional<std::string> owner = db::invite_code_for_role(db, records::MemberRole::owner, now);
  if (!owner && !db::has_owner(db)) {
    const db::NewInvite fresh = owner_invite(now);
    if (auto s = db::create_invite(db, fresh, now); !s) return fail(std::move(s).error());
    owner = fresh.code;
  }

  CommunityLinks links;
  links.name = db::meta_get(db, db::key::name).value_or("");
  if (owner) links.owner_link = control::invite_link(host, port, *owner, fingerprint);
  links.invite_link = control::invite_link(
      host, port, db::meta_get(db, db::key::default_invite).value_or(""), fingerprint);
  return links;
}

// Failure to find a database is reported before anything is opened. An error from exists() counts
// as "not there", since `ec` is not looked at, and either file name is enough to go on.
Status mark_fixed(const fs::path& data, std::span<const std::int64_t> ids, std::FILE* out) {
  std::error_code ec;
  const bool current = fs::exists(data / db::kDatabaseFile, ec);
  const bool old = fs::exists(data / db::kOldDatabaseFile, ec);
  if (!current && !old) return fail(Error("there's no server in " + platform::utf8_text(data)));
  auto path = db::database_path(data);
  if (!path) return fail(std::move(path).error());
  auto db = db::open(*path);
  if (!db) return fail(std::move(db).error());

  // One id at a time, so that a failure part-way still reports what was
  // changed before it.
  std::string lines;
  // Starts as success and changes only when an id fails.
  Status status;
  for (const std::int64_t id : ids) {
    // The span covers just this id, so the result's first entry belongs to it.
    auto marked = db::mark_reports_fixed(*db, std::span(&id, 1), platform::system_unix_ms());
    if (!marked) {
      status = fail(std::move(marked).error());
      break;
    }
    const std::string report = "Bug report #" + std::to_string(id) + ": ";
    // `before` is the status the report had before this call, and empty for an unknown id. An id
    // given twice is therefore reported as marked fixed first and as already marked the second
    // time.
    const auto& before = marked->front().before;
    if (!before) lines += report + "not on this server\n";
    else if (*before == records::BugStatus::rejected) lines += report + "rejected, left as it is\n";
    else if (*before == records::BugStatus::fixed) lines += report + "already marked fixed\n";
    else lines += report + "marked fixed\n";
  }
  // Reached after a failure too: if ids 4 and 5 are given and 5 fails, the line for 4 is written
  // and the error for 5 returned.
  platform::write_text(out, lines);
  return status;
}

}  // namespace qev::app
