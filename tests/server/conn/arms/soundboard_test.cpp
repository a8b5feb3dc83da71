/*
 * Checks the server's soundboard: how names, emoji and volumes are cleaned, how sounds are added,
 * edited and removed, and how one is played to a voice channel. Sound files are built byte by byte
 * and written where the hub looks for uploads, because the server reads the file itself to judge
 * it and to find its length. Adding is strict and refuses bad text, while playing trims or drops
 * it and goes on.
 */
#include "server/conn/arms/soundboard.hpp"

#include <fstream>

#include "../fixture.hpp"
#include "db/assets.hpp"
#include "proto/sound.hpp"
#include "server/hub/files.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;

// A sound file of `packets` packets of one byte each.
Bytes sound_file(std::uint16_t packets) {
  // The count of packets is written low byte first: 50 gives 50, 0 and 300 would give 44, 1. Each
  // packet then takes three bytes, its length 1 in the same order and one byte of content, so 50
  // packets make 8 + 3 * 50 = 158 bytes.
  Bytes out{'V', 'R', 'N', 'S', 1, 1, static_cast<std::uint8_t>(packets & 0xFF), static_cast<std::uint8_t>(packets >> 8)};
  for (std::uint16_t i = 0; i < packets; ++i) out.insert(out.end(), {1, 0, static_cast<std::uint8_t>(i)});
  return out;
}

class ConnSoundboardTest : public ConnTest {
 protected:
  // A stored file of `kind` with `bytes` on disk, uploaded by `owner`.
  std::string stored(const Member& owner, FileKind kind, const Bytes& bytes) {
    // The upload comes first because its id gives the path. The stream closes at the end of the
    // statement, so the bytes are on disk before a request reads them.
    const std::string id = upload(owner, kind);
    std::ofstream(*hub::file_path(hub(), id), std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return id;
  }
  std::vector<records::SoundInfo> board() { return db::sounds(hub().db); }
};

TEST_F(ConnSoundboardTest, NameAndEmojiRules) {
  // `name` is the expected result, for the emoji table below as well; nullopt means refused.
  struct Case {
    std::string text;
    std::optional<std::string> name;
  };
  // Control characters are dropped and the ends trimmed before the length is judged, so a text of
  // nothing else counts as empty and is refused.
  const Case names[] = {
      {std::string(32, 'a'), std::string(32, 'a')},
      {std::string(33, 'a'), std::nullopt},
      {"\x01\x02  \t", std::nullopt},
      {"  Air\x7F horn ", "Air horn"},
      {"\u00e9\u00e9", "\u00e9\u00e9"},  // characters, not bytes
  };
  for (const auto& c : names) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_sound_name(c.text), c.name);
  }
  // Unlike a name, an emoji may be empty. Space around it is cut off, but space inside refuses it,
  // and that includes the no-break space U+00A0 and the control U+0085.
  const Case emoji[] = {
      {"", ""},
      {" \U0001F389 ", "\U0001F389"},
      {std::string(80, 'x'), std::string(80, 'x')},
      {std::string(81, 'x'), std::nullopt},
      {"a b", std::nullopt},
      {"a\u00a0b", std::nullopt},
      {"a\u0085b", std::nullopt},
  };
  for (const auto& c : emoji) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(clean_sound_emoji(c.text), c.name);
  }
  EXPECT_EQ(clamp_volume(1.5f), 1.0f);
  EXPECT_EQ(clamp_volume(-0.2f), 0.0f);
  EXPECT_EQ(clamp_volume(0.4f), 0.4f);
}

TEST_F(ConnSoundboardTest, AddingEditingRemoving) {
  Member& admin = member(MemberRole::admin);
  Member& ann = member();
  const auto clip = stored(admin, FileKind::sound, sound_file(50));
  EXPECT_EQ(said(ann, AddSound{clip, "x"}), "forbidden: You don't have permission to add sounds.");
  EXPECT_EQ(said(admin, AddSound{clip, ""}), "bad_request: Sound names are 1\u201332 characters.");
  EXPECT_EQ(said(admin, AddSound{clip, "horn", "a b"}), "bad_request: That emoji won't do.");
  // Three ways to have no usable sound: good bytes under the wrong kind of upload, the right kind
  // with bytes that are no sound, and an id nobody uploaded. All get one answer.
  EXPECT_EQ(said(admin, AddSound{stored(admin, FileKind::avatar, sound_file(1)), "horn"}),
            "bad_request: upload the sound first");
  EXPECT_EQ(said(admin, AddSound{stored(admin, FileKind::sound, {'n', 'o'}), "horn"}),
            "bad_request: upload the sound first");
  EXPECT_EQ(said(admin, AddSound{"0123456789abcdef0123456789abcdef", "horn"}),
            "bad_request: upload the sound first");
  drain();
  EXPECT_EQ(said(admin, AddSound{clip, "horn", "", 1.5f}), "ok");
  EXPECT_EQ(ann.session->types(), std::vector<std::string>{"server_updated"});
  ASSERT_EQ(board().size(), 1u);
  // The length is worked out from the file: 50 packets give 1000 ms, which is 20 ms each. The
  // volume asked for, 1.5, was cut to 1.
  EXPECT_EQ(board()[0].length_ms, 1000u);
  EXPECT_EQ(board()[0].volume, 1.0f);
  EXPECT_EQ(said(admin, AddSound{clip, "again"}), "bad_request: That sound is already on this server's soundboard.");

  EXPECT_EQ(said(admin, EditSound{clip, "Horn", std::nullopt, -1.0f}), "ok");
  EXPECT_EQ(board()[0].name, "Horn");
  EXPECT_EQ(board()[0].volume, 0.0f);
  EXPECT_EQ(said(admin, EditSound{"gone", "x"}), "not_found: That sound is gone.");

  // Removing a sound also deletes its file. The second removal finds nothing and is still answered
  // ok, whereas editing a sound that is gone is refused.
  EXPECT_EQ(said(admin, RemoveSound{clip}), "ok");
  EXPECT_TRUE(board().empty());
  EXPECT_FALSE(std::filesystem::exists(*hub::file_path(hub(), clip)));
  EXPECT_EQ(said(admin, RemoveSound{clip}), "ok");
}

TEST_F(ConnSoundboardTest, TwoHundredSoundsAreTheMost) {
  Member& admin = member(MemberRole::admin);
  // Rows alone are enough to reach the limit, so these 199 have no files. The next request makes
  // 200, and the one after is refused.
  for (int i = 0; i < 199; ++i) {
    ASSERT_TRUE(db::add_sound(hub().db, {.id = "s" + std::to_string(i), .name = "s"}, 0));
  }
  EXPECT_EQ(said(admin, AddSound{stored(admin, FileKind::sound, sound_file(1)), "200th"}), "ok");
  EXPECT_EQ(said(admin, AddSound{stored(admin, FileKind::sound, sound_file(2)), "201st"}),
            "bad_request: This server already has 200 sounds, the most it can have.");
}

TEST_F(ConnSoundboardTest, Playing) {
  Member& ann = member();
  Member& bob = member();
  const auto voice = add_channel("talk", ChannelKind::voice);
  EXPECT_EQ(said(ann, PlaySound{"builtin:airhorn"}), "bad_request: Join a voice channel to play sounds.");
  clock().advance(2s);  // the bucket is full again
  put_in_voice(*ann.session, voice.id);
  put_in_voice(*bob.session, voice.id);
  // Drops what joining the channel told them, so that bob holds one event after the sound is
  // played.
  drain();
  const std::string long_name(40, 'n');
  // The name of 40 characters reaches bob cut to 32, and the emoji with a space in it as none.
  // AddSound refuses the same emoji.
  EXPECT_EQ(said(ann, PlaySound{"builtin:airhorn", long_name, "a b", 3.0f}), "ok");
  const auto got = bob.session->bodies();
  ASSERT_EQ(got.size(), 1u);
  const Json played(got[0]);
  EXPECT_EQ(Json::at(played.root(), "ev", "name").as_string(), std::string(32, 'n'));
  EXPECT_EQ(Json::at(played.root(), "ev", "emoji").as_string(), "");

  // A built-in sound's id is judged by its form: nothing after the prefix, a capital letter and
  // too long a name are each answered as a sound that isn't there.
  for (const char* id : {"builtin:", "builtin:Airhorn", "builtin:aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa"}) {
    EXPECT_EQ(said(ann, PlaySound{id}), "not_found: upload the sound first") << id;
  }
  // A stored sound plays without being on the board.
  EXPECT_EQ(said(ann, PlaySound{stored(bob, FileKind::sound, sound_file(1))}), "rate_limited: Easy on the sounds: try again in a moment.");
  // The clock has stood still since the bucket was last filled, which is why the request above was
  // refused. After two seconds the same request passes, and ann may play a file that bob uploaded.
  clock().advance(2s);
  EXPECT_EQ(said(ann, PlaySound{stored(bob, FileKind::sound, sound_file(1))}), "ok");
}

}  // namespace
}  // namespace qev::conn
