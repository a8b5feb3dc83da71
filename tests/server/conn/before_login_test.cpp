/*
 * Checks the helpers that handle submitted source files and their proof of authorship.
 * decode_submission_files() joins chunks that share a path, manifest_matches() compares a digest
 * list with the files, and verify_submission_proof() ties a signature to a nonce, a TLS session,
 * an author and a digest. They are called directly, with no server or database.
 */
#include "server/conn/before_login.hpp"

#include <gtest/gtest.h>

#include "proto/digest.hpp"
#include "proto/encoding.hpp"

namespace qev::conn {
namespace {

using records::SourceFile;

std::string b64(std::string_view text) { return encoding::base64url_encode(ByteView(text)); }

TEST(ConnBeforeLogin, FilesWithDistinctPathsPassUndecoded) {
  // The first content is not base64, which passes because a path that occurs once is never
  // decoded.
  const std::vector<SourceFile> files = {{"a.rs", "not base64!"}, {"b.rs", b64("fn b() {}")}};
  EXPECT_EQ(decode_submission_files(files).value(), files);
}

TEST(ConnBeforeLogin, ChunksOfOnePathAreJoinedWhereTheFirstWas) {
  const std::vector<SourceFile> files = {
      {"Cargo.toml", b64("[package]")}, {"src/main.rs", b64("fn main() ")}, {"x.rs", "kept as it is"},
      {"src/main.rs", b64("{ run(); }")}};
  const auto joined = decode_submission_files(files);
  ASSERT_TRUE(joined) << joined.error();
  // The chunks must be joined as bytes and encoded again: the first has 10 bytes, not a multiple
  // of 3, so gluing the encoded texts together would give a different string.
  const std::vector<SourceFile> want = {
      {"Cargo.toml", b64("[package]")}, {"src/main.rs", b64("fn main() { run(); }")}, {"x.rs", "kept as it is"}};
  EXPECT_EQ(*joined, want);
}

TEST(ConnBeforeLogin, AnUnreadableChunkIsRefusedWithItsPath) {
  // A lone `Q` carries 6 bits, too few for one byte.
  for (const std::string bad : {"not base64!", "QQ==" /* padded */, "Q"}) {
    const std::vector<SourceFile> files = {{"a.rs", b64("half")}, {"a.rs", bad}};
    const auto joined = decode_submission_files(files);
    ASSERT_FALSE(joined) << bad;
    EXPECT_EQ(joined.error(), "a.rs isn't readable.");
  }
}

TEST(ConnBeforeLogin, TheManifestMustListExactlyTheFiles) {
  const std::vector<SourceFile> files = {{"b.rs", b64("bbb")}, {"a.rs", b64("a")}};
  auto manifest = control::digest_list(files);
  std::reverse(manifest.begin(), manifest.end());  // any order
  EXPECT_TRUE(manifest_matches(manifest, files));

  auto wrong_size = manifest;
  // Digest and path still agree, so the size alone must cause the refusal.
  wrong_size[0].size += 1;
  EXPECT_FALSE(manifest_matches(wrong_size, files));
  auto missing = manifest;
  missing.pop_back();
  EXPECT_FALSE(manifest_matches(missing, files));
}

TEST(ConnBeforeLogin, SubmissionProof) {
  const auto key = crypto::SigningKey::generate();
  const std::string author = encoding::base64url_encode(key.public_key());
  const crypto::Block32 nonce{1}, ekm{2}, other{3};
  const crypto::Digest digest = crypto::sha256(ByteView(kMySubmissionsLabel));
  // The proof is signed once; each refusal below changes one argument and keeps the rest.
  const std::string sig = encoding::base64url_encode(key.sign(*crypto::submission_message(nonce, ekm, author, digest)));

  EXPECT_TRUE(verify_submission_proof(nonce, ekm, author, digest, sig));
  EXPECT_FALSE(verify_submission_proof(other, ekm, author, digest, sig));   // another session's nonce
  EXPECT_FALSE(verify_submission_proof(nonce, other, author, digest, sig));  // another TLS session
  EXPECT_FALSE(verify_submission_proof(nonce, ekm, author, crypto::sha256(ByteView("x")), sig));
  // A lenient decoder could read the same key from the padded text, so this pins the exact
  // unpadded form.
  EXPECT_FALSE(verify_submission_proof(nonce, ekm, author + "=", digest, sig));  // padded id
  EXPECT_FALSE(verify_submission_proof(nonce, ekm, author, digest, sig + "=="));  // padded signature
  EXPECT_FALSE(verify_submission_proof(nonce, ekm, author, digest, "%%%"));
}

}  // namespace
}  // namespace qev::conn
