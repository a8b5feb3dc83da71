// The ToServer variants of the poker lobby and tables, player progress, the
// casino's staff and tournaments (declaration indices 0 to 45). Each is a
// plain struct: no members for a unit variant, else its fields in
// declaration order (the array form's order) with the schema the engine
// reads it by. The readers check kind and range only; tables, seats, chips,
// rights and member ids are the handler's to check.
//
// Plain data, safe to share between threads once built.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/action.hpp"
#include "proto/requests/poker/casino.hpp"
#include "proto/requests/poker/cms.hpp"
#include "proto/requests/poker/rules.hpp"
#include "proto/requests/poker/signed_gm.hpp"
#include "proto/requests/table_ref.hpp"

namespace qev::requests::to_server {

// A list of (seat, value) pairs. Seat numbers at a poker table are counts:
// errors call them "usize".
using BySeat = json::ListOf<json::PairOf<json::Count, json::Auto>>;

struct Lobby {
  static constexpr auto schema = json::unit_variant("lobby");
  bool operator==(const Lobby&) const = default;
};

// Opens a poker table with bots in the seats of "bots" (seat, level); "who"
// names the bot wanted in a seat of "bots" (seat, name).
struct Create {
  std::string name;
  Rules rules;
  std::vector<std::pair<std::uint64_t, records::Level>> bots;
  BuyIn buy_in;
  std::vector<std::pair<std::uint64_t, std::string>> who;
  static constexpr auto schema = json::struct_variant("create",
      json::field<&Create::name>("name"),
      json::field<&Create::rules>("rules"),
      json::field<&Create::bots, BySeat>("bots"),
      json::field<&Create::buy_in>("buy_in"),
      json::field<&Create::who, BySeat>("who", json::Default));
  bool operator==(const Create&) const = default;
};

struct Watch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("watch", json::field<&Watch::table>("table"));
  bool operator==(const Watch&) const = default;
};

struct Unwatch {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("unwatch", json::field<&Unwatch::table>("table"));
  bool operator==(const Unwatch&) const = default;
};

// Takes a seat, bringing `chips` from the bank.
struct Sit {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::uint64_t chips = 0;
  static constexpr auto schema = json::struct_variant("sit",
      json::field<&Sit::table>("table"),
      json::field<&Sit::seat, json::Count>("seat"),
      json::field<&Sit::chips>("chips"));
  bool operator==(const Sit&) const = default;
};

struct Stand {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("stand", json::field<&Stand::table>("table"));
  bool operator==(const Stand&) const = default;
};

struct SitOut {
  std::uint64_t table = 0;
  bool out = false;  // true sits out, false comes back
  static constexpr auto schema =
      json::struct_variant("sit_out", json::field<&SitOut::table>("table"), json::field<&SitOut::out>("out"));
  bool operator==(const SitOut&) const = default;
};

struct Muck {
  std::uint64_t table = 0;
  bool on = false;
  static constexpr auto schema =
      json::struct_variant("muck", json::field<&Muck::table>("table"), json::field<&Muck::on>("on"));
  bool operator==(const Muck&) const = default;
};

struct Straddle {
  std::uint64_t table = 0;
  bool on = false;
  static constexpr auto schema =
      json::struct_variant("straddle", json::field<&Straddle::table>("table"), json::field<&Straddle::on>("on"));
  bool operator==(const Straddle&) const = default;
};

// Shows the player's cards of an ended hand.
struct ShowCards {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  static constexpr auto schema = json::struct_variant("show_cards",
      json::field<&ShowCards::table>("table"), json::field<&ShowCards::hand>("hand"));
  bool operator==(const ShowCards&) const = default;
};

// Shows the board that an ended hand was not dealt.
struct Rabbit {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  static constexpr auto schema =
      json::struct_variant("rabbit", json::field<&Rabbit::table>("table"), json::field<&Rabbit::hand>("hand"));
  bool operator==(const Rabbit&) const = default;
};

struct TopUp {
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  static constexpr auto schema =
      json::struct_variant("top_up", json::field<&TopUp::table>("table"), json::field<&TopUp::chips>("chips"));
  bool operator==(const TopUp&) const = default;
};

// An action meant for hand number `hand`.
struct Act {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Action action;
  static constexpr auto schema = json::struct_variant("act",
      json::field<&Act::table>("table"),
      json::field<&Act::hand>("hand"),
      json::field<&Act::action>("action"));
  bool operator==(const Act&) const = default;
};

// The player's own seed for the hand whose commitment was announced.
struct Seed {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Bytes32 seed{};
  static constexpr auto schema = json::struct_variant("seed",
      json::field<&Seed::table>("table"),
      json::field<&Seed::hand>("hand"),
      json::field<&Seed::seed, json::Hex32>("seed"));
  bool operator==(const Seed&) const = default;
};

struct TimeBank {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("time_bank", json::field<&TimeBank::table>("table"));
  bool operator==(const TimeBank&) const = default;
};

// Seats a bot; without "who" the handler picks its name.
struct AddBot {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  records::Level level{};
  std::optional<std::string> who;
  static constexpr auto schema = json::struct_variant("add_bot",
      json::field<&AddBot::table>("table"),
      json::field<&AddBot::seat, json::Count>("seat"),
      json::field<&AddBot::level>("level"),
      json::field<&AddBot::who>("who", json::OptionalDefault));
  bool operator==(const AddBot&) const = default;
};

struct RemoveBot {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  static constexpr auto schema = json::struct_variant("remove_bot",
      json::field<&RemoveBot::table>("table"), json::field<&RemoveBot::seat, json::Count>("seat"));
  bool operator==(const RemoveBot&) const = default;
};

struct Emote {
  std::uint64_t table = 0;
  std::string emote;  // any text; the handler refuses names that are no emote
  static constexpr auto schema =
      json::struct_variant("emote", json::field<&Emote::table>("table"), json::field<&Emote::emote>("emote"));
  bool operator==(const Emote&) const = default;
};

struct Daily {
  static constexpr auto schema = json::unit_variant("daily");
  bool operator==(const Daily&) const = default;
};

// Wears the look (cosmetic) `id`.
struct Equip {
  std::string id;
  static constexpr auto schema = json::struct_variant("equip", json::field<&Equip::id>("id"));
  bool operator==(const Equip&) const = default;
};

struct HideTitle {
  bool hide = false;
  static constexpr auto schema = json::struct_variant("hide_title", json::field<&HideTitle::hide>("hide"));
  bool operator==(const HideTitle&) const = default;
};

struct Leaderboard {
  static constexpr auto schema = json::unit_variant("leaderboard");
  bool operator==(const Leaderboard&) const = default;
};

// A recorded hand.
struct History {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  static constexpr auto schema =
      json::struct_variant("history", json::field<&History::table>("table"), json::field<&History::hand>("hand"));
  bool operator==(const History&) const = default;
};

// The card of the player in a seat.
struct Player {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  static constexpr auto schema = json::struct_variant("player",
      json::field<&Player::table>("table"), json::field<&Player::seat, json::Count>("seat"));
  bool operator==(const Player&) const = default;
};

struct Staff {
  static constexpr auto schema = json::unit_variant("staff");
  bool operator==(const Staff&) const = default;
};

// Names a member's staff role; none takes it away. The array form must hold
// the role's place (null for none).
struct SetRole {
  std::string uid;
  std::optional<records::GmRole> role;
  static constexpr auto schema = json::struct_variant("set_role",
      json::field<&SetRole::uid>("uid"), json::field<&SetRole::role>("role", json::Optional));
  bool operator==(const SetRole&) const = default;
};

// Staff give chips, and with "item" a look; the array form must hold the
// item's place (null for none).
struct Gift {
  std::string uid;
  std::uint64_t chips = 0;
  std::optional<std::string> item;
  std::string note;
  static constexpr auto schema = json::struct_variant("gift",
      json::field<&Gift::uid>("uid"),
      json::field<&Gift::chips>("chips"),
      json::field<&Gift::item>("item", json::Optional),
      json::field<&Gift::note>("note"));
  bool operator==(const Gift&) const = default;
};

struct TakeChips {
  std::string uid;
  std::uint64_t chips = 0;
  std::string note;
  static constexpr auto schema = json::struct_variant("take_chips",
      json::field<&TakeChips::uid>("uid"),
      json::field<&TakeChips::chips>("chips"),
      json::field<&TakeChips::note>("note"));
  bool operator==(const TakeChips&) const = default;
};

struct StaffLogAll {
  static constexpr auto schema = json::unit_variant("staff_log_all");
  bool operator==(const StaffLogAll&) const = default;
};
struct ClaimEmber {
  static constexpr auto schema = json::unit_variant("claim_ember");
  bool operator==(const ClaimEmber&) const = default;
};
struct ClaimWeekly {
  static constexpr auto schema = json::unit_variant("claim_weekly");
  bool operator==(const ClaimWeekly&) const = default;
};

struct InviteToTable {
  std::string uid;
  TableRef table;
  static constexpr auto schema = json::struct_variant("invite_to_table",
      json::field<&InviteToTable::uid>("uid"), json::field<&InviteToTable::table>("table"));
  bool operator==(const InviteToTable&) const = default;
};

// A request of the control room.
struct Cms {
  CmsReq req;
  static constexpr auto schema = json::struct_variant("cms", json::field<&Cms::req>("req"));
  bool operator==(const Cms&) const = default;
};

// A prize box for the winner of the next hand: chips, a look, or both. The
// array form must hold the item's place (null for none).
struct DropPrize {
  std::uint64_t table = 0;
  std::uint64_t chips = 0;
  std::optional<std::string> item;
  static constexpr auto schema = json::struct_variant("drop_prize",
      json::field<&DropPrize::table>("table"),
      json::field<&DropPrize::chips>("chips"),
      json::field<&DropPrize::item>("item", json::Optional));
  bool operator==(const DropPrize&) const = default;
};

// A request of the single-player casino.
struct Casino {
  CasinoReq req;
  static constexpr auto schema = json::struct_variant("casino", json::field<&Casino::req>("req"));
  bool operator==(const Casino&) const = default;
};

struct Close {
  std::uint64_t table = 0;
  static constexpr auto schema = json::struct_variant("close", json::field<&Close::table>("table"));
  bool operator==(const Close&) const = default;
};

struct Tourneys {
  static constexpr auto schema = json::unit_variant("tourneys");
  bool operator==(const Tourneys&) const = default;
};

// Each entry of "bots" adds one bot of that level, in order.
struct TourneyCreate {
  TourneyRules rules;
  std::vector<records::Level> bots;
  static constexpr auto schema = json::struct_variant("tourney_create",
      json::field<&TourneyCreate::rules>("rules"), json::field<&TourneyCreate::bots>("bots", json::Default));
  bool operator==(const TourneyCreate&) const = default;
};

struct TourneyRegister {
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("tourney_register", json::field<&TourneyRegister::id>("id"));
  bool operator==(const TourneyRegister&) const = default;
};

struct TourneyUnregister {
  std::uint64_t id = 0;
  static constexpr auto schema =
      json::struct_variant("tourney_unregister", json::field<&TourneyUnregister::id>("id"));
  bool operator==(const TourneyUnregister&) const = default;
};

struct TourneyWatch {
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("tourney_watch", json::field<&TourneyWatch::id>("id"));
  bool operator==(const TourneyWatch&) const = default;
};

struct TourneyUnwatch {
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("tourney_unwatch", json::field<&TourneyUnwatch::id>("id"));
  bool operator==(const TourneyUnwatch&) const = default;
};

struct TourneyCancel {
  std::uint64_t id = 0;
  static constexpr auto schema = json::struct_variant("tourney_cancel", json::field<&TourneyCancel::id>("id"));
  bool operator==(const TourneyCancel&) const = default;
};

// Joins a Bomb Pot sit-and-go of that buy-in.
struct TimeBomb {
  std::uint64_t buy_in = 0;
  static constexpr auto schema = json::struct_variant("time_bomb", json::field<&TimeBomb::buy_in>("buy_in"));
  bool operator==(const TimeBomb&) const = default;
};

// Joins a bounty sit-and-go of that buy-in.
struct Bounty {
  std::uint64_t buy_in = 0;
  static constexpr auto schema = json::struct_variant("bounty", json::field<&Bounty::buy_in>("buy_in"));
  bool operator==(const Bounty&) const = default;
};

struct Ratings {
  static constexpr auto schema = json::unit_variant("ratings");
  bool operator==(const Ratings&) const = default;
};

}  // namespace qev::requests::to_server
