// The casino chat's history as the server keeps it: the `meta` key
// "casino_chat", a JSON array of ChatLine, oldest first. Every field is
// required. Reading and writing follow proto/stored/codecs.hpp.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// One line of the casino's chat.
struct ChatLine {
  std::uint64_t id = 0;  // each new line takes the largest number so far plus one
  std::string uid;       // member id of the writer
  std::string name;      // the writer's display name at the time
  std::string text;
  std::uint64_t at_ms = 0;

  bool operator==(const ChatLine&) const = default;

  static constexpr auto schema = json::record("ChatLine",
      json::field<&ChatLine::id>("id"),
      json::field<&ChatLine::uid>("uid"),
      json::field<&ChatLine::name>("name"),
      json::field<&ChatLine::text>("text"),
      json::field<&ChatLine::at_ms>("at_ms"));
};

// "casino_chat": an array of ChatLine; the first element that fails fails
// the list.
[[nodiscard]] Result<std::vector<ChatLine>, json::Error> read_chat(std::string_view text);

}  // namespace qev::stored
