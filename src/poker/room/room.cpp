/*
 * Builds a table from checked settings and answers the basic questions the room's other operations
 * ask: who sits where, whether a seat is a bot's, which hand is being played and how many chips a
 * player may bring. The phase variant steers much of it, since seeds are taken only in Committed
 * and a hand exists only in Playing. Seat data is split between the engine's seats and seat_infos,
 * joined by seat index. Bot chat is paced here by timestamps kept on the room and on each bot.
 */
#include "poker/room/room.hpp"

#include <algorithm>

#include "poker/chips.hpp"
#include "poker/room/send.hpp"
#include "proto/unicode.hpp"

namespace qev::poker {

// Starts idle with no start due, and with one empty info slot per seat of the rules, so engine
// seats and infos share their indexes.
Room::Room(const Rules& rules) : game(rules), phase(room::Idle{}), seat_infos(rules.seats) {}
Room::Room(Room&&) noexcept = default;
Room& Room::operator=(Room&&) noexcept = default;
Room::~Room() = default;

Result<Room, std::string> Room::create(std::uint64_t id, std::string_view name, std::string owner, const Rules& rules,
                                       std::uint64_t min_bb, std::uint64_t max_bb) {
  // The rules are checked before the constructor sizes seat_infos from them.
  if (auto valid = validate(rules); !valid) return fail(std::string(valid.error()));
  if (min_bb < 1 || min_bb > max_bb) {
    return fail(std::string("the buy-in's least has to be more than nothing and no more than its most"));
  }
  const std::string_view trimmed = unicode::trim(name);
  // The limit counts characters, not bytes, so 40 accented letters still fit.
  const std::size_t chars = unicode::length(trimmed);
  if (chars < 1 || chars > 40) return fail(std::string("a table's name is 1 to 40 characters"));

  Room room(rules);
  room.id = id;
  room.name = std::string(trimmed);
  room.owner = std::move(owner);
  room.min_bb = min_bb;
  room.max_bb = max_bb;
  return room;
}

void Room::seed(std::string_view who, std::uint64_t hand, const Seed& value) {
  auto* committed = std::get_if<room::Committed>(&phase);
  // A seed that arrives late, names another hand or comes from someone without a seat is dropped
  // silently.
  if (!committed || committed->hand != hand || !seat_of(who)) return;
  committed->seeds.insert_or_assign(std::string(who), value);
}

std::optional<SeatIndex> Room::seat_of(std::string_view who) const { return game.seat_of_name(who); }

SeatInfo* Room::info(SeatIndex seat) {
  return seat < seat_infos.size() && seat_infos[seat] ? &*seat_infos[seat] : nullptr;
}

const SeatInfo* Room::info(SeatIndex seat) const {
  return seat < seat_infos.size() && seat_infos[seat] ? &*seat_infos[seat] : nullptr;
}

bool Room::is_human(SeatIndex seat) const {
  const SeatInfo* i = info(seat);
  // An empty seat counts as human, so loops that look for bots with is_bot skip it.
  return !i || !i->is_bot();
}

HandInPlay* Room::hand_in_play() {
  auto* playing = std::get_if<room::Playing>(&phase);
  return playing ? playing->hand.get() : nullptr;
}

const HandInPlay* Room::hand_in_play() const {
  auto* playing = std::get_if<room::Playing>(&phase);
  return playing ? playing->hand.get() : nullptr;
}

// A buy-in range set in big blinds can name more chips than fit in 64 bits
// (a tournament's tables allow 2^62 - 1 big blinds); the product saturates
// and the table's own ceiling bounds it, so no bound wraps into a small one.
std::uint64_t Room::min_chips() const {
  // With a big blind of 100 and min_bb of 20, the least buy-in is 2000 chips.
  return std::min(sat_mul(game.rules().big_blind, min_bb), kMaxTableChips);
}

std::uint64_t Room::max_chips() const {
  return std::min(sat_mul(game.rules().big_blind, max_bb), kMaxTableChips);
}

bool Room::bot_chat(SeatIndex seat, ChatTrigger trigger, std::uint64_t now_ms, FairStream& stream, TickOutput& out) {
  if (trigger == ChatTrigger::none) return false;
  if (now_ms < sat_add(last_bot_chat_ms, room::kTableChatGapMs)) return false;
  SeatInfo* bot = info(seat);
  if (!bot || !bot->is_bot()) return false;
  // A line said at 100000 silences the table until 109000 and this bot until 140000. Zero means
  // the bot has yet to speak, so no gap applies.
  if (bot->last_chat_ms != 0 && now_ms < sat_add(bot->last_chat_ms, room::kBotChatGapMs)) return false;

  const std::vector<std::string> recent(recent_lines.begin(), recent_lines.end());
  std::optional<std::string> line = talk::maybe_say(trigger, bot->level, *bot->profile, recent, stream);
  if (!line) return false;
  // The times move only once a line was picked; a silent try uses up neither gap.
  last_bot_chat_ms = now_ms;
  bot->last_chat_ms = now_ms;
  recent_lines.push_back(*line);
  while (recent_lines.size() > room::kRecentLinesKept) recent_lines.pop_front();
  room::send::say(out, id, seat, std::move(*line));
  return true;
}

}  // namespace qev::poker
