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

struct BjTables {
  // Counted in file order, the 48 structs here fill indices 46 to 93, and the nine of blackjack
  // take 46 to 54, this one first.
  static constexpr auto schema = json::unit_variant("bj_tables");
  // With no members to compare, two of these are always equal; the type itself is the whole
  // message.
  bool operator==(const BjTables&) const = default;
};

// Carries the table alone. BjUnwatch and BjLeave have the same shape, so the schema's name is what
// tells the three apart on the wire.
struct BjWatch {
  std::uint64_t table = 0;
  // Fields must be declared above the schema: a static member's initializer is compiled where it
  // stands, before the class is complete, so `&BjWatch::table` must already be known there. The
  // same holds for every struct below that has fields.
  static constexpr auto schema = json::struct_variant("bj_watch", json::field<&BjWatch::table>("table"));
  bool operator==(const BjWatch&) const = default;
};

struct BjUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("bj_unwatch", json::field<&BjUnwatch::table>("table"));
  bool operator==(const BjUnwatch&) const = default;
};

struct BjSit {
  // No field in this header is marked json::Default, so each must be present in the JSON. The `=
  // 0` serves an object built in code and is no fallback for a left-out "table".
  std::uint64_t table = 0;
  // A u8 takes 0 to 255, so seat 255 reads and 256 fails as out of range. Whether the table has
  // such a seat is not known here.
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("bj_sit", json::field<&BjSit::table>("table"), json::field<&BjSit::seat>("seat"));
  bool operator==(const BjSit&) const = default;
};

// Sends no seat, so which one is given up has to follow from who sent the message.
struct BjLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("bj_leave", json::field<&BjLeave::table>("table"));
  bool operator==(const BjLeave&) const = default;
};

// Bets on the next hand, with the player's seed for its deal.
struct BjBet {
  // The struct is an aggregate, so `BjBet{7, 100}` means 100 chips at table 7. Both fields are
  // u64: swapping their declarations would still compile and silently turn that into 7 chips at
  // table 100.
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  // Read through json::Hex32, named in the schema, rather than in whatever form Bytes32 would have
  // by itself. In an object built in code it starts value-initialised, so the builder has to fill
  // in the seed.
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("bj_bet",
      json::field<&BjBet::table>("table"),
      json::field<&BjBet::chips>("chips"),
      json::field<&BjBet::seed, json::Hex32>("seed"));
  // Compares the seed too: the same table and chips with another seed make a different bet.
  bool operator==(const BjBet&) const = default;
};

struct BjAct {
  std::uint64_t table = 0;
  // The qualifier picks the enum of the records namespace; a bare BjAction would be looked up in
  // requests first, where enums.hpp declares one of its own.
  records::BjAction action{};
  static constexpr auto schema =
      json::struct_variant("bj_act", json::field<&BjAct::table>("table"), json::field<&BjAct::action>("action"));
  bool operator==(const BjAct&) const = default;
};

// Seats a bot ("add" true) or takes the bot in that seat away.
struct BjBot {
  std::uint64_t table = 0;
  // Needed for both adding and removing: the bot is not the sender, so nothing else in the message
  // says which seat is meant.
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("bj_bot",
      json::field<&BjBot::table>("table"),
      json::field<&BjBot::seat>("seat"),
      json::field<&BjBot::add>("add"));
  bool operator==(const BjBot&) const = default;
};

struct BjNew {
  static constexpr auto schema = json::unit_variant("bj_new");
  bool operator==(const BjNew&) const = default;
};

// ---- domino

struct DomTables {
  // Domino's nine requests take indices 55 to 63 by the same count.
  static constexpr auto schema = json::unit_variant("dom_tables");
  bool operator==(const DomTables&) const = default;
};

struct DomWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("dom_watch", json::field<&DomWatch::table>("table"));
  bool operator==(const DomWatch&) const = default;
};

struct DomUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("dom_unwatch", json::field<&DomUnwatch::table>("table"));
  bool operator==(const DomUnwatch&) const = default;
};

struct DomSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("dom_sit", json::field<&DomSit::table>("table"), json::field<&DomSit::seat>("seat"));
  bool operator==(const DomSit&) const = default;
};

struct DomLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("dom_leave", json::field<&DomLeave::table>("table"));
  bool operator==(const DomLeave&) const = default;
};

// Puts up the stake for the next hand with the player's seed: ready to play.
struct DomReady {
  // Unlike the bets of craps, baccarat and roulette, this carries no round number, so the message
  // itself cannot say which hand it was sent for.
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("dom_ready",
      json::field<&DomReady::table>("table"),
      json::field<&DomReady::chips>("chips"),
      json::field<&DomReady::seed, json::Hex32>("seed"));
  bool operator==(const DomReady&) const = default;
};

struct DomMove {
  std::uint64_t table = 0;
  // Read through Move's json_codec, whose functions are compiled in domino_move.cpp. The inner tag
  // "do" picks the variant: "play" brings a tile and an end, while the other five, such as "pass",
  // bring no fields.
  Move mv;
  static constexpr auto schema =
      json::struct_variant("dom_move", json::field<&DomMove::table>("table"), json::field<&DomMove::mv>("mv"));
  bool operator==(const DomMove&) const = default;
};

struct DomBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("dom_bot",
      json::field<&DomBot::table>("table"),
      json::field<&DomBot::seat>("seat"),
      json::field<&DomBot::add>("add"));
  bool operator==(const DomBot&) const = default;
};

// Opens a domino table.
struct DomNew {
  records::Kind kind{};
  // Required even for a table without an ante, which sends 0: the field is not marked
  // json::Default, as the ante in Rules is.
  std::uint64_t ante = 0;
  static constexpr auto schema =
      json::struct_variant("dom_new", json::field<&DomNew::kind>("kind"), json::field<&DomNew::ante>("ante"));
  bool operator==(const DomNew&) const = default;
};

// ---- craps

struct CrapsTables {
  // Craps has eight requests, indices 64 to 71: it adds a throw, and none of them opens a table.
  static constexpr auto schema = json::unit_variant("craps_tables");
  bool operator==(const CrapsTables&) const = default;
};

struct CrapsWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("craps_watch", json::field<&CrapsWatch::table>("table"));
  bool operator==(const CrapsWatch&) const = default;
};

struct CrapsUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("craps_unwatch", json::field<&CrapsUnwatch::table>("table"));
  bool operator==(const CrapsUnwatch&) const = default;
};

struct CrapsSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("craps_sit", json::field<&CrapsSit::table>("table"), json::field<&CrapsSit::seat>("seat"));
  bool operator==(const CrapsSit&) const = default;
};

struct CrapsLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("craps_leave", json::field<&CrapsLeave::table>("table"));
  bool operator==(const CrapsLeave&) const = default;
};

// The bets meant for roll number `roll`; "ready" ends the player's betting.
struct CrapsBets {
  std::uint64_t table = 0;
  // Ties the bets to one round: a message with roll 12 that arrives when the table is at 13 can be
  // recognised as late, which the table number alone would not allow.
  std::uint64_t roll = 0;
  // The qualifier is needed: inside this struct the bare name CrapsBets means the struct itself,
  // which cannot hold a member of its own type. In the schema below the bare name is right, since
  // `&CrapsBets::bets` points to this struct's member.
  requests::CrapsBets bets;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("craps_bets",
      json::field<&CrapsBets::table>("table"),
      json::field<&CrapsBets::roll>("roll"),
      json::field<&CrapsBets::bets>("bets"),
      json::field<&CrapsBets::seed, json::Hex32>("seed"),
      json::field<&CrapsBets::ready>("ready"));
  bool operator==(const CrapsBets&) const = default;
};

// Carries neither a roll number nor dice, so the sender cannot state an outcome.
struct CrapsThrow {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("craps_throw", json::field<&CrapsThrow::table>("table"));
  bool operator==(const CrapsThrow&) const = default;
};

struct CrapsBot {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  bool add = false;
  static constexpr auto schema = json::struct_variant("craps_bot",
      json::field<&CrapsBot::table>("table"),
      json::field<&CrapsBot::seat>("seat"),
      json::field<&CrapsBot::add>("add"));
  bool operator==(const CrapsBot&) const = default;
};

// ---- baccarat

struct BacTables {
  // Baccarat's seven requests, indices 72 to 78, are the same set as roulette's.
  static constexpr auto schema = json::unit_variant("bac_tables");
  bool operator==(const BacTables&) const = default;
};

struct BacWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("bac_watch", json::field<&BacWatch::table>("table"));
  bool operator==(const BacWatch&) const = default;
};

struct BacUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("bac_unwatch", json::field<&BacUnwatch::table>("table"));
  bool operator==(const BacUnwatch&) const = default;
};

struct BacSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("bac_sit", json::field<&BacSit::table>("table"), json::field<&BacSit::seat>("seat"));
  bool operator==(const BacSit&) const = default;
};

struct BacLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("bac_leave", json::field<&BacLeave::table>("table"));
  bool operator==(const BacLeave&) const = default;
};

// Sets the player's bets for coup number `coup`; "ready" ends the betting.
struct BacBets {
  std::uint64_t table = 0;
  std::uint64_t coup = 0;
  // Found as requests::Bets through the enclosing namespace. This works as long as to_server has
  // no Bets of its own, which would hide it.
  Bets bets;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("bac_bets",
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
  static constexpr auto schema = json::struct_variant("bac_bot",
      json::field<&BacBot::table>("table"),
      json::field<&BacBot::seat>("seat"),
      json::field<&BacBot::add>("add"));
  bool operator==(const BacBot&) const = default;
};

// ---- roulette

struct RlTables {
  // Roulette's seven requests take indices 79 to 85.
  static constexpr auto schema = json::unit_variant("rl_tables");
  bool operator==(const RlTables&) const = default;
};

struct RlWatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("rl_watch", json::field<&RlWatch::table>("table"));
  bool operator==(const RlWatch&) const = default;
};

struct RlUnwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("rl_unwatch", json::field<&RlUnwatch::table>("table"));
  bool operator==(const RlUnwatch&) const = default;
};

struct RlSit {
  std::uint64_t table = 0;
  std::uint8_t seat = 0;
  static constexpr auto schema =
      json::struct_variant("rl_sit", json::field<&RlSit::table>("table"), json::field<&RlSit::seat>("seat"));
  bool operator==(const RlSit&) const = default;
};

struct RlLeave {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("rl_leave", json::field<&RlLeave::table>("table"));
  bool operator==(const RlLeave&) const = default;
};

// The chips meant for spin number `spin`, in the order given.
struct RlBets {
  std::uint64_t table = 0;
  std::uint64_t spin = 0;
  // Order counts in equality: the same two different chips listed the other way round make an
  // unequal RlBets.
  std::vector<Chip> chips;
  Bytes32 seed{};
  bool ready = false;
  static constexpr auto schema = json::struct_variant("rl_bets",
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
  static constexpr auto schema = json::struct_variant("rl_bot",
      json::field<&RlBot::table>("table"),
      json::field<&RlBot::seat>("seat"),
      json::field<&RlBot::add>("add"));
  bool operator==(const RlBot&) const = default;
};

// ---- bonfire, chat, staff proof

struct Bonfire {
  // The last eight requests, indices 86 to 93, begin here.
  static constexpr auto schema = json::unit_variant("bonfire");
  bool operator==(const Bonfire&) const = default;
};
// As empty as Bonfire but a distinct type: only the names "bonfire" and "bonfire_light" part the
// two on the wire.
struct BonfireLight {
  static constexpr auto schema = json::unit_variant("bonfire_light");
  bool operator==(const BonfireLight&) const = default;
};

// An emote at a table of the room named by "game".
struct GameEmote {
  // Sent as a field because one message serves several games, where the other table requests carry
  // the game in their name, as "rl_sit" does.
  records::TableGame game{};
  std::uint64_t table = 0;
  std::string emote;  // any text; the handler refuses names that are no emote
  static constexpr auto schema = json::struct_variant("game_emote",
      json::field<&GameEmote::game>("game"),
      json::field<&GameEmote::table>("table"),
      json::field<&GameEmote::emote>("emote"));
  bool operator==(const GameEmote&) const = default;
};

// A line for the casino chat; the handler applies its limits.
struct CasinoChat {
  std::string text;
  static constexpr auto schema = json::struct_variant("casino_chat", json::field<&CasinoChat::text>("text"));
  bool operator==(const CasinoChat&) const = default;
};

struct CasinoChatLog {
  static constexpr auto schema = json::unit_variant("casino_chat_log");
  bool operator==(const CasinoChatLog&) const = default;
};

// Takes down line `id` of the casino chat.
struct CasinoChatDelete {
  // The number alone selects the line; the message says nothing of its text or of who wrote it.
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("casino_chat_delete", json::field<&CasinoChatDelete::id>("id"));
  bool operator==(const CasinoChatDelete&) const = default;
};

struct GmCertAsk {
  static constexpr auto schema = json::unit_variant("gm_cert_ask");
  bool operator==(const GmCertAsk&) const = default;
};

// A Game Master certificate, checked by the handler before it is believed.
struct GmProof {
  // The trailing underscore is there because `signed` is a C++ keyword; the wire name stays
  // "signed".
  SignedGm signed_;
  static constexpr auto schema = json::struct_variant("gm_proof", json::field<&GmProof::signed_>("signed"));
  bool operator==(const GmProof&) const = default;
};

}  // namespace qev::requests::to_server
