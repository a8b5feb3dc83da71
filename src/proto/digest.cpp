/*
 * Reduces a submission to one SHA-256 by feeding its fields to a running hash in a fixed order.
 * File digests, whether taken from the manifest or computed from the file data, are sorted by the
 * same comparison first, so the order in which files arrive does not change the result. Signatures
 * are made over this digest, so changing the label, a field's place or a number's width would make
 * existing ones fail.
 */
#include "proto/digest.hpp"

#include <algorithm>
#include <charconv>
#include <tuple>

#include "proto/encoding.hpp"

namespace qev::control {
namespace {

// Compares every field that gets hashed, so entries that tie are interchangeable and std::sort,
// which is not stable, still leads to one digest.
bool canonical_less(const records::FileDigest& a, const records::FileDigest& b) {
  // std::string compares bytes as unsigned values, which is the bytewise order.
  return std::tie(a.path, a.size, a.sha256) < std::tie(b.path, b.size, b.sha256);
}

void put_u32(crypto::Sha256& h, std::size_t n) {
  // Every text here came in one frame of at most 1 MiB, far below 2^32.
  const auto v = static_cast<std::uint32_t>(n);
  // Most significant byte first, whatever the machine's own order: 300 is fed as 00 00 01 2C.
  const std::uint8_t be[4] = {std::uint8_t(v >> 24), std::uint8_t(v >> 16), std::uint8_t(v >> 8),
                              std::uint8_t(v)};
  h.update(ByteView(be, sizeof be));
}

void put_u64(crypto::Sha256& h, std::uint64_t v) {
  std::uint8_t be[8];
  for (int i = 0; i < 8; ++i) be[i] = std::uint8_t(v >> (56 - 8 * i));
  h.update(ByteView(be, sizeof be));
}

// The length in front keeps neighbouring texts apart: "ab" then "c" and "a" then "bc" would
// otherwise feed the hash the same bytes.
void put_text(crypto::Sha256& h, std::string_view text) {
  put_u32(h, text.size());
  h.update(text);
}

}  // namespace

std::vector<records::FileDigest> digest_list(const std::vector<records::SourceFile>& files) {
  std::vector<records::FileDigest> out;
  out.reserve(files.size());
  for (const auto& f : files) {
    auto bytes = encoding::base64url_decode(f.data);
    const Bytes data = bytes.ok() ? std::move(bytes).value() : Bytes{};
    out.push_back({f.path, data.size(), encoding::hex_lower(crypto::sha256(data))});
  }
  std::sort(out.begin(), out.end(), canonical_less);
  return out;
}

crypto::Digest submission_digest(const records::PluginSubmission& s) {
  std::vector<records::FileDigest> files;
  if (!s.manifest.empty()) {
    // Sorted as a copy, since the submission is const; s.files is not read in this case.
    files = s.manifest;
    std::sort(files.begin(), files.end(), canonical_less);
  } else {
    files = digest_list(s.files);
  }

  // A 64-bit integer takes at most 20 characters in decimal, sign included, so the conversion has
  // room to spare and its error code is not looked at.
  char update_of[24];
  const auto end = std::to_chars(update_of, update_of + sizeof update_of, s.update_of).ptr;

  crypto::Sha256 h;
  static constexpr char kLabel[] = "vorne-submission-digest-v1";  // with its zero byte
  h.update(ByteView(reinterpret_cast<const std::uint8_t*>(kLabel), sizeof kLabel));
  for (std::string_view text : {std::string_view(s.kind), std::string_view(s.name),
                                std::string_view(s.version), std::string_view(s.summary),
                                std::string_view(s.author), std::string_view(s.contact),
                                std::string_view(s.app_version),
                                std::string_view(update_of, std::size_t(end - update_of)),
                                std::string_view(s.author_id)}) {
    put_text(h, text);
  }
  put_u32(h, files.size());
  for (const auto& f : files) {
    put_text(h, f.path);
    put_u64(h, f.size);
    h.update(f.sha256);
  }
  return h.finish();
}

std::string content_hash_hex(ByteView a, ByteView b) {
  const crypto::Digest d = crypto::sha256({a, b});
  return encoding::hex_lower(ByteView(d.data(), 16));
}

}  // namespace qev::control
