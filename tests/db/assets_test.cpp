/*
 * Exercises the stored emojis, gifs and sounds against a test database: adding, renaming, listing
 * and deleting them, and the uploaded files behind them. A call that meets a duplicate or an
 * unknown id succeeds with the value false, whereas a database failure makes the result itself not
 * ok; the tests dereference for the first and ask ok() for the second. Some rows are altered
 * through raw SQL to see how the readers take values that do not fit.
 */
#include "db/assets.hpp"

#include <gtest/gtest.h>

#include <cmath>

#include "db/channels.hpp"
#include "db/files.hpp"
#include "db/messages.hpp"
#include "fixture.hpp"

namespace qev::db {
namespace {

using records::EmojiInfo;
using records::ImageInfo;
using records::SoundInfo;
using requests::FileKind;
using testing::DbTest;
using testing::kAnn;
using testing::kBob;
using testing::kNow;

TEST_F(DbTest, EmojiAndGifNamesAreUnique) {
  EXPECT_TRUE(*add_emoji(db, {"e1", "smile", true, kAnn}, kNow));
  // The name clashes here, the id on the next line; either one is enough to be refused.
  EXPECT_FALSE(*add_emoji(db, {"e2", "smile", false, kBob}, kNow + 1));
  EXPECT_FALSE(*add_emoji(db, {"e1", "other", false, kBob}, kNow + 1));
  ASSERT_TRUE(*add_emoji(db, {"e3", "frown", false, kBob}, kNow + 1));
  EXPECT_EQ(emojis(db), (std::vector<EmojiInfo>{{"e1", "smile", true, kAnn}, {"e3", "frown", false, kBob}}));
  EXPECT_FALSE(*rename_emoji(db, "e3", "smile"));
  EXPECT_TRUE(*rename_emoji(db, "e3", "frown"));  // its own name again
  EXPECT_FALSE(*rename_emoji(db, "nope", "x"));
  EXPECT_EQ(emojis(db)[1].name, "frown");
  EXPECT_TRUE(*delete_emoji(db, "e3"));
  EXPECT_FALSE(*delete_emoji(db, "e3"));

  EXPECT_TRUE(*add_gif(db, {"g1", "cat", 320, 200, kAnn}, kNow));
  EXPECT_FALSE(*add_gif(db, {"g2", "cat", 1, 1, kAnn}, kNow));
  EXPECT_TRUE(gif_exists(db, "g1"));
  EXPECT_FALSE(gif_exists(db, "g2"));
  EXPECT_TRUE(*rename_gif(db, "g1", "dog"));
  // 2^32 + 640 does not fit 32 bits; the reader keeps the low 32, so 640 comes back.
  sql("UPDATE gifs SET width = 4294967296 + 640");
  EXPECT_EQ(gifs(db), (std::vector<ImageInfo>{{"g1", "dog", 640, 200, kAnn}}));
}

TEST_F(DbTest, SoundsReadBackAndAnUnreadableOneIsLeftOut) {
  EXPECT_TRUE(*add_sound(db, {"s1", "horn", "📯", 0.5f, kAnn, 1200}, kNow));
  EXPECT_FALSE(*add_sound(db, {"s1", "again", "", 1, kAnn, 1}, kNow));
  ASSERT_TRUE(*add_sound(db, {"s2", "horn", "", 1, kBob, 1}, kNow + 1));  // names may repeat
  ASSERT_TRUE(*add_sound(db, {"s3", "bad", "", 1, kBob, 1}, kNow + 2));
  // Text where a number belongs makes the reader drop this row and still return the others.
  sql("UPDATE sounds SET length_ms = 'long' WHERE id = 's3'");
  // 2^32 + 5 reads back as 5, and 1e300, beyond a float's range, as infinity; such a row stays in
  // the list.
  sql("UPDATE sounds SET length_ms = 4294967296 + 5, volume = 1e300 WHERE id = 's2'");
  auto list = sounds(db);
  ASSERT_EQ(list.size(), 2u);
  EXPECT_EQ(list[0], (SoundInfo{"s1", "horn", "📯", 0.5f, kAnn, 1200}));
  EXPECT_EQ(list[1].length_ms, 5u);
  EXPECT_TRUE(std::isinf(list[1].volume));
}

TEST_F(DbTest, EditingASoundSetsWhatIsGiven) {
  ASSERT_TRUE(*add_sound(db, {"s1", "horn", "📯", 0.5f, kAnn, 1200}, kNow));
  // With nothing given to change, true only says that the sound exists.
  EXPECT_TRUE(*edit_sound(db, "s1", std::nullopt, std::nullopt, std::nullopt));
  EXPECT_TRUE(*edit_sound(db, "s1", std::string("bell"), std::nullopt, 0.25f));
  EXPECT_EQ(sounds(db)[0], (SoundInfo{"s1", "bell", "📯", 0.25f, kAnn, 1200}));
  EXPECT_FALSE(*edit_sound(db, "nope", std::string("x"), std::string("y"), 1.0f));
}

TEST_F(DbTest, DeletingAGifOrSoundTakesOnlyItsOwnFile) {
  const auto channel = create_channel(db, "c", records::ChannelKind::text, false, {}, kNow)->id;
  ASSERT_TRUE(put_file(db, {"g", kAnn, FileKind::attachment, "g.gif", "image/gif", 1}, kNow).ok());
  ASSERT_TRUE(*add_gif(db, {"g", "g"}, kNow));
  // This attachment is a second use of the file, which is why the file outlives the gif below.
  ASSERT_TRUE(insert_message(db, {channel, kAnn, "sent it", {}, {"g"}}, kNow).ok());
  EXPECT_TRUE(*delete_gif(db, "g"));
  EXPECT_TRUE(file_by_id(db, "g"));  // a message's attachment stays

  ASSERT_TRUE(put_file(db, {"s", kAnn, FileKind::sound, "s", "audio/x-qev-sound", 1}, kNow).ok());
  ASSERT_TRUE(*add_sound(db, {"s", "s"}, kNow));
  EXPECT_FALSE(*delete_sound(db, "nope"));
  EXPECT_TRUE(file_by_id(db, "s"));
  EXPECT_TRUE(*delete_sound(db, "s"));
  EXPECT_EQ(file_by_id(db, "s"), std::nullopt);
}

TEST_F(DbTest, AFailedGifDeleteKeepsTheGif) {
  ASSERT_TRUE(put_file(db, {"g", kAnn, FileKind::attachment, "g.gif", "image/gif", 1}, kNow).ok());
  ASSERT_TRUE(*add_gif(db, {"g", "g"}, kNow));
  // No message uses the file, so deleting the gif also deletes it. Making that step fail shows
  // that the gif's own row does not go without it.
  testing::fail_on(db, "boom", "DELETE ON files");
  EXPECT_FALSE(delete_gif(db, "g").ok());
  EXPECT_TRUE(gif_exists(db, "g"));
}

}  // namespace
}  // namespace qev::db
