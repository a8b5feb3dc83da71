// Base64url: the JSON codec of byte fields. Keys, signatures, nonces and
// ciphertexts never travel raw inside JSON; a record names this codec in its
// field table and the bytes are written as one string of unpadded base64url.
//
// Thread safety: pure functions.
#pragma once

#include "proto/bytes.hpp"
#include "proto/encoding.hpp"
#include "proto/json/writer.hpp"

namespace qev::records {

struct Base64url {
  static void write(json::Writer& w, ByteView bytes) {
    w.string_with([&](std::string& out) { encoding::append_base64url(out, bytes); });
  }
};

}  // namespace qev::records
