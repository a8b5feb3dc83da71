// Move: a move at a domino table, carried by ToServer::DomMove as its "mv".
// A tagged message (tag "do") of six variants in declaration order: play
// {tile, end}, draw, pass, double, accept, fold.
//
// Plain data; reading is a pure function, safe on any thread.
#pragma once


#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/bets.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

namespace move {
// Lay `tile` at the end `end` of the line of play.
struct Play {
  Tile tile;
  records::End end{};
  static constexpr auto schema =
      json::struct_variant("play", json::field<&Play::tile>("tile"), json::field<&Play::end>("end"));
  bool operator==(const Play&) const = default;
};
struct Draw {
  static constexpr auto schema = json::unit_variant("draw");
  bool operator==(const Draw&) const = default;
};
struct Pass {
  static constexpr auto schema = json::unit_variant("pass");
  bool operator==(const Pass&) const = default;
};
struct Double {
  static constexpr auto schema = json::unit_variant("double");
  bool operator==(const Double&) const = default;
};
struct Accept {
  static constexpr auto schema = json::unit_variant("accept");
  bool operator==(const Accept&) const = default;
};
struct Fold {
  static constexpr auto schema = json::unit_variant("fold");
  bool operator==(const Fold&) const = default;
};
}  // namespace move

struct Move;
// Reads a Move from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_move(json::ValueReader& r, Move& out);
[[nodiscard]] bool read_move_quick(json::TextReader& r, Move& out);

struct Move : OneOf<move::Play, move::Draw, move::Pass, move::Double, move::Accept, move::Fold> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  Move();
  Move(const Move&);
  Move(Move&&) noexcept;
  Move& operator=(const Move&);
  Move& operator=(Move&&) noexcept;
  ~Move();
  bool operator==(const Move&) const;

  static constexpr auto schema =
      json::tagged("Move", "do");
  using json_codec = json::HeldCodec<Move, &read_move, &read_move_quick>;
};

}  // namespace qev::requests
