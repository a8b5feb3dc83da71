/*
 * Fixes the byte layout behind submission_digest and the rules of the file list it hashes. Layout
 * builds the expected input piece by piece, and sha() hashes it for comparison with the real
 * function. Texts carry a big-endian 32-bit length, while file hashes go in as bare hex. The rest
 * covers sorting, the choice between manifest and files, and the shortened content hash.
 */
#include "proto/digest.hpp"

#include <gtest/gtest.h>

#include "proto/encoding.hpp"

namespace qev::control {
namespace {

using records::FileDigest;
using records::PluginSubmission;
using records::SourceFile;

// Builds the hashed bytes by hand, independently of the implementation.
struct Layout {
  std::string b;
  Layout& raw(std::string_view s) { b += s; return *this; }
  Layout& u32(std::uint32_t v) {
    // Writes the highest byte first; the cast to char keeps the low 8 bits of the shifted value.
    for (int i = 3; i >= 0; --i) b += char(v >> (8 * i));
    return *this;
  }
  Layout& u64(std::uint64_t v) {
    for (int i = 7; i >= 0; --i) b += char(v >> (8 * i));
    return *this;
  }
  Layout& text(std::string_view s) { return u32(std::uint32_t(s.size())).raw(s); }
  crypto::Digest sha() const { return crypto::sha256(b); }
};

Layout label() { return Layout{}.raw(std::string_view("vorne-submission-digest-v1\0", 27)); }

const std::string kEmptySha = "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855";
const std::string kAbcSha = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

TEST(SubmissionDigest, EmptySubmission) {
  // Seven empty texts are seven zero lengths. update_of is hashed as decimal text, so its default
  // gives "0", followed by an empty author_id and a file count of 0.
  auto expected = label();
  for (int i = 0; i < 7; ++i) expected.u32(0);
  expected.text("0").u32(0).u32(0);
  EXPECT_EQ(submission_digest(PluginSubmission{}), expected.sha());
}

TEST(SubmissionDigest, TextsInTheirOrderThenTheFiles) {
  PluginSubmission s;
  s.name = "Neon";
  s.kind = "skin";
  s.version = "1.2";
  s.summary = "Glow";
  s.author = "Ann";
  s.contact = "ann@x";
  s.app_version = "0.9";
  s.author_id = "AID";
  s.update_of = -5;
  // sig and parts are set but do not appear in the expected bytes, so they must not influence the
  // digest.
  s.sig = "ignored";
  s.parts = 3;
  // Listed out of order on purpose: the digest sorts by path. "YWJj" decodes to "abc", hence size
  // 3 and kAbcSha.
  s.files = {{"b.css", "YWJj"}, {"a.json", ""}};
  auto expected = label()
                      .text("skin").text("Neon").text("1.2").text("Glow").text("Ann")
                      .text("ann@x").text("0.9").text("-5").text("AID")
                      .u32(2)
                      .text("a.json").u64(0).raw(kEmptySha)
                      .text("b.css").u64(3).raw(kAbcSha);
  EXPECT_EQ(submission_digest(s), expected.sha());
}

TEST(SubmissionDigest, FileOrderDoesNotMatter) {
  PluginSubmission a;
  a.files = {{"x", "AQ"}, {"a", "Ag"}, {"m", ""}};
  PluginSubmission b = a;
  std::reverse(b.files.begin(), b.files.end());
  EXPECT_EQ(submission_digest(a), submission_digest(b));

  PluginSubmission m;
  m.manifest = digest_list(a.files);
  EXPECT_EQ(submission_digest(m), submission_digest(a));  // a manifest stands for its files
  std::reverse(m.manifest.begin(), m.manifest.end());
  EXPECT_EQ(submission_digest(m), submission_digest(a));
}

TEST(SubmissionDigest, ManifestTakesPrecedenceOverFiles) {
  PluginSubmission s;
  s.files = {{"a", "YWJj"}};
  // The entry's size and hash are taken as given, and the file "a" adds nothing, not even to the
  // count.
  s.manifest = {{"z", 9, "ff"}};
  auto expected = label();
  for (int i = 0; i < 7; ++i) expected.u32(0);
  expected.text("0").u32(0).u32(1).text("z").u64(9).raw("ff");
  EXPECT_EQ(submission_digest(s), expected.sha());
}

TEST(DigestList, SortsByPathThenSizeThenHashAndTreatsBadDataAsEmpty) {
  // "not base64!" does not decode, so it counts as 0 bytes and sorts before the other "a", whose
  // "AA" is one zero byte.
  const auto list = digest_list({{"b", "YWJj"}, {"a", "not base64!"}, {"a", "AA"}, {"\xC3\xA9", ""}});
  const std::vector<FileDigest> expected = {
      {"a", 0, kEmptySha},
      {"a", 1, "6e340b9cffb37a989ca544e6bb780a2c78901d3fb33738768511a30617afa01d"},
      {"b", 3, kAbcSha},
      {"\xC3\xA9", 0, kEmptySha},  // bytes above 0x7F sort after ASCII
  };
  EXPECT_EQ(list, expected);
}

TEST(ContentHashHex, FirstSixteenBytesOfTheJoinedHash) {
  EXPECT_EQ(content_hash_hex("", "abc"), "ba7816bf8f01cfea414140de5dae2223");
  // The two parts are joined without a separator, so where the split falls makes no difference.
  EXPECT_EQ(content_hash_hex("ab", "c"), "ba7816bf8f01cfea414140de5dae2223");
  EXPECT_EQ(content_hash_hex("", ""), kEmptySha.substr(0, 32));
}

}  // namespace
}  // namespace qev::control
