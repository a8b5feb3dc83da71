#include "db/open.hpp"
#include "db/poker.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino::testing {

namespace {

db::Db open_or_die(const std::filesystem::path& path) {
  auto db = db::open(path);
  if (!db) {
    ADD_FAILURE() << "opening " << path << ": " << db.error();
    std::abort();
  }
  return std::move(*db);
}

}  // namespace

// ---- RecordingSender

void RecordingSender::to_member(std::string_view uid, const poker::PokerMsg& msg) {
  sent.push_back({std::string(uid), 0, msg});
}
void RecordingSender::to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) {
  sent.push_back({std::string(uid), least, msg});
}
void RecordingSender::broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) {
  sent.push_back({{}, least, msg});
}

// ---- CasinoTest

CasinoTest::CasinoTest() : db(open_or_die(dir / "qev.db")) {}
CasinoTest::~CasinoTest() = default;

std::int64_t CasinoTest::chips_of(const std::string& uid) {
  auto r = db::poker_record(db, uid);
  return r ? static_cast<std::int64_t>(r->record.chips) : -1;
}

std::int64_t CasinoTest::held_of(const std::string& uid) {
  auto r = db::poker_record(db, uid);
  return r ? static_cast<std::int64_t>(r->held) : -1;
}

void CasinoTest::TearDown() { expect_cached_as_stored(casino, db); }

void CasinoTest::give(const std::string& uid, std::uint64_t chips, std::uint64_t held) {
  stored::Record r = db::fresh_poker_record();
  r.chips = chips;
  store(uid, r, held);
}

void CasinoTest::store(const std::string& uid, const stored::Record& r, std::uint64_t held) {
  casino.state.records.clear();
  ASSERT_TRUE(db::save_poker_record(db, uid, r, held).ok());
}

void CasinoTest::expect_cached_as_stored(const Casino& c, db::Db& db) {
  for (const auto& [uid, cached] : c.state.records.all()) {
    auto stored = db::poker_record(db, uid);
    ASSERT_TRUE(stored.ok()) << uid << ": " << stored.error();
    EXPECT_EQ(json::to_json(cached.record), json::to_json(stored->record)) << uid;
    EXPECT_EQ(cached.held, stored->held) << uid;
  }
}

std::optional<std::string> CasinoTest::meta(const std::string& key) {
  EXPECT_TRUE(casino.state.meta.flush(db).ok());
  return db::meta_get(db, key);
}

void CasinoTest::set_meta(const std::string& key, const std::string& value) {
  ASSERT_TRUE(db::meta_set(db, key, value).ok());
}

void CasinoTest::sql(const std::string& text) {
  casino.state.records.clear();
  auto conn = db.lock();
  auto s = conn.exec_batch(text.c_str());
  ASSERT_TRUE(s.ok()) << text << ": " << s.error();
}

}  // namespace qev::casino::testing
