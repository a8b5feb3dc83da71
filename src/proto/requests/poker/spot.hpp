// Spot: a place on the single-zero roulette layout, where a roulette Chip
// lies. A tagged message (tag "on") of 13 variants in declaration order; the
// first seven carry their numbers beside the tag ({"on": "split", "a": 1,
// "b": 2} or ["split", 1, 2]), the last six carry nothing. The reader takes
// any number that fits a u8: whether the spot exists on the layout is the
// roulette game's test.
//
// Plain data; reading and spot_detail_text are pure functions, safe on any
// thread.
#pragma once

#include <cstdint>
#include <string>

#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

namespace spot {
struct Straight {
  std::uint8_t n = 0;  // the number, 0 to 36
  static constexpr auto schema = json::struct_variant("straight", json::field<&Straight::n>("n"));
  bool operator==(const Straight&) const = default;
};
struct Split {
  std::uint8_t a = 0, b = 0;  // the two numbers
  static constexpr auto schema =
      json::struct_variant("split", json::field<&Split::a>("a"), json::field<&Split::b>("b"));
  bool operator==(const Split&) const = default;
};
struct Street {
  std::uint8_t row = 0;  // row r holds 3r+1, 3r+2, 3r+3
  static constexpr auto schema = json::struct_variant("street", json::field<&Street::row>("row"));
  bool operator==(const Street&) const = default;
};
struct Corner {
  std::uint8_t a = 0;  // the lowest of a, a+1, a+3, a+4
  static constexpr auto schema = json::struct_variant("corner", json::field<&Corner::a>("a"));
  bool operator==(const Corner&) const = default;
};
struct Line {
  std::uint8_t row = 0;  // the first of two rows: 3row+1 to 3row+6
  static constexpr auto schema = json::struct_variant("line", json::field<&Line::row>("row"));
  bool operator==(const Line&) const = default;
};
struct Column {
  std::uint8_t c = 0;  // the numbers n with (n - 1) % 3 == c
  static constexpr auto schema = json::struct_variant("column", json::field<&Column::c>("c"));
  bool operator==(const Column&) const = default;
};
struct Dozen {
  std::uint8_t d = 0;  // 0: 1-12, 1: 13-24, 2: 25-36
  static constexpr auto schema = json::struct_variant("dozen", json::field<&Dozen::d>("d"));
  bool operator==(const Dozen&) const = default;
};
struct Red {
  static constexpr auto schema = json::unit_variant("red");
  bool operator==(const Red&) const = default;
};
struct Black {
  static constexpr auto schema = json::unit_variant("black");
  bool operator==(const Black&) const = default;
};
struct Odd {
  static constexpr auto schema = json::unit_variant("odd");
  bool operator==(const Odd&) const = default;
};
struct Even {
  static constexpr auto schema = json::unit_variant("even");
  bool operator==(const Even&) const = default;
};
struct Low {
  static constexpr auto schema = json::unit_variant("low");
  bool operator==(const Low&) const = default;
};
struct High {
  static constexpr auto schema = json::unit_variant("high");
  bool operator==(const High&) const = default;
};
}  // namespace spot

struct Spot;
// Reads a Spot from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_spot(json::ValueReader& r, Spot& out);
[[nodiscard]] bool read_spot_quick(json::TextReader& r, Spot& out);

struct Spot : OneOf<spot::Straight, spot::Split, spot::Street, spot::Corner, spot::Line,
                           spot::Column, spot::Dozen, spot::Red, spot::Black, spot::Odd, spot::Even,
                           spot::Low, spot::High> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  Spot();
  Spot(const Spot&);
  Spot(Spot&&) noexcept;
  Spot& operator=(const Spot&);
  Spot& operator=(Spot&&) noexcept;
  ~Spot();
  bool operator==(const Spot&) const;

  static constexpr auto schema = json::tagged("Spot", "on");
  using json_codec = json::HeldCodec<Spot, &read_spot, &read_spot_quick>;
};

// How a refusal names the spot: "Red", "Split { a: 1, b: 2 }", "Dozen { d: 1 }".
std::string spot_detail_text(const Spot& s);

}  // namespace qev::requests
