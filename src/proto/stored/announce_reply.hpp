// The home service's reply to an announcement of the community, read from
// the body of its HTTPS answer. Every field has a default, so the reply never
// fails for a missing field or a short array; other keys are skipped. What
// the announcing code does with each field is its own business; the
// comments say only what the home service means by it.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

struct AnnounceReply {
  // Invite codes that the home service already gives to another community,
  // in the order given, repeats kept.
  std::vector<std::string> taken;
  // Why the short code the community asked for was not given; none when
  // absent or null, while an empty text is a present reason.
  std::optional<std::string> vanity_refused;
  // An error the home service reports; the exchange then failed whatever
  // the HTTP status said. None when absent or null.
  std::optional<std::string> error;
  // The home service asks for the community's icon with the next announcement.
  bool want_icon = false;

  bool operator==(const AnnounceReply&) const = default;

  static constexpr auto schema = json::record("AnnounceReply",
      json::field<&AnnounceReply::taken>("taken", json::Default),
      json::field<&AnnounceReply::vanity_refused>("vanity_refused", json::OptionalDefault),
      json::field<&AnnounceReply::error>("error", json::OptionalDefault),
      json::field<&AnnounceReply::want_icon>("want_icon", json::Default));
};

// Reads the body of a reply; only whitespace may follow the value.
[[nodiscard]] Result<AnnounceReply, json::Error> read_announce_reply(std::string_view text);

}  // namespace qev::stored
