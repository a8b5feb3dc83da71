// The write side of stored records (json::write over their reading tables):
// the written forms that are fixed to the byte, and for every stored value
// that what is written reads back equal.
#include <gtest/gtest.h>

#include <limits>
#include <map>
#include <string>

#include "proto/json/writer.hpp"
#include "proto/sealed.hpp"
#include "proto/stored/bonfire.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/chat.hpp"
#include "proto/stored/rating.hpp"
#include "proto/stored/record.hpp"
#include "proto/stored/sealed.hpp"
#include "proto/stored/staff.hpp"
#include "proto/stored/submission_files.hpp"

namespace qev::stored {
namespace {

using records::CasinoGame;
using records::GmRole;
using records::Level;
using records::Tier;

// Writes `v`, reads the text back with `read` and expects `v` again.
template <class T, class Read>
void expect_round_trip(const T& v, Read read) {
  // A round trip shows only that writer and reader agree: a wrong name used by both would pass.
  // That is why other tests also compare the written text itself.
  const std::string text = json::to_json(v);
  SCOPED_TRACE(text);
  auto back = read(text);
  // ASSERT_TRUE returns from this helper alone, so after a failed read the calling test goes on
  // with its next value.
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_TRUE(*back == v);
}

// A setting of bot ratings as the poker code writes it: one object, each
// member's value written by BotRating::write.
std::string write_setting(const std::map<std::string, BotRating>& bots) {
  json::Writer w;
  w.begin_object();
  for (const auto& [key, bot] : bots) {
    // BotRating::write puts out only the value, so its key has to be written first. The writer
    // sets the commas between members itself.
    w.key(key);
    BotRating::write(w, bot);
  }
  w.end_object();
  return std::move(w).take();
}

TEST(StoredWrite, BotRatingHasItsCompactFormAndReadsBackEqual) {
  // The name needs every kind of care: quote, newline and backslash are escaped, while "é" goes
  // out unchanged. A whole double keeps its fraction, as in `1000.0`.
  const BotRating b{"A\"ce\n\\é", Level::shark, {1000.0, 1234.5, 3, 4}};
  json::Writer w;
  BotRating::write(w, b);
  EXPECT_EQ(w.text(),
            R"({"name":"A\"ce\n\\é","level":"shark","rating":{"mmr":1000.0,"peak":1234.5,"tourneys":3,"hands":4}})");

  // The numbers sit at the edges: 5e-324 is the smallest positive double, 4294967295 the largest
  // u32, and 1e20 and 1e-7 are far from 1 in both directions. Each must read back as exactly the
  // same double, since the maps are compared for equality. "c" carries the starting rating.
  const std::map<std::string, BotRating> bots = {
      {"ace", b},
      {"b", {"bot:1", Level::rookie, {0.25, 1e20, 4294967295u, 0}}},
      {"c", {"", Level::regular, {}}},
      {"d", {"x", Level::hard, {0.0, 5e-324, 0, 4294967295u}}},
      {"e", {"y", Level::genius, {1e-7, 123.456, 1, 1}}},
  };
  auto back = read_bot_ratings(write_setting(bots));
  ASSERT_TRUE(back.ok()) << back.error().text();
  EXPECT_EQ(*back, bots);
}

TEST(StoredWrite, ARatingThatIsNotFiniteIsWrittenAsNullAndDoesNotReadBack) {
  // JSON has no way to write infinity, so the number becomes null, and a rating refuses null for
  // an f64.
  const BotRating b{"x", Level::hard, {std::numeric_limits<double>::infinity(), 1.0, 0, 0}};
  const std::string text = json::to_json(b);
  EXPECT_EQ(text, R"({"name":"x","level":"hard","rating":{"mmr":null,"peak":1.0,"tourneys":0,"hands":0}})");
  // read_bot_ratings takes an object of ratings, so the text is wrapped as the member "x". Without
  // the wrapping it would fail for another reason.
  EXPECT_FALSE(read_bot_ratings(R"({"x":)" + text + "}").ok());
}

TEST(StoredWrite, RatingWriteAddsAMemberToTheOpenObject) {
  // This form of Rating::write writes the key as well as the value, so it needs an object that is
  // already open and leaves it open for more members.
  json::Writer w;
  w.begin_object();
  Rating::write(w, "a", Rating{});
  // The key is escaped like any other string.
  Rating::write(w, "b\"", Rating{12.0, 12.5, 1, 2});
  w.end_object();
  EXPECT_EQ(w.text(),
            R"({"a":{"mmr":1000.0,"peak":1000.0,"tourneys":0,"hands":0},)"
            R"("b\"":{"mmr":12.0,"peak":12.5,"tourneys":1,"hands":2}})");
}

TEST(StoredWrite, RecordWritesEveryFieldInOrderWithSetsAndMapsSorted) {
  Record r;
  r.achievements = {"b", "é", "a"};  // in byte order: "é" is above every ASCII text
  // Keys are written in byte order, not in the order of insertion or by number: "reel_row:10"
  // comes before "reel_row:2" because "1" is below "2".
  r.casino["slots"] = {1, 2, 3, 4, 5};
  r.casino["reel_row:2"] = {};
  r.casino["reel_row:10"] = {};
  r.casino["blackjack"] = {};
  // Fields at their defaults are written too. The reader would fill in the later ones, but the
  // first 18 have to be in the text for it to be read at all.
  EXPECT_EQ(json::to_json(r),
            R"({"chips":0,"xp":0,"hands":0,"hands_won":0,"showdowns":0,"showdowns_won":0,"vpip":0,"pfr":0,)"
            R"("biggest_pot":0,"best_hand":0,"best_hand_name":"","achievements":["a","b","é"],"daily_day":0,)"
            R"("daily_streak":0,"card_back":"","felt":"","chip_set":"","frame":"","gifts":[],"hide_title":false,)"
            R"("casino":{"blackjack":{"rounds":0,"wagered":0,"paid":0,"best_win":0,"best_multiple_x100":0},)"
            R"("reel_row:10":{"rounds":0,"wagered":0,"paid":0,"best_win":0,"best_multiple_x100":0},)"
            R"("reel_row:2":{"rounds":0,"wagered":0,"paid":0,"best_win":0,"best_multiple_x100":0},)"
            R"("slots":{"rounds":1,"wagered":2,"paid":3,"best_win":4,"best_multiple_x100":5}},)"
            R"("rating":{"mmr":1000.0,"peak":1000.0,"tourneys":0,"hands":0},"curve":0,"xp_tenths":0,)"
            R"("xp_day":0,"xp_today":0,"ember_x100":0,"ember_claimed":0,)"
            R"("missions":{"day":0,"ids":[],"progress":[],"done":[],"all_paid":false},"stars_paid":0,)"
            R"("ember_week_x100":0,"ember_week":0,"weekly_ready":0,"weekly_claimed":0})");
}

TEST(StoredWrite, RecordReadsBackEqual) {
  // 2^64 - 1 cannot be held exactly by a double, so it comes back equal only if integers stay
  // integers on both ways.
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  // Each of the 34 fields is set to something other than its default. One that the writer dropped
  // would come back as the default or fail as missing.
  Record r;
  r.chips = kMax;
  r.xp = 1;
  r.hands = 2;
  r.hands_won = 3;
  r.showdowns = 4;
  r.showdowns_won = 5;
  r.vpip = 6;
  r.pfr = 7;
  r.biggest_pot = 8;
  r.best_hand = std::numeric_limits<std::uint32_t>::max();
  r.best_hand_name = "Royal \"flush\"";
  r.achievements = {"z", "a", "ü"};
  r.daily_day = 20000;
  r.daily_streak = 7;
  r.card_back = "cb";
  r.felt = "felt";
  r.chip_set = "chips";
  r.frame = "gold";
  r.gifts = {"hat"};
  r.hide_title = true;
  r.casino = {{"dice", {1, 2, 3, 4, 5}}, {"reel_row:3", {kMax, 0, kMax, 0, 250}}};
  r.rating = {1234.5, 1500.25, 7, 99};
  // The largest value curve can take: the reader refuses 256.
  r.curve = 255;
  r.xp_tenths = 9;
  r.xp_day = 20001;
  r.xp_today = 40;
  r.ember_x100 = 12345;
  r.ember_claimed = 100;
  r.missions = {20000, {0, 4, 11}, {1, 0, 3}, {true, false, true}, true};
  r.stars_paid = 3;
  r.ember_week_x100 = 500;
  r.ember_week = 2857;
  r.weekly_ready = 25000;
  r.weekly_claimed = 2856;
  expect_round_trip(r, read_record);
  // The empty sets and maps of a fresh record have to be written as `[]` and `{}`, since
  // "achievements" is required.
  expect_round_trip(Record{}, read_record);
}

TEST(StoredWrite, CasinoStatisticsReadBackEqual) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  expect_round_trip(PeriodStats{1, 2, kMax}, read_period_stats);
  // The period numbers go up to the largest u64, and one period holds nothing but zeros.
  expect_round_trip(Periods{{480000, {1, 2, 3}}, {17, {}}, {kMax, {kMax, 0, 1}}}, read_periods);
  expect_round_trip(Periods{}, read_periods);
  // The texts hold a backslash, quotes and a tab, which need escaping, and the second win has
  // empty strings and the largest u64 values.
  expect_round_trip(std::vector<BigWin>{{"Ann \\ \"x\"", CasinoGame::reels, 10, 500, "three\tsevens", 1, "reel_row:3", 42},
                                        {"", CasinoGame::domino, 0, kMax, "", kMax, "", 0},
                                        {"Bo", CasinoGame::slots, 1, 1, "w", 2, "slots", 0}},
                    read_big_wins);
  // An empty key and a cheer of 0 are still written.
  EXPECT_EQ(json::to_json(BigWin{"A", CasinoGame::plinko, 1, 2, "w", 3, "", 0}),
            R"({"name":"A","game":"plinko","wagered":1,"paid":2,"what":"w","at_ms":3,"key":"","cheer":0})");
}

TEST(StoredWrite, TheEventWriterWritesStoredRecordsInTheirStoredForm) {
  // In a list a win has the same form, field for field, as when it is written alone.
  const std::vector<BigWin> wins{{"A", CasinoGame::plinko, 1, 2, "w", 3, "plinko", 4}};
  EXPECT_EQ(json::to_json(wins),
            R"([{"name":"A","game":"plinko","wagered":1,"paid":2,"what":"w","at_ms":3,"key":"plinko","cheer":4}])");
  const ChatLine line{1, "u", "Ann", "hi", 5};
  EXPECT_EQ(json::to_json(line), R"({"id":1,"uid":"u","name":"Ann","text":"hi","at_ms":5})");
}

TEST(StoredWrite, SealedBodiesReadBackEqual) {
  // The strings are carried as they are: a quote inside ct is merely escaped, and an empty sig is
  // written and read back as empty.
  const sealed::Sealed s{{"owner-id", "key-id"}, "bm9uY2U", "Y2lwaGVy\"", ""};
  expect_round_trip(s, read_sealed);
  EXPECT_EQ(json::to_json(s), R"({"key":{"owner":"owner-id","id":"key-id"},"nonce":"bm9uY2U","ct":"Y2lwaGVy\"","sig":""})");
}

TEST(StoredWrite, SubmissionFilesReadBackEqual) {
  // The second file is empty in both fields and must survive as an entry. The third has a newline
  // and a letter beyond ASCII in its path.
  expect_round_trip(std::vector<records::SourceFile>{{"a/b.txt", "aGk"}, {"", ""}, {"\u00e9\n", "x"}}, read_source_files);
  expect_round_trip(std::vector<records::SourceFile>{}, read_source_files);
}

TEST(StoredWrite, StaffRecordsReadBackEqual) {
  // The certificate text is what its signature covers, to the byte.
  const GmCert cert{"u", false, GmRole::game_master, 1000, 1209601000};
  // The role is written although game_master is what the reader would assume. Leaving it out would
  // read back equal but change the signed text.
  EXPECT_EQ(json::to_json(cert),
            R"({"uid":"u","home_owner":false,"role":"game_master","issued_ms":1000,"expires_ms":1209601000})");
  expect_round_trip(cert, read_gm_cert);
  // "\x01" is a control character, which JSON allows in a string only when escaped.
  expect_round_trip(GmCert{"id\x01", true, GmRole::ambassador, 0, std::numeric_limits<std::uint64_t>::max()},
                    read_gm_cert);

  expect_round_trip(std::vector<StaffLog>{{3, "Someone", "gave \"Ann\" 5 chips"}, {0, "", ""}}, read_staff_log);
  expect_round_trip(StaffRoles{{"b", GmRole::ambassador}, {"a", GmRole::game_master}}, read_staff_roles);
  // The roles are given with "b" first and written by key, so the same table has the same text
  // whatever order it was filled in.
  EXPECT_EQ(json::to_json(StaffRoles{{"b", GmRole::ambassador}, {"a", GmRole::game_master}}),
            R"({"a":"game_master","b":"ambassador"})");
  expect_round_trip(std::vector<ChatLine>{{1, "u", "Ann", "hi\n", 5}, {2, "v", "", "", 0}}, read_chat);
}

TEST(StoredWrite, BonfireRecordsReadBackEqual) {
  Bytes32 seed{};
  // This gives 7, 15, 23, 31 and so on up to 31 * 8 + 7 = 255, the largest value that fits a byte.
  // The 32 bytes all differ, so a lost or swapped one would show.
  for (std::size_t i = 0; i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(i * 8 + 7);
  // The member "v" has 0 embers and a name with a quote in it, and both must be kept.
  const Fire fire{4, seed, 1000000, 1, 86400001, {{"u", 5}, {"v", 0}}, {{"u", "Ann"}, {"v", "B\"o"}}, 9999};
  expect_round_trip(fire, read_fire);
  expect_round_trip(Fire{}, read_fire);
  // A seed of zeros is still written in full, as two hex digits for each of its 32 bytes, and the
  // empty maps as `{}`.
  EXPECT_EQ(json::to_json(Fire{}),
            R"({"round":0,"seed":"0000000000000000000000000000000000000000000000000000000000000000",)"
            R"("pool":0,"laid_ms":0,"lit_ms":0,"embers":{},"names":{},"frac":0})");

  // `Bytes32{0xab}` sets the first byte and leaves the others zero, so the two byte fields of the
  // draw differ. The three tiers are each used once, out of their declared order.
  const BonfireDraw draw{2, 5, 100, seed, Bytes32{0xab}, {{"u", "Ann", 3}, {"v", "Bo", 4}},
                         {{Tier::spark, "u", "Ann", 60, 3}, {Tier::grand, "v", "Bo", 33, 4}, {Tier::blaze, "v", "Bo", 1, 4}},
                         7};
  // The fourth value, `seed`, is written as "commit". Its first bytes 7, 15, 23 and 31 are 07, 0f,
  // 17 and 1f in hex, which also fixes lower case and the leading zero.
  EXPECT_NE(json::to_json(draw).find(R"("commit":"070f171f)"), std::string::npos);
  // A full draw and an empty one share the list, so the empty lists inside a draw are covered as
  // well.
  expect_round_trip(std::vector<BonfireDraw>{draw, BonfireDraw{}}, read_bonfire_draws);
}

}  // namespace
}  // namespace qev::stored
