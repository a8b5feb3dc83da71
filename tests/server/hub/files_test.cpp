/*
 * Tests how stored files are named and how they are destroyed. An id becomes a path only if it has
 * the right form, and deletion overwrites the content before removing the name. The tests look at
 * the bytes after deletion through a second way in, a hard link or an open handle.
 */
#include "server/hub/files.hpp"

#include <fstream>

#include "fixture.hpp"
#include "platform/files.hpp"

namespace qev::hub {
namespace {

using namespace testing;

using HubFilesTest = HubTest;

TEST_F(HubFilesTest, OnlyThirtyTwoHexDigitsNameAStoredFile) {
  // The last path with dots is exactly 32 characters long, so only the check of each character can
  // refuse it.
  struct Case {
    std::string id;
    bool valid;
  } cases[] = {
      {"0123456789ABCDEF0123456789abcdef", true},
      {"0123456789abcdef0123456789abcde", false},    // 31
      {"0123456789abcdef0123456789abcdef0", false},  // 33
      {"0123456789abcdef0123456789abcdeg", false},
      {"../server-key.der", false},
      {"../../0123456789abcdef0123456789", false},
      {"", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.id);
    const auto path = file_path(hub(), c.id);
    EXPECT_EQ(path.has_value(), c.valid);
    if (path) {
      EXPECT_EQ(*path, hub().files_dir / c.id);
    }
  }
}

TEST_F(HubFilesTest, DeletingOverwritesTheBytesWithZerosFirst) {
  const std::string id = "00112233445566778899aabbccddeeff";
  const auto path = *file_path(hub(), id);
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(100'000, 'x');
  }
  // A second name for the same bytes sees what happened to them.
  const auto witness = dir_ / "witness";
  std::filesystem::create_hard_link(path, witness);

  // An invalid id and one with no file stand around the real one: neither may keep it from being
  // deleted.
  const std::string ids[] = {"not-an-id", id, "ffffffffffffffffffffffffffffffff"};
  delete_files(hub(), ids);
  EXPECT_FALSE(std::filesystem::exists(path));
  std::ifstream in(witness, std::ios::binary);
  const std::string left((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // The length is unchanged too: the bytes were overwritten in place, not cut off.
  EXPECT_EQ(left, std::string(100'000, '\0'));
  delete_file(path);  // already gone: nothing happens
}

TEST_F(HubFilesTest, AFileThatIsBeingReadIsStillOverwrittenAndRemoved) {
  const auto path = *file_path(hub(), "00112233445566778899aabbccddeeff");
  {
    std::ofstream out(path, std::ios::binary);
    out << std::string(1000, 'x');
  }
  // A member's download holds the file open.
  auto reader = platform::File::open_read(path);
  ASSERT_TRUE(reader);
  delete_file(path);
  // Filled with ones, so the zeros found below must have been read from the file.
  std::vector<std::uint8_t> left(1000, 1);
  auto n = reader->read(left);
  ASSERT_TRUE(n);
  EXPECT_EQ(left, std::vector<std::uint8_t>(1000, 0));
  (void)reader->close();
  // Checked only after the reader has closed, since on Windows a deleted file can keep its name
  // until its last handle is gone.
  EXPECT_FALSE(std::filesystem::exists(path));
}

}  // namespace
}  // namespace qev::hub
