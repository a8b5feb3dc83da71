// The request handlers' fixture: the casino of the casino tests, asked
// through its one entry as a member's app asks it, with members in the
// community's users table and a few sound sets of rules.
#pragma once

#include <string>

#include "../fixture.hpp"
#include "casino/entry.hpp"
#include "casino/tables.hpp"
#include "db/members.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/requests/poker/to_server.hpp"

namespace qev::casino::testing {

namespace ts = requests::to_server;
using requests::ToServer;

class OpsTest : public CasinoTest {
 protected:
  // Asks as `uid` from a client of the newest level, named as her session
  // would name her: by her stored name.
  Reply ask(const ToServer& req, const std::string& uid = kAnn, bool may_manage = false) {
    return handle(casino, Asker{uid, may_manage, 15, service_ms(), false, display_name(db, uid)}, req);
  }

  // The refusal's sentence, "ok" for nothing, or the message's op.
  static std::string said(const Reply& r) {
    if (std::holds_alternative<std::monostate>(r)) return "ok";
    if (const auto* refusal = std::get_if<Refusal>(&r)) return refusal->message;
    return "msg:" + std::string(poker::tag_of(std::get<poker::PokerMsg>(r)));
  }

  template <class M>
  static const M* msg_of(const Reply& r) {
    const auto* msg = std::get_if<poker::PokerMsg>(&r);
    return msg ? get_if<M>(msg) : nullptr;
  }

  // A member of the community named `name`.
  void member(const std::string& uid, const std::string& name, bool bot = false) {
    ASSERT_TRUE(db::upsert_member(db, uid, name, records::MemberRole::member, bot, 0).ok());
  }

  // Hold'em, no limit, blinds 5/10, six seats; buy-ins of 20 to 100 big
  // blinds (200 to 1,000 chips).
  static requests::Rules cash_rules() {
    requests::Rules r;
    r.variant = records::Variant::holdem;
    r.limit = records::Limit::no_limit;
    r.small_blind = 5;
    r.big_blind = 10;
    r.seats = 6;
    return r;
  }
  static ts::Create create_req(std::string name = "Ann's table") {
    ts::Create c;
    c.name = std::move(name);
    c.rules = cash_rules();
    c.buy_in = {20, 100};
    return c;
  }

  // Makes a cash table as `uid`; its id.
  std::uint64_t make_table(const std::string& uid = kAnn, ts::Create req = create_req()) {
    const Reply r = ask(ToServer(std::move(req)), uid);
    const auto* snapshot = msg_of<poker::msg::Snapshot>(r);
    EXPECT_NE(snapshot, nullptr) << said(r);
    return snapshot ? snapshot->table.id : 0;
  }

  Tables& tables() { return *casino.state.tables; }
  poker::Room& table(std::uint64_t id) { return tables().tables.at(id); }
};

}  // namespace qev::casino::testing
