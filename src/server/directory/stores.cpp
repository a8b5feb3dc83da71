/*
 * Answers a listing's questions from the database, either directly through DbListingStore or
 * through the running hub. Both use the same database queries but differ in the time that decides
 * which invites are live. HubCommunity adds what the hub knows, such as its host, port and online
 * members, and can store changes.
 */
#include "server/directory/stores.hpp"

#include <algorithm>
#include <limits>

#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/settings.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/views.hpp"

namespace qev::directory {
namespace {

// Takes the rows by value so that the codes can be moved out of them.
std::vector<std::string> codes_of(std::vector<db::InviteRow> rows) {
  std::vector<std::string> codes;
  codes.reserve(rows.size());
  for (db::InviteRow& row : rows) codes.push_back(std::move(row.code));
  return codes;
}

class HubCommunity final : public Community {
 public:
  explicit HubCommunity(std::shared_ptr<hub::Hub> hub) : hub_(std::move(hub)) {}

  std::optional<std::string> setting(std::string_view key) override {
    return db::meta_get(hub_->db, key);
  }
  std::uint32_t member_count() override { return db::count_members(hub_->db); }
  std::vector<std::string> listed_invite_codes() override {
    // Reads the clock at each call, so the list follows invites as they run out; DbListingStore
    // keeps the one moment it was built with.
    return codes_of(db::listed_invites(hub_->db, hub_->clock->unix_ms()));
  }
  std::filesystem::path files_folder() override { return hub_->files_dir; }
  std::string public_host() override { return hub_->public_host; }
  std::uint16_t port() override { return hub_->port; }
  std::uint32_t online_members() override {
    return static_cast<std::uint32_t>(
        std::min<std::size_t>(hub::online_users(*hub_), std::numeric_limits<std::uint32_t>::max()));
  }
  Status set_invite_listed(std::string_view code, bool listed) override {
    return db::set_invite_listed(hub_->db, code, listed);
  }
  Status store_setting(std::string_view key, std::string_view value) override {
    return db::meta_set(hub_->db, key, value);
  }

 private:
  const std::shared_ptr<hub::Hub> hub_;
};

}  // namespace

std::optional<std::string> DbListingStore::setting(std::string_view key) {
  return db::meta_get(db_, key);
}

std::uint32_t DbListingStore::member_count() { return db::count_members(db_); }

std::vector<std::string> DbListingStore::listed_invite_codes() {
  return codes_of(db::listed_invites(db_, now_ms_));
}

std::shared_ptr<Community> hub_community(std::shared_ptr<hub::Hub> hub) {
  return std::make_shared<HubCommunity>(std::move(hub));
}

}  // namespace qev::directory
