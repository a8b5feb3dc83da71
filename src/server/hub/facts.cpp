/*
 * Keeps one shared cell of facts per member, so that sessions see changes without reading the
 * database. load_facts attaches the member's cell to a session, and the refresh functions publish
 * a new snapshot into the same cell. The registry holds cells weakly: one lives as long as
 * somebody uses it. Its `mutex_` is taken before `cells_mutex_` and spans each read and publish,
 * while `cells_mutex_` covers the map alone and is released before the database is read.
 */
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

// Reads the facts of one refresh's members, the role list once for all.
class FactsReader {
 public:
  explicit FactsReader(db::Db& db) : db_(db) {}

  MemberFacts operator()(std::string_view user) {
    auto row = db::user(db_, user);
    if (!row) {
      // A missing member is expected and not logged. Either way the default facts are returned.
      if (!row.error().is(Code::not_found)) {
        log::warn(kTarget, "couldn't read a member's facts", {{"error", row.error().chain()}});
      }
      return {};
    }
    MemberFacts facts{.bot = row->bot, .server_owner = row->role == records::MemberRole::owner, .name = row->name};
    // Staff hold every right whatever their roles: theirs are not read.
    const std::vector<std::int64_t> held =
        rights::is_staff(row->role) ? std::vector<std::int64_t>{} : db::member_role_ids(db_, user);
    // Without held roles the role list is not needed, so its query is skipped.
    const std::span<const records::RoleInfo> roles = held.empty() ? std::span<const records::RoleInfo>() : all_roles();
    facts.may_manage = (rights::perms_of(row->role, held, roles) & rights::perm::manage_server) != 0;
    return facts;
  }

 private:
  const std::vector<records::RoleInfo>& all_roles() {
    if (!roles_) {
      auto read = db::roles(db_);
      if (!read) log::warn(kTarget, "couldn't read the roles for a member's facts", {{"error", read.error().chain()}});
      // A failed read is kept as an empty list, so one refresh tries and warns once, not for each
      // member.
      roles_ = read ? std::move(*read) : std::vector<records::RoleInfo>{};
    }
    return *roles_;
  }

  db::Db& db_;
  std::optional<std::vector<records::RoleInfo>> roles_;
};

}  // namespace

// Starts with default facts, so get() never returns null.
FactsCell::FactsCell() : facts_(std::make_shared<const MemberFacts>()) {}

std::shared_ptr<const MemberFacts> FactsCell::get() const {
  MutexLock lock(mutex_);
  return facts_;
}

void FactsCell::set(MemberFacts facts) {
  std::shared_ptr<const MemberFacts> published = std::make_shared<const MemberFacts>(std::move(facts));
  {
    MutexLock lock(mutex_);
    facts_.swap(published);
  }
  // The snapshot it replaced is freed here, if no reader holds it, outside
  // the lock the readers wait on.
}

// Holding `mutex_` over both the read and the set keeps loads and refreshes in order; otherwise an
// older read could be published over a newer one.
std::shared_ptr<FactsCell> FactsRegistry::load(std::string_view user, const Read& read) {
  MutexLock lock(mutex_);
  std::shared_ptr<FactsCell> cell;
  {
    MutexLock cells(cells_mutex_);
    auto it = cells_.find(user);
    cell = it != cells_.end() ? it->second.lock() : nullptr;
    if (!cell) {
      cell = std::make_shared<FactsCell>();
      if (it != cells_.end()) {
        // The entry outlived its cell, so it is reused and the map does not grow.
        it->second = cell;
      } else {
        cells_.emplace(std::string(user), cell);
        sweep();
      }
    }
  }
  cell->set(read(user));
  return cell;
}

// Returns the live cell or null, and erases an entry whose cell has gone. It takes `cells_mutex_`
// itself, so the caller must not hold it.
std::shared_ptr<FactsCell> FactsRegistry::held(std::string_view user) {
  MutexLock cells(cells_mutex_);
  const auto it = cells_.find(user);
  if (it == cells_.end()) return nullptr;
  auto cell = it->second.lock();
  if (!cell) cells_.erase(it);
  return cell;
}

void FactsRegistry::refresh(std::span<const std::string> users, const Read& read) {
  MutexLock lock(mutex_);
  for (const std::string& user : users) {
    if (const auto cell = held(user)) cell->set(read(user));
  }
}

void FactsRegistry::refresh_all(const Read& read) {
  MutexLock lock(mutex_);
  // The members are listed first: each read takes the database, which the
  // cells' lock must not be held across.
  std::vector<std::pair<std::string, std::shared_ptr<FactsCell>>> members;
  {
    MutexLock cells(cells_mutex_);
    for (auto it = cells_.begin(); it != cells_.end();) {
      // The strong pointers collected here keep the cells alive until they are set below.
      if (auto cell = it->second.lock()) {
        members.emplace_back(it->first, std::move(cell));
        ++it;
      } else {
        it = cells_.erase(it);
      }
    }
  }
  for (const auto& [user, cell] : members) cell->set(read(user));
}

std::size_t FactsRegistry::size() {
  MutexLock cells(cells_mutex_);
  return cells_.size();
}

std::shared_ptr<const MemberFacts> FactsRegistry::find(std::string_view user) const {
  std::shared_ptr<const FactsCell> cell;
  {
    MutexLock cells(cells_mutex_);
    const auto it = cells_.find(user);
    if (it == cells_.end()) return nullptr;
    cell = it->second.lock();
  }
  return cell ? cell->get() : nullptr;
}

// The caller holds `cells_mutex_`. The next threshold is twice what survives, at least 64: 100
// live cells give 200, 10 give 64. Sweeps therefore become rarer as the map grows.
void FactsRegistry::sweep() {
  if (cells_.size() < sweep_at_) return;
  std::erase_if(cells_, [](const auto& entry) { return entry.second.expired(); });
  sweep_at_ = std::max<std::size_t>(64, 2 * cells_.size());
}

MemberFacts read_facts(db::Db& db, std::string_view user) { return FactsReader(db)(user); }

void load_facts(Hub& hub, SessionId session, std::string_view user) {
  FactsReader reader(hub.db);
  // std::ref passes this very reader, so the role list it caches is not copied. The load reads the
  // database and so comes before the state lock.
  std::shared_ptr<const FactsCell> cell = hub.facts->load(user, std::ref(reader));
  StateLock state(hub.state);
  const auto it = state->sessions.find(session);
  // The session may have ended during the load; the cell is then simply let go.
  if (it != state->sessions.end()) it->second.facts = std::move(cell);
}

std::shared_ptr<const FactsCell> facts_of(Hub& hub, SessionId session) {
  {
    StateLock state(hub.state);
    const auto it = state->sessions.find(session);
    if (it != state->sessions.end() && it->second.facts) return it->second.facts;
  }
  // A session that is gone or has no cell yet gets a default one, unknown to the registry, so
  // refreshes do not reach it.
  return std::make_shared<const FactsCell>();
}

void refresh_facts(Hub& hub, std::string_view user) {
  const std::string users[] = {std::string(user)};
  refresh_facts(hub, users);
}

void refresh_facts(Hub& hub, std::span<const std::string> users) {
  FactsReader reader(hub.db);
  hub.facts->refresh(users, std::ref(reader));
}

void refresh_all_facts(Hub& hub) {
  FactsReader reader(hub.db);
  hub.facts->refresh_all(std::ref(reader));
}

}  // namespace qev::hub
