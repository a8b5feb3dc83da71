// The single-player casino: CasinoReq (tag "do"), carried by
// ToServer::Casino as its "req", and the stake of one round, Bet (tag
// "game"), carried by CasinoReq::Play. Tags may be given by name or by
// declaration index. The readers take any value that fits a field's kind:
// stakes, machines, growths, numbers and the commitment are the casino's to
// judge.
//
// Plain data; reading is a pure function, safe on any thread.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/bets.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

// A seed or a commitment: 32 bytes, 64 hex digits on the wire.
using Bytes32 = std::array<std::uint8_t, 32>;

namespace bet {
// A spin of the 20-line slot machine.
struct Slots {
  std::uint64_t line_bet = 0;  // chips on each line
  static constexpr auto schema = json::struct_variant("slots", json::field<&Slots::line_bet>("line_bet"));
  bool operator==(const Slots&) const = default;
};
// One spin of the wheel with the chips laid on the layout, in the order given.
struct Roulette {
  std::vector<Chip> chips;
  static constexpr auto schema = json::struct_variant("roulette", json::field<&Roulette::chips>("chips"));
  bool operator==(const Roulette&) const = default;
};
// A roll from 0 to 9999: "chance" in hundredths of a percent; with "over"
// the roll wins at 10000 - chance or more, else below chance.
struct Dice {
  std::uint64_t chips = 0;
  std::uint16_t chance = 0;
  bool over = false;
  static constexpr auto schema = json::struct_variant("dice",
      json::field<&Dice::chips>("chips"),
      json::field<&Dice::chance>("chance"),
      json::field<&Dice::over>("over"));
  bool operator==(const Dice&) const = default;
};
struct Keno {
  std::uint64_t chips = 0;
  std::vector<std::uint8_t> picks;  // as given: duplicates and any count stay
  static constexpr auto schema =
      json::struct_variant("keno", json::field<&Keno::chips>("chips"), json::field<&Keno::picks>("picks"));
  bool operator==(const Keno&) const = default;
};
struct Plinko {
  std::uint64_t chips = 0;
  records::Risk risk{};
  std::uint8_t rows = 0;
  static constexpr auto schema = json::struct_variant("plinko",
      json::field<&Plinko::chips>("chips"),
      json::field<&Plinko::risk>("risk"),
      json::field<&Plinko::rows>("rows"));
  bool operator==(const Plinko&) const = default;
};
// Deals a hand, then played step by step with CasinoReq::Blackjack.
struct Blackjack {
  std::uint64_t chips = 0;
  static constexpr auto schema = json::struct_variant("blackjack", json::field<&Blackjack::chips>("chips"));
  bool operator==(const Blackjack&) const = default;
};
// A spin of classic reel machine "machine" (from 0); "buy" buys its feature.
struct Reels {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  bool buy = false;
  static constexpr auto schema = json::struct_variant("reels",
      json::field<&Reels::machine>("machine"),
      json::field<&Reels::bet>("bet"),
      json::field<&Reels::buy>("buy"));
  bool operator==(const Reels&) const = default;
};
struct Dragon {
  std::uint64_t bet = 0;
  std::uint32_t growth = 0;  // how far the dragon is to grow, as the player picks it
  static constexpr auto schema =
      json::struct_variant("dragon", json::field<&Dragon::bet>("bet"), json::field<&Dragon::growth>("growth"));
  bool operator==(const Dragon&) const = default;
};
// A spin of reel-row machine "machine" with a bought feature.
struct Row {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  records::Feature feature{};
  static constexpr auto schema = json::struct_variant("row",
      json::field<&Row::machine>("machine"),
      json::field<&Row::bet>("bet"),
      json::field<&Row::feature>("feature"));
  bool operator==(const Row&) const = default;
};
struct SlotsPlus {
  std::uint64_t line_bet = 0;
  records::Feature feature{};
  static constexpr auto schema = json::struct_variant("slots_plus",
      json::field<&SlotsPlus::line_bet>("line_bet"),
      json::field<&SlotsPlus::feature>("feature"));
  bool operator==(const SlotsPlus&) const = default;
};
struct DragonPlus {
  std::uint64_t bet = 0;
  std::uint32_t growth = 0;
  records::Feature feature{};
  static constexpr auto schema = json::struct_variant("dragon_plus",
      json::field<&DragonPlus::bet>("bet"),
      json::field<&DragonPlus::growth>("growth"),
      json::field<&DragonPlus::feature>("feature"));
  bool operator==(const DragonPlus&) const = default;
};
// A spin of remastered machine "machine"; "ante" adds the ante bet.
struct Remaster {
  std::uint8_t machine = 0;
  std::uint64_t bet = 0;
  records::Feature feature{};
  bool ante = false;
  static constexpr auto schema = json::struct_variant("remaster",
      json::field<&Remaster::machine>("machine"),
      json::field<&Remaster::bet>("bet"),
      json::field<&Remaster::feature>("feature"),
      json::field<&Remaster::ante>("ante", json::Default));
  bool operator==(const Remaster&) const = default;
};
}  // namespace bet

struct Bet;
// Reads a Bet from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_bet(json::ValueReader& r, Bet& out);
[[nodiscard]] bool read_bet_quick(json::TextReader& r, Bet& out);

// "baccarat" is the record Bets itself: its fields stand beside the tag.
struct Bet : OneOf<bet::Slots, bet::Roulette, Bets, bet::Dice, bet::Keno, bet::Plinko, bet::Blackjack,
                          bet::Reels, bet::Dragon, bet::Row, bet::SlotsPlus, bet::DragonPlus, bet::Remaster> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  Bet();
  Bet(const Bet&);
  Bet(Bet&&) noexcept;
  Bet& operator=(const Bet&);
  Bet& operator=(Bet&&) noexcept;
  ~Bet();
  bool operator==(const Bet&) const;

  static constexpr auto schema = json::tagged("Bet", "game");
  using json_codec = json::HeldCodec<Bet, &read_bet, &read_bet_quick>;
};

namespace casino_req {
struct Open {
  static constexpr auto schema = json::unit_variant("open");
  bool operator==(const Open&) const = default;
};
// The figures of one game; the handler takes only the casino's statistics keys.
struct Stats {
  std::string key;
  static constexpr auto schema = json::struct_variant("stats", json::field<&Stats::key>("key"));
  bool operator==(const Stats&) const = default;
};
struct Close {
  static constexpr auto schema = json::unit_variant("close");
  bool operator==(const Close&) const = default;
};
// One committed round: "commit" is the player's copy of the house's
// commitment for the round, "seed" the player's own seed.
struct Play {
  Bytes32 commit{};
  Bytes32 seed{};
  Bet bet;
  static constexpr auto schema = json::struct_variant("play",
      json::field<&Play::commit, json::Hex32>("commit"),
      json::field<&Play::seed, json::Hex32>("seed"),
      json::field<&Play::bet>("bet"));
  bool operator==(const Play&) const = default;
};
// A move in the player's open one-player blackjack hand.
struct Blackjack {
  records::BjAction action{};
  static constexpr auto schema = json::struct_variant("blackjack", json::field<&Blackjack::action>("action"));
  bool operator==(const Blackjack&) const = default;
};
// The chips of the player's one-player craps round.
struct CrapsBets {
  requests::CrapsBets bets;
  static constexpr auto schema = json::struct_variant("craps_bets", json::field<&CrapsBets::bets>("bets"));
  bool operator==(const CrapsBets&) const = default;
};
// The roll that plays the one-player craps round.
struct CrapsRoll {
  Bytes32 commit{};
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("craps_roll",
      json::field<&CrapsRoll::commit, json::Hex32>("commit"),
      json::field<&CrapsRoll::seed, json::Hex32>("seed"));
  bool operator==(const CrapsRoll&) const = default;
};
// Congratulates the player of big win "cheer"; "drink" also buys a drink.
struct Cheer {
  std::uint64_t cheer = 0;
  bool drink = false;
  static constexpr auto schema =
      json::struct_variant("cheer", json::field<&Cheer::cheer>("cheer"), json::field<&Cheer::drink>("drink"));
  bool operator==(const Cheer&) const = default;
};
}  // namespace casino_req

struct CasinoReq;
// Reads a CasinoReq from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_casino_req(json::ValueReader& r, CasinoReq& out);
[[nodiscard]] bool read_casino_req_quick(json::TextReader& r, CasinoReq& out);

struct CasinoReq : OneOf<casino_req::Open, casino_req::Stats, casino_req::Close, casino_req::Play,
                                casino_req::Blackjack, casino_req::CrapsBets, casino_req::CrapsRoll,
                                casino_req::Cheer> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  CasinoReq();
  CasinoReq(const CasinoReq&);
  CasinoReq(CasinoReq&&) noexcept;
  CasinoReq& operator=(const CasinoReq&);
  CasinoReq& operator=(CasinoReq&&) noexcept;
  ~CasinoReq();
  bool operator==(const CasinoReq&) const;

  static constexpr auto schema = json::tagged("CasinoReq", "do");
  using json_codec = json::HeldCodec<CasinoReq, &read_casino_req, &read_casino_req_quick>;
};

}  // namespace qev::requests
