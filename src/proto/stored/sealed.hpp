// The sealed body of an end-to-end encrypted message as the server keeps it:
// JSON text in the column `sealed` of the table `messages`, read back each
// time such a message is loaded. Every field is required and none takes
// null. Nothing is decoded or measured on reading: the shape checks run when
// a member hands a body in, not when the stored body is read back.
//
// Reading and writing follow proto/stored/codecs.hpp; the written form is
// the one that qev::sealed writes for the same record, so either reads here.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <string>
#include <string_view>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// The name of the message key that sealed a body.
struct KeyRef {
  std::string owner;  // member id of the key's owner
  std::string id;

  bool operator==(const KeyRef&) const = default;

  static constexpr auto schema = json::record("KeyRef",
      json::field<&KeyRef::owner>("owner"),
      json::field<&KeyRef::id>("id"));
};

struct Sealed {
  KeyRef key;
  std::string nonce;  // base64url texts, kept as they stand
  std::string ct;
  std::string sig;

  bool operator==(const Sealed&) const = default;

  static constexpr auto schema = json::record("Sealed",
      json::field<&Sealed::key>("key"),
      json::field<&Sealed::nonce>("nonce"),
      json::field<&Sealed::ct>("ct"),
      json::field<&Sealed::sig>("sig"));
};

// Reads the stored text of one sealed body; only whitespace may follow it.
[[nodiscard]] Result<Sealed, json::Error> read_sealed(std::string_view text);

}  // namespace qev::stored
