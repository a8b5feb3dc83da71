#include "platform/files.hpp"

#include <gtest/gtest.h>

#ifdef _WIN32
#include <windows.h>
#endif

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/key_access.hpp"
#include "support/temp_dir.hpp"

namespace qev::platform {
namespace {

namespace fs = std::filesystem;

using Bytes = std::vector<std::uint8_t>;

Bytes bytes(std::string_view text) { return Bytes(text.begin(), text.end()); }

void write_text(const fs::path& path, std::string_view text) {
  auto file = File::create(path, File::Access::everyone);
  ASSERT_TRUE(file) << file.error().message();
  ASSERT_FALSE(file->write(bytes(text)));
  ASSERT_FALSE(file->close());
}

std::string read_text(const fs::path& path) {
  auto read = read_whole<Bytes>(path);
  return read ? std::string(read->begin(), read->end()) : "(unreadable)";
}

// Wine's ntdll names itself; Windows' does not.
bool under_wine() {
#ifdef _WIN32
  return GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version") != nullptr;
#else
  return false;
#endif
}

class PlatformFilesTest : public ::testing::Test {
 protected:
  test::TempDir dir_{"qev-platform-files"};
};

TEST_F(PlatformFilesTest, NewFilesAreMadeOnceAndReadWholeOrCapped) {
  const fs::path path = dir_ / "a";
  write_text(path, "hello, world");
  EXPECT_EQ(read_text(path), "hello, world");
  auto capped = read_whole<Bytes>(path, 5);
  ASSERT_TRUE(capped);
  EXPECT_EQ(*capped, bytes("hello"));
  // Something is there already: creating fails and changes nothing.
  EXPECT_FALSE(File::create(path, File::Access::everyone));
  EXPECT_EQ(read_text(path), "hello, world");
  EXPECT_FALSE(read_whole<Bytes>(dir_ / "missing"));
}

TEST_F(PlatformFilesTest, WritingAtAnOffsetOverwritesWithoutTruncating) {
  const fs::path path = dir_ / "a";
  write_text(path, "abcdefgh");
  auto file = File::open_write(path);
  ASSERT_TRUE(file);
  EXPECT_FALSE(file->write_at(2, bytes("XY")));
  EXPECT_FALSE(file->sync());
  EXPECT_FALSE(file->close());
  EXPECT_EQ(read_text(path), "abXYefgh");
}

// A member may be downloading a stored file while it is replaced or
// deleted: neither may wait for the reader (Windows needs share flags for
// this), and the reader keeps the bytes it opened.
TEST_F(PlatformFilesTest, AnOpenFileCanBeReplacedAndRemoved) {
  const fs::path path = dir_ / "stored";
  write_text(path, "old bytes");
  auto held = File::open_read(path);
  ASSERT_TRUE(held);
  EXPECT_FALSE(platform::remove(path));
  (void)held->close();
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(platform::remove(path));  // nothing there counts as removed

  if (under_wine()) GTEST_SKIP() << "Wine replaces no file that is open: it lacks Windows 10's POSIX rename";
  write_text(path, "old bytes");
  write_text(dir_ / "stored.part", "new bytes");
  auto reader = File::open_read(path);
  ASSERT_TRUE(reader);
  EXPECT_FALSE(replace(dir_ / "stored.part", path));
  EXPECT_EQ(read_text(path), "new bytes");
  Bytes old(9);
  auto n = reader->read(old);
  ASSERT_TRUE(n);
  EXPECT_EQ(old, bytes("old bytes"));
}

TEST_F(PlatformFilesTest, PathsAndTheirTextAreUtf8) {
  const std::string name = "d\u00e4t\u00e4-\u20ac-\U0001F3B2";
  const fs::path folder = dir_ / path_from_utf8(name);
  fs::create_directories(folder);
  write_text(folder / "f", "x");
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(dir_.path())) names.push_back(utf8_text(entry.path().filename()));
  EXPECT_EQ(names, std::vector<std::string>{name});
  EXPECT_EQ(read_text(path_from_utf8(utf8_text(folder)) / "f"), "x");

  // A name that is no text (on Windows an unpaired surrogate) has text that
  // is no UTF-8 and gives the same name back. (Not made on disk: Wine keeps
  // names as UTF-8 and refuses one.)
  const std::string no_text = "\xed\xa0\x80";
  EXPECT_EQ(utf8_text(path_from_utf8(no_text)), no_text);
  EXPECT_EQ(path_from_utf8(utf8_text(dir_ / path_from_utf8(no_text))), dir_ / path_from_utf8(no_text));
#ifdef _WIN32
  EXPECT_EQ(path_from_utf8(no_text).native(), std::wstring(1, wchar_t(0xD800)));
  EXPECT_EQ(path_from_utf8("a\xff" "b").native(), L"a\xFFFD" L"b");
#endif
}

TEST_F(PlatformFilesTest, OnlyTheOwnerMayOpenAnOwnerOnlyFile) {
  auto key = File::create(dir_ / "key", File::Access::owner_only);
  ASSERT_TRUE(key);
  ASSERT_FALSE(key->write(bytes("secret")));
  ASSERT_FALSE(key->close());
  EXPECT_TRUE(owner_only(dir_ / "key"));
  EXPECT_EQ(read_text(dir_ / "key"), "secret");
  write_text(dir_ / "plain", "x");
  EXPECT_FALSE(owner_only(dir_ / "plain"));
  EXPECT_FALSE(owner_only(dir_ / "missing"));
}

}  // namespace
}  // namespace qev::platform
