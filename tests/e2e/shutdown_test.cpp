// The real qev-server's end on Ctrl+C: the statistics of every round it
// answered are stored before it lets go of its data folder, nothing it
// writes comes after a server started next on the folder could read it,
// and with members connected and the casino busy it ends with status 0
// and, in a sanitizer build, no report.
#include <sqlite3.h>

#include "casino_fixture.hpp"
#include "platform/data_lock.hpp"
#include "proto/encoding.hpp"
#include "proto/json/text_reader.hpp"

namespace qev::e2e {
namespace {

using namespace std::chrono_literals;
using test::number_at;
using test::text_at;

constexpr std::uint64_t kChips = 100;  // each round's stake
const std::string kDice = R"({"game":"dice","chips":100,"chance":5000,"over":true})";

// The casino's figures for one period of a game, as the stats show them.
struct Period {
  std::uint64_t rounds = 0, wagered = 0;
};

// The periods (the last 24 hours, 7 days, 28 days, all time) of a
// "stats" answer.
std::vector<Period> periods_of(const std::string& body) {
  json::TextReader reader(body);
  json::Value v;
  std::vector<Period> out;
  if (!reader.parse_value(v)) return out;
  for (std::string_view key : {"ev", "msg", "res", "view", "periods"}) {
    json::Value next;
    if (v.is(json::Kind::Object))
      for (const auto& m : v.as_object())
        if (m.key == key) next = m.value;
    v = next;
  }
  if (!v.is(json::Kind::Array)) return out;
  for (const auto& p : v.as_array()) {
    Period period;
    for (const auto& m : p.as_object()) {
      if (m.key == "rounds") period.rounds = m.value.as_unsigned();
      if (m.key == "wagered") period.wagered = m.value.as_unsigned();
    }
    out.push_back(period);
  }
  return out;
}

// What a sanitizer writes when it finds a fault.
bool sanitizer_report(const std::string& err) {
  return err.find("Sanitizer") != std::string::npos || err.find("runtime error:") != std::string::npos;
}

// A read-only look at the database, beside whoever else has it open: every
// `meta` value (what a restarted server reads for the casino's books), and
// SQLite's count of what other connections committed since it opened.
class DbLook {
 public:
  explicit DbLook(const std::filesystem::path& file) {
    ok_ = sqlite3_open_v2(file.string().c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) == SQLITE_OK;
    if (ok_) sqlite3_busy_timeout(db_, 5'000);
  }
  ~DbLook() { sqlite3_close(db_); }
  DbLook(const DbLook&) = delete;
  DbLook& operator=(const DbLook&) = delete;

  bool ok() const { return ok_; }
  std::int64_t data_version() {
    const std::vector<std::string> version = rows("PRAGMA data_version");
    return version.empty() ? -1 : std::stoll(version[0]);
  }
  std::vector<std::string> meta() { return rows("SELECT key || '=' || value FROM meta ORDER BY key"); }

 private:
  std::vector<std::string> rows(const char* sql) {
    std::vector<std::string> out;
    sqlite3_stmt* stmt = nullptr;
    if (sqlite3_prepare_v2(db_, sql, -1, &stmt, nullptr) != SQLITE_OK) return out;
    while (sqlite3_step(stmt) == SQLITE_ROW) {
      const unsigned char* text = sqlite3_column_text(stmt, 0);
      out.emplace_back(text ? reinterpret_cast<const char*>(text) : "");
    }
    sqlite3_finalize(stmt);
    return out;
  }

  sqlite3* db_ = nullptr;
  bool ok_ = false;
};

class ShutdownTest : public CasinoServer {
 protected:
  void TearDown() override {
    if (server_) return CasinoServer::TearDown();
    clients_.close(0, "test over");
  }

  void restart() {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
  }

  // The end the tests want: status 0, no sanitizer report, and an end in
  // order (the server says when it could not finish one).
  void expect_clean_end() {
    EXPECT_EQ(server_->wait(), 0) << server_->err();
    EXPECT_FALSE(sanitizer_report(server_->err())) << server_->err();
    for (const std::string* output : {&server_->out(), &server_->err()}) {
      EXPECT_EQ(output->find("still running"), std::string::npos) << *output;
      EXPECT_EQ(output->find("stays locked"), std::string::npos) << *output;
    }
  }

  test::ServerFrame casino(test::QevClient& c, std::string_view request) {
    return poker(c, R"({"op":"casino","req":)" + std::string(request) + "}");
  }

  // Plays `n` rounds of dice, each answered before the next.
  void play_dice(test::QevClient& c, int n) {
    const test::ServerFrame open = casino(c, R"({"do":"open"})");
    std::string commit = text_at(open.body, {"ev", "msg", "res", "view", "commit"}).value_or("");
    for (int round = 0; round < n; ++round) {
      const test::ServerFrame r =
          casino(c, R"({"do":"play","commit":")" + commit + R"(","seed":")" +
                        encoding::hex_lower(poker::fair::test_seed(round)) + R"(","bet":)" + kDice + "}");
      ASSERT_EQ(text_at(r.body, {"ev", "msg", "res", "is"}), "round") << r.body;
      commit = text_at(r.body, {"ev", "msg", "res", "round", "next_commit"}).value_or("");
    }
  }

  std::filesystem::path data() const { return dir_ / "qev-data"; }
};

// Each round's statistics are written behind and stored by the casino's
// tick; the last rounds before a stop are stored by the end itself, before
// the end bound of the process starts.
TEST_F(ShutdownTest, ACleanStopRightAfterAnsweredRoundsKeepsEveryRoundsStatistics) {
  constexpr int kRounds = 64;
  {
    auto ann = joined();
    play_dice(*ann, kRounds);
    server_->signal(SIGINT);
    expect_clean_end();
  }
  restart();
  auto bob = joined();
  const std::vector<Period> periods = periods_of(casino(*bob, R"({"do":"stats","key":"dice"})").body);
  ASSERT_EQ(periods.size(), 4u);
  for (const Period& p : periods) {
    EXPECT_EQ(p.rounds, static_cast<std::uint64_t>(kRounds));
    EXPECT_EQ(p.wagered, kRounds * kChips);
  }
}

// A server started on the folder takes its lock the moment the old one
// frees it, and reads what is there; the old one must have written all it
// ever will by then.
TEST_F(ShutdownTest, ARestartedServerNeverReadsWhatTheOldOneWritesAfter) {
  {
    auto ann = joined();
    play_dice(*ann, 16);
  }
  server_->signal(SIGINT);
  std::optional<platform::DataFolderLock> lock;
  const auto deadline = std::chrono::steady_clock::now() + test::scaled(60s);
  while (!lock && std::chrono::steady_clock::now() < deadline) {
    if (auto taken = platform::lock_data_folder(data())) lock = std::move(*taken);
  }
  ASSERT_TRUE(lock) << "the folder stayed locked";
  DbLook look(data() / "qev.db");
  ASSERT_TRUE(look.ok());
  const std::int64_t version = look.data_version();
  const std::vector<std::string> meta = look.meta();
  EXPECT_NE(std::find_if(meta.begin(), meta.end(),
                         [](const std::string& row) { return row.starts_with("casino_all:dice={\"rounds\":16,"); }),
            meta.end());

  expect_clean_end();
  EXPECT_EQ(look.data_version(), version) << "the old server committed after it let go of the folder";
  EXPECT_EQ(look.meta(), meta);
  server_.reset();
}

// Members connected, one at a poker table with bots whose hands run on the
// server's clock, another with casino rounds in flight, a third idle: the
// end closes them all as before ("server shutting down") and stops in
// order. Built with AddressSanitizer, it ends with no report.
TEST_F(ShutdownTest, StopsCleanlyWithMembersConnectedAndTheCasinoBusy) {
  auto ann = joined();
  auto bob = joined();
  auto cid = joined();
  const test::ServerFrame made =
      poker(*ann, R"({"op":"create","name":"Late game","rules":{"variant":"holdem","limit":"no_limit",)"
                  R"("small_blind":5,"big_blind":10,"seats":6},"bots":[[1,"rookie"],[2,"regular"]],)"
                  R"("buy_in":{"min_bb":20,"max_bb":100}})");
  const std::uint64_t table = number_at(made.body, {"ev", "msg", "table", "id"}).value_or(0);
  ASSERT_NE(table, 0u) << made.body;
  const test::ServerFrame sat =
      poker(*ann, R"({"op":"sit","table":)" + std::to_string(table) + R"(,"seat":0,"chips":1000})");
  ASSERT_EQ(text_at(sat.body, {"ev", "msg", "op"}), "record") << sat.body;

  const test::ServerFrame open = casino(*bob, R"({"do":"open"})");
  const std::string commit = text_at(open.body, {"ev", "msg", "res", "view", "commit"}).value_or("");
  for (int round = 0; round < 8; ++round) {
    const Status sent = rt_.run(bob->send(++id_, R"({"op":"poker","msg":{"op":"casino","req":{"do":"play","commit":")" +
                                                     commit + R"(","seed":")" +
                                                     encoding::hex_lower(poker::fair::test_seed(round)) +
                                                     R"(","bet":)" + kDice + "}}}"));
    ASSERT_TRUE(sent) << sent.error().chain();
  }

  server_->signal(SIGINT);
  expect_clean_end();
  for (test::QevClient* c : {ann.get(), bob.get(), cid.get()}) {
    const quic::Error closed = rt_.run(c->closed());
    EXPECT_EQ(closed.code, 0u) << closed.text();
    EXPECT_EQ(closed.reason, "server shutting down") << closed.text();
  }
  server_.reset();
}

}  // namespace
}  // namespace qev::e2e
