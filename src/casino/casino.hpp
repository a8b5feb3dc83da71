// Casino: what every casino operation works on: the state it keeps in
// memory and the outside it reaches through small interfaces (the
// database, the clocks, the operating system's random source, the sender of
// messages and the staff). An operation is a plain function of a Casino&,
// run whole on the casino's serial executor (service.hpp), so it needs no
// lock of its own.
//
// Thread safety: a Casino belongs to its executor.
#pragma once

#include <chrono>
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
  // Where the service clock starts on `clock`'s monotonic clock.
  Instant epoch{};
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
