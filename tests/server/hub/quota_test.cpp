/*
 * Checks how limits are read from the environment and how uploads are admitted against them. The
 * two reserve functions weigh a size against stored files and running uploads, and answer with a
 * Reservation or the sentence for the user. While a Reservation lives its bytes are pending under
 * its key; destroying it gives them back, and record_upload moves them to the hour's count.
 */
#include "server/hub/quota.hpp"

#include <limits>

#include "db/files.hpp"
#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// Two overflows end differently. 2^64 does not parse and gives the default, here 7 MiB.
// 17592186044416 is 2^44 and parses, but times 2^20 it is 2^64, so the result is capped at the
// largest value; one less gives 2^64 - 2^20, which fits.
TEST(HubEnvMb, PlainDecimalMebibytesOrTheDefault) {
  struct Case {
    std::optional<std::string> value;
    std::uint64_t bytes;
  } cases[] = {
      {std::nullopt, 7 * kMiB},
      {"5000", 5000 * kMiB},
      {"+2048", 2048 * kMiB},
      {"0", 0},
      {" 2048", 7 * kMiB},
      {"2048 ", 7 * kMiB},
      {"-1", 7 * kMiB},
      {"+-1", 7 * kMiB},
      {"", 7 * kMiB},
      {"12mb", 7 * kMiB},
      {"18446744073709551616", 7 * kMiB},  // past 64 bits
      {"17592186044415", kMax64 - kMiB + 1},
      {"17592186044416", kMax64},  // its bytes do not fit: the most there is
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("unset"));
    const env::Lookup env = [&](std::string_view name) -> std::optional<std::string> {
      EXPECT_EQ(name, "QEV_STORAGE_MB") << "the exact name, no other prefix";
      return c.value;
    };
    EXPECT_EQ(env_mb(env, "QEV_STORAGE_MB", 7), c.bytes);
  }
}

class HubQuotaTest : public HubTest {
 protected:
  // 100 hours puts this member past the three days of a newcomer, and the high hourly limit keeps
  // that rule from answering in tests of the other limits.
  void SetUp() override {
    add_member("old", records::MemberRole::member, 100h);
    set_env("QEV_USER_UPLOAD_MB_PER_HOUR", "100000");
  }
  // A Reservation passed as a temporary dies with the statement and gives its bytes back, so
  // probes in a row do not add up. A test that needs an upload to keep running stores it in a
  // variable.
  static std::string outcome(const Reservation& r) { return r ? "reserved" : r.error(); }
  // The dm flag changes only the row's name, and that name is what makes the quota count it as a
  // direct-message file.
  void stored_file(const std::string& id, const std::string& owner, std::uint64_t size, bool dm = false) {
    db::FileRow row;
    row.id = id;
    row.owner = owner;
    row.name = dm ? "dmfile" : "picture.png";
    row.size = size;
    ASSERT_TRUE(db::put_file(hub().db, row, clock().unix_ms()));
  }
  std::uint64_t pending(const std::string& key) {
    auto uploads = hub().uploads.lock();
    const auto it = uploads->find(key);
    return it == uploads->end() ? 0 : it->second.pending;
  }

  const std::string member_full =
      "You've used all the image storage this server gives each person. Delete some old images first.";
  const std::string server_full = "This server's storage for images is full.";
};

TEST_F(HubQuotaTest, TheMemberCapIsATenthOfTheServerAtMost) {
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 512 * kMiB)), "reserved") << "exactly the cap";
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 512 * kMiB + 1)), member_full);
  // A tenth of 5000 MiB is 500, below the 512 allowed before. With storage at 0 the member's cap
  // is 0 too, but the server's sentence wins.
  set_env("QEV_STORAGE_MB", "5000");
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 500 * kMiB + 1)), member_full);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 500 * kMiB)), "reserved");
  set_env("QEV_STORAGE_MB", "0");
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 1)), server_full);
}

TEST_F(HubQuotaTest, NewMembersGetLessForThreeDays) {
  add_member("fresh", records::MemberRole::member, 71h);
  add_member("settled", records::MemberRole::member, 73h);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "fresh", 100 * kMiB + 1)), member_full);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "fresh", 100 * kMiB)), "reserved");
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "settled", 100 * kMiB + 1)), "reserved");
  add_member("future", records::MemberRole::member, -1h);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "future", 100 * kMiB + 1)), member_full);
}

TEST_F(HubQuotaTest, StoredAndRunningUploadsCountTogether) {
  stored_file("a", "old", 300 * kMiB);
  auto running = reserve_image_upload(hub(), "old", 200 * kMiB);
  ASSERT_TRUE(running);
  // 300 MiB stored and 200 running leave 12 of the 512, so one byte more is refused.
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 12 * kMiB + 1)), member_full);
  { auto gone = std::move(*running); }  // the upload failed: its bytes come back
  EXPECT_EQ(pending("old"), 0u);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 212 * kMiB)), "reserved");
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", kMax64)), server_full) << "a huge size never wraps";
}

TEST_F(HubQuotaTest, TheHourlyLimitCountsRecordedUploads) {
  set_env("QEV_USER_UPLOAD_MB_PER_HOUR", "10");
  auto first = reserve_image_upload(hub(), "old", 6 * kMiB);
  ASSERT_TRUE(first);
  record_upload(*first);
  EXPECT_EQ(pending("old"), 0u);
  // 6 MiB recorded plus 4 is exactly the limit of 10; the extra byte goes over.
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 4 * kMiB + 1)),
            "You've uploaded a lot in the last hour. Try again a bit later.");
  clock().advance(3600s);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 10 * kMiB)), "reserved");
}

TEST_F(HubQuotaTest, FortyUnsentImagesStopFurtherUploads) {
  for (int i = 0; i < 39; ++i) stored_file("f" + std::to_string(i), "old", 1);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 1)), "reserved");
  stored_file("f39", "old", 1);
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 1)),
            "Too many images waiting to be sent. Send or remove some first.");
}

TEST_F(HubQuotaTest, DirectMessageFilesHaveTheirOwnQuota) {
  set_env("QEV_USER_DM_FILES_MB", "1500");
  // The sentence gives the quota in whole gigabytes, fraction dropped: 1500 / 1024 is 1, and 512 /
  // 1024 further down is 0.
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 1500 * kMiB + 1)),
            "You've sent 1 GB of files this week, as much as this server takes from one person. Older files "
            "expire after 7 days.");
  set_env("QEV_USER_DM_FILES_MB", "512");
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 512 * kMiB + 1)).substr(0, 15), "You've sent 0 G");
  set_env("QEV_DM_FILES_MB", "100");
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 100 * kMiB + 1)),
            "This server's room for files is full right now. Try again in a few days, when older files expire.");
  // At one byte each these files stay far below the byte limits, so only their number can refuse
  // the next one.
  for (int i = 0; i < 513; ++i) stored_file("d" + std::to_string(i), "old", 1, true);
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 1)),
            "Too many file parts waiting to be sent. Try again in a while.");
}

TEST_F(HubQuotaTest, DeletingDirectMessageFilesDoesNotResetTheHour) {
  set_env("QEV_USER_DM_FILES_MB", "10");
  auto sent = reserve_dm_file_upload(hub(), "old", 6 * kMiB);
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->key(), "dm:old");
  record_upload(*sent);
  // The file is gone from storage, but was sent within the hour.
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 5 * kMiB)),
            "You've sent a lot in the last hour. Try again a bit later.");
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 4 * kMiB)), "reserved");
}

TEST_F(HubQuotaTest, RunningDirectMessageFilesCountAgainstTheImageServerCapOnly) {
  set_env("QEV_STORAGE_MB", "20");  // member cap 2 MiB
  set_env("QEV_DM_FILES_MB", "30");
  auto dm = reserve_dm_file_upload(hub(), "old", 19 * kMiB);
  ASSERT_TRUE(dm);
  // 19 MiB pending for direct messages plus this size passes the server's 20, while the member's
  // own cap of 2 MiB is not reached.
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 1 * kMiB + 1)), server_full);
  auto image = reserve_image_upload(hub(), "old", 1 * kMiB);
  ASSERT_TRUE(image);
  add_member("other", records::MemberRole::member, 100h);
  // 19 + 11 is exactly the 30 allowed; with the image's 1 MiB counted it would be 31.
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "other", 11 * kMiB)), "reserved")
      << "ordinary reservations do not count against direct-message room";
}

TEST_F(HubQuotaTest, AFigureTheDatabaseCannotGiveRefusesTheUpload) {
  // Without the table the stored total cannot be read. The upload is refused rather than judged as
  // if nothing were stored, and no bytes stay pending under either key.
  sql("ALTER TABLE files RENAME TO files_away");
  EXPECT_EQ(outcome(reserve_image_upload(hub(), "old", 1)), kQuotaUnknown);
  EXPECT_EQ(outcome(reserve_dm_file_upload(hub(), "old", 1)), kQuotaUnknown);
  EXPECT_EQ(pending("old") + pending("dm:old"), 0u);
}

}  // namespace
}  // namespace qev::hub
