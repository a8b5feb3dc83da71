// Casino: what every casino operation works on: the state it keeps in
// memory and the outside it reaches through small interfaces (the
// database, the clocks, the operating system's random source, the sender of
// messages, the staff and the facts of the members who have a session). An
// operation is a plain function of a Casino&, run whole on the casino's
// serial executor (service.hpp), so it needs no lock of its own.
//
// Thread safety: a Casino belongs to its executor.
#pragma once

#include <chrono>
#include <cstdint>
#include <string_view>

#include "casino/clock.hpp"
#include "casino/ledger/chips_in_play.hpp"
#include "casino/ledger/group.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/member_facts.hpp"
#include "casino/sender.hpp"
#include "casino/state.hpp"

namespace qev::db {
class Db;
}
namespace qev::poker {
class OsRandom;
}

namespace qev::casino {

class Staff;

// The outside, as the casino sees it. Each must outlive the Casino.
struct Env {
  db::Db& db;
  const Clock& clock;
  poker::OsRandom& random;
  Sender& sender;
  Staff& staff;
  // Where the service clock starts on `clock`'s monotonic clock.
  Instant epoch{};
  // The facts of the members who have a session; none: every member is
  // read from the database.
  const MemberFactsSource* members = nullptr;
};

class Casino {
 public:
  explicit Casino(Env env)
      : group(env.db),
        sends_(env.sender, group),
        env(Env{env.db, env.clock, env.random, sends_, env.staff, env.epoch, env.members}),
        held_of_([this](std::string_view uid) { return chips_in_play(state, uid); }) {}
  Casino(const Casino&) = delete;
  Casino& operator=(const Casino&) = delete;
  // Stores what a group holds, then the books written behind (unless
  // another thread holds the group: the database is then its).
  ~Casino() {
    const bool ours = !group.open() || group.held_here();
    group.end_here();
    if (ours) (void)state.meta.flush(env.db);
  }

  // The write transaction the service's operations share (ledger/group.hpp).
  ledger::Group group;

 private:
  // Every message the casino sends waits for the group's end: none tells
  // of what a crash could still lose.
  class GroupSender final : public Sender {
   public:
    GroupSender(Sender& to, ledger::Group& group) : to_(to), group_(group) {}
    void to_member(std::string_view uid, const poker::PokerMsg& msg) override;
    void to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) override;
    void broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) override;

   private:
    Sender& to_;
    ledger::Group& group_;
  };
  GroupSender sends_;

 public:
  // The outside, its sender the one above.
  Env env;
  State state;

  // A transaction of the casino's books, in the group when one is open to
  // operations (ledger/txn.hpp).
  ledger::Txn txn() { return ledger::Txn(env.db, held_of_, &state.meta, &state.records, &group); }
  // As txn(), storing `held_of` as the players' held chips.
  ledger::Txn txn(const ledger::HeldOf& held_of) {
    return ledger::Txn(env.db, held_of, &state.meta, &state.records, &group);
  }

  // What every transaction stores as a player's held chips.
  const ledger::HeldOf& held_of() const { return held_of_; }
  // Milliseconds since 1970-01-01 UTC; 0 when the clock reads earlier.
  std::uint64_t wall_ms() const {
    const std::int64_t ms = env.clock.unix_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }
  // Whole milliseconds since the epoch; never goes back.
  std::uint64_t service_ms() const {
    const auto elapsed = env.clock.now() - env.epoch;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }

 private:
  ledger::HeldOf held_of_;
};

}  // namespace qev::casino
