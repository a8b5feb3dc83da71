// Casino: what every casino operation works on: the state it keeps in
// memory and the outside it reaches through small interfaces (the
// database, the clocks, the operating system's random source, the sender of
// messages and the staff). An operation is a plain function of a Casino&,
// run whole on the casino's serial executor (service.hpp), so it needs no
// lock of its own.
//
// Thread safety: a Casino belongs to its executor.
#pragma once

#include <cstdint>
#include <string_view>

#include "casino/clock.hpp"
#include "casino/ledger/chips_in_play.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/state.hpp"

namespace qev::db {
class Db;
}
namespace qev::poker {
class OsRandom;
}

namespace qev::casino {

class Sender;
class Staff;

// The outside, as the casino sees it. Each must outlive the Casino.
struct Env {
  db::Db& db;
  const Clock& clock;
  poker::OsRandom& random;
  Sender& sender;
  Staff& staff;
};

class Casino {
 public:
  explicit Casino(Env env)
      : env(env), held_of_([this](std::string_view uid) { return chips_in_play(state, uid); }) {}
  Casino(const Casino&) = delete;
  Casino& operator=(const Casino&) = delete;
  // Stores the books written behind.
  ~Casino() { (void)state.meta.flush(env.db); }

  Env env;
  State state;

  // What every transaction stores as a player's held chips.
  const ledger::HeldOf& held_of() const { return held_of_; }
  std::uint64_t wall_ms() const { return env.clock.wall_ms(); }
  std::uint64_t service_ms() const { return env.clock.service_ms(); }

 private:
  ledger::HeldOf held_of_;
};

}  // namespace qev::casino
