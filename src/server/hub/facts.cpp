#include "server/hub/facts.hpp"

#include <algorithm>
#include <optional>
#include <vector>

#include "base/log.hpp"
#include "db/members.hpp"
#include "proto/rights.hpp"
#include "server/hub/hub.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

constexpr std::uint8_t kBotBit = 1;
constexpr std::uint8_t kOwnerBit = 2;
constexpr std::uint8_t kManageBit = 4;

// Reads the facts of one refresh's members, the role list once for all.
class FactsReader {
 public:
  explicit FactsReader(db::Db& db) : db_(db) {}

  MemberFacts operator()(std::string_view user) {
    auto row = db::user(db_, user);
    if (!row) {
      if (!row.error().is(Code::not_found)) {
        log::warn(kTarget, "couldn't read a member's facts", {{"error", row.error().chain()}});
      }
      return {};
    }
    MemberFacts facts{.bot = row->bot, .server_owner = row->role == records::MemberRole::owner};
    // Staff hold every right whatever their roles: theirs are not read.
    const std::vector<std::int64_t> held =
        rights::is_staff(row->role) ? std::vector<std::int64_t>{} : db::member_role_ids(db_, user);
    const std::span<const records::RoleInfo> roles = held.empty() ? std::span<const records::RoleInfo>() : all_roles();
    facts.may_manage = (rights::perms_of(row->role, held, roles) & rights::perm::manage_server) != 0;
    return facts;
  }

 private:
  const std::vector<records::RoleInfo>& all_roles() {
    if (!roles_) {
      auto read = db::roles(db_);
      if (!read) log::warn(kTarget, "couldn't read the roles for a member's facts", {{"error", read.error().chain()}});
      roles_ = read ? std::move(*read) : std::vector<records::RoleInfo>{};
    }
    return *roles_;
  }

  db::Db& db_;
  std::optional<std::vector<records::RoleInfo>> roles_;
};

}  // namespace

MemberFacts FactsCell::get() const {
  const std::uint8_t bits = bits_.load(std::memory_order_acquire);
  return {.bot = (bits & kBotBit) != 0,
          .server_owner = (bits & kOwnerBit) != 0,
          .may_manage = (bits & kManageBit) != 0};
}

void FactsCell::set(MemberFacts facts) {
  const auto bits = static_cast<std::uint8_t>((facts.bot ? kBotBit : 0) | (facts.server_owner ? kOwnerBit : 0) |
                                              (facts.may_manage ? kManageBit : 0));
  bits_.store(bits, std::memory_order_release);
}

std::shared_ptr<FactsCell> FactsRegistry::load(std::string_view user, const Read& read) {
  MutexLock lock(mutex_);
  auto it = cells_.find(user);
  std::shared_ptr<FactsCell> cell = it != cells_.end() ? it->second.lock() : nullptr;
  if (!cell) {
    cell = std::make_shared<FactsCell>();
    if (it != cells_.end()) {
      it->second = cell;
    } else {
      cells_.emplace(std::string(user), cell);
      sweep();
    }
  }
  cell->set(read(user));
  return cell;
}

void FactsRegistry::refresh(std::span<const std::string> users, const Read& read) {
  MutexLock lock(mutex_);
  for (const std::string& user : users) {
    const auto it = cells_.find(user);
    if (it == cells_.end()) continue;
    if (const auto cell = it->second.lock()) {
      cell->set(read(user));
    } else {
      cells_.erase(it);
    }
  }
}

void FactsRegistry::refresh_all(const Read& read) {
  MutexLock lock(mutex_);
  for (auto it = cells_.begin(); it != cells_.end();) {
    if (const auto cell = it->second.lock()) {
      cell->set(read(it->first));
      ++it;
    } else {
      it = cells_.erase(it);
    }
  }
}

std::size_t FactsRegistry::size() {
  MutexLock lock(mutex_);
  return cells_.size();
}

void FactsRegistry::sweep() {
  if (cells_.size() < sweep_at_) return;
  std::erase_if(cells_, [](const auto& entry) { return entry.second.expired(); });
  sweep_at_ = std::max<std::size_t>(64, 2 * cells_.size());
}

MemberFacts read_facts(db::Db& db, std::string_view user) { return FactsReader(db)(user); }

void load_facts(Hub& hub, SessionId session, std::string_view user) {
  FactsReader reader(hub.db);
  std::shared_ptr<const FactsCell> cell = hub.facts.load(user, std::ref(reader));
  StateLock state(hub.state);
  const auto it = state->sessions.find(session);
  if (it != state->sessions.end()) it->second.facts = std::move(cell);
}

std::shared_ptr<const FactsCell> facts_of(Hub& hub, SessionId session) {
  {
    StateLock state(hub.state);
    const auto it = state->sessions.find(session);
    if (it != state->sessions.end() && it->second.facts) return it->second.facts;
  }
  return std::make_shared<const FactsCell>();
}

void refresh_facts(Hub& hub, std::string_view user) {
  const std::string users[] = {std::string(user)};
  refresh_facts(hub, users);
}

void refresh_facts(Hub& hub, std::span<const std::string> users) {
  FactsReader reader(hub.db);
  hub.facts.refresh(users, std::ref(reader));
}

void refresh_all_facts(Hub& hub) {
  FactsReader reader(hub.db);
  hub.facts.refresh_all(std::ref(reader));
}

}  // namespace qev::hub
