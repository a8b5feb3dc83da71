// The casino on the wire: a full nine-seat poker table view written as the
// "msg" of a `poker` event, its forms for every client level (each distinct
// copy adapted and written once), and a player's stored Record. Each runs
// beside its anchor, RapidJSON's Writer producing the same bytes (checked
// before timing); "x_anchor" above 1.0 means ours is faster.
#include <benchmark/benchmark.h>
#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <string>
#include <memory>
#include <string_view>

#include "../anchor.hpp"
#include "../realistic_record.hpp"
#include "casino/wire/encode.hpp"
#include "poker/msg/poker_msg.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/record.hpp"

namespace qev {
namespace {

using poker::Level;
namespace msg = poker::msg;

using RapidWriter = rapidjson::Writer<rapidjson::StringBuffer>;

// The cast is spelled out because braces refuse an implicit narrowing from unsigned to an
// eight-bit code.
poker::Card card(unsigned code) { return poker::Card{static_cast<std::uint8_t>(code)}; }

// Builds the same view on each call, so the two encoders can be compared byte for byte. It fills
// nearly every optional member; what it leaves unset, such as tourney, goes through the null
// branches of rapid_snapshot instead.
poker::TableView nine_seats() {
  poker::TableView v;
  v.id = 1042;
  // The inner quotes make both writers take their escaping path, which a plain name would skip.
  v.name = "Friday warm-up \"deep\" stacks";
  v.rules = {poker::Variant::holdem, poker::Limit::no_limit, 50, 100, 10, 9};
  v.buy_in = {40, 200};
  v.owner = "Ann the Bold";
  const Level levels[] = {Level::hard, Level::genius, Level::shark};
  for (unsigned k = 0; k < 9; ++k) {
    poker::SeatView s;
    // Seats 1, 4 and 7 are the bots, with short ids such as "bot:Rex4"; the other six carry long
    // ids of a player's shape.
    s.player = k % 3 == 1 ? "bot:Rex" + std::to_string(k) : "q3Jx0vN8c1bYb6cW9Zp0Ue0l3dJq2f5mKk0sV7aHh1" + std::to_string(k);
    s.name = k % 3 == 1 ? "Rex " + std::to_string(k) : "Player number " + std::to_string(k);
    s.stack = 10'000 + 1'337 * k;
    if (k % 3 == 1) s.bot = levels[k % 3];
    s.sitting_out = k == 8;
    s.level = 10 + k;
    s.card_back = "ember";
    s.frame = "crown";
    s.bet = k * 100;
    s.in_hand = k != 8;
    s.folded = k == 5;
    s.all_in = k == 3;
    // Only seat 0, which my_seat names below, holds cards; the other eight seats write an empty
    // array.
    if (k == 0) s.cards = {card(48), card(51)};  // the viewer's own
    s.mmr = 1000 + 7 * k;
    if (k == 2) s.badge = poker::StaffBadge::game_master;
    v.seats.push_back(s);
  }
  // Seats 1 and 7 stay genius while seat 4 becomes hard, which gives the three level groups
  // different texts. In the order 1, 4, 7, clients at 14 and up see genius, hard, genius; at 13
  // genius, regular, genius; at 11 shark, regular, shark.
  v.seats[4]->bot = Level::hard;
  v.button = 3;
  v.hand = 88'412;
  v.street = poker::Street::turn;
  v.board = {card(0), card(17), card(34), card(51)};
  v.pot = 12'500;
  v.to_act = 0;
  v.legal = poker::Legal{false, 400, true, 800, 10'000, false};
  v.my_seat = 0;
  // Thirty finished hands, 88,382 to 88,411, ending just before the current hand 88,412.
  for (std::uint64_t h = 88'382; h < 88'412; ++h) v.recent.push_back(h);
  v.prize = poker::Prize{25'000, "felt_rose", "Staff"};
  return v;
}

// ---- the anchor: RapidJSON writing the same bytes, member by member

void card_text(RapidWriter& w, poker::Card c) {
  // Indexes the two literals directly, so rank must lie in 0 to 12 and suit in 0 to 3: rank 0 with
  // suit 0 gives "2c", rank 12 with suit 3 gives "As". The array has no terminating zero, so the
  // length 2 has to be passed along.
  const char text[2] = {"23456789TJQKA"[c.rank()], "cdhs"[c.suit()]};
  w.String(text, 2);
}
void cards(RapidWriter& w, const std::vector<poker::Card>& list) {
  w.StartArray();
  for (poker::Card c : list) card_text(w, c);
  w.EndArray();
}
// Passes the length explicitly, since a string_view need not end in a zero byte.
void text(RapidWriter& w, std::string_view s) { w.String(s.data(), static_cast<rapidjson::SizeType>(s.size())); }
void key(RapidWriter& w, std::string_view k) { w.Key(k.data(), static_cast<rapidjson::SizeType>(k.size())); }
void name_of(RapidWriter& w, std::string_view s) { text(w, s); }

// Indexed by the numeric value of Level, so the order here must follow the enum. The byte check
// before timing only catches a slip in the levels nine_seats puts on the table.
constexpr std::string_view kLevels[] = {"rookie", "regular", "hard", "shark", "genius"};
// Also indexed by enum value, like kBadges below; the sample view uses just "turn" and
// "game_master", so the check does not cover the other entries.
constexpr std::string_view kStreets[] = {"preflop", "flop", "turn", "river"};
constexpr std::string_view kBadges[] = {"owner", "game_master", "ambassador"};

// The bot level a client level shows, as the per-level copies rewrite it.
Level shown(Level l, int client) {
  // Clients up to 11 get hard as regular and genius as shark; 12 and 13 get only hard rewritten;
  // from 14 on nothing changes. These cuts must agree with the copies LevelForms adapts, or
  // BM_TableView9SeatsPerLevel stops with an error instead of timing.
  if (client <= 11) return l == Level::hard ? Level::regular : l == Level::genius ? Level::shark : l;
  if (client <= 13) return l == Level::hard ? Level::regular : l;
  return l;
}

// The order of keys is part of the contract: the result is compared byte for byte with
// casino::encode, so a member added, moved or renamed there must change here too. The client level
// affects nothing but the bot member of each seat.
void rapid_snapshot(RapidWriter& w, const poker::TableView& v, int client) {
  w.StartObject();
  key(w, "op"); text(w, "snapshot");
  key(w, "table");
  w.StartObject();
  key(w, "id"); w.Uint64(v.id);
  key(w, "name"); text(w, v.name);
  key(w, "rules");
  w.StartObject();
  // Variant and limit are literals and do not come from the view, so this writer fits only a
  // no-limit hold'em table. Changing those rules in nine_seats without changing these lines makes
  // the check fail.
  key(w, "variant"); text(w, "holdem");
  key(w, "limit"); text(w, "no_limit");
  key(w, "small_blind"); w.Uint64(v.rules.small_blind);
  key(w, "big_blind"); w.Uint64(v.rules.big_blind);
  key(w, "ante"); w.Uint64(v.rules.ante);
  key(w, "seats"); w.Uint64(v.rules.seats);
  w.EndObject();
  key(w, "buy_in");
  w.StartObject();
  key(w, "min_bb"); w.Uint64(v.buy_in.min_bb);
  key(w, "max_bb"); w.Uint64(v.buy_in.max_bb);
  w.EndObject();
  key(w, "owner"); text(w, v.owner);
  key(w, "seats");
  w.StartArray();
  for (const auto& seat : v.seats) {
    // An empty seat still takes its place as null, which keeps array positions equal to seat
    // numbers.
    if (!seat) { w.Null(); continue; }
    const poker::SeatView& s = *seat;
    w.StartObject();
    key(w, "player"); text(w, s.player);
    key(w, "name"); name_of(w, s.name);
    key(w, "stack"); w.Uint64(s.stack);
    key(w, "bot");
    // The level is rewritten by shown before the lookup, so the view itself stays untouched and
    // can serve all client levels.
    if (s.bot) text(w, kLevels[static_cast<int>(shown(*s.bot, client))]); else w.Null();
    key(w, "sitting_out"); w.Bool(s.sitting_out);
    key(w, "level"); w.Uint(s.level);
    key(w, "card_back"); text(w, s.card_back);
    key(w, "frame"); text(w, s.frame);
    key(w, "bet"); w.Uint64(s.bet);
    key(w, "in_hand"); w.Bool(s.in_hand);
    key(w, "folded"); w.Bool(s.folded);
    key(w, "all_in"); w.Bool(s.all_in);
    key(w, "cards"); cards(w, s.cards);
    key(w, "mmr");
    if (s.mmr) w.Uint(*s.mmr); else w.Null();
    // Unlike bot and mmr, which are written as null when unset, an absent badge leaves out the key
    // altogether. In the sample only seat 2 has one.
    if (s.badge) { key(w, "badge"); text(w, kBadges[static_cast<int>(*s.badge)]); }
    w.EndObject();
  }
  w.EndArray();
  key(w, "button"); if (v.button) w.Uint64(*v.button); else w.Null();
  key(w, "hand"); if (v.hand) w.Uint64(*v.hand); else w.Null();
  key(w, "street"); if (v.street) text(w, kStreets[static_cast<int>(*v.street)]); else w.Null();
  key(w, "board"); cards(w, v.board);
  key(w, "pot"); w.Uint64(v.pot);
  // The test is for presence, not for a nonzero value: to_act and my_seat are both 0 in the sample
  // and must come out as 0, not null.
  key(w, "to_act"); if (v.to_act) w.Uint64(*v.to_act); else w.Null();
  key(w, "legal");
  if (v.legal) {
    w.StartObject();
    key(w, "can_check"); w.Bool(v.legal->can_check);
    key(w, "call"); w.Uint64(v.legal->call);
    key(w, "can_raise"); w.Bool(v.legal->can_raise);
    key(w, "min_to"); w.Uint64(v.legal->min_to);
    key(w, "max_to"); w.Uint64(v.legal->max_to);
    key(w, "is_bet"); w.Bool(v.legal->is_bet);
    w.EndObject();
  } else {
    w.Null();
  }
  key(w, "my_seat"); if (v.my_seat) w.Uint64(*v.my_seat); else w.Null();
  key(w, "recent");
  w.StartArray();
  for (std::uint64_t h : v.recent) w.Uint64(h);
  w.EndArray();
  key(w, "tourney"); if (v.tourney) w.Uint64(*v.tourney); else w.Null();
  key(w, "prize");
  if (v.prize) {
    w.StartObject();
    key(w, "chips"); w.Uint64(v.prize->chips);
    key(w, "item"); if (v.prize->item) text(w, *v.prize->item); else w.Null();
    key(w, "from"); text(w, v.prize->from);
    w.EndObject();
  } else {
    w.Null();
  }
  key(w, "bomb"); w.Bool(v.bomb);
  w.EndObject();
  w.EndObject();
}

// Starts from a fresh buffer and writer each time, so the anchor's timing includes their
// allocations and the final copy into a string.
std::string rapid_snapshot_text(const poker::TableView& v, int client) {
  rapidjson::StringBuffer sb;
  RapidWriter w(sb);
  rapid_snapshot(w, v, client);
  return std::string(sb.GetString(), sb.GetSize());
}

void BM_TableView9Seats(benchmark::State& state) {
  const poker::TableView view = nine_seats();
  const poker::PokerMsg m = msg::Snapshot{view};
  // Level 15 is the level at which shown rewrites nothing, so it matches the message encoded
  // without any adapting.
  if (casino::encode(m).text != rapid_snapshot_text(view, 15)) {
    state.SkipWithError("the anchor writes other bytes");
    // SkipWithError does not leave the function, so the return is what keeps unequal outputs from
    // being timed against each other.
    return;
  }
  bench::versus_anchor(
      state, [&] { return casino::encode(m).text.size(); }, [&] { return rapid_snapshot_text(view, 15).size(); });
}
BENCHMARK(BM_TableView9Seats);

// One snapshot for an audience at every level: 15 and 14 share one text,
// 13 and 12 one, 11 one. Ours makes the forms of the message as a table's
// delivery holds it (adapting a copy for 13 and for 11, writing each distinct
// text once, handing out a text per level); the anchor writes the three texts
// straight from the view and copies two of them for the levels that share.
void BM_TableView9SeatsPerLevel(benchmark::State& state) {
  const poker::TableView view = nine_seats();
  const auto m = std::make_shared<const poker::PokerMsg>(msg::Snapshot{view});
  {
    casino::LevelForms forms(m);
    // One level stands for each distinct text: 15 also for 14, 13 also for 12, and 11 for itself.
    for (int level : {15, 13, 11}) {
      if (forms.for_level(static_cast<std::uint8_t>(level))->text != rapid_snapshot_text(view, level)) {
        state.SkipWithError("the anchor writes other bytes");
        return;
      }
    }
  }
  bench::versus_anchor(
      state,
      [&] {
        // Made anew inside the timed lambda, so each run pays for adapting and writing; the forms
        // used by the check above have already gone out of scope.
        casino::LevelForms forms(m);
        std::size_t bytes = 0;
        for (std::uint8_t level = 11; level <= 15; ++level) bytes += forms.for_level(level)->text.size();
        return bytes;
      },
      [&] {
        // A text for each level, as the hub takes one per level: the three
        // written, the other two copies of them.
        const std::string at15 = rapid_snapshot_text(view, 15), at13 = rapid_snapshot_text(view, 13);
        const std::string at14 = at15, at12 = at13;
        // Sums five sizes as our side does, with the text for 11 written in place because no other
        // level shares it.
        return at15.size() + at14.size() + at13.size() + at12.size() + rapid_snapshot_text(view, 11).size();
      });
}
BENCHMARK(BM_TableView9SeatsPerLevel);

// Mirrors json::to_json for a Record member by member, and the same rule holds as for the
// snapshot: key order and number format must match exactly, or BM_StoredRecord refuses to run.
std::string rapid_record(const stored::Record& r) {
  rapidjson::StringBuffer sb;
  RapidWriter w(sb);
  // Widens every integer to 64 bits, which changes no digits in the text and lets one helper serve
  // fields of different widths.
  const auto u = [&](std::string_view k, std::uint64_t v) { key(w, k); w.Uint64(v); };
  const auto s = [&](std::string_view k, std::string_view v) { key(w, k); text(w, v); };
  // A std::set iterates in sorted order, so the array comes out the same however the entries were
  // inserted.
  const auto set = [&](std::string_view k, const std::set<std::string>& v) {
    key(w, k);
    w.StartArray();
    for (const auto& e : v) text(w, e);
    w.EndArray();
  };
  w.StartObject();
  u("chips", r.chips); u("xp", r.xp); u("hands", r.hands); u("hands_won", r.hands_won);
  u("showdowns", r.showdowns); u("showdowns_won", r.showdowns_won); u("vpip", r.vpip); u("pfr", r.pfr);
  u("biggest_pot", r.biggest_pot); u("best_hand", r.best_hand); s("best_hand_name", r.best_hand_name);
  set("achievements", r.achievements);
  u("daily_day", r.daily_day); u("daily_streak", r.daily_streak);
  s("card_back", r.card_back); s("felt", r.felt); s("chip_set", r.chip_set); s("frame", r.frame);
  set("gifts", r.gifts);
  key(w, "hide_title"); w.Bool(r.hide_title);
  key(w, "casino");
  w.StartObject();
  for (const auto& [game, st] : r.casino) {
    key(w, game);
    w.StartObject();
    u("rounds", st.rounds); u("wagered", st.wagered); u("paid", st.paid); u("best_win", st.best_win);
    u("best_multiple_x100", st.best_multiple_x100);
    w.EndObject();
  }
  w.EndObject();
  key(w, "rating");
  w.StartObject();
  // RapidJSON writes a whole double with a trailing ".0", so 1000 becomes 1000.0; the other
  // encoder has to do likewise to pass the check.
  key(w, "mmr"); w.Double(r.rating.mmr);
  key(w, "peak"); w.Double(r.rating.peak);
  u("tourneys", r.rating.tourneys); u("hands", r.rating.hands);
  w.EndObject();
  u("curve", r.curve); u("xp_tenths", r.xp_tenths); u("xp_day", r.xp_day); u("xp_today", r.xp_today);
  u("ember_x100", r.ember_x100); u("ember_claimed", r.ember_claimed);
  key(w, "missions");
  w.StartObject();
  u("day", r.missions.day);
  key(w, "ids"); w.StartArray(); for (auto v : r.missions.ids) w.Uint64(v); w.EndArray();
  key(w, "progress"); w.StartArray(); for (auto v : r.missions.progress) w.Uint(v); w.EndArray();
  key(w, "done"); w.StartArray(); for (bool v : r.missions.done) w.Bool(v); w.EndArray();
  key(w, "all_paid"); w.Bool(r.missions.all_paid);
  w.EndObject();
  u("stars_paid", r.stars_paid); u("ember_week_x100", r.ember_week_x100); u("ember_week", r.ember_week);
  u("weekly_ready", r.weekly_ready); u("weekly_claimed", r.weekly_claimed);
  w.EndObject();
  return std::string(sb.GetString(), sb.GetSize());
}

// The record is built once, outside the timing, and both sides only read it.
void BM_StoredRecord(benchmark::State& state) {
  const stored::Record r = bench::realistic_record();
  if (json::to_json(r) != rapid_record(r)) {
    state.SkipWithError("the anchor writes other bytes");
    return;
  }
  bench::versus_anchor(
      state, [&] { return json::to_json(r).size(); }, [&] { return rapid_record(r).size(); });
}
BENCHMARK(BM_StoredRecord);

}  // namespace
}  // namespace qev
