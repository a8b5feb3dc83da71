/*
 * Checks how a server's listing is gathered from its store and files folder, written as JSON and
 * compared with another listing. Each test fills the fake store's settings, codes and counts,
 * calls listing() with the host, port, online count, image flag and time, then looks at the
 * resulting fields. The icon tests also need a real file, since the store holds only its id and
 * the bytes are read from the folder. The fixture gives each test its own folder and removes it
 * afterwards.
 */
#include "server/directory/listing.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "fake_community.hpp"
#include "proto/encoding.hpp"
#include "proto/vanity.hpp"

namespace qev::directory {
namespace {

namespace fs = std::filesystem;

using FakeStore = testing::FakeCommunity;

// Gives exactly `size` bytes that begin like a PNG: resize pads the 8-byte signature with 'x' or
// cuts it short. So 100 gives the signature and 92 fillers, 8 the bare signature, and 7 a
// signature missing its last byte, which no longer counts as a PNG.
std::string png_of_size(std::size_t size) {
  std::string bytes = "\x89PNG\r\n\x1A\n";
  bytes.resize(size, 'x');
  return bytes.substr(0, size);
}

class ListingTest : public ::testing::Test {
 protected:
  void SetUp() override {
    files_ = fs::temp_directory_path() /
             ("qev-listing-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
              "-" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Clears whatever a run that ended before TearDown may have left under the same name.
    fs::remove_all(files_);
    fs::create_directories(files_);
  }
  void TearDown() override { fs::remove_all(files_); }

  void put_file(const std::string& name, const std::string& bytes) {
    std::ofstream(files_ / name, std::ios::binary) << bytes;
  }

  fs::path files_;
  FakeStore store_;
};

// 32 hex digits in both cases, so a check that took only lowercase would fail the icon test.
constexpr std::string_view kIconId = "0123456789abcdefABCDEF0123456789";

// The tab, quotes and backslash must come out escaped while the é stays as it is. A member count
// of 0 and an empty codes list are still written; unset optional fields vanish entirely, without a
// null.
TEST_F(ListingTest, JsonIsCompactInFieldOrderWithoutAbsentFields) {
  Listing l;
  l.ts = 1700000000123;
  l.host = "example.org";
  l.port = 7766;
  l.name = "Tab\there \"q\" \\ é";
  l.members = 0;
  EXPECT_EQ(to_json(l),
            R"({"ts":1700000000123,"host":"example.org","port":7766,"name":"Tab\there \"q\" \\ é","members":0,"codes":[]})");

  l.online = 4;
  l.codes = {"abc", "x1"};
  l.vanity = "den";
  l.icon_sha = std::string(64, 'a');
  l.icon = "iVBOR";
  EXPECT_EQ(to_json(l),
            R"({"ts":1700000000123,"host":"example.org","port":7766,"name":"Tab\there \"q\" \\ é","members":0,"online":4,"codes":["abc","x1"],"vanity":"den","icon_sha":")" +
                std::string(64, 'a') + R"(","icon":"iVBOR"})");
}

TEST_F(ListingTest, GathersFromTheStore) {
  store_.settings = {{"name", "Den"}, {"vanity", "den"}};
  store_.members = 12;
  store_.codes = {"newest", "older"};
  const Listing l = listing(store_, files_, "example.org", 9000, 3, false, 1234);
  EXPECT_EQ(l.ts, 1234);
  EXPECT_EQ(l.host, "example.org");
  EXPECT_EQ(l.port, 9000);
  EXPECT_EQ(l.name, "Den");
  EXPECT_EQ(l.members, 12u);
  EXPECT_EQ(l.online, 3u);
  EXPECT_EQ(l.codes, store_.codes);
  EXPECT_EQ(l.vanity, "den");
  EXPECT_FALSE(l.icon_sha);
  EXPECT_FALSE(l.icon);
}

// Only the exact value "0" turns short links off; an absent, empty or "00" setting leaves them on.
TEST_F(ListingTest, ShortLinksOffLeaveOutCodesAndVanity) {
  store_.settings = {{"vanity", "den"}};
  store_.codes = {"abc"};
  struct Case {
    std::optional<std::string> short_links;
    bool listed;
  } cases[] = {{"0", false}, {std::nullopt, true}, {"1", true}, {"", true}, {"00", true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.short_links.value_or("(absent)"));
    // The store is shared by all cases, so the absent case must erase the "0" that the first one
    // set.
    if (c.short_links) store_.settings["short_links"] = *c.short_links;
    else store_.settings.erase("short_links");
    const Listing l = listing(store_, files_, "h", 1, std::nullopt, false, 0);
    EXPECT_EQ(!l.codes.empty(), c.listed);
    EXPECT_EQ(l.vanity.has_value(), c.listed);
    // Even with short links off the codes key stays in the JSON, as an empty array.
    EXPECT_EQ(to_json(l).find("\"codes\":[]") != std::string::npos, !c.listed);
  }
}

// An empty vanity counts as none, a missing name becomes an empty string, and a time of -5 is
// raised to 0.
TEST_F(ListingTest, EmptyVanityAndMissingNameAndClockBefore1970) {
  store_.settings = {{"vanity", ""}};
  const Listing l = listing(store_, files_, "h", 1, std::nullopt, true, -5);
  EXPECT_FALSE(l.vanity);
  EXPECT_EQ(l.name, "");
  EXPECT_EQ(l.ts, 0);
}

// The size limit is inclusive: 262,144 bytes pass and one more does not. The last two ids keep the
// full 32 characters, so a length check alone would let them through. The path case writes its
// file one level above the folder, so it is refused for its id and not because the file is
// missing.
TEST_F(ListingTest, IconOnlyForAPngOfAllowedSizeNamedByAFileId) {
  struct Case {
    const char* what;
    std::string id;
    std::string bytes;
    bool announced;
  } cases[] = {
      {"small PNG", std::string(kIconId), png_of_size(100), true},
      {"PNG of exactly the limit", std::string(kIconId), png_of_size(262'144), true},
      {"PNG of 8 bytes", std::string(kIconId), png_of_size(8), true},
      {"PNG one byte over", std::string(kIconId), png_of_size(262'145), false},
      {"7 bytes", std::string(kIconId), png_of_size(7), false},
      {"JPEG", std::string(kIconId), "\xFF\xD8\xFF\xE0 JFIF and more", false},
      {"GIF", std::string(kIconId), "GIF89a and then some bytes", false},
      {"31 hex digits", std::string(kIconId.substr(1)), png_of_size(100), false},
      {"33 hex digits", std::string(kIconId) + "0", png_of_size(100), false},
      {"a g in it", "g" + std::string(kIconId.substr(1)), png_of_size(100), false},
      {"a path", "../" + std::string(kIconId.substr(3)), png_of_size(100), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(files_);
    fs::create_directories(files_);
    put_file(c.id, c.bytes);
    store_.settings = {{"icon", c.id}};
    // The same store is listed twice, differing only in the image flag: with it the listing
    // carries hash and image, without it the hash alone.
    const Listing sent = listing(store_, files_, "h", 1, std::nullopt, true, 0);
    const Listing hashed = listing(store_, files_, "h", 1, std::nullopt, false, 0);
    if (c.announced) {
      EXPECT_EQ(sent.icon_sha, hash_hex(c.bytes));
      EXPECT_EQ(sent.icon, encoding::base64url_encode(c.bytes));
      EXPECT_EQ(hashed.icon_sha, hash_hex(c.bytes));
      EXPECT_FALSE(hashed.icon);
    } else {
      EXPECT_FALSE(sent.icon_sha);
      EXPECT_FALSE(sent.icon);
    }
  }
}

TEST_F(ListingTest, MissingIconFileGivesNoIcon) {
  store_.settings = {{"icon", std::string(kIconId)}};
  EXPECT_FALSE(icon(store_, files_));
  // A folder that doesn't exist is treated like a missing file: no icon, and no exception.
  EXPECT_FALSE(icon(store_, files_ / "absent"));
}

TEST_F(ListingTest, SameButTimeIgnoresOnlyTheTime) {
  Listing a;
  a.codes = {"x"};
  Listing b = a;
  b.ts = 99;
  EXPECT_TRUE(same_but_time(a, b));
  b.online = 1;
  EXPECT_FALSE(same_but_time(a, b));
}

}  // namespace
}  // namespace qev::directory
