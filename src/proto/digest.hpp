// Submission digests and content hashes. A plugin or skin submission is signed
// by its author over one 32-byte digest that both sides compute alike from the
// submission's texts and the digests of its files; the server also names some
// uploads by a short hash of their content.
//
// Thread safety: pure functions.
#pragma once

#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "proto/crypto.hpp"
#include "proto/records/inbox.hpp"

namespace qev::control {

// One FileDigest per file, in canonical order (path bytewise, then size, then
// the sha256 text bytewise): the size and SHA-256 (64 lowercase hex digits) of
// the file's base64url data; data that does not decode counts as no bytes.
[[nodiscard]] std::vector<records::FileDigest> digest_list(
    const std::vector<records::SourceFile>& files);

// The digest a submission's signature covers: SHA-256 over the label
// "vorne-submission-digest-v1" and a zero byte; the texts kind, name, version,
// summary, author, contact, app_version, update_of in decimal and author_id,
// each behind its byte length (u32 big-endian); the number of file digests
// (u32 big-endian); and each file digest in canonical order as path length
// (u32), path, size (u64 big-endian) and the sha256 text. The file digests are
// the manifest when it is not empty, else digest_list(files).
[[nodiscard]] crypto::Digest submission_digest(const records::PluginSubmission& s);

// The first 16 bytes of SHA-256(a followed by b), as 32 lowercase hex digits.
[[nodiscard]] std::string content_hash_hex(ByteView a, ByteView b);

}  // namespace qev::control
