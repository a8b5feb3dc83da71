/*
 * Checks the server-wide settings: the keys for GIF search, the AFK channel and the icon. Two
 * plain tests feed tables of input to the functions that clean a value before it is stored. The
 * others send the requests themselves from members of different rank, and read back the stored
 * setting to see that the cleaned value is what was kept.
 */
#include "server/conn/arms/settings.hpp"

#include <fstream>

#include "../fixture.hpp"
#include "db/settings.hpp"
#include "server/hub/files.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

// The result has two kinds of nothing: nullopt means the key is refused, while an empty string is
// a valid answer for blank input. Spaces at the ends are cut off. The limits are tried on both
// sides: 64 letters pass for one service and 65 don't, 64 + 64 = 128 characters pass for the other
// and 129 don't. `dashes` lets - and _ through as well.
TEST(ConnSettingsRules, GifKeys) {
  struct Case {
    std::string key;
    std::size_t limit;
    bool dashes;
    std::optional<std::string> stored;
  };
  const Case cases[] = {
      {std::string(64, 'a'), kMaxGiphyKey, false, std::string(64, 'a')},
      {std::string(65, 'a'), kMaxGiphyKey, false, std::nullopt},
      {"abc-1", kMaxGiphyKey, false, std::nullopt},
      {"   ", kMaxGiphyKey, false, ""},
      {" Ab9 ", kMaxGiphyKey, false, "Ab9"},
      {std::string(64, '-') + std::string(64, '_'), kMaxKlipyKey, true, std::string(64, '-') + std::string(64, '_')},
      {std::string(129, 'a'), kMaxKlipyKey, true, std::nullopt},
      {"a.b", kMaxKlipyKey, true, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    EXPECT_EQ(clean_gif_key(c.key, c.limit, c.dashes), c.stored);
  }
}

// Stored as the channel's id, a space and the time, with the time held between 1 and 1440: 0
// becomes 1 and 5000 becomes 1440. Without a channel the value is "off" and the time is dropped.
TEST(ConnSettingsRules, AfkValue) {
  EXPECT_EQ(afk_value(std::nullopt, 5), "off");
  EXPECT_EQ(afk_value(12, 5), "12 5");
  EXPECT_EQ(afk_value(12, 0), "12 1");
  EXPECT_EQ(afk_value(12, 5000), "12 1440");
}

class ConnSettingsTest : public ConnTest {};

TEST_F(ConnSettingsTest, GifKeysAreTheOwnersAlone) {
  Member& admin = member(MemberRole::admin);
  Member& owner = member(MemberRole::owner);
  // The key is well formed, so it is the admin's rank that is refused and not the key.
  EXPECT_EQ(said(admin, SetGiphyKey{"abc"}), "forbidden: Only the server's owner can set up GIF search.");
  EXPECT_EQ(said(admin, SetKlipyKey{"abc"}), "forbidden: Only the server's owner can set up GIF search.");
  EXPECT_EQ(said(owner, SetGiphyKey{"a-b"}),
            "bad_request: that doesn't look like a GIPHY API key (letters and numbers, from developers.giphy.com)");
  EXPECT_EQ(said(owner, SetKlipyKey{"a b"}),
            "bad_request: that doesn't look like a KLIPY app key (letters and numbers, from partner.klipy.com)");
  EXPECT_EQ(said(owner, SetGiphyKey{" key1 "}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::giphy_key), "key1");
  // A blank key is how the owner takes the key out again: it is answered ok and stored as an empty
  // value.
  EXPECT_EQ(said(owner, SetGiphyKey{"  "}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::giphy_key), "");
}

TEST_F(ConnSettingsTest, TheAfkChannel) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  const auto voice = add_channel("afk", ChannelKind::voice);
  const auto text = add_channel("text");
  // A voice channel that just one role can see: it has the right kind, and is refused for not
  // being open to everyone.
  const auto hidden = add_channel("quiet", ChannelKind::voice, true, {add_role("r")});
  EXPECT_EQ(said(ann, SetAfk{voice.id, 5}), "forbidden: You don't have permission to set the AFK channel.");
  const std::string refused = "bad_request: The AFK channel has to be a voice channel everyone can see.";
  EXPECT_EQ(said(admin, SetAfk{text.id, 5}), refused);
  EXPECT_EQ(said(admin, SetAfk{hidden.id, 5}), refused);
  EXPECT_EQ(said(admin, SetAfk{999, 5}), refused);
  // The time 0 is raised to 1 and not refused, as the stored value shows.
  EXPECT_EQ(said(admin, SetAfk{voice.id, 0}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::afk), std::to_string(voice.id) + " 1");
  EXPECT_EQ(said(admin, SetAfk{std::nullopt, 7}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::afk), "off");
}

TEST_F(ConnSettingsTest, TheIconAndItsOldPicture) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  EXPECT_EQ(said(ann, SetServerIcon{}), "forbidden: You don't have permission to change the server's icon.");
  // The picture must be the asker's own upload and of the avatar kind. ann's picture fails the
  // first, the attachment the second, and both get the same answer.
  EXPECT_EQ(said(admin, SetServerIcon{upload(ann, FileKind::avatar)}), "bad_request: upload the picture first");
  EXPECT_EQ(said(admin, SetServerIcon{upload(admin, FileKind::attachment)}), "bad_request: upload the picture first");

  const auto first = upload(admin, FileKind::avatar);
  // Puts real bytes at the path, so that there is a file on disk whose removal can be seen below.
  // The stream is a temporary and closes at the end of the line.
  std::ofstream(*hub::file_path(hub(), first)) << "png";
  drain();
  ASSERT_EQ(said(admin, SetServerIcon{first}), "ok");
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"server_updated"});
  // Setting another picture clears away the one it replaces, both its row and its file.
  ASSERT_EQ(said(admin, SetServerIcon{upload(admin, FileKind::avatar)}), "ok");
  EXPECT_FALSE(db::file_by_id(hub().db, first));
  EXPECT_FALSE(std::filesystem::exists(*hub::file_path(hub(), first)));
  // No picture at all is a valid request: the setting becomes empty.
  EXPECT_EQ(said(admin, SetServerIcon{}), "ok");
  EXPECT_EQ(db::meta_get(hub().db, db::key::icon), "");
}

}  // namespace
}  // namespace qev::conn
