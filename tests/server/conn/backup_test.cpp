/*
 * Asks for backup items by name and checks the bytes or the error that come back, and who may ask.
 * The items are the certificate and key files, a manifest of stored files, single files by id, and
 * a copy of the database. The tests prepare the data folder, the parent of the hub's files folder,
 * and then read items through backup_item(), mostly as text through text_of().
 */
#include "server/conn/backup.hpp"

#include <fstream>

#include "db/open.hpp"
#include "fixture.hpp"
#include "server/conn/file_stream.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using requests::FileKind;

class ConnBackupTest : public ConnTest {
 protected:
  std::filesystem::path data_dir() { return hub().files_dir.parent_path(); }
  // Folds both outcomes into one string, so that a table of cases can hold contents and errors
  // alike.
  std::string text_of(const std::string& item) {
    auto bytes = backup_item(hub(), item);
    if (!bytes) return "error: " + bytes.error();
    return std::string(bytes->begin(), bytes->end());
  }
  // The temporary copies left in the data folder.
  int leftovers() {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(data_dir())) {
      n += e.path().filename().string().starts_with("backup-");
    }
    return n;
  }
};

TEST_F(ConnBackupTest, OnlyTheOwnerMayBackUp) {
  EXPECT_TRUE(may_back_up(hub(), member(MemberRole::owner).id));
  EXPECT_FALSE(may_back_up(hub(), member(MemberRole::admin).id));
  EXPECT_FALSE(may_back_up(hub(), member(MemberRole::member).id));
  EXPECT_FALSE(may_back_up(hub(), new_member_id()));
}

TEST_F(ConnBackupTest, ItemNamesAreComparedExactly) {
  std::ofstream(data_dir() / "server-cert.der", std::ios::binary) << "CERT";
  struct Case {
    const char* item;
    const char* said;
  };
  // The two long ids are both 32 characters. The one with a `g` is not hexadecimal and counts as
  // an unknown item, while the well-formed one is looked up and found missing.
  const Case cases[] = {
      {"server-cert.der", "CERT"},
      {"Server-cert.der", "error: Unknown backup item."},
      {"manifest ", "error: Unknown backup item."},
      {"DATABASE", "error: Unknown backup item."},
      {"file:../server-cert.der", "error: Unknown backup item."},
      {"file:0123456789abcdefg123456789abcdef", "error: Unknown backup item."},
      {"file:0123456789abcdef0123456789abcdef", "error: That file is gone."},
      {"", "error: Unknown backup item."},
  };
  for (const auto& c : cases) EXPECT_EQ(text_of(c.item), c.said) << c.item;
  EXPECT_TRUE(text_of("server-key.der").starts_with("error: ")) << "a missing key is a read error";
}

TEST_F(ConnBackupTest, TheManifestListsStoredFilesOldestFirstThatAreOnDisk) {
  Member& ann = member(MemberRole::owner);
  std::filesystem::create_directories(hub().files_dir);
  const std::string first = upload(ann, FileKind::attachment);
  // Moving the clock between uploads gives each its own time, without which oldest first would not
  // settle their order.
  clock().advance(std::chrono::seconds(1));
  const std::string gone = upload(ann, FileKind::attachment);
  clock().advance(std::chrono::seconds(1));
  const std::string last = upload(ann, FileKind::avatar);
  // Only `first` and `last` get their ten bytes written here; `gone` does not, and the manifest
  // must leave it out.
  for (const auto& id : {first, last}) ASSERT_TRUE(write_file(hub().files_dir / id, Bytes(10, 1)));

  const std::string manifest = text_of("manifest");
  const Json doc(manifest);
  // The version is a literal, so this line has to change whenever the manifest reports a new one.
  EXPECT_EQ(Json::at(doc.root(), "version").as_string(), "0.13.18");
  EXPECT_EQ(Json::at(doc.root(), "made_at").as_unsigned(), static_cast<std::uint64_t>(clock().unix_ms()));
  std::vector<std::string> ids;
  for (const auto& f : Json::at(doc.root(), "files").as_array()) {
    // Each entry is an array with the id first and the size in bytes second.
    ids.emplace_back(f.as_array()[0].as_string());
    EXPECT_EQ(f.as_array()[1].as_unsigned(), 10u);
  }
  EXPECT_EQ(ids, (std::vector<std::string>{first, last}));

  const auto file = backup_item(hub(), "file:" + last);
  ASSERT_TRUE(file);
  EXPECT_EQ(*file, Bytes(10, 1));
}

TEST_F(ConnBackupTest, TheDatabaseCopyOpensAndNoTemporaryCopyIsLeft) {
  const std::string owner = member(MemberRole::owner).id;
  const auto copy = backup_item(hub(), "database");
  ASSERT_TRUE(copy) << copy.error();
  EXPECT_EQ(leftovers(), 0);

  const auto restored = data_dir() / "restored.db";
  // The copy comes back as bytes in memory, so it is written to a file of its own before it can be
  // opened as a database.
  ASSERT_TRUE(write_file(restored, *copy));
  auto opened = db::open(restored);
  ASSERT_TRUE(opened) << opened.error().chain();
  EXPECT_TRUE(db::is_active_member(*opened, owner)) << "the copy holds the live data";
}

}  // namespace
}  // namespace qev::conn
