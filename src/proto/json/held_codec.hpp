// HeldCodec: lets a type be read by plain (non-template) functions, so that
// the engine's reading of a large tagged enum, and of every variant below it,
// is compiled once, in the .cpp files that define the functions, rather than
// in every file that reads a message carrying the enum:
//
//   struct Bet;
//   bool read_bet(json::ValueReader& r, Bet& out);        // defined in casino.cpp
//   bool read_bet_quick(json::TextReader& r, Bet& out);   // likewise
//   struct Bet : OneOf<...> {
//     using json_codec = json::HeldCodec<Bet, &read_bet, &read_bet_quick>;
//   };
//
//   // casino.cpp, the one place that compiles the reading:
//   bool read_bet(json::ValueReader& r, Bet& out) { return json::read_tagged(r, out); }
//   bool read_bet_quick(json::TextReader& r, Bet& out) { return json::read_tagged_quick(r, out); }
//
// The functions:
//   ReadHeld      reads T from a held value
//   ReadQuick     the quick attempt at T straight from the text
//                 (proto/json/read.hpp), when T has one
//   ReadTagText   T, a tagged enum, with its tag read from the text and its
//                 body held (json::read_tagged_text), when T is read that way
//                 outside a quick attempt; otherwise the value is parsed whole
//                 first and read by ReadHeld
//
// Inside a quick attempt at an enclosing tagged message ReadQuick reads T
// from the text, when there is one. Each function may live in a .cpp of its
// own, so that no one file compiles all of a large enum's reading.
//
// Writing goes to json::write unchanged.
//
// Thread safety: stateless.
#pragma once

#include <type_traits>

#include "proto/json/reader_fwd.hpp"

namespace qev::json {

class Writer;
template <class T>
void write(Writer& w, const T& v);

namespace detail {
// Whether a function was given for a template argument that defaults to
// nullptr, told by the arguments' identity rather than by comparing the
// pointer: where null pointer checks are kept (the undefined-behaviour
// sanitizer keeps them), GCC 12 takes `F != nullptr` for no constant
// expression.
template <auto>
struct FnArg {};
template <auto F>
inline constexpr bool given = !std::is_same_v<FnArg<F>, FnArg<decltype(F){}>>;
}  // namespace detail

template <class T, bool (*ReadHeld)(ValueReader&, T&), bool (*ReadQuick)(TextReader&, T&) = nullptr,
          bool (*ReadTagText)(TextReader&, T&) = nullptr>
struct HeldCodec {
  static_assert(!detail::given<ReadTagText> || detail::given<ReadQuick>,
                "a message read with its tag from the text has a quick attempt");

  template <class R>
  static bool read(R& r, T& out) {
    if constexpr (std::is_same_v<R, ValueReader>) {
      return ReadHeld(r, out);
    } else {
      if constexpr (detail::given<ReadQuick>) {
        if (r.quick()) return ReadQuick(r, out);
      }
      if constexpr (detail::given<ReadTagText>) {
        return r.attempt([&](R& quick) { return ReadQuick(quick, out); }) || ReadTagText(r, out);
      } else {
        return with_held(r, [&](ValueReader& held) { return ReadHeld(held, out); });
      }
    }
  }

  // Written as T is written (proto/json/writer.hpp): the codec only changes
  // where T's reading is compiled.
  static void write(Writer& w, const T& v) { json::write(w, v); }
};

}  // namespace qev::json
