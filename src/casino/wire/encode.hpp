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
#include <optional>
#include <vector>

#include "base/mutex.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/json/writer.hpp"

namespace qev::casino {

// The message as the "msg" of a `poker` event. Never fails.
json::Raw encode(const poker::PokerMsg& message);

// A message's form for a client level: its text, or none when that level
// gets nothing. The shape of hub::PokerForm, which the hub calls once per
// distinct level among a member's sessions.
using PokerForm = std::function<std::optional<json::Raw>(std::uint8_t level)>;

// The forms of one message for every client level, made on first use: a
// level's copy is adapted once and written only when no other level's copy
// is the same (levels 12 and 13 mostly share one, as do 14 and 15).
class LevelForms {
 public:
  explicit LevelForms(poker::PokerMsg message)
      : message_(std::make_shared<const poker::PokerMsg>(std::move(message))) {}
  // The forms of a message that others hold too (one message for many
  // deliveries): it is not copied.
  explicit LevelForms(std::shared_ptr<const poker::PokerMsg> message) : message_(std::move(message)) {}

  // The form for a session of client level `level` (levels above 15 are
  // served as 15, below 11 as 11).
  std::optional<json::Raw> for_level(std::uint8_t level);

  // How many texts were written so far: one per distinct copy.
  std::size_t written() const;

 private:
  static constexpr int kNone = -1;
  struct Form {
    bool made = false;
    int text = kNone;  // into texts_; none: the level gets nothing
  };
  struct Text {
    std::optional<poker::PokerMsg> copy;  // none: the message itself
    json::Raw json;
  };

  int text_of(std::optional<poker::PokerMsg> copy) QEV_REQUIRES(mu_);

  std::shared_ptr<const poker::PokerMsg> message_;  // never null
  mutable Mutex mu_{LockRank::poker_forms};
  std::array<Form, 5> forms_ QEV_GUARDED_BY(mu_){};  // levels 11 to 15
  std::vector<Text> texts_ QEV_GUARDED_BY(mu_);
};

// A PokerForm for `message`, to hand the hub for every recipient of the
// message: all of them share one LevelForms.
PokerForm poker_form(poker::PokerMsg message);

}  // namespace qev::casino
