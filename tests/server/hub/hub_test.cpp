/*
 * Checks the state the hub itself keeps: the counters behind session ids and voice numbers, the
 * idle check over a member's sessions, and cells that accept one value. The voice counter is
 * placed near its 32-bit end, since counting up to it would take too long.
 */
#include "server/hub/hub.hpp"

#include "directory_probe.hpp"
#include "fixture.hpp"

namespace qev::hub {

namespace {

using namespace testing;

using HubCoreTest = HubTest;

TEST_F(HubCoreTest, SessionIdsStartAtOneAndAreNeverReused) {
  add_member("ann");
  FakeSession& first = login("ann");
  FakeSession& second = login("ann");
  EXPECT_EQ(value(first.id), 1u);
  EXPECT_EQ(value(second.id), 2u);
  session_ended(hub(), first.id);
  // Session 1 has ended, but its number stays used.
  EXPECT_EQ(value(login("ann").id), 3u);
}

TEST_F(HubCoreTest, VoiceNumbersSkipZeroWhenTheyWrap) {
  EXPECT_EQ(value(hub().take_voice_number()), 1u);
  HubTestAccess::set_next_voice_number(hub(), 0xFFFF'FFFE);
  EXPECT_EQ(value(hub().take_voice_number()), 0xFFFF'FFFEu);
  EXPECT_EQ(value(hub().take_voice_number()), 0xFFFF'FFFFu);
  EXPECT_EQ(value(hub().take_voice_number()), 1u) << "0 means not in voice";
}

TEST_F(HubCoreTest, AllSessionsIdleNeedsASession) {
  add_member("ann");
  // A plain "all of them" test would be true for no sessions, so the empty case is excluded.
  EXPECT_FALSE(all_sessions_idle(*hub().state.lock(), "ann"));
  login_quiet("ann");
  EXPECT_FALSE(all_sessions_idle(*hub().state.lock(), "ann"));
}

TEST_F(HubCoreTest, TheCellsAreSetOnce) {
  EXPECT_FALSE(directory(hub()));
  DirectoryProbe first, second;
  EXPECT_TRUE(hub().directory.set(first.handle));
  EXPECT_FALSE(hub().directory.set(second.handle));
  ASSERT_TRUE(directory(hub()));
  // The notification reaches the first probe, so the refused set() changed nothing.
  qev::directory::notify(*directory(hub()));
  EXPECT_EQ(first.requests(), 1);
  EXPECT_EQ(second.requests(), 0);
  EXPECT_TRUE(std::filesystem::is_directory(hub().files_dir)) << "made with the hub";
}

}  // namespace
}  // namespace qev::hub
