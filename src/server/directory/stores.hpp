// Where an announcement's facts come from: the database alone (the invite
// subcommand, which runs without a server) or the running server's hub.
//
// Thread safety: each call takes the database's lock for its own run; the
// hub's community may be used from any thread.
#pragma once

#include <cstdint>
#include <memory>

#include "server/directory/listing.hpp"
#include "server/directory/loop.hpp"

namespace qev::db {
class Db;
}
namespace qev::hub {
class Hub;
}

namespace qev::directory {

// The stored facts of a Listing read from `db` at the moment `now_ms`
// (which decides which invites are still live).
// REQUIRES: `db` outlives the store.
class DbListingStore final : public ListingStore {
 public:
  DbListingStore(db::Db& db, std::int64_t now_ms) : db_(db), now_ms_(now_ms) {}
  std::optional<std::string> setting(std::string_view key) override;
  std::uint32_t member_count() override;
  std::vector<std::string> listed_invite_codes() override;

 private:
  db::Db& db_;
  std::int64_t now_ms_;
};

// The running server as the home-service task sees it. The community keeps
// the hub alive; the task holds it only weakly.
std::shared_ptr<Community> hub_community(std::shared_ptr<hub::Hub> hub);

}  // namespace qev::directory
