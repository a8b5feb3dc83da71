// The ToServer variants of the casino table rooms (blackjack "bj_", domino
// "dom_", craps "craps_", baccarat "bac_", roulette "rl_"), the bonfire, the
// casino chat and the Game Master proof (declaration indices 46 to 93). A
// room's seat is a u8 counted from 0, unlike a poker table's seat count.
// "seed" is the player's own seed for the round's fair draw. The readers
// check kind and range only.
//
// Plain data, safe to share between threads once built.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/bets.hpp"
#include "proto/requests/poker/casino.hpp"
#include "proto/requests/poker/domino_move.hpp"
#include "proto/requests/poker/signed_gm.hpp"

namespace qev::requests::to_server {

// ---- blackjack

struct BjTables { bool operator==(const BjTables&) const = default; };

struct BjWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BjWatch", json::field<&BjWatch::table>("table"));
  bool operator==(const BjWatch&) const = default;
};

struct BjUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BjUnwatch", json::field<&BjUnwatch::table>("table"));
  bool operator==(const BjUnwatch&) const = default;
};

struct BjSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("BjSit", json::field<&BjSit::table>("table"), json::field<&BjSit::seat>("seat"));
  bool operator==(const BjSit&) const = default;
};

struct BjLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BjLeave", json::field<&BjLeave::table>("table"));
  bool operator==(const BjLeave&) const = default;
};

// Bets on the next hand, with the player's seed for its deal.
struct BjBet {
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("BjBet",
      json::field<&BjBet::table>("table"),
      json::field<&BjBet::chips>("chips"),
      json::field<&BjBet::seed, json::Hex32>("seed"));
  bool operator==(const BjBet&) const = default;
};

struct BjAct {
  std::uint64_t table = 0;
  records::BjAction action{};
  static constexpr auto schema =
      json::struct_variant("BjAct", json::field<&BjAct::table>("table"), json::field<&BjAct::action>("action"));
  bool operator==(const BjAct&) const = default;
};

// Seats a bot ("add" true) or takes the bot in that seat away.
struct BjBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("BjBot",
      json::field<&BjBot::table>("table"),
      json::field<&BjBot::seat>("seat"),
      json::field<&BjBot::add>("add"));
  bool operator==(const BjBot&) const = default;
};

struct BjNew { bool operator==(const BjNew&) const = default; };

// ---- domino

struct DomTables { bool operator==(const DomTables&) const = default; };

struct DomWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("DomWatch", json::field<&DomWatch::table>("table"));
  bool operator==(const DomWatch&) const = default;
};

struct DomUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("DomUnwatch", json::field<&DomUnwatch::table>("table"));
  bool operator==(const DomUnwatch&) const = default;
};

struct DomSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("DomSit", json::field<&DomSit::table>("table"), json::field<&DomSit::seat>("seat"));
  bool operator==(const DomSit&) const = default;
};

struct DomLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("DomLeave", json::field<&DomLeave::table>("table"));
  bool operator==(const DomLeave&) const = default;
};

// Puts up the stake for the next hand with the player's seed: ready to play.
struct DomReady {
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("DomReady",
      json::field<&DomReady::table>("table"),
      json::field<&DomReady::chips>("chips"),
      json::field<&DomReady::seed, json::Hex32>("seed"));
  bool operator==(const DomReady&) const = default;
};

struct DomMove {
  std::uint64_t table = 0;
  Move mv;
  static constexpr auto schema =
      json::struct_variant("DomMove", json::field<&DomMove::table>("table"), json::field<&DomMove::mv>("mv"));
  bool operator==(const DomMove&) const = default;
};

struct DomBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("DomBot",
      json::field<&DomBot::table>("table"),
      json::field<&DomBot::seat>("seat"),
      json::field<&DomBot::add>("add"));
  bool operator==(const DomBot&) const = default;
};

// Opens a domino table.
struct DomNew {
  records::Kind kind{};
  std::uint64_t ante = 0;
  static constexpr auto schema =
      json::struct_variant("DomNew", json::field<&DomNew::kind>("kind"), json::field<&DomNew::ante>("ante"));
  bool operator==(const DomNew&) const = default;
};

// ---- craps

struct CrapsTables { bool operator==(const CrapsTables&) const = default; };

struct CrapsWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("CrapsWatch", json::field<&CrapsWatch::table>("table"));
  bool operator==(const CrapsWatch&) const = default;
};

struct CrapsUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("CrapsUnwatch", json::field<&CrapsUnwatch::table>("table"));
  bool operator==(const CrapsUnwatch&) const = default;
};

struct CrapsSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("CrapsSit", json::field<&CrapsSit::table>("table"), json::field<&CrapsSit::seat>("seat"));
  bool operator==(const CrapsSit&) const = default;
};

struct CrapsLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("CrapsLeave", json::field<&CrapsLeave::table>("table"));
  bool operator==(const CrapsLeave&) const = default;
};

// The bets meant for roll number `roll`; "ready" ends the player's betting.
struct CrapsBets {
  std::uint64_t table = 0;
  std::uint64_t roll = 0;
  requests::CrapsBets bets;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("CrapsBets",
      json::field<&CrapsBets::table>("table"),
      json::field<&CrapsBets::roll>("roll"),
      json::field<&CrapsBets::bets>("bets"),
      json::field<&CrapsBets::seed, json::Hex32>("seed"),
      json::field<&CrapsBets::ready>("ready"));
  bool operator==(const CrapsBets&) const = default;
};

struct CrapsThrow {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("CrapsThrow", json::field<&CrapsThrow::table>("table"));
  bool operator==(const CrapsThrow&) const = default;
};

struct CrapsBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("CrapsBot",
      json::field<&CrapsBot::table>("table"),
      json::field<&CrapsBot::seat>("seat"),
      json::field<&CrapsBot::add>("add"));
  bool operator==(const CrapsBot&) const = default;
};

// ---- baccarat

struct BacTables { bool operator==(const BacTables&) const = default; };

struct BacWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BacWatch", json::field<&BacWatch::table>("table"));
  bool operator==(const BacWatch&) const = default;
};

struct BacUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BacUnwatch", json::field<&BacUnwatch::table>("table"));
  bool operator==(const BacUnwatch&) const = default;
};

struct BacSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("BacSit", json::field<&BacSit::table>("table"), json::field<&BacSit::seat>("seat"));
  bool operator==(const BacSit&) const = default;
};

struct BacLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("BacLeave", json::field<&BacLeave::table>("table"));
  bool operator==(const BacLeave&) const = default;
};

// Sets the player's bets for coup number `coup`; "ready" ends the betting.
struct BacBets {
  std::uint64_t table = 0;
  std::uint64_t coup = 0;
  Bets bets;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("BacBets",
      json::field<&BacBets::table>("table"),
      json::field<&BacBets::coup>("coup"),
      json::field<&BacBets::bets>("bets"),
      json::field<&BacBets::seed, json::Hex32>("seed"),
      json::field<&BacBets::ready>("ready"));
  bool operator==(const BacBets&) const = default;
};

struct BacBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("BacBot",
      json::field<&BacBot::table>("table"),
      json::field<&BacBot::seat>("seat"),
      json::field<&BacBot::add>("add"));
  bool operator==(const BacBot&) const = default;
};

// ---- roulette

struct RlTables { bool operator==(const RlTables&) const = default; };

struct RlWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("RlWatch", json::field<&RlWatch::table>("table"));
  bool operator==(const RlWatch&) const = default;
};

struct RlUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("RlUnwatch", json::field<&RlUnwatch::table>("table"));
  bool operator==(const RlUnwatch&) const = default;
};

struct RlSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("RlSit", json::field<&RlSit::table>("table"), json::field<&RlSit::seat>("seat"));
  bool operator==(const RlSit&) const = default;
};

struct RlLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("RlLeave", json::field<&RlLeave::table>("table"));
  bool operator==(const RlLeave&) const = default;
};

// The chips meant for spin number `spin`, in the order given.
struct RlBets {
  std::uint64_t table = 0;
  std::uint64_t spin = 0;
  std::vector<Chip> chips;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("RlBets",
      json::field<&RlBets::table>("table"),
      json::field<&RlBets::spin>("spin"),
      json::field<&RlBets::chips>("chips"),
      json::field<&RlBets::seed, json::Hex32>("seed"),
      json::field<&RlBets::ready>("ready"));
  bool operator==(const RlBets&) const = default;
};

struct RlBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("RlBot",
      json::field<&RlBot::table>("table"),
      json::field<&RlBot::seat>("seat"),
      json::field<&RlBot::add>("add"));
  bool operator==(const RlBot&) const = default;
};

// ---- bonfire, chat, staff proof

struct Bonfire { bool operator==(const Bonfire&) const = default; };
struct BonfireLight { bool operator==(const BonfireLight&) const = default; };

// An emote at a table of the room named by "game".
struct GameEmote {
  records::TableGame game{};
  std::uint64_t table = 0;
  std::string emote;  // any text; the handler refuses names that are no emote
  static constexpr auto schema = json::struct_variant("GameEmote",
      json::field<&GameEmote::game>("game"),
      json::field<&GameEmote::table>("table"),
      json::field<&GameEmote::emote>("emote"));
  bool operator==(const GameEmote&) const = default;
};

// A line for the casino chat; the handler applies its limits.
struct CasinoChat {
  std::string text;
  static constexpr auto schema = json::struct_variant("CasinoChat", json::field<&CasinoChat::text>("text"));
  bool operator==(const CasinoChat&) const = default;
};

struct CasinoChatLog { bool operator==(const CasinoChatLog&) const = default; };

// Takes down line `id` of the casino chat.
struct CasinoChatDelete {
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("CasinoChatDelete", json::field<&CasinoChatDelete::id>("id"));
  bool operator==(const CasinoChatDelete&) const = default;
};

struct GmCertAsk { bool operator==(const GmCertAsk&) const = default; };

// A Game Master certificate, checked by the handler before it is believed.
struct GmProof {
  SignedGm signed_;
  static constexpr auto schema = json::struct_variant("GmProof", json::field<&GmProof::signed_>("signed"));
  bool operator==(const GmProof&) const = default;
};

}  // namespace qev::requests::to_server
