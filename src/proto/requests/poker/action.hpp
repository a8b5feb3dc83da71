// Action: a player's action in a poker hand, carried by ToServer::Act as its
// "action". A tagged message (tag "do") of five variants in declaration
// order: fold, check, call, raise {to}, all_in.
//
// Plain data; reading is a pure function, safe on any thread.
#pragma once

#include <cstdint>

#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

namespace action {
struct Fold {
  static constexpr auto schema = json::unit_variant("fold");
  bool operator==(const Fold&) const = default;
};
struct Check {
  static constexpr auto schema = json::unit_variant("check");
  bool operator==(const Check&) const = default;
};
struct Call {
  static constexpr auto schema = json::unit_variant("call");
  bool operator==(const Call&) const = default;
};
struct Raise {
  std::uint64_t to = 0;  // the player's total bet on the street after the raise, not the amount added
  static constexpr auto schema = json::struct_variant("raise", json::field<&Raise::to>("to"));
  bool operator==(const Raise&) const = default;
};
struct AllIn {
  static constexpr auto schema = json::unit_variant("all_in");
  bool operator==(const AllIn&) const = default;
};
}  // namespace action

struct Action;
// Reads an Action from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_action(json::ValueReader& r, Action& out);
[[nodiscard]] bool read_action_quick(json::TextReader& r, Action& out);

struct Action : OneOf<action::Fold, action::Check, action::Call, action::Raise, action::AllIn> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  Action();
  Action(const Action&);
  Action(Action&&) noexcept;
  Action& operator=(const Action&);
  Action& operator=(Action&&) noexcept;
  ~Action();
  bool operator==(const Action&) const;

  static constexpr auto schema = json::tagged("Action", "do");
  using json_codec = json::HeldCodec<Action, &read_action, &read_action_quick>;
};

}  // namespace qev::requests
