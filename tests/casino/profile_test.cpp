/*
 * Checks what a member's stored poker record turns into when shown, and who counts as staff. The
 * profile tests hand a record built in memory to the view, which works out level, rewards and
 * rounded amounts from it and takes the name from the database and the role from staff. The staff
 * tests compare the home server, where stored roles and the community's owner count, with other
 * servers, where certificates do. Expiry times are tried just before and right at their end.
 */
#include "casino/profile.hpp"

#include "casino/entry.hpp"
#include "casino/staff.hpp"
#include "db/members.hpp"
#include "db/poker.hpp"
#include "fixture.hpp"
#include "poker/progress/claims.hpp"
#include "poker/progress/levels.hpp"
#include "poker/room/room.hpp"
#include "poker/tables/frame.hpp"

namespace qev::casino::testing {
namespace {

namespace lv = poker::levels;
namespace pg = poker::progress;

class ProfileTest : public CasinoTest {
 protected:
  // Takes the record as an argument, so a test can show one that was never stored; the name and
  // role are still looked up for Ann.
  poker::ProfileView view(const stored::Record& r, std::uint64_t at_tables = 0) {
    return profile_view(staff, nullptr, db, kAnn, r, at_tables, wall_ms());
  }
  // Gives exactly the XP at which the level begins, so the level's lower bound equals the record's
  // XP.
  static stored::Record at_level(unsigned level) {
    stored::Record r = db::fresh_poker_record();
    r.xp = lv::total_for(level);
    return r;
  }
};

TEST_F(ProfileTest, AMemberWithoutARecordIsShownTheFreshOne) {
  auto me = my_profile(casino, kAnn);
  ASSERT_TRUE(me.ok());
  EXPECT_EQ(me->uid, kAnn);
  // The name shown for a member who has no row in the users table.
  EXPECT_EQ(me->name, "Someone");
  EXPECT_EQ(me->chips, 100'000u);
  EXPECT_EQ(me->level, 1u);
  EXPECT_EQ(me->level_from, 0u);
  EXPECT_TRUE(me->daily_ready);
  EXPECT_EQ(me->mmr, 1'000u);
  EXPECT_TRUE(me->mmr_placing);
  EXPECT_EQ(me->role, std::nullopt);
  EXPECT_EQ(me->next_reward, 1'800u);  // level 2: 90,000 / 50
  EXPECT_EQ(me->missions.size(), 3u);
  // Only the looks of the start.
  for (const std::string& id : me->unlocked) {
    EXPECT_EQ(pg::cosmetic(id)->unlock.rule, pg::CosmeticUnlock::Rule::start) << id;
  }
}

TEST_F(ProfileTest, LevelsTiersAndRewards) {
  struct Case {
    unsigned level;
    std::uint64_t next_reward;
    std::uint32_t ember_bp;
    std::uint8_t tier;
  } cases[] = {
      {1, 1'800, 500, 0},
      {9, 115'000, 500, 0},  // level 10: 5,000 tripled and 100,000
      {10, 5'400, 750, 1},  // level 11: 270,000 / 50
      {89, lv::level_up_chips(90), 2'500, 8},
      {99, lv::level_up_chips(100), 2'500, 8},
      {100, 25'000, 3'000, 9},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.level);
    const poker::ProfileView v = view(at_level(c.level));
    EXPECT_EQ(v.level, c.level);
    EXPECT_EQ(v.next_reward, c.next_reward);
    // In basis points: 500 is 5 percent and 3,000 is 30 percent.
    EXPECT_EQ(v.ember_bp, c.ember_bp);
    EXPECT_EQ(v.tier, c.tier);
    EXPECT_EQ(v.level_from, lv::total_for(c.level));
    // Level 100 is the last, so its upper bound is its own start and not that of a level 101.
    EXPECT_EQ(v.level_to, lv::total_for(std::min(c.level + 1, 100u)));
  }
  EXPECT_EQ(view(at_level(100)).level_from, view(at_level(100)).level_to);
}

TEST_F(ProfileTest, TheRestOfTheProfile) {
  stored::Record r = at_level(20);
  // Claimed today, so the daily reward is not ready.
  r.daily_day = kNow / kDayMs;
  r.daily_streak = 3;
  // Kept in hundredths and shown in whole chips, rounded down: 12,345 becomes 123.
  r.ember_x100 = 12'345;
  r.ember_week = lv::week_of_day(kNow / kDayMs);
  // Also hundredths, so 500 whole; at 2,000 basis points that builds 100.
  r.ember_week_x100 = 50'099;
  r.gifts = {"frame_diamond"};
  // Ratings are shown rounded to the nearest whole number, so 1234.5 becomes 1,235 and 2000.4
  // becomes 2,000.
  r.rating = {.mmr = 1234.5, .peak = 2000.4, .tourneys = 5, .hands = 50};
  r.achievements = {"natural", "first_win"};
  // Today's missions have to be rolled before progress is written, or rolling them would start
  // from the old day. The 1,000 is more than the target and is shown as just the target.
  lv::roll_missions(r.missions, kNow / kDayMs);
  r.missions.progress[0] = 1'000;
  sql("INSERT INTO users(id, name, role, banned, joined_at) VALUES ('" + kAnn + "', 'Ann', 0, 0, 0)");
  // Good for one more millisecond, so the role shows now and is gone after the clock moves by one.
  staff.remember(kAnn, CertEntry{false, records::GmRole::ambassador, kNow + 1});
  const poker::ProfileView v = view(r, 250);
  EXPECT_EQ(v.name, "Ann");
  EXPECT_EQ(v.at_tables, 250u);
  EXPECT_FALSE(v.daily_ready);
  EXPECT_EQ(v.ember_back, 123u);
  EXPECT_EQ(v.weekly_building, 100u);  // 2,000 x 500 / 10,000
  EXPECT_EQ(v.mmr, 1'235u);
  EXPECT_EQ(v.mmr_peak, 2'000u);
  EXPECT_FALSE(v.mmr_placing);  // 5 x 50 + 50
  EXPECT_EQ(v.achievements, (std::vector<std::string>{"first_win", "natural"}));
  EXPECT_EQ(v.role, records::GmRole::ambassador);
  EXPECT_EQ(v.unlocked.back(), "frame_diamond");
  EXPECT_EQ(v.missions[0].progress, v.missions[0].target);
  clock.advance(std::chrono::milliseconds(1));
  EXPECT_EQ(view(r).role, std::nullopt);  // the certificate ran out
}

TEST_F(ProfileTest, LooksAndPlayerCards) {
  // Having chosen no look is a success that holds no name, unlike an unknown id, which is an
  // error.
  EXPECT_EQ(*find_look(std::nullopt), std::optional<std::string>());
  EXPECT_EQ(*find_look(std::string("felt_royal")), std::optional<std::string>("Royal Blue"));
  EXPECT_EQ(find_look(std::string("felt_nope")).error(), "there's no such look");
  stored::Record r;
  r.hands = 10;
  r.hands_won = 4;
  r.best_hand_name = "Flush";
  r.card_back = "back_jade";
  r.frame = "frame_bronze";
  r.curve = 2;
  r.xp = lv::total_for(4);
  // The level is worked out from the XP in the record.
  EXPECT_EQ(seat_look(r).level, 4u);
  EXPECT_EQ(seat_look(r).card_back, "back_jade");
  EXPECT_EQ(table_seat_look(r).frame, "frame_bronze");
  const poker::PlayerStats s = player_card(r);
  EXPECT_EQ(s.won, 4u);
  EXPECT_EQ(s.net, 0);
  EXPECT_EQ(s.best_hand, "Flush");
}

// ---- staff

class StaffTest : public CasinoTest {};

TEST_F(StaffTest, OffTheHomeServerOnlyCertificatesCount) {
  sql("INSERT INTO users(id, name, role, banned, joined_at) VALUES ('" + kAnn + "', 'Ann', 2, 0, 0)");
  set_meta("poker_roles", "{\"" + kBob + "\":\"game_master\"}");
  // Neither Ann's stored role 2 nor a request that says she owns the server makes her owner of the
  // game here.
  EXPECT_FALSE(is_owner_of_the_game(staff, nullptr, db, kAnn, kNow));
  EXPECT_FALSE(is_owner_of_the_game(staff, Asker{.uid = kAnn, .server_owner = true}, kNow));
  EXPECT_EQ(role_of(staff, db, kBob, kNow), std::nullopt);
  staff.remember(kBob, CertEntry{false, records::GmRole::game_master, kNow + 10});
  EXPECT_EQ(role_of(staff, db, kBob, kNow + 9), records::GmRole::game_master);
  // The end time is exclusive: the certificate counts at kNow + 9 and no longer at kNow + 10.
  EXPECT_EQ(role_of(staff, db, kBob, kNow + 10), std::nullopt);
  EXPECT_EQ(display_name(db, kCat), "Someone");
}

TEST_F(StaffTest, OnTheHomeServerTheStoredRolesAndTheOwnerCount) {
  Staff home(true);
  sql("INSERT INTO users(id, name, role, banned, joined_at) VALUES ('" + kAnn + "', 'Ann', 2, 0, 0)");
  set_meta("poker_roles", "{\"" + kBob + "\":\"ambassador\"}");
  // Claims both ownership and a higher post with no practical end, yet at home it changes nothing:
  // Bob stays the stored ambassador and no owner.
  home.remember(kBob, CertEntry{true, records::GmRole::game_master, ~0ull});
  EXPECT_TRUE(is_owner_of_the_game(home, nullptr, db, kAnn, kNow));
  EXPECT_FALSE(is_owner_of_the_game(home, nullptr, db, kBob, kNow));
  // The asker is what her request says she is: her session knows her
  // community role, and no row is read for it.
  EXPECT_TRUE(is_owner_of_the_game(home, Asker{.uid = kBob, .server_owner = true}, kNow));
  EXPECT_FALSE(is_owner_of_the_game(home, Asker{.uid = kAnn}, kNow));
  EXPECT_EQ(role_of(home, db, kBob, kNow), records::GmRole::ambassador);
  // Owning the game is separate from holding a staff role, so the owner has none unless it is
  // stored.
  EXPECT_EQ(role_of(home, db, kAnn, kNow), std::nullopt);
  // Text that does not parse reads as no roles at all instead of failing.
  set_meta("poker_roles", "not json");
  EXPECT_TRUE(staff_roles(db).empty());
}

TEST(OwnChips, StaffNeverMoveTheirOwnChips) {
  // The refusal depends just on the two ids being equal; for different members there is no
  // refusal.
  EXPECT_EQ(own_chips(kAnn, kAnn), kOwnChips);
  EXPECT_EQ(own_chips(kAnn, kBob), std::nullopt);
}

TEST_F(StaffTest, TheControlRoomLetsInTheOwnerOfTheGameAndItsList) {
  // An owner's certificate without a staff role is enough to enter.
  staff.remember(kAnn, CertEntry{true, std::nullopt, ~0ull});
  EXPECT_TRUE(may_enter(staff, db, Asker{kAnn}, kNow));
  EXPECT_FALSE(may_enter(staff, db, Asker{kBob}, kNow));
  set_meta("cms_access", "[\"" + kBob + "\"]");
  EXPECT_TRUE(may_enter(staff, db, Asker{kBob}, kNow));
  EXPECT_EQ(access_list(db), std::vector<std::string>{kBob});
  // One entry that is not a string voids the whole list, so even Bob, who is named in it, is kept
  // out.
  set_meta("cms_access", "[\"" + kBob + "\",1]");
  EXPECT_FALSE(may_enter(staff, db, Asker{kBob}, kNow));
}

}  // namespace
}  // namespace qev::casino::testing
