// What a client sees of poker tables and tournaments, and the messages that
// carry it: the lobby row of a table, one viewer's view of a table and its
// seats, a seated player's card, a finished hand from a table's history, a
// tournament's listing row and one viewer's view of it; then the poker
// messages of tables and tournaments (namespace msg), each one variant of
// PokerMsg (poker/msg/poker_msg.hpp).
//
// The builders (the poker rooms and tournaments, the request handlers) hand
// finished records to the writer: a TableView holds only what its viewer
// may see (hole cards, "legal"), its "mmr" and "badge" already filled in.
// Written by json::write from the tables below, in their order; members
// said to be left out are left out, every other absent value is null.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/card.hpp"
#include "poker/hand_log.hpp"
#include "poker/msg/common.hpp"
#include "poker/rules.hpp"
#include "proto/requests/poker/rules.hpp"

namespace qev::poker {

using requests::BlindLevel;
using requests::Bomb;
using requests::Bounty;
using requests::BuyIn;
using requests::TourneyRules;

// One row of the lobby per poker table.
struct LobbyRow {
  std::uint64_t id = 0;
  std::string name{};
  Rules rules{};
  BuyIn buy_in{};
  std::uint64_t players = 0;  // humans seated
  std::uint64_t bots = 0;     // seats held by bots
  std::uint64_t seats = 0;
  std::uint64_t average_pot = 0;    // whole chips over the kept recent pots; 0 without any
  std::uint32_t hands_per_hour = 0;  // at most 999
  std::vector<std::string> names{};  // the occupied seats' names, bots included, in seat order
  std::string owner{};               // the maker's name; left out when empty (house tables)
  bool operator==(const LobbyRow&) const = default;
  static constexpr auto schema = json::record("LobbyRow",
      json::field<&LobbyRow::id>("id"),
      json::field<&LobbyRow::name>("name"),
      json::field<&LobbyRow::rules>("rules"),
      json::field<&LobbyRow::buy_in>("buy_in"),
      json::field<&LobbyRow::players>("players"),
      json::field<&LobbyRow::bots>("bots"),
      json::field<&LobbyRow::seats>("seats"),
      json::field<&LobbyRow::average_pot>("average_pot"),
      json::field<&LobbyRow::hands_per_hour>("hands_per_hour"),
      json::field<&LobbyRow::names>("names"),
      json::field<&LobbyRow::owner>("owner", json::omit_default));
};

// One occupied seat as a viewer sees it.
struct SeatView {
  std::string player{};  // the key the table knows the occupant by (a human's member id)
  std::string name{};
  std::uint64_t stack = 0;
  std::optional<Level> bot{};  // none for a human
  bool sitting_out = false;
  std::uint32_t level = 0;  // progress level
  std::string card_back{};
  std::string frame{};
  std::uint64_t bet = 0;  // put in on this street
  bool in_hand = false;
  bool folded = false;
  bool all_in = false;
  Cards cards{};  // only those this viewer may see: its own, or shown
  std::optional<std::uint32_t> mmr{};
  std::optional<StaffBadge> badge{};  // left out when none
  bool operator==(const SeatView&) const = default;
  static constexpr auto schema = json::record("SeatView",
      json::field<&SeatView::player>("player"),
      json::field<&SeatView::name>("name"),
      json::field<&SeatView::stack>("stack"),
      json::field<&SeatView::bot>("bot"),
      json::field<&SeatView::sitting_out>("sitting_out"),
      json::field<&SeatView::level>("level"),
      json::field<&SeatView::card_back>("card_back"),
      json::field<&SeatView::frame>("frame"),
      json::field<&SeatView::bet>("bet"),
      json::field<&SeatView::in_hand>("in_hand"),
      json::field<&SeatView::folded>("folded"),
      json::field<&SeatView::all_in>("all_in"),
      json::field<&SeatView::cards>("cards"),
      json::field<&SeatView::mmr>("mmr"),
      json::field<&SeatView::badge>("badge", json::omit_default));
};

// A poker table as one viewer sees it.
struct TableView {
  std::uint64_t id = 0;
  std::string name{};
  Rules rules{};
  BuyIn buy_in{};
  std::string owner{};  // empty for house tables, written all the same
  std::vector<std::optional<SeatView>> seats{};  // seat order; none for an empty seat
  std::optional<std::uint64_t> button{};
  std::optional<std::uint64_t> hand{};
  std::optional<Street> street{};  // none between hands
  Cards board{};
  std::uint64_t pot = 0;  // put in by all players this hand
  std::optional<std::uint64_t> to_act{};
  std::optional<Legal> legal{};  // the viewer's own choice only, never at a Bomb Pot table
  std::optional<std::uint64_t> my_seat{};
  std::vector<std::uint64_t> recent{};  // hands kept in the history, oldest first
  std::optional<std::uint64_t> tourney{};
  std::optional<Prize> prize{};
  bool bomb = false;
  bool operator==(const TableView&) const = default;
  static constexpr auto schema = json::record("TableView",
      json::field<&TableView::id>("id"),
      json::field<&TableView::name>("name"),
      json::field<&TableView::rules>("rules"),
      json::field<&TableView::buy_in>("buy_in"),
      json::field<&TableView::owner>("owner"),
      json::field<&TableView::seats>("seats"),
      json::field<&TableView::button>("button"),
      json::field<&TableView::hand>("hand"),
      json::field<&TableView::street>("street"),
      json::field<&TableView::board>("board"),
      json::field<&TableView::pot>("pot"),
      json::field<&TableView::to_act>("to_act"),
      json::field<&TableView::legal>("legal"),
      json::field<&TableView::my_seat>("my_seat"),
      json::field<&TableView::recent>("recent"),
      json::field<&TableView::tourney>("tourney"),
      json::field<&TableView::prize>("prize"),
      json::field<&TableView::bomb>("bomb"));
};

// A player's statistics, at one table or from the stored record.
struct PlayerStats {
  std::uint64_t hands = 0;
  std::uint64_t won = 0;
  std::uint64_t showdowns = 0;
  std::uint64_t showdowns_won = 0;
  std::uint64_t vpip = 0;
  std::uint64_t pfr = 0;
  std::int64_t net = 0;  // chips won less chips lost
  std::uint64_t biggest_pot = 0;
  std::string best_hand{};
  bool operator==(const PlayerStats&) const = default;
  static constexpr auto schema = json::record("PlayerStats",
      json::field<&PlayerStats::hands>("hands"),
      json::field<&PlayerStats::won>("won"),
      json::field<&PlayerStats::showdowns>("showdowns"),
      json::field<&PlayerStats::showdowns_won>("showdowns_won"),
      json::field<&PlayerStats::vpip>("vpip"),
      json::field<&PlayerStats::pfr>("pfr"),
      json::field<&PlayerStats::net>("net"),
      json::field<&PlayerStats::biggest_pot>("biggest_pot"),
      json::field<&PlayerStats::best_hand>("best_hand"));
};

// One of a player's recent hands at a table.
struct HandLine {
  std::uint64_t number = 0;
  std::uint64_t ended_ms = 0;
  Cards cards{};  // the player's hole cards
  Cards board{};
  std::int64_t net = 0;
  std::string how{};  // how the hand ended for the player
  bool kept = false;  // still in the table's history
  bool operator==(const HandLine&) const = default;
  static constexpr auto schema = json::record("HandLine",
      json::field<&HandLine::number>("number"),
      json::field<&HandLine::ended_ms>("ended_ms"),
      json::field<&HandLine::cards>("cards"),
      json::field<&HandLine::board>("board"),
      json::field<&HandLine::net>("net"),
      json::field<&HandLine::how>("how"),
      json::field<&HandLine::kept>("kept"));
};

// A seated player's card.
struct PlayerCard {
  std::uint64_t seat = 0;
  std::string name{};
  std::optional<Level> bot{};
  std::optional<std::uint32_t> mmr{};
  PlayerStats here{};
  std::optional<PlayerStats> overall{};  // none without a stored record (bots)
  std::vector<HandLine> hands{};
  bool operator==(const PlayerCard&) const = default;
  static constexpr auto schema = json::record("PlayerCard",
      json::field<&PlayerCard::seat>("seat"),
      json::field<&PlayerCard::name>("name"),
      json::field<&PlayerCard::bot>("bot"),
      json::field<&PlayerCard::mmr>("mmr"),
      json::field<&PlayerCard::here>("here"),
      json::field<&PlayerCard::overall>("overall"),
      json::field<&PlayerCard::hands>("hands"));
};

// One finished hand of a table's history.
struct HandHistory {
  std::uint64_t number = 0;
  Rules rules{};
  // Per seat in seat order: (name, chips at the start of the hand), none
  // for a seat without a player.
  std::vector<std::optional<std::pair<std::string, std::uint64_t>>> seats{};
  std::uint64_t button = 0;
  std::vector<GameEvent> events{};
  Bytes32 commit{};
  Bytes32 dealer{};  // the server's seed of the hand
  std::vector<Bytes32> seeds{};
  std::uint64_t ended_ms = 0;
  bool operator==(const HandHistory&) const = default;
  static constexpr auto schema = json::record("HandHistory",
      json::field<&HandHistory::number>("number"),
      json::field<&HandHistory::rules>("rules"),
      json::field<&HandHistory::seats>("seats"),
      json::field<&HandHistory::button>("button"),
      json::field<&HandHistory::events>("events"),
      json::field<&HandHistory::commit, json::Hex32>("commit"),
      json::field<&HandHistory::dealer, json::Hex32>("dealer"),
      json::field<&HandHistory::seeds, json::ListOf<json::Hex32>>("seeds"),
      json::field<&HandHistory::ended_ms>("ended_ms"));
};

// Where a tournament stands.
enum class TourneyPhase : std::uint8_t { registering, running, finished, cancelled };
constexpr auto wire_names(TourneyPhase) {
  using enum TourneyPhase;
  return json::names<TourneyPhase>(
      {{registering, "registering"}, {running, "running"}, {finished, "finished"}, {cancelled, "cancelled"}});
}

// One row of the tournament listing.
struct TourneySummary {
  std::uint64_t id = 0;
  TourneyRules rules{};
  TourneyPhase phase = TourneyPhase::registering;
  std::uint64_t entrants = 0;
  std::uint64_t players_left = 0;
  std::uint64_t prize_pool = 0;
  std::uint64_t level = 0;  // the blind level, from 0
  bool registered = false;  // the viewer is an entrant
  std::string host{};
  std::optional<std::uint32_t> multiplier{};  // the Bomb Pot multiplier once drawn
  bool operator==(const TourneySummary&) const = default;
  static constexpr auto schema = json::record("TourneySummary",
      json::field<&TourneySummary::id>("id"),
      json::field<&TourneySummary::rules>("rules"),
      json::field<&TourneySummary::phase>("phase"),
      json::field<&TourneySummary::entrants>("entrants"),
      json::field<&TourneySummary::players_left>("players_left"),
      json::field<&TourneySummary::prize_pool>("prize_pool"),
      json::field<&TourneySummary::level>("level"),
      json::field<&TourneySummary::registered>("registered"),
      json::field<&TourneySummary::host>("host"),
      json::field<&TourneySummary::multiplier>("multiplier"));
};

// One entrant of a tournament.
struct EntrantView {
  std::string uid{};  // the entrant's key: a member id or a bot's name
  std::string name{};
  std::optional<Level> bot{};
  std::uint64_t chips = 0;
  std::optional<std::uint64_t> place{};  // once out
  std::uint64_t prize = 0;
  std::optional<std::uint64_t> table{};
  std::uint64_t bounty = 0;
  std::uint64_t bounties_won = 0;
  bool operator==(const EntrantView&) const = default;
  static constexpr auto schema = json::record("EntrantView",
      json::field<&EntrantView::uid>("uid"),
      json::field<&EntrantView::name>("name"),
      json::field<&EntrantView::bot>("bot"),
      json::field<&EntrantView::chips>("chips"),
      json::field<&EntrantView::place>("place"),
      json::field<&EntrantView::prize>("prize"),
      json::field<&EntrantView::table>("table"),
      json::field<&EntrantView::bounty>("bounty"),
      json::field<&EntrantView::bounties_won>("bounties_won"));
};

// The Bomb Pot state of a tournament.
struct BombState {
  std::uint64_t fuse_ms = 0;
  std::optional<std::uint32_t> multiplier{};
  std::optional<std::uint64_t> spun_ms{};
  std::optional<std::uint64_t> goes_off_ms{};
  bool exploded = false;
  bool operator==(const BombState&) const = default;
  static constexpr auto schema = json::record("BombState",
      json::field<&BombState::fuse_ms>("fuse_ms"),
      json::field<&BombState::multiplier>("multiplier"),
      json::field<&BombState::spun_ms>("spun_ms"),
      json::field<&BombState::goes_off_ms>("goes_off_ms"),
      json::field<&BombState::exploded>("exploded"));
};

// A tournament as one viewer sees it.
struct TourneyView {
  std::uint64_t id = 0;
  TourneyRules rules{};
  TourneyPhase phase = TourneyPhase::registering;
  std::string host{};
  std::vector<EntrantView> entrants{};
  std::uint64_t level = 0;
  std::optional<std::uint64_t> next_level_ms{};
  std::uint64_t prize_pool = 0;
  std::vector<std::uint64_t> payouts{};  // first place first
  std::optional<std::uint64_t> my_table{};
  std::vector<std::uint64_t> tables{};
  std::optional<BombState> bomb{};  // none for other tournaments
  bool operator==(const TourneyView&) const = default;
  static constexpr auto schema = json::record("TourneyView",
      json::field<&TourneyView::id>("id"),
      json::field<&TourneyView::rules>("rules"),
      json::field<&TourneyView::phase>("phase"),
      json::field<&TourneyView::host>("host"),
      json::field<&TourneyView::entrants>("entrants"),
      json::field<&TourneyView::level>("level"),
      json::field<&TourneyView::next_level_ms>("next_level_ms"),
      json::field<&TourneyView::prize_pool>("prize_pool"),
      json::field<&TourneyView::payouts>("payouts"),
      json::field<&TourneyView::my_table>("my_table"),
      json::field<&TourneyView::tables>("tables"),
      json::field<&TourneyView::bomb>("bomb"));
};

// The messages of poker tables and tournaments.
namespace msg {

// A poker table as one viewer sees it, after every change the viewer may see.
struct Snapshot {
  TableView table{};
  bool operator==(const Snapshot&) const = default;
  static constexpr auto schema = json::struct_variant("snapshot", json::field<&Snapshot::table>("table"));
};

// One event of a hand in play, per viewer.
struct Event {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  GameEvent event{};
  bool operator==(const Event&) const = default;
  static constexpr auto schema = json::struct_variant("event",
      json::field<&Event::table>("table"),
      json::field<&Event::hand>("hand"),
      json::field<&Event::event>("event"));
};

// The commitment for the next hand and the window for the players' seeds.
struct Shuffle {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Bytes32 commit{};
  std::uint64_t ms = 0;
  bool operator==(const Shuffle&) const = default;
  static constexpr auto schema = json::struct_variant("shuffle",
      json::field<&Shuffle::table>("table"),
      json::field<&Shuffle::hand>("hand"),
      json::field<&Shuffle::commit, json::Hex32>("commit"),
      json::field<&Shuffle::ms>("ms"));
};

// At the deal: the digest of the players' seeds and the seeds.
struct Seeds {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Bytes32 fingerprint{};
  std::vector<Bytes32> seeds{};
  bool operator==(const Seeds&) const = default;
  static constexpr auto schema = json::struct_variant("seeds",
      json::field<&Seeds::table>("table"),
      json::field<&Seeds::hand>("hand"),
      json::field<&Seeds::fingerprint, json::Hex32>("fingerprint"),
      json::field<&Seeds::seeds, json::ListOf<json::Hex32>>("seeds"));
};

// The five board cards a finished hand would have had.
struct Rabbit {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  std::string by{};
  Cards board{};
  std::uint64_t had = 0;  // board cards the hand had dealt
  bool operator==(const Rabbit&) const = default;
  static constexpr auto schema = json::struct_variant("rabbit",
      json::field<&Rabbit::table>("table"),
      json::field<&Rabbit::hand>("hand"),
      json::field<&Rabbit::by>("by"),
      json::field<&Rabbit::board>("board"),
      json::field<&Rabbit::had>("had"));
};

// The end of a hand: the server's seed and the deck in dealing order up to
// the last card that may be shown, none where a card stays private.
struct Reveal {
  std::uint64_t table = 0;
  std::uint64_t hand = 0;
  Bytes32 dealer{};
  std::vector<std::optional<Card>> dealt{};
  bool operator==(const Reveal&) const = default;
  static constexpr auto schema = json::struct_variant("reveal",
      json::field<&Reveal::table>("table"),
      json::field<&Reveal::hand>("hand"),
      json::field<&Reveal::dealer, json::Hex32>("dealer"),
      json::field<&Reveal::dealt>("dealt"));
};

// A seat's turn clock.
struct Clock {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::uint64_t ms = 0;       // time the seat now has to act
  std::uint64_t bank_ms = 0;  // left of its time bank; 0 while the bank runs
  bool operator==(const Clock&) const = default;
  static constexpr auto schema = json::struct_variant("clock",
      json::field<&Clock::table>("table"),
      json::field<&Clock::seat>("seat"),
      json::field<&Clock::ms>("ms"),
      json::field<&Clock::bank_ms>("bank_ms"));
};

struct Emote {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::string emote{};
  bool operator==(const Emote&) const = default;
  static constexpr auto schema = json::struct_variant("emote",
      json::field<&Emote::table>("table"),
      json::field<&Emote::seat>("seat"),
      json::field<&Emote::emote>("emote"));
};

// A line of table talk from the bot in a seat.
struct Say {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::string text{};
  bool operator==(const Say&) const = default;
  static constexpr auto schema = json::struct_variant("say",
      json::field<&Say::table>("table"),
      json::field<&Say::seat>("seat"),
      json::field<&Say::text>("text"));
};

struct History {
  std::uint64_t table = 0;
  HandHistory hand{};
  bool operator==(const History&) const = default;
  static constexpr auto schema = json::struct_variant("history",
      json::field<&History::table>("table"),
      json::field<&History::hand>("hand"));
};

struct Player {
  std::uint64_t table = 0;
  PlayerCard player{};
  bool operator==(const Player&) const = default;
  static constexpr auto schema = json::struct_variant("player",
      json::field<&Player::table>("table"),
      json::field<&Player::player>("player"));
};

// A table's prize box went to the winner of a hand.
struct PrizeWon {
  std::uint64_t table = 0;
  std::uint64_t seat = 0;
  std::string name{};
  Prize prize{};
  bool operator==(const PrizeWon&) const = default;
  static constexpr auto schema = json::struct_variant("prize_won",
      json::field<&PrizeWon::table>("table"),
      json::field<&PrizeWon::seat>("seat"),
      json::field<&PrizeWon::name>("name"),
      json::field<&PrizeWon::prize>("prize"));
};

// The table is gone for the recipient.
struct Closed {
  std::uint64_t table = 0;
  bool operator==(const Closed&) const = default;
  static constexpr auto schema = json::struct_variant("closed", json::field<&Closed::table>("table"));
};

struct Tourneys {
  std::vector<TourneySummary> list{};
  bool operator==(const Tourneys&) const = default;
  static constexpr auto schema = json::struct_variant("tourneys", json::field<&Tourneys::list>("list"));
};

struct Tourney {
  TourneyView view{};
  bool operator==(const Tourney&) const = default;
  static constexpr auto schema = json::struct_variant("tourney", json::field<&Tourney::view>("view"));
};

}  // namespace msg
}  // namespace qev::poker
