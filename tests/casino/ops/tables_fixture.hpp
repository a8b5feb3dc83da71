// What the tests of the casino table rooms share: the casino fixture with a
// member's requests at the tables (from a level 15 app), the casino's
// table-room tick on the test clock, and readers of the replies and of what
// was sent.
#pragma once

#include <string>
#include <vector>

#include "../fixture.hpp"
#include "casino/entry.hpp"
#include "casino/ops/rooms_tick.hpp"
#include "casino/tables.hpp"
#include "poker/fair.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace qev::casino::testing {

namespace ts = requests::to_server;

class TablesTest : public CasinoTest {
 protected:
  // Asks as `uid`, named as her session would name her: by her stored name.
  Reply ask(const requests::ToServer& req, const std::string& uid = kAnn, std::uint8_t level = 15) {
    return handle(casino, Asker{uid, false, level, service_ms(), false, display_name(db, uid)}, req);
  }
  // The reply's refusal sentence; "(ok)" for nothing and "(message)" for a
  // message.
  static std::string said(const Reply& r) {
    if (const auto* refusal = std::get_if<Refusal>(&r)) return refusal->message;
    return std::holds_alternative<std::monostate>(r) ? "(ok)" : "(message)";
  }
  template <class M>
  static const M* message(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    return msg ? get_if<M>(msg) : nullptr;
  }
  // The table rooms' step of the tick, `ms` later.
  void tick(std::uint64_t ms) {
    clock.advance(std::chrono::milliseconds(ms));
    tick_rooms(casino, service_ms());
  }
  Tables& tables() { return *casino.state.tables; }
  // The chips stored as the Friday pool (the house take's sum).
  std::uint64_t pool() { return std::stoull(meta("poker_friday_pool").value_or("0")); }
  // The "record" messages sent to `uid`, in order.
  std::vector<poker::msg::Record> records_to(const std::string& uid) { return sender.of<poker::msg::Record>(uid); }
};

}  // namespace qev::casino::testing
