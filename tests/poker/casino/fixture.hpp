// The reference rounds of fixtures/rounds.inc (written by
// fixtures/rounds.py from the rules alone) and the text form that the tests
// build from their outcomes to compare with them.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "poker/casino/round.hpp"
#include "poker/fair.hpp"

namespace qev::poker::casino::testing {

struct Reference {
  std::string_view game;
  std::string_view params;
  std::string_view text;
};

inline constexpr Reference kReferences[] = {
#include "fixtures/rounds.inc"
};

// The reference rounds of one game.
inline std::vector<Reference> references(std::string_view game) {
  std::vector<Reference> out;
  for (const Reference& r : kReferences)
    if (r.game == game) out.push_back(r);
  return out;
}

// "nonce=3 chips=100" as a map.
inline std::map<std::string, std::string> parse_params(std::string_view params) {
  std::map<std::string, std::string> out;
  while (!params.empty()) {
    const std::size_t space = params.find(' ');
    const std::string_view part = params.substr(0, space);
    const std::size_t eq = part.find('=');
    out.emplace(std::string(part.substr(0, eq)), std::string(part.substr(eq + 1)));
    params = space == std::string_view::npos ? std::string_view() : params.substr(space + 1);
  }
  return out;
}

inline std::uint64_t number(const std::map<std::string, std::string>& p, const std::string& key) {
  return std::stoull(p.at(key));
}

inline std::vector<std::uint64_t> numbers(std::string_view list) {
  std::vector<std::uint64_t> out;
  while (!list.empty()) {
    const std::size_t comma = list.find(',');
    out.push_back(std::stoull(std::string(list.substr(0, comma))));
    list = comma == std::string_view::npos ? std::string_view() : list.substr(comma + 1);
  }
  return out;
}

// The test seeds of the reference rounds: house test_seed(1), client
// test_seed(2).
inline FairStream stream_for(CasinoGame game, std::uint64_t nonce) {
  return round_stream(fair::test_seed(1), fair::test_seed(2), game, nonce);
}

inline const char* bit(bool b) { return b ? "1" : "0"; }

template <class R>
std::string joined(const R& range, std::string_view sep = ",") {
  return fmt::format("{}", fmt::join(range, sep));
}

inline std::string codes(const std::vector<Card>& cards) {
  std::vector<unsigned> out;
  for (Card c : cards) out.push_back(c.code);
  return joined(out);
}

inline std::string digits(const Grid15& grid) {
  std::string out;
  for (std::uint8_t s : grid) out += "0123456789ab"[s];
  return out;
}

inline std::string line_wins(const std::vector<LineWin>& wins) {
  std::vector<std::string> out;
  for (const LineWin& w : wins) out.push_back(fmt::format("{}:{}:{}:{}", w.symbol, w.count, w.ways, w.pay));
  return joined(out);
}

inline std::string pick_tiles(const std::vector<PickTile>& tiles) {
  std::vector<std::string> out;
  for (const PickTile& t : tiles) {
    switch (t.kind) {
      case PickTile::Kind::chips: out.push_back(fmt::format("C{}", t.prize)); break;
      case PickTile::Kind::gold: out.push_back(fmt::format("G{}", t.prize)); break;
      case PickTile::Kind::life: out.push_back("L"); break;
      case PickTile::Kind::saved: out.push_back("S"); break;
      case PickTile::Kind::busted: out.push_back("B"); break;
    }
  }
  return joined(out, ".");
}

// Runs `text_of` on every reference round of `game` and compares.
template <class F>
void expect_references(std::string_view game, F text_of) {
  const auto refs = references(game);
  ASSERT_FALSE(refs.empty()) << game;
  for (const Reference& r : refs) {
    SCOPED_TRACE(std::string(r.params));
    EXPECT_EQ(text_of(parse_params(r.params)), r.text);
  }
}

}  // namespace qev::poker::casino::testing
