// MemberFacts (casino/member_facts.hpp): what the casino's thread needs to
// know of the member who asks, or who plays at one of its tables (a bot or
// not, the community's owner or not, whether she may manage the server,
// her name), kept in memory so that the casino's thread, the server's limit
// on rounds, reads no database for it.
//
// One cell per member, shared by her sessions. A login fills it once its
// session is registered; every change of what it holds reads it again
// before the change is answered: a role given or taken, a role's
// permissions changed, a role deleted, a community role set, a join that
// stores the member or her login's name, a new name from her profile, a
// kick or a ban. Those changes go through the functions below.
//
// A read of the database and its publication happen under one lock of the
// registry's own, taken before the database's: of two refreshes that race,
// the later one reads only once the earlier has published, so a cell ends
// with what the database holds after both changes, never with the older
// read. A login's load makes the cell under that lock before it reads, so a
// change stored after its read finds the cell and reads it again.
//
// Thread safety: a cell is read from any thread, holding any lock: it
// hands out an immutable snapshot, copied under a lock of the cell's own
// that is the last of all and under which nothing else happens. The
// registry, and every function here but facts_of and FactsRegistry::find,
// takes the member_facts lock and then the database's: call them holding no
// lock at or after member_facts (never the hub state). FactsRegistry::find
// takes only locks under which no other is taken, so that the casino's
// thread may ask it holding the database.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

#include "base/mutex.hpp"
#include "casino/member_facts.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/online.hpp"

namespace qev::db {
class Db;
}

namespace qev::hub {

class Hub;

using casino::MemberFacts;

// One member's facts as last published; none (a plain member named
// "Someone") until the first.
class FactsCell {
 public:
  FactsCell();
  // Never null. The snapshot stays whole while it is held, whatever is
  // published after it.
  std::shared_ptr<const MemberFacts> get() const;
  void set(MemberFacts facts);

 private:
  // One pointer, so that a reader never sees half of a change, copied and
  // swapped under the lock (a copy's count goes up before the lock is given
  // back, so a swap never frees what a reader is taking). Not an
  // std::atomic<std::shared_ptr>: GCC 12's gives back its inner lock with
  // relaxed ordering, which orders nothing on a weaker processor (AArch64).
  mutable Mutex mutex_{LockRank::member_facts_cell};
  std::shared_ptr<const MemberFacts> facts_ QEV_GUARDED_BY(mutex_);
};

// The cells of the members who have a session, by member id. A cell lives
// as long as a session holds it; the registry only finds it.
class FactsRegistry final : public casino::MemberFactsSource {
 public:
  // The member's facts as stored now; run under the registry's lock.
  using Read = std::function<MemberFacts(std::string_view user)>;

  FactsRegistry() = default;
  FactsRegistry(const FactsRegistry&) = delete;
  FactsRegistry& operator=(const FactsRegistry&) = delete;

  // The member's cell, made if no session holds one, with what `read`
  // gives now published in it.
  std::shared_ptr<FactsCell> load(std::string_view user, const Read& read);
  // Publishes what `read` gives now for each of `users` whose cell a
  // session holds; a member without one has nothing to serve.
  void refresh(std::span<const std::string> users, const Read& read);
  // The same for every member whose cell a session holds.
  void refresh_all(const Read& read);
  // How many members the registry knows, some of whose sessions may all
  // have ended since.
  std::size_t size();
  // The facts a session of the member holds; null when none does. Takes
  // only the cells' lock, briefly: any lock may be held.
  std::shared_ptr<const MemberFacts> find(std::string_view user) const override;

 private:
  using Cells = std::unordered_map<std::string, std::weak_ptr<FactsCell>, TextHash, std::equal_to<>>;
  // The member's cell if a session holds it; forgets one none holds.
  std::shared_ptr<FactsCell> held(std::string_view user) QEV_REQUIRES(mutex_);
  // Forgets the members whose sessions have all gone, once the map has
  // doubled since the last time: a login pays for it a little at a time.
  void sweep() QEV_REQUIRES(cells_mutex_);

  // Serialises the reads and their publication: held across each read of
  // the database, taken before it.
  Mutex mutex_{LockRank::member_facts};
  // Guards the map alone, never held across a read, so that a lookup from
  // the casino's thread, which may hold the database, waits for no read.
  mutable Mutex cells_mutex_{LockRank::member_facts_cells};
  Cells cells_ QEV_GUARDED_BY(cells_mutex_);
  std::size_t sweep_at_ QEV_GUARDED_BY(cells_mutex_) = 64;
};

// The member's facts as stored: her users row and the rights of the roles
// she holds. A row that is missing or cannot be read gives a plain member
// who is no bot, named "Someone" (as the casino names a member without a
// row); roles that cannot be read give no rights (so that a failure never
// grants anything).
MemberFacts read_facts(db::Db& db, std::string_view user);

// For the login of `session`, once it is registered: loads the member's
// cell and hands it to the session, where facts_of finds it.
void load_facts(Hub& hub, SessionId session, std::string_view user);

// The cell of a registered session; a cell of its own, holding no facts,
// for a session that is not registered. Takes the hub state lock briefly.
std::shared_ptr<const FactsCell> facts_of(Hub& hub, SessionId session);

// After a change of what the facts hold is stored, before it is answered:
// reads again the facts of the members it touched, or of everyone online
// (a role's permissions changed).
void refresh_facts(Hub& hub, std::string_view user);
void refresh_facts(Hub& hub, std::span<const std::string> users);
void refresh_all_facts(Hub& hub);

}  // namespace qev::hub
