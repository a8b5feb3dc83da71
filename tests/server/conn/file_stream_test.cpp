/*
 * Follows an uploaded file from its size limit and cleaned name, through receiving the body and
 * storing it on disk, to the question of who may read it. The plain tests run on values and fake
 * sources alone. Those on ConnFileTest use the database: upload() stores a file's row without a
 * message, attach() ties it to one, and refused() then asks for a member's access. That order
 * matters, because access is decided differently before and after the file is sent.
 */
#include "server/conn/file_stream.hpp"

#include <fstream>

#include <fmt/format.h>

#include "db/assets.hpp"
#include "db/dms.hpp"
#include "fixture.hpp"
#include "support/fake_stream.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using requests::FileKind;

// The limits count in units of 1024: 25 x 1024 x 1024 = 26'214'400 and 384 x 1024 = 393'216.
// Sealed files get 16 bytes more than the round figure their message gives. The name matters only
// for the sealed kind, so a sound called "dmfile" keeps the sound limit.
TEST(ConnFileLimits, EachKindHasItsLimitAndItsMessage) {
  struct Case {
    FileKind kind;
    const char* name;
    std::uint64_t limit;
    const char* too_big;
    bool dm_file;
  };
  const Case cases[] = {
      {FileKind::attachment, "cat.png", 26'214'400, "Images can be up to 25 MB.", false},
      {FileKind::avatar, "me.png", 1'048'576, "Images can be up to 1 MB.", false},
      {FileKind::sealed, "dmfile", 8'388'624, "Images can be up to 8 MB.", true},
      {FileKind::sealed, "DMFILE", 26'214'416, "Images can be up to 25 MB.", false},  // compared exactly
      {FileKind::sealed, "dmfile ", 26'214'416, "Images can be up to 25 MB.", false},
      {FileKind::sealed, "", 26'214'416, "Images can be up to 25 MB.", false},
      {FileKind::sound, "dmfile", 393'216, "Sounds can be up to 384 KB.", false},
  };
  for (const auto& c : cases) {
    const UploadLimit limit = upload_limit(c.kind, c.name);
    EXPECT_EQ(limit.bytes, c.limit) << c.name;
    EXPECT_EQ(limit.too_big, c.too_big) << c.name;
    EXPECT_EQ(limit.dm_file, c.dm_file) << c.name;
  }
}

TEST(ConnFileText, HexAndFileNamesAsStored) {
  EXPECT_EQ(hex_string(ByteView()), "");
  // 0x00 and 0x0f would each lose a digit without zero padding; 0xa0 and 0xff fix the letters as
  // lower case.
  const std::uint8_t bytes[] = {0x00, 0x0f, 0xa0, 0xff};
  EXPECT_EQ(hex_string(ByteView(bytes, 4)), "000fa0ff");

  struct Case {
    std::string in;
    std::size_t n;
    std::string out;
  };
  // Separators are dropped and dots kept: "../../etc/passwd" loses three slashes and becomes
  // "....etcpasswd", which can no longer name another folder. The length 11 in the tab case takes
  // in the literal's closing NUL, so that character must go too. In the last case two characters
  // are kept, which is three bytes.
  const Case cases[] = {
      {"../../etc/passwd", 100, "....etcpasswd"},
      {"a\\b/c", 100, "abc"},
      {std::string("tab\there\x7f\n", 11), 100, "tabhere"},
      {"\xc2\x85next\xc2\xa0line", 100, "next\xc2\xa0line"},  // U+0085 goes, U+00A0 stays
      {"//ab/cd", 3, "abc"},                                   // left-out characters do not count
      {"\xc3\xa9t\xc3\xa9", 2, "\xc3\xa9t"},                   // characters, not bytes
  };
  for (const auto& c : cases) EXPECT_EQ(sanitize_file_name(c.in, c.n), c.out) << c.in;
}

// An upload that announces 25 MiB and sends 100 bytes holds those bytes and
// one bounded first block, not what it announced.
TEST(ConnUploadBody, TheBufferGrowsWithTheBytesThatArrive) {
  using qev::testing::FakeSource;
  using qev::testing::run;
  constexpr std::uint64_t kAnnounced = 26'214'400;
  FakeSource stalled{std::string(100, 'x')};  // then the stream ends
  const auto little = run(receive_upload(stalled, kAnnounced));
  ASSERT_TRUE(little.ok());
  EXPECT_EQ(*little, Bytes(100, 'x'));
  // The first read asks for a fixed block, whatever size was announced. A body that ends early
  // still comes back as a success, so only its size tells it from a whole one.
  EXPECT_EQ(stalled.requested, framing::kFirstBodyRead);
  EXPECT_LE(little->capacity(), framing::kFirstBodyRead);

  // A whole upload arrives byte for byte, in no more memory than its size
  // and the two bytes that tell "too long" from "cut short".
  std::string body(kAnnounced, '\0');
  // The pattern repeats every 251 bytes, out of step with blocks sized in powers of two, so a
  // block that is lost, doubled or swapped shows up in the comparison.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  FakeSource whole_source{body};
  const auto whole = run(receive_upload(whole_source, kAnnounced));
  ASSERT_TRUE(whole.ok());
  ASSERT_EQ(whole->size(), body.size());
  // The cast is needed where char is signed: values from 128 to 250 would be negative there and
  // never equal the stored byte.
  EXPECT_TRUE(std::equal(whole->begin(), whole->end(), body.begin(), [](std::uint8_t a, char b) {
    return a == static_cast<std::uint8_t>(b);
  }));
  EXPECT_LE(whole->capacity(), kAnnounced + 2);
}

TEST(ConnUploadBody, ReadsNoMoreThanTwoBytesPastTheDeclaredSize) {
  using qev::testing::FakeSource;
  using qev::testing::run;
  // With 1000 bytes declared, 1001 sent are kept as 1001, so the size alone shows that the body is
  // too long. Of 50'000 sent, 1002 are kept and the rest is never asked for.
  const struct {
    std::size_t sent;
    std::size_t kept;
  } cases[] = {{0, 0}, {999, 999}, {1000, 1000}, {1001, 1001}, {1002, 1002}, {50'000, 1002}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.sent);
    FakeSource source{std::string(c.sent, 'u')};
    const auto got = run(receive_upload(source, 1000));
    ASSERT_TRUE(got.ok());
    EXPECT_EQ(got->size(), c.kept);
    EXPECT_LE(source.requested, 1002u);
  }
  // Ten bytes arrive before the connection breaks. The error must win over them, or a broken
  // upload would look like a short one.
  FakeSource broken{std::string(10, 'u'), std::make_error_code(std::errc::connection_reset)};
  const auto failed = run(receive_upload(broken, 1000));
  ASSERT_FALSE(failed.ok());
  EXPECT_EQ(failed.error(), std::errc::connection_reset);
}

class ConnFileTest : public ConnTest {
 protected:
  // `id` in a message of `author` in the channel.
  void attach(const Member& author, std::int64_t channel_id, const std::string& id) {
    db::NewMessage m{.channel_id = channel_id, .author = author.id, .file_ids = {id}, .sealed = seal_by(author.id)};
    const auto stored = db::insert_message(hub().db, m, clock().unix_ms());
    // A failed ASSERT leaves only this helper; the calling test runs on.
    ASSERT_TRUE(stored);
    const auto row = db::file_by_id(hub().db, id);
    // Access depends on this link, so the helper makes sure that storing the message has set it on
    // the file's row.
    ASSERT_TRUE(row && row->message_id);
  }
  // Something true from can_read_attachment() means a refusal, so it is passed on without a
  // negation. The row is read afresh on each call, which lets a test change the database between
  // two calls.
  bool refused(const Member& who, const std::string& id) {
    const auto row = db::file_by_id(hub().db, id);
    EXPECT_TRUE(row) << id;
    return !row || can_read_attachment(hub(), who.id, *row);
  }
};

TEST_F(ConnFileTest, UnsentFilesBelongToTheirUploaderUnlessPicturesSoundsOrGifs) {
  Member& ann = member();
  Member& bob = member();
  const std::string attachment = upload(ann, FileKind::attachment);
  const std::string sealed = upload(ann, FileKind::sealed);
  const std::string avatar = upload(ann, FileKind::avatar);
  const std::string sound = upload(ann, FileKind::sound);
  const std::string gif = upload(ann, FileKind::attachment);
  // The upload is of the same kind as the one bob is refused. Only this entry under the file's id
  // opens it to him.
  ASSERT_TRUE(db::add_gif(hub().db, {.id = gif, .name = "wave", .width = 4, .height = 3}, clock().unix_ms()));

  EXPECT_FALSE(refused(ann, attachment));
  EXPECT_FALSE(refused(ann, sealed));
  EXPECT_TRUE(refused(bob, attachment));
  EXPECT_TRUE(refused(bob, sealed));
  EXPECT_FALSE(refused(bob, avatar));
  EXPECT_FALSE(refused(bob, sound));
  EXPECT_FALSE(refused(bob, gif));
}

TEST_F(ConnFileTest, SentFilesFollowTheirMessage) {
  Member& ann = member();
  Member& bob = member();
  Member& cat = member();
  const auto general = add_channel("general");
  // No member here is given the staff role. Ann's file still gets in, because attach() writes to
  // the database without asking for rights.
  const auto staff = add_channel("staff", ChannelKind::text, true, {add_role("staff")});
  const auto dm = db::open_dm(hub().db, ann.id, bob.id, clock().unix_ms());
  ASSERT_TRUE(dm);

  const std::string in_general = upload(ann, FileKind::attachment);
  const std::string in_staff = upload(ann, FileKind::attachment);
  const std::string in_dm = upload(ann, FileKind::sealed);
  attach(ann, general.id, in_general);
  attach(ann, staff.id, in_staff);
  attach(ann, dm->channel_id, in_dm);

  EXPECT_FALSE(refused(cat, in_general));
  EXPECT_TRUE(refused(cat, in_staff));
  EXPECT_FALSE(refused(bob, in_dm));
  EXPECT_TRUE(refused(cat, in_dm));

  // A message that is gone takes its files with it.
  sql(fmt::format("DELETE FROM messages WHERE id = {}", *db::file_by_id(hub().db, in_general)->message_id).c_str());
  // Being the uploader does not help ann, as the file does not go back to counting as unsent.
  // refused() also expects the row to exist, so the refusal is about access and not about a
  // missing row.
  EXPECT_TRUE(refused(ann, in_general));
}

// A file whose message outlived its channel is refused: access fails
// closed rather than open.
TEST_F(ConnFileTest, AFileWhoseChannelIsGoneIsGoneForEveryone) {
  // Both uploader and owner, so the refusal at the end cannot come from a lack of rights.
  Member& ann = member(MemberRole::owner);
  const auto general = add_channel("general");
  const std::string id = upload(ann, FileKind::attachment);
  attach(ann, general.id, id);
  // Access has to work first, or the later refusal would prove nothing about the deleted channel.
  ASSERT_FALSE(refused(ann, id));
  sql(fmt::format("DELETE FROM channels WHERE id = {}", general.id).c_str());
  EXPECT_TRUE(refused(ann, id));
}

TEST_F(ConnFileTest, AStoredFileIsWholeOrAbsentAndLeavesNoPartBehind) {
  const auto dir = hub().files_dir;
  std::filesystem::create_directories(dir);
  const auto path = dir / "0123456789abcdef0123456789abcdef";
  const auto part = std::filesystem::path(path.string() + ".part");
  // The second body is the shorter one. Writing it over the first without cutting the file would
  // leave 990 old bytes behind, and the comparison below would fail.
  const Bytes first(1000, 1), second(10, 2);

  ASSERT_TRUE(write_file(path, first));
  ASSERT_TRUE(write_file(path, second));  // the same sound stored again replaces it
  EXPECT_FALSE(std::filesystem::exists(part));
  const auto read = read_file(path);
  ASSERT_TRUE(read);
  EXPECT_EQ(*read, second);

  // The rename fails onto a folder: nothing is left of the attempt.
  const auto blocked = dir / "fedcba9876543210fedcba9876543210";
  // A file cannot be renamed over a folder, and the entry inside also keeps this one from being
  // replaced as an empty folder.
  std::filesystem::create_directories(blocked / "inside");
  EXPECT_FALSE(write_file(blocked, first));
  EXPECT_FALSE(std::filesystem::exists(blocked.string() + ".part"));
  EXPECT_TRUE(std::filesystem::is_directory(blocked));

  // A missing file is a failure, not an empty body.
  EXPECT_FALSE(read_file(dir / "missing"));
}

}  // namespace
}  // namespace qev::conn
