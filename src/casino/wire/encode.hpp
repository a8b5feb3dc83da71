// The casino's messages as the bytes that clients get: a PokerMsg written as
// the JSON object that the `poker` event carries as its "msg", and the forms
// of one message for every client level (casino/wire/levels.hpp), each
// adapted and written at most once however many sessions of that level
// receive it.
//
// Thread safety: encode is pure. A LevelForms may be shared between threads:
// its cache is behind its own lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

#include "poker/msg/poker_msg.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino {

// The message as the "msg" of a `poker` event. Never fails.
json::Raw encode(const poker::PokerMsg& message);

// A message's form for a client level: its text, or none when that level
// gets nothing. The shape of hub::PokerForm, which the hub calls once per
// distinct level among a member's sessions.
using PokerForm = std::function<std::optional<json::Raw>(std::uint8_t level)>;

// The forms of one message for every client level, made on first use: the
// copy for a level is adapted and written once, and a level whose copy is
// the message itself shares the one text of the unchanged message.
class LevelForms {
 public:
  explicit LevelForms(poker::PokerMsg message) : message_(std::move(message)) {}

  // The form for a session of client level `level` (levels above 15 are
  // served as 15, below 11 as 11).
  std::optional<json::Raw> for_level(std::uint8_t level);

  // How many texts were written so far: at most one per level with a copy
  // of its own, plus one for the unchanged message.
  std::size_t written() const;

 private:
  struct Form {
    bool made = false;
    bool dropped = false;
    bool same = false;  // the unchanged message's text serves this level
    json::Raw text;
  };

  const json::Raw& unchanged_text();  // REQUIRES: mu_ held

  poker::PokerMsg message_;
  mutable std::mutex mu_;
  std::optional<json::Raw> unchanged_;
  std::array<Form, 5> forms_{};  // levels 11 to 15
  std::size_t written_ = 0;
};

// A PokerForm for `message`, to hand the hub for every recipient of the
// message: all of them share one LevelForms.
PokerForm poker_form(poker::PokerMsg message);

}  // namespace qev::casino
