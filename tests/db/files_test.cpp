/*
 * Checks the records kept about uploaded files: storing and replacing them, the sums that quotas
 * rest on, and the three ways they are removed. A file starts out unsent and becomes used when a
 * message, GIF, emoji, sound, avatar or the icon setting refers to it; the removal tests set up
 * such uses and check which rows survive. Times are passed in relative to kNow, so ages are exact
 * and no test waits.
 */
#include "db/files.hpp"

#include <gtest/gtest.h>

#include "db/assets.hpp"
#include "db/channels.hpp"
#include "db/members.hpp"
#include "db/messages.hpp"
#include "db/settings.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using requests::FileKind;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kDayMs;
using testing::kHourMs;
using testing::kNow;

constexpr std::int64_t kMinuteMs = 60'000;

class FilesTest : public DbTest {
 protected:
  // A failed ASSERT returns from this helper only, not from the test that called it.
  void put(const std::string& id, FileKind kind, std::int64_t at = kNow, std::string name = "f",
           std::uint64_t size = 10, const std::string& owner = kAnn) {
    ASSERT_TRUE(put_file(db, {id, owner, kind, std::move(name), "application/x", size}, at).ok());
  }
  // Sends the file in a message by kAnn, creating the shared channel on first use.
  void attach(const std::string& id) {
    if (channel == 0) channel = create_channel(db, "c", records::ChannelKind::text, false, {}, kNow)->id;
    ASSERT_TRUE(insert_message(db, {channel, kAnn, "m", {}, {id}}, kNow).ok());
  }
  std::vector<std::string> sorted(std::vector<std::string> v) {
    std::sort(v.begin(), v.end());
    return v;
  }
  // Zero means no channel yet. GoogleTest builds a new fixture object for each test, so the id
  // never carries over.
  std::int64_t channel = 0;
};

TEST_F(FilesTest, AnUploadIsStoredUnsentAndReplacedWhole) {
  put("a", FileKind::sound);
  attach("a");
  EXPECT_TRUE(file_by_id(db, "a")->message_id.has_value());
  ASSERT_TRUE(put_file(db, {"a", kBob, FileKind::avatar, "b.png", "image/png", 7, 2, 3, 42}, kNow + 1).ok());
  auto row = file_by_id(db, "a");
  ASSERT_TRUE(row);
  // The file had been attached to a message, yet message_id is empty again: a second put under the
  // same id drops the old link along with the old values.
  EXPECT_EQ(*row, (FileRow{"a", kBob, FileKind::avatar, "b.png", "image/png", 7, 2, 3, std::nullopt}));
  EXPECT_EQ(count("SELECT created_at FROM files"), kNow + 1);
  // A raw kind of 7 must read back as attachment instead of making the lookup fail.
  sql("UPDATE files SET kind = 7");
  EXPECT_EQ(file_by_id(db, "a")->kind, FileKind::attachment);
  EXPECT_EQ(file_by_id(db, "b"), std::nullopt);
}

TEST_F(FilesTest, QuotaFiguresCountDirectMessageFilesApart) {
  EXPECT_EQ(*dm_file_usage(db, kAnn), (DmFileUsage{0, 0}));
  put("a", FileKind::attachment, kNow, "a.png", 100);
  put("b", FileKind::sealed, kNow, "dmfile", 30);
  put("c", FileKind::sealed, kNow, "dmfile", 5);
  put("d", FileKind::attachment, kNow, "d.png", 1000, kBob);
  put("g", FileKind::attachment, kNow, "g.gif", 1);
  ASSERT_TRUE(add_gif(db, {"g", "funny"}, kNow).ok());
  attach("c");
  // Sealed files named dmfile stay out of the server sum: 100 + 1000 + 1 = 1101, and 30 + 5 = 35
  // is counted apart. For kAnn that leaves 100 + 1 = 101. Her usage is {35, 1} because "c" was
  // attached and only "b" is still unsent.
  EXPECT_EQ(*server_file_bytes(db), 1101u);
  EXPECT_EQ(*dm_file_bytes_total(db), 35u);
  EXPECT_EQ(*user_file_bytes(db, kAnn), 101u);
  EXPECT_EQ(*dm_file_usage(db, kAnn), (DmFileUsage{35, 1}));
  EXPECT_EQ(*count_pending_uploads(db, kAnn), 1);  // "a": not the GIF, not the dmfile
  EXPECT_EQ(files_by_age(db).size(), 5u);

  sql("ALTER TABLE files RENAME TO gone");  // every figure behind a quota fails closed
  EXPECT_FALSE(server_file_bytes(db).ok());
  EXPECT_FALSE(dm_file_bytes_total(db).ok());
  EXPECT_FALSE(user_file_bytes(db, kAnn).ok());
  EXPECT_FALSE(dm_file_usage(db, kAnn).ok());
  EXPECT_FALSE(count_pending_uploads(db, kAnn).ok());
}

TEST_F(FilesTest, APictureGoesWhenItsLastUseLetsGo) {
  put("pic", FileKind::avatar);
  ASSERT_TRUE(upsert_member(db, kAnn, "Ann", records::MemberRole::member, false, kNow).ok());
  ASSERT_TRUE(set_avatar(db, kAnn, std::string("pic")).ok());
  ASSERT_TRUE(add_emoji(db, {"pic", "smile", false, kAnn}, kNow).ok());
  // The picture is avatar and emoji at once, and later the icon. Each use is taken away in turn,
  // and the drop must refuse while one is left.
  EXPECT_FALSE(drop_picture_if_unused(db, "pic"));
  ASSERT_TRUE(set_avatar(db, kAnn, std::nullopt).ok());
  EXPECT_FALSE(drop_picture_if_unused(db, "pic"));
  ASSERT_TRUE(delete_emoji(db, "pic").ok());
  ASSERT_TRUE(meta_set(db, "icon", "pic").ok());
  EXPECT_FALSE(drop_picture_if_unused(db, "pic"));
  ASSERT_TRUE(meta_set(db, "icon", "").ok());
  EXPECT_TRUE(drop_picture_if_unused(db, "pic"));
  // True means this call removed the row, so repeating it gives false.
  EXPECT_FALSE(drop_picture_if_unused(db, "pic"));
}

TEST_F(FilesTest, TheSweepTakesOnlyOldFilesThatNothingUses) {
  // The two ages lie a minute either side of the one-hour limit passed to the sweep.
  const std::int64_t old = kNow - 61 * kMinuteMs, young = kNow - 59 * kMinuteMs;
  put("young", FileKind::attachment, young);
  put("unsent", FileKind::attachment, old);
  put("sent", FileKind::attachment, old);
  attach("sent");
  put("gif", FileKind::attachment, old);
  ASSERT_TRUE(add_gif(db, {"gif", "g"}, kNow).ok());
  put("sealed", FileKind::sealed, old);
  // Same kind and age as the file above; only the name dmfile differs, and that keeps it out of
  // this sweep. sweep_dm_files handles such files.
  put("dm", FileKind::sealed, old, "dmfile");
  put("icon", FileKind::avatar, old);
  ASSERT_TRUE(meta_set(db, "icon", "icon").ok());
  put("stray-picture", FileKind::avatar, old);
  put("sound", FileKind::sound, old);
  ASSERT_TRUE(add_sound(db, {"sound", "s"}, kNow).ok());
  put("stray-sound", FileKind::sound, old);

  EXPECT_EQ(sorted(sweep_orphan_files(db, kHourMs, kNow)),
            (std::vector<std::string>{"sealed", "stray-picture", "stray-sound", "unsent"}));
  EXPECT_TRUE(sweep_orphan_files(db, kHourMs, kNow).empty());
  // Ten files were put and four swept, which leaves six.
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 6);
}

TEST_F(FilesTest, DirectMessageFilesExpireByAge) {
  put("sent-6d", FileKind::sealed, kNow - 6 * kDayMs, "dmfile");
  put("sent-8d", FileKind::sealed, kNow - 8 * kDayMs, "dmfile");
  put("unsent-23h", FileKind::sealed, kNow - 23 * kHourMs, "dmfile");
  put("unsent-25h", FileKind::sealed, kNow - 25 * kHourMs, "dmfile");
  // The messages are written at kNow, yet "sent-8d" still expires: age runs from the upload, not
  // from the sending.
  attach("sent-6d");
  attach("sent-8d");
  // The seven days passed in apply to sent files. Unsent ones go much sooner, with the limit
  // between 23 and 25 hours.
  EXPECT_EQ(sorted(sweep_dm_files(db, 7 * kDayMs, kNow)), (std::vector<std::string>{"sent-8d", "unsent-25h"}));
  EXPECT_EQ(count("SELECT COUNT(*) FROM files"), 2);
}

}  // namespace
}  // namespace qev::db
