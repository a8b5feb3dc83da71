// The real qev-server and a member's app at its poker tables over QUIC,
// with the server's own clock: a member sits down with bots and plays hands
// to their settlement, joins a Bomb Pot sit-and-go that fills with bots and
// plays until placed, and gets back the chips held on a table when the
// server is killed in the middle of a hand and started again. Every chip
// is followed: what the bank ends with is what it started with plus what
// the server reported won, lost and paid.
#include <gtest/gtest.h>

#include <csignal>
#include <chrono>
#include <cstdlib>
#include <map>

#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "new_member.hpp"
#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_scale.hpp"

namespace qev::e2e {
namespace {

using namespace std::chrono_literals;
using test::number_at;
using test::text_at;

// The signed whole number after `"key":` in `json` from `from` on; none
// when there is none.
std::optional<std::int64_t> signed_after(std::string_view json, std::string_view key, std::size_t from = 0) {
  const std::string needle = "\"" + std::string(key) + "\":";
  const std::size_t at = json.find(needle, from);
  if (at == std::string_view::npos) return std::nullopt;
  return std::strtoll(std::string(json.substr(at + needle.size(), 24)).c_str(), nullptr, 10);
}

// What a "record" message says: the bank, the chips at tables, and of its
// gains (when it has any) the net result and the chips paid.
struct RecordSeen {
  std::uint64_t chips = 0;
  std::uint64_t at_tables = 0;
  bool gains = false;
  std::int64_t net = 0;
  std::int64_t paid = 0;
};

std::optional<RecordSeen> record_of(const test::ServerFrame& f) {
  if (f.type != "poker" || text_at(f.body, {"ev", "msg", "op"}) != "record") return std::nullopt;
  RecordSeen r;
  r.chips = number_at(f.body, {"ev", "msg", "me", "chips"}).value_or(0);
  r.at_tables = number_at(f.body, {"ev", "msg", "me", "at_tables"}).value_or(0);
  const std::size_t gains = f.body.find("\"gains\":{");
  if (gains != std::string::npos) {
    r.gains = true;
    r.net = signed_after(f.body, "net", gains).value_or(0);
    r.paid = static_cast<std::int64_t>(number_at(f.body, {"ev", "msg", "gains", "chips"}).value_or(0));
  }
  return r;
}

// A turn of the hand being played: (table, hand, seat, whether a check is
// allowed).
struct Turn {
  std::uint64_t table = 0, hand = 0, seat = 0;
  bool can_check = false;
};

std::optional<Turn> turn_of(const test::ServerFrame& f) {
  if (f.type != "poker" || text_at(f.body, {"ev", "msg", "op"}) != "event") return std::nullopt;
  if (text_at(f.body, {"ev", "msg", "event", "event"}) != "turn") return std::nullopt;
  Turn t;
  t.table = number_at(f.body, {"ev", "msg", "table"}).value_or(0);
  t.hand = number_at(f.body, {"ev", "msg", "hand"}).value_or(0);
  t.seat = number_at(f.body, {"ev", "msg", "event", "seat"}).value_or(0);
  t.can_check = f.body.find("\"can_check\":true") != std::string::npos;
  return t;
}

std::string poker(std::string_view msg) { return R"({"op":"poker","msg":)" + std::string(msg) + "}"; }

const std::string kCreate = poker(
    R"({"op":"create","name":"Evening game","rules":{"variant":"holdem","limit":"no_limit","small_blind":5,)"
    R"("big_blind":10,"seats":6},"bots":[[1,"rookie"],[2,"regular"]],"buy_in":{"min_bb":20,"max_bb":100}})");

class PokerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    start();
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    clients_.close(0, "test over");
    if (server_) {
      server_->signal(SIGINT);
      EXPECT_EQ(server_->wait(), 0) << server_->err();
    }
  }

  void start() {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
  }

  std::unique_ptr<test::QevClient> joined(const crypto::Block32& seed) {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    const std::string invite = db ? db::meta_get(*db, db::key::default_invite).value_or("") : "";
    auto c = std::make_unique<test::QevClient>(seed);
    const Status greeted = rt_.run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.invite = invite, .caps = {"groups", "move", "casino_0_13_11"}}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  // Sends a request without waiting for its answer (which the read loops
  // meet in order among the pushed messages); its id.
  std::uint64_t send(test::QevClient& c, const std::string& request) {
    const std::uint64_t id = ++id_;
    const Status sent = rt_.run(c.send(id, request));
    EXPECT_TRUE(sent) << (sent ? "" : sent.error().chain());
    return id;
  }
  test::ServerFrame ask(test::QevClient& c, const std::string& request) {
    auto reply = rt_.run(c.ask(++id_, request));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().chain());
    return reply ? *reply : test::ServerFrame{};
  }
  // The next frame, or none once `deadline` has passed.
  std::optional<test::ServerFrame> next(test::QevClient& c, std::chrono::steady_clock::time_point deadline) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return std::nullopt;
    try {
      auto frame = rt_.run(c.read(), left);
      EXPECT_TRUE(frame) << (frame ? "" : frame.error().chain());
      if (!frame) return std::nullopt;
      return *frame;
    } catch (const std::runtime_error&) {
      return std::nullopt;
    }
  }
  static std::chrono::steady_clock::time_point in(std::chrono::seconds s) {
    return std::chrono::steady_clock::now() + test::scaled(s);
  }

  db::PlayerRecord stored(const std::string& uid) {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    if (!db) return {};
    auto r = db::poker_record(*db, uid);
    EXPECT_TRUE(r);
    return r ? *r : db::PlayerRecord{};
  }

  test::TempDir dir_{"qev-poker"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  test::Runtime rt_;
  quic::Endpoint clients_;
  std::uint64_t id_ = 10;
};

crypto::Block32 seed_of(std::uint8_t n) {
  crypto::Block32 s{};
  s.fill(n);
  return s;
}

TEST_F(PokerTest, AMemberPlaysHandsWithBotsToTheirSettlement) {
  auto ann = joined(seed_of(1));
  const test::ServerFrame made = ask(*ann, kCreate);
  ASSERT_EQ(text_at(made.body, {"ev", "msg", "op"}), "snapshot") << made.body;
  const std::uint64_t table = number_at(made.body, {"ev", "msg", "table", "id"}).value_or(0);
  const test::ServerFrame sat = ask(*ann, poker(R"({"op":"sit","table":)" + std::to_string(table) +
                                                R"(,"seat":0,"chips":1000})"));
  const auto seated = record_of(sat);
  ASSERT_TRUE(seated) << sat.body;
  EXPECT_EQ(seated->chips, kStart - 1'000);
  EXPECT_EQ(seated->at_tables, 1'000u);

  // Checks or calls at every turn until two hands have been settled. The
  // bots' turns are paced on the server's clock, and a suite run many tests
  // at a time (under Wine above all) can stretch two hands past two minutes.
  // Calling everything may lose the whole stack to a bot's bet, and a seat
  // with no chips is dealt no more hands: the member then adds chips from
  // the bank, as a player would, for the hands still to come.
  const std::string top_up = poker(R"({"op":"top_up","table":)" + std::to_string(table) + R"(,"chips":1000})");
  std::int64_t net = 0, paid = 0;
  int settled = 0, turns = 0, frames = 0, rebuys = 0;
  const auto deadline = in(300s);
  while (settled < 2) {
    auto f = next(*ann, deadline);
    ASSERT_TRUE(f) << "no two hands settled in time: " << settled << " settled, " << turns << " turns played, "
                   << rebuys << " new stacks, " << frames << " frames";
    ++frames;
    if (f->type == "error") FAIL() << f->body;
    if (auto t = turn_of(*f); t && t->table == table && t->seat == 0) {
      ++turns;
      send(*ann, poker(R"({"op":"act","table":)" + std::to_string(table) + R"(,"hand":)" + std::to_string(t->hand) +
                       R"(,"action":{"do":")" + (t->can_check ? "check" : "call") + R"("}})"));
    } else if (auto r = record_of(*f); r && r->gains) {
      net += r->net;
      paid += r->paid;
      ++settled;
      if (r->at_tables == 0 && settled < 2) {
        ++rebuys;
        send(*ann, top_up);
      }
    }
  }

  // Standing gives the stack back: the bank holds what it started with and
  // every hand's result, and nothing is left on the table.
  send(*ann, poker(R"({"op":"stand","table":)" + std::to_string(table) + "}"));
  std::optional<RecordSeen> last;
  const auto stood = in(60s);
  while (!last || last->at_tables != 0) {
    auto f = next(*ann, stood);
    ASSERT_TRUE(f) << "the stack never came back";
    if (auto r = record_of(*f)) {
      if (r->gains) {
        net += r->net;
        paid += r->paid;
      }
      last = r;
    }
  }
  EXPECT_EQ(static_cast<std::int64_t>(last->chips), static_cast<std::int64_t>(kStart) + net + paid);
  const db::PlayerRecord kept = stored(ann->id());
  EXPECT_EQ(kept.record.chips, last->chips);
  EXPECT_EQ(kept.held, 0u);
  EXPECT_GE(kept.record.hands, 2u);
}

TEST_F(PokerTest, ABombPotFillsWithBotsAndPlaysToTheMembersPlace) {
  auto ann = joined(seed_of(2));
  const test::ServerFrame joined_it = ask(*ann, poker(R"({"op":"time_bomb","buy_in":100})"));
  ASSERT_EQ(text_at(joined_it.body, {"ev", "msg", "op"}), "tourney") << joined_it.body;
  const std::uint64_t tourney = number_at(joined_it.body, {"ev", "msg", "view", "id"}).value_or(0);
  EXPECT_EQ(stored(ann->id()).record.chips, kStart - 100);
  EXPECT_EQ(stored(ann->id()).held, 100u);

  // The house fills the empty seats with bots when its wait is over; the
  // member goes all in at every turn until placed. Bots may fold to that
  // until the 3-minute fuse forces every hand all in, so the wait covers
  // the 30 s fill, the fuse and the hands after it.
  std::map<std::uint64_t, std::uint64_t> my_seat;  // table -> the member's seat
  std::int64_t paid = 0;
  std::optional<std::uint64_t> prize;
  bool started = false;
  std::optional<RecordSeen> last;
  auto deadline = in(420s);
  for (;;) {
    auto f = next(*ann, deadline);
    if (!f) break;
    const auto op = text_at(f->body, {"ev", "msg", "op"});
    if (op == "tourney" && number_at(f->body, {"ev", "msg", "view", "id"}) == tourney) {
      started = started || text_at(f->body, {"ev", "msg", "view", "phase"}) != "registering";
      const std::size_t entry = f->body.find("\"uid\":\"" + ann->id() + "\"");
      const std::size_t place = f->body.find("\"place\":", entry);
      if (!prize && entry != std::string::npos && place != std::string::npos &&
          f->body.compare(place + 8, 4, "null") != 0) {
        prize = static_cast<std::uint64_t>(signed_after(f->body, "prize", entry).value_or(0));
        // What the place brings follows the view: the record that has the
        // member off every table with it ends the wait.
        deadline = in(60s);
      }
    } else if (op == "snapshot") {
      if (auto seat = number_at(f->body, {"ev", "msg", "table", "my_seat"})) {
        my_seat[number_at(f->body, {"ev", "msg", "table", "id"}).value_or(0)] = *seat;
      }
    } else if (auto t = turn_of(*f); t && my_seat.contains(t->table) && my_seat[t->table] == t->seat) {
      send(*ann, poker(R"({"op":"act","table":)" + std::to_string(t->table) + R"(,"hand":)" +
                       std::to_string(t->hand) + R"(,"action":{"do":"all_in"}})"));
    } else if (auto r = record_of(*f)) {
      paid += r->paid;
      last = r;
      if (prize && r->at_tables == 0 &&
          static_cast<std::int64_t>(r->chips) == static_cast<std::int64_t>(kStart - 100 + *prize) + paid)
        break;
    }
  }
  ASSERT_TRUE(prize) << "the Bomb Pot did not place the member in time";
  ASSERT_TRUE(last);
  EXPECT_TRUE(started);
  // Progress may still pay for the last hands after the place is paid: the
  // database then holds a record whose frame is on its way. Read on until a
  // record shows what is stored.
  db::PlayerRecord kept = stored(ann->id());
  const auto caught_up = in(60s);
  while (kept.record.chips != last->chips) {
    auto f = next(*ann, caught_up);
    ASSERT_TRUE(f) << "no record showed the " << kept.record.chips << " chips stored; the last showed "
                   << last->chips;
    if (auto r = record_of(*f)) {
      paid += r->paid;
      last = r;
    }
    kept = stored(ann->id());
  }
  // The bank: what it had before the buy-in, less the buy-in, plus the
  // prize and what progress paid; nothing is held any more.
  EXPECT_EQ(last->at_tables, 0u);
  EXPECT_EQ(static_cast<std::int64_t>(last->chips), static_cast<std::int64_t>(kStart - 100 + *prize) + paid);
  EXPECT_EQ(kept.held, 0u);
}

TEST_F(PokerTest, AServerKilledMidHandGivesTheHeldChipsBackAtItsNextStart) {
  std::string uid;
  {
    auto ann = joined(seed_of(3));
    uid = ann->id();
    const test::ServerFrame made = ask(*ann, kCreate);
    const std::uint64_t table = number_at(made.body, {"ev", "msg", "table", "id"}).value_or(0);
    ASSERT_TRUE(record_of(ask(*ann, poker(R"({"op":"sit","table":)" + std::to_string(table) +
                                          R"(,"seat":0,"chips":1000})"))));
    // The member's first turn: the hand is being played, the blinds in.
    const auto deadline = in(60s);
    for (;;) {
      auto f = next(*ann, deadline);
      ASSERT_TRUE(f) << "no turn came";
      if (auto t = turn_of(*f); t && t->seat == 0) break;
    }
    server_->kill();
    EXPECT_EQ(server_->wait(), -1);
    server_.reset();
  }
  // Stored with the seat: the bank without the buy-in, the buy-in held.
  const db::PlayerRecord before = stored(uid);
  EXPECT_EQ(before.record.chips, kStart - 1'000);
  EXPECT_EQ(before.held, 1'000u);

  start();
  const db::PlayerRecord after = stored(uid);
  EXPECT_EQ(after.record.chips, kStart);
  EXPECT_EQ(after.held, 0u);
  // Every stored record adds up to what the members started with.
  auto db = db::open(dir_ / "qev-data" / "qev.db");
  ASSERT_TRUE(db);
  auto all = db::all_poker_records(*db);
  ASSERT_TRUE(all);
  std::uint64_t sum = 0;
  for (const db::PokerRow& row : *all) sum += row.record.chips + row.held;
  EXPECT_EQ(sum, kStart * all->size());

  // The member finds the bank whole and no table left.
  auto ann = joined(seed_of(3));
  const test::ServerFrame lobby = ask(*ann, poker(R"({"op":"lobby"})"));
  EXPECT_EQ(number_at(lobby.body, {"ev", "msg", "me", "chips"}), kStart);
  EXPECT_EQ(number_at(lobby.body, {"ev", "msg", "me", "at_tables"}), 0u);
  EXPECT_NE(lobby.body.find("\"tables\":[]"), std::string::npos) << lobby.body;
}

}  // namespace
}  // namespace qev::e2e
