// HeldCodec: lets a type be read by one plain (non-template) function over a
// held JSON value. A tagged enum names it as its json_codec, so that the
// engine's reading of that enum, and of every variant below it, is compiled
// once, in the .cpp that defines the function, rather than in every file
// that reads a message carrying the enum:
//
//   struct Bet;
//   bool read_bet(json::ValueReader& r, Bet& out);   // defined in casino.cpp
//   struct Bet : std::variant<...> {
//     using json_codec = HeldCodec<Bet, &read_bet>;
//   };
//
//   // casino.cpp, the one place that compiles the reading:
//   bool read_bet(json::ValueReader& r, Bet& out) { return json::read_tagged(r, out); }
//
// Read straight from JSON text, the value is parsed whole first.
//
// Thread safety: stateless.
#pragma once

#include "proto/json/read.hpp"
#include "proto/json/value_reader.hpp"

namespace qev::requests {

template <class T, bool (*ReadHeld)(json::ValueReader&, T&)>
struct HeldCodec {
  template <class R>
  static bool read(R& r, T& out) {
    return json::with_held(r, [&](json::ValueReader& held) { return ReadHeld(held, out); });
  }
};

}  // namespace qev::requests
