// What describes a player and the casino rather than one table: the
// player's own profile, what one award of progress changed, the chips and
// rating leaderboards, the staff panel, the control room's replies, the
// casino's replies and news, the Bonfire as one player sees it; then the
// messages that carry them and the casino's other notices (namespace msg),
// each one variant of PokerMsg (poker/msg/poker_msg.hpp).
//
// Written by json::write from the tables below, in their order; the
// members said to be left out are left out, every other absent value is
// null. Lists are written in the order held; the game-keyed map of the
// casino overview in ascending byte order of its keys.
//
// Thread safety: plain data.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "poker/casino/blackjack.hpp"
#include "poker/casino/craps.hpp"
#include "poker/casino/outcome.hpp"
#include "poker/msg/common.hpp"
#include "poker/msg/table.hpp"
#include "poker/progress/record.hpp"
#include "proto/one_of.hpp"
#include "proto/requests/poker/signed_gm.hpp"
#include "proto/stored/bonfire.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/chat.hpp"
#include "proto/stored/staff.hpp"

namespace qev::poker {

using progress::ProgressDelta;
using stored::BigWin;
using stored::BonfireDraw;
using stored::CasinoStats;
using stored::ChatLine;
using stored::PeriodStats;
using stored::StaffLog;
using BjHandView = casino::blackjack::View;
using CrapsState = casino::craps::CrapsGame;

// One of today's missions.
struct MissionView {
  std::string text{};
  std::uint32_t progress = 0;
  std::uint32_t target = 0;
  bool done = false;
  std::uint64_t xp = 0;     // what finishing it pays
  std::uint64_t chips = 0;
  bool operator==(const MissionView&) const = default;
  static constexpr auto schema = json::record("MissionView",
      json::field<&MissionView::text>("text"),
      json::field<&MissionView::progress>("progress"),
      json::field<&MissionView::target>("target"),
      json::field<&MissionView::done>("done"),
      json::field<&MissionView::xp>("xp"),
      json::field<&MissionView::chips>("chips"));
};

// The player's own profile ("me").
struct ProfileView {
  std::string uid{};
  std::string name{};
  std::uint64_t chips = 0;      // in the bank
  std::uint64_t at_tables = 0;  // in play at tables
  std::uint64_t xp = 0;
  std::uint32_t level = 0;
  std::uint64_t level_from = 0;  // the XP at which this level began
  std::uint64_t level_to = 0;    // the XP at which the next begins
  std::uint64_t hands = 0;
  std::uint64_t hands_won = 0;
  std::uint64_t showdowns = 0;
  std::uint64_t showdowns_won = 0;
  std::uint64_t vpip = 0;
  std::uint64_t pfr = 0;
  std::uint64_t biggest_pot = 0;
  std::string best_hand{};
  std::vector<std::string> achievements{};
  std::uint32_t mmr = 0;
  std::uint32_t mmr_peak = 0;
  bool mmr_placing = false;
  bool daily_ready = false;
  std::uint32_t daily_streak = 0;
  std::string card_back{};
  std::string felt{};
  std::string chip_set{};
  std::string frame{};
  std::vector<std::string> unlocked{};  // the looks the player owns
  std::optional<GmRole> role{};
  bool hide_title = false;
  std::uint8_t tier = 0;
  std::uint32_t stars = 0;
  std::uint64_t ember_back = 0;  // Ember Back chips waiting to be claimed
  std::uint32_t ember_bp = 0;
  std::uint64_t next_reward = 0;  // what the next level-up (or star) pays
  std::vector<MissionView> missions{};
  std::uint64_t weekly_ready = 0;
  std::uint64_t weekly_building = 0;
  bool operator==(const ProfileView&) const = default;
  static constexpr auto schema = json::record("ProfileView",
      json::field<&ProfileView::uid>("uid"),
      json::field<&ProfileView::name>("name"),
      json::field<&ProfileView::chips>("chips"),
      json::field<&ProfileView::at_tables>("at_tables"),
      json::field<&ProfileView::xp>("xp"),
      json::field<&ProfileView::level>("level"),
      json::field<&ProfileView::level_from>("level_from"),
      json::field<&ProfileView::level_to>("level_to"),
      json::field<&ProfileView::hands>("hands"),
      json::field<&ProfileView::hands_won>("hands_won"),
      json::field<&ProfileView::showdowns>("showdowns"),
      json::field<&ProfileView::showdowns_won>("showdowns_won"),
      json::field<&ProfileView::vpip>("vpip"),
      json::field<&ProfileView::pfr>("pfr"),
      json::field<&ProfileView::biggest_pot>("biggest_pot"),
      json::field<&ProfileView::best_hand>("best_hand"),
      json::field<&ProfileView::achievements>("achievements"),
      json::field<&ProfileView::mmr>("mmr"),
      json::field<&ProfileView::mmr_peak>("mmr_peak"),
      json::field<&ProfileView::mmr_placing>("mmr_placing"),
      json::field<&ProfileView::daily_ready>("daily_ready"),
      json::field<&ProfileView::daily_streak>("daily_streak"),
      json::field<&ProfileView::card_back>("card_back"),
      json::field<&ProfileView::felt>("felt"),
      json::field<&ProfileView::chip_set>("chip_set"),
      json::field<&ProfileView::frame>("frame"),
      json::field<&ProfileView::unlocked>("unlocked"),
      json::field<&ProfileView::role>("role"),
      json::field<&ProfileView::hide_title>("hide_title"),
      json::field<&ProfileView::tier>("tier"),
      json::field<&ProfileView::stars>("stars"),
      json::field<&ProfileView::ember_back>("ember_back"),
      json::field<&ProfileView::ember_bp>("ember_bp"),
      json::field<&ProfileView::next_reward>("next_reward"),
      json::field<&ProfileView::missions>("missions"),
      json::field<&ProfileView::weekly_ready>("weekly_ready"),
      json::field<&ProfileView::weekly_building>("weekly_building"));
};

// One row of the chips leaderboard.
struct LeaderRow {
  std::string uid{};
  std::string name{};
  std::uint64_t chips = 0;  // bank plus chips in play
  std::uint32_t level = 0;
  std::uint64_t hands = 0;
  std::uint64_t biggest_pot = 0;
  std::string best_hand{};
  bool operator==(const LeaderRow&) const = default;
  static constexpr auto schema = json::record("LeaderRow",
      json::field<&LeaderRow::uid>("uid"),
      json::field<&LeaderRow::name>("name"),
      json::field<&LeaderRow::chips>("chips"),
      json::field<&LeaderRow::level>("level"),
      json::field<&LeaderRow::hands>("hands"),
      json::field<&LeaderRow::biggest_pot>("biggest_pot"),
      json::field<&LeaderRow::best_hand>("best_hand"));
};

// One row of the rating leaderboard.
struct RatingRow {
  std::string id{};  // a member id, or a bot's rating key
  std::string name{};
  std::optional<Level> bot{};  // none for a human
  std::uint32_t mmr = 0;
  std::uint32_t peak = 0;
  std::uint32_t tourneys = 0;
  std::uint32_t hands = 0;
  bool placing = false;  // hands + 50 x tourneys is below 300
  bool operator==(const RatingRow&) const = default;
  static constexpr auto schema = json::record("RatingRow",
      json::field<&RatingRow::id>("id"),
      json::field<&RatingRow::name>("name"),
      json::field<&RatingRow::bot>("bot"),
      json::field<&RatingRow::mmr>("mmr"),
      json::field<&RatingRow::peak>("peak"),
      json::field<&RatingRow::tourneys>("tourneys"),
      json::field<&RatingRow::hands>("hands"),
      json::field<&RatingRow::placing>("placing"));
};

struct StaffMember {
  std::string uid{};
  std::string name{};
  GmRole role = GmRole::game_master;
  bool operator==(const StaffMember&) const = default;
  static constexpr auto schema = json::record("StaffMember",
      json::field<&StaffMember::uid>("uid"),
      json::field<&StaffMember::name>("name"),
      json::field<&StaffMember::role>("role"));
};

// The staff panel.
struct StaffView {
  bool cms = false;  // the viewer may enter the control room
  std::optional<GmRole> me{};
  bool owner = false;  // the viewer is the Owner of the Game
  std::uint64_t allowance = 0;
  std::uint64_t left = 0;
  std::uint64_t rake_week = 0;
  std::vector<StaffMember> staff{};
  std::vector<StaffLog> log{};  // newest first
  bool operator==(const StaffView&) const = default;
  static constexpr auto schema = json::record("StaffView",
      json::field<&StaffView::cms>("cms"),
      json::field<&StaffView::me>("me"),
      json::field<&StaffView::owner>("owner"),
      json::field<&StaffView::allowance>("allowance"),
      json::field<&StaffView::left>("left"),
      json::field<&StaffView::rake_week>("rake_week"),
      json::field<&StaffView::staff>("staff"),
      json::field<&StaffView::log>("log"));
};

// One player in the control room's search.
struct CmsPlayerRow {
  std::string uid{};
  std::string name{};
  std::uint64_t chips = 0;
  std::uint64_t at_tables = 0;
  std::uint32_t level = 0;
  std::uint64_t hands = 0;
  std::uint64_t rounds = 0;
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  std::uint64_t ember_claimed = 0;
  std::optional<GmRole> role{};
  bool operator==(const CmsPlayerRow&) const = default;
  static constexpr auto schema = json::record("CmsPlayerRow",
      json::field<&CmsPlayerRow::uid>("uid"),
      json::field<&CmsPlayerRow::name>("name"),
      json::field<&CmsPlayerRow::chips>("chips"),
      json::field<&CmsPlayerRow::at_tables>("at_tables"),
      json::field<&CmsPlayerRow::level>("level"),
      json::field<&CmsPlayerRow::hands>("hands"),
      json::field<&CmsPlayerRow::rounds>("rounds"),
      json::field<&CmsPlayerRow::wagered>("wagered"),
      json::field<&CmsPlayerRow::paid>("paid"),
      json::field<&CmsPlayerRow::ember_claimed>("ember_claimed"),
      json::field<&CmsPlayerRow::role>("role"));
};

// The control room's replies.
namespace cms_res {

struct Overview {
  std::uint64_t players = 0;  // players with a record
  std::uint64_t chips = 0;
  std::uint64_t at_tables = 0;
  std::uint64_t wagered = 0;
  std::uint64_t paid = 0;
  std::uint64_t rounds = 0;
  std::uint64_t rake_week = 0;
  std::uint64_t friday_pool = 0;
  std::uint64_t jackpot = 0;
  std::uint64_t tables = 0;
  std::uint64_t tourneys = 0;
  std::uint64_t staff = 0;
  std::uint64_t log = 0;
  std::array<std::uint64_t, 10> by_tier{};       // bank plus in-play chips per tier
  std::array<std::uint64_t, 10> tier_players{};  // players per tier
  std::vector<BigWin> big_wins{};
  std::vector<StaffLog> recent{};
  bool operator==(const Overview&) const = default;
  static constexpr auto schema = json::struct_variant("overview",
      json::field<&Overview::players>("players"),
      json::field<&Overview::chips>("chips"),
      json::field<&Overview::at_tables>("at_tables"),
      json::field<&Overview::wagered>("wagered"),
      json::field<&Overview::paid>("paid"),
      json::field<&Overview::rounds>("rounds"),
      json::field<&Overview::rake_week>("rake_week"),
      json::field<&Overview::friday_pool>("friday_pool"),
      json::field<&Overview::jackpot>("jackpot"),
      json::field<&Overview::tables>("tables"),
      json::field<&Overview::tourneys>("tourneys"),
      json::field<&Overview::staff>("staff"),
      json::field<&Overview::log>("log"),
      json::field<&Overview::by_tier>("by_tier"),
      json::field<&Overview::tier_players>("tier_players"),
      json::field<&Overview::big_wins>("big_wins"),
      json::field<&Overview::recent>("recent"));
};

struct Players {
  std::vector<CmsPlayerRow> rows{};
  bool operator==(const Players&) const = default;
  static constexpr auto schema = json::struct_variant("players", json::field<&Players::rows>("rows"));
};

struct Access {
  bool owner = false;  // the viewer is the Owner of the Game
  std::vector<std::pair<std::string, std::string>> people{};  // (uid, name) of who else may enter
  bool operator==(const Access&) const = default;
  static constexpr auto schema = json::struct_variant("access",
      json::field<&Access::owner>("owner"),
      json::field<&Access::people>("people"));
};

struct Done {
  std::string what{};  // what was done, as a sentence
  bool operator==(const Done&) const = default;
  static constexpr auto schema = json::struct_variant("done", json::field<&Done::what>("what"));
};

}  // namespace cms_res

struct CmsRes : OneOf<cms_res::Overview, cms_res::Players, cms_res::Access, cms_res::Done> {
  using OneOf::OneOf;
  static constexpr auto schema = json::tagged("CmsRes", "op");
};

// The player's dragon and the dragon pools.
struct DragonView {
  std::vector<std::pair<std::uint64_t, std::uint32_t>> growth{};  // (bet, growth), ascending bets
  std::array<std::uint64_t, 4> pools{};                           // Mini, Minor, Major, Grand
  bool operator==(const DragonView&) const = default;
  static constexpr auto schema = json::record("DragonView",
      json::field<&DragonView::growth>("growth"),
      json::field<&DragonView::pools>("pools"));
};

// The casino's state for one player.
struct CasinoOverview {
  std::uint64_t chips = 0;
  Bytes32 commit{};  // to the player's house seed for the next round
  std::uint64_t nonce = 0;
  std::uint64_t jackpot = 0;
  std::uint64_t friday_ms = 0;
  std::uint64_t friday_prize = 0;
  std::vector<BigWin> big_wins{};
  std::optional<BjHandView> blackjack{};
  CrapsState craps{};
  std::map<std::string, CasinoStats> stats{};  // by game key, ascending
  std::optional<DragonView> dragon{};          // left out when none
  std::vector<std::pair<std::uint8_t, std::uint64_t>> row_pools{};  // (machine, pool); left out when empty
  std::vector<std::pair<std::string, std::uint32_t>> playing{};     // (game key, players); left out when empty
  bool operator==(const CasinoOverview&) const = default;
  static constexpr auto schema = json::record("CasinoOverview",
      json::field<&CasinoOverview::chips>("chips"),
      json::field<&CasinoOverview::commit, json::Hex32>("commit"),
      json::field<&CasinoOverview::nonce>("nonce"),
      json::field<&CasinoOverview::jackpot>("jackpot"),
      json::field<&CasinoOverview::friday_ms>("friday_ms"),
      json::field<&CasinoOverview::friday_prize>("friday_prize"),
      json::field<&CasinoOverview::big_wins>("big_wins"),
      json::field<&CasinoOverview::blackjack>("blackjack"),
      json::field<&CasinoOverview::craps>("craps"),
      json::field<&CasinoOverview::stats>("stats"),
      json::field<&CasinoOverview::dragon>("dragon", json::omit_default),
      json::field<&CasinoOverview::row_pools>("row_pools", json::omit_default),
      json::field<&CasinoOverview::playing>("playing", json::omit_default));
};

// One settled single-player round with its seeds.
struct RoundReveal {
  std::uint64_t nonce = 0;
  Bytes32 commit{};
  Bytes32 server_seed{};  // the house seed, revealed
  Bytes32 client_seed{};
  casino::Outcome outcome{};
  Bytes32 next_commit{};
  std::uint64_t next_nonce = 0;
  std::uint64_t chips = 0;    // the bank after the round
  std::uint64_t jackpot = 0;  // after the round
  std::optional<CrapsState> craps{};  // after a craps roll
  bool operator==(const RoundReveal&) const = default;
  static constexpr auto schema = json::record("RoundReveal",
      json::field<&RoundReveal::nonce>("nonce"),
      json::field<&RoundReveal::commit, json::Hex32>("commit"),
      json::field<&RoundReveal::server_seed, json::Hex32>("server_seed"),
      json::field<&RoundReveal::client_seed, json::Hex32>("client_seed"),
      json::field<&RoundReveal::outcome>("outcome"),
      json::field<&RoundReveal::next_commit, json::Hex32>("next_commit"),
      json::field<&RoundReveal::next_nonce>("next_nonce"),
      json::field<&RoundReveal::chips>("chips"),
      json::field<&RoundReveal::jackpot>("jackpot"),
      json::field<&RoundReveal::craps>("craps"));
};

// One game's statistics.
struct StatsView {
  std::string key{};
  std::array<PeriodStats, 4> periods{};  // the last 24 hours, 7 days, 28 days, all time
  std::uint32_t playing = 0;
  std::vector<BigWin> big{};    // its biggest wins by chips paid
  std::vector<BigWin> lucky{};  // by multiple
  bool operator==(const StatsView&) const = default;
  static constexpr auto schema = json::record("StatsView",
      json::field<&StatsView::key>("key"),
      json::field<&StatsView::periods>("periods"),
      json::field<&StatsView::playing>("playing"),
      json::field<&StatsView::big>("big"),
      json::field<&StatsView::lucky>("lucky"));
};

// The casino's replies and news.
namespace casino_res {

struct State {
  CasinoOverview view{};
  bool operator==(const State&) const = default;
  static constexpr auto schema = json::struct_variant("state", json::field<&State::view>("view"));
};

struct Round {
  RoundReveal round{};
  bool operator==(const Round&) const = default;
  static constexpr auto schema = json::struct_variant("round", json::field<&Round::round>("round"));
};

// While a single-player blackjack hand is open.
struct Blackjack {
  BjHandView view{};
  std::uint64_t chips = 0;
  Bytes32 next_commit{};
  std::uint64_t next_nonce = 0;
  bool operator==(const Blackjack&) const = default;
  static constexpr auto schema = json::struct_variant("blackjack",
      json::field<&Blackjack::view>("view"),
      json::field<&Blackjack::chips>("chips"),
      json::field<&Blackjack::next_commit, json::Hex32>("next_commit"),
      json::field<&Blackjack::next_nonce>("next_nonce"));
};

struct Craps {
  CrapsState table{};
  std::uint64_t chips = 0;
  bool operator==(const Craps&) const = default;
  static constexpr auto schema = json::struct_variant("craps",
      json::field<&Craps::table>("table"),
      json::field<&Craps::chips>("chips"));
};

struct BigWinNews {
  BigWin win{};
  bool operator==(const BigWinNews&) const = default;
  static constexpr auto schema = json::struct_variant("big_win", json::field<&BigWinNews::win>("win"));
};

// To a winner: who cheered, whether a drink came with it and its chips.
struct Cheered {
  std::string from{};
  bool drink = false;
  std::uint64_t chips = 0;  // 5,000 with a drink, else 0
  std::uint64_t cheer = 0;  // the big win's key
  bool operator==(const Cheered&) const = default;
  static constexpr auto schema = json::struct_variant("cheered",
      json::field<&Cheered::from>("from"),
      json::field<&Cheered::drink>("drink"),
      json::field<&Cheered::chips>("chips"),
      json::field<&Cheered::cheer>("cheer"));
};

struct CheerSent {
  std::uint64_t cheer = 0;
  bool drink = false;
  bool operator==(const CheerSent&) const = default;
  static constexpr auto schema = json::struct_variant("cheer_sent",
      json::field<&CheerSent::cheer>("cheer"),
      json::field<&CheerSent::drink>("drink"));
};

struct Jackpot {
  std::uint64_t pool = 0;
  bool operator==(const Jackpot&) const = default;
  static constexpr auto schema = json::struct_variant("jackpot", json::field<&Jackpot::pool>("pool"));
};

struct Stats {
  StatsView view{};
  bool operator==(const Stats&) const = default;
  static constexpr auto schema = json::struct_variant("stats", json::field<&Stats::view>("view"));
};

}  // namespace casino_res

struct CasinoRes : OneOf<casino_res::State, casino_res::Round, casino_res::Blackjack, casino_res::Craps,
                         casino_res::BigWinNews, casino_res::Cheered, casino_res::CheerSent,
                         casino_res::Jackpot, casino_res::Stats> {
  using OneOf::OneOf;
  // Outlined (player.cpp): the round's Outcome makes them heavy to compile.
  CasinoRes();
  CasinoRes(const CasinoRes&);
  CasinoRes(CasinoRes&&) noexcept;
  CasinoRes& operator=(const CasinoRes&);
  CasinoRes& operator=(CasinoRes&&) noexcept;
  ~CasinoRes();
  bool operator==(const CasinoRes&) const;
  static constexpr auto schema = json::tagged("CasinoRes", "is");
};

// The Bonfire as one player sees it.
struct BonfireView {
  std::uint64_t round = 0;
  std::uint64_t pool = 0;
  std::uint64_t ms_left = 0;  // 0 when due
  Bytes32 commit{};
  std::uint64_t my_embers = 0;
  std::uint64_t total_embers = 0;
  std::uint64_t entrants = 0;
  std::vector<std::pair<std::string, std::uint64_t>> top{};  // (name, embers), at most ten
  std::optional<BonfireDraw> last{};
  bool can_light = false;
  bool operator==(const BonfireView&) const = default;
  static constexpr auto schema = json::record("BonfireView",
      json::field<&BonfireView::round>("round"),
      json::field<&BonfireView::pool>("pool"),
      json::field<&BonfireView::ms_left>("ms_left"),
      json::field<&BonfireView::commit, json::Hex32>("commit"),
      json::field<&BonfireView::my_embers>("my_embers"),
      json::field<&BonfireView::total_embers>("total_embers"),
      json::field<&BonfireView::entrants>("entrants"),
      json::field<&BonfireView::top>("top"),
      json::field<&BonfireView::last>("last"),
      json::field<&BonfireView::can_light>("can_light"));
};

// The messages about players, the casino and its staff.
namespace msg {

struct Lobby {
  std::vector<LobbyRow> tables{};
  ProfileView me{};
  bool operator==(const Lobby&) const = default;
  static constexpr auto schema = json::struct_variant("lobby",
      json::field<&Lobby::tables>("tables"),
      json::field<&Lobby::me>("me"));
};

struct Ratings {
  std::vector<RatingRow> rows{};
  bool operator==(const Ratings&) const = default;
  static constexpr auto schema = json::struct_variant("ratings", json::field<&Ratings::rows>("rows"));
};

struct Bonfire {
  BonfireView view{};
  bool operator==(const Bonfire&) const = default;
  static constexpr auto schema = json::struct_variant("bonfire", json::field<&Bonfire::view>("view"));
};

// To everyone when the Bonfire is lit.
struct BonfireLit {
  BonfireDraw draw{};
  bool operator==(const BonfireLit&) const = default;
  static constexpr auto schema = json::struct_variant("bonfire_lit", json::field<&BonfireLit::draw>("draw"));
};

// The casino chat: the whole kept list (all) or one new line.
struct CasinoChat {
  std::vector<ChatLine> lines{};
  bool all = false;
  bool operator==(const CasinoChat&) const = default;
  static constexpr auto schema = json::struct_variant("casino_chat",
      json::field<&CasinoChat::lines>("lines"),
      json::field<&CasinoChat::all>("all"));
};

struct CasinoChatGone {
  std::uint64_t id = 0;
  bool operator==(const CasinoChatGone&) const = default;
  static constexpr auto schema = json::struct_variant("casino_chat_gone", json::field<&CasinoChatGone::id>("id"));
};

struct GmCert {
  std::optional<requests::SignedGm> signed_{};
  bool operator==(const GmCert&) const = default;
  static constexpr auto schema = json::struct_variant("gm_cert", json::field<&GmCert::signed_>("signed"));
};

// The player's profile after a change, with what the last award changed.
struct Record {
  ProfileView me{};
  std::optional<ProgressDelta> gains{};
  bool operator==(const Record&) const = default;
  static constexpr auto schema = json::struct_variant("record",
      json::field<&Record::me>("me"),
      json::field<&Record::gains>("gains"));
};

struct Leaderboard {
  std::vector<LeaderRow> rows{};
  bool operator==(const Leaderboard&) const = default;
  static constexpr auto schema = json::struct_variant("leaderboard", json::field<&Leaderboard::rows>("rows"));
};

struct Staff {
  StaffView view{};
  bool operator==(const Staff&) const = default;
  static constexpr auto schema = json::struct_variant("staff", json::field<&Staff::view>("view"));
};

struct StaffLogAll {
  std::vector<StaffLog> log{};
  bool operator==(const StaffLogAll&) const = default;
  static constexpr auto schema = json::struct_variant("staff_log_all", json::field<&StaffLogAll::log>("log"));
};

struct Cms {
  CmsRes res{};
  bool operator==(const Cms&) const = default;
  static constexpr auto schema = json::struct_variant("cms", json::field<&Cms::res>("res"));
};

struct Announcement {
  std::string from{};
  std::string text{};
  bool operator==(const Announcement&) const = default;
  static constexpr auto schema = json::struct_variant("announcement",
      json::field<&Announcement::from>("from"),
      json::field<&Announcement::text>("text"));
};

struct TableInvite {
  std::string from{};
  TableRef table{};
  std::string name{};  // the table's name
  bool operator==(const TableInvite&) const = default;
  static constexpr auto schema = json::struct_variant("table_invite",
      json::field<&TableInvite::from>("from"),
      json::field<&TableInvite::table>("table"),
      json::field<&TableInvite::name>("name"));
};

// Chips and perhaps a look given by staff, with their note.
struct Gifted {
  std::string from{};
  std::uint64_t chips = 0;
  std::optional<std::string> item{};
  std::string note{};
  bool operator==(const Gifted&) const = default;
  static constexpr auto schema = json::struct_variant("gifted",
      json::field<&Gifted::from>("from"),
      json::field<&Gifted::chips>("chips"),
      json::field<&Gifted::item>("item"),
      json::field<&Gifted::note>("note"));
};

struct Casino {
  CasinoRes res{};
  bool operator==(const Casino&) const = default;
  static constexpr auto schema = json::struct_variant("casino", json::field<&Casino::res>("res"));
};

// The daily claim: the chips paid (none when nothing was) and the streak.
struct Daily {
  std::optional<std::uint64_t> chips{};
  std::uint32_t streak = 0;
  bool operator==(const Daily&) const = default;
  static constexpr auto schema = json::struct_variant("daily",
      json::field<&Daily::chips>("chips"),
      json::field<&Daily::streak>("streak"));
};

}  // namespace msg
}  // namespace qev::poker
