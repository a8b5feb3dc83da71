/*
 * Runs a shared chat and relays emotes between people at the same table. A new line passes through
 * cleaning and the pace check into the list in memory, then the whole list is written to the
 * database and the line is broadcast; a removal takes the same path with only the id sent out.
 * Both work on one chat state that has to be loaded before it is changed, because loading replaces
 * whatever lines are there. Emotes skip the database: they need an open table, a seat and a free
 * slot in the emote limit, and go to the names at that table one by one.
 */
#include "casino/ops/chat.hpp"

#include <algorithm>
#include <iterator>
#include <set>
#include <utility>

#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/settings.hpp"
#include "poker/chips.hpp"
#include "proto/json/writer.hpp"
#include "proto/unicode.hpp"

namespace qev::casino::chat {

namespace {

// Control characters are tested by range and the rest by the Unicode white space property, so an
// ordinary space and a line feed both end a word.
bool breaks_words(char32_t c) {
  return c <= 0x1F || (c >= 0x7F && c <= 0x9F) || unicode::is_white_space(c);
}

// How long before `now` a time lies; a time after it lies 0 ms before.
std::uint64_t age(std::uint64_t at, std::uint64_t now) { return poker::sat_sub(now, at); }

// The table's people and the member's seat at a room of any kind.
template <class Map>
Result<std::optional<TableEmote>, std::string> emote_at(Map& rooms, LastTimes& times, std::string_view uid,
                                                        records::TableGame game, std::uint64_t table,
                                                        std::string_view emote, std::uint64_t now) {
  // The limit comes last because passing it uses up the member's slot: an emote refused for a
  // closed table or a missing seat costs no waiting time. An empty optional is a success that
  // sends nothing, unlike the two refusals.
  auto it = rooms.find(table);
  if (it == rooms.end()) return fail(std::string("that table has closed"));
  const auto seat = it->second.seat_of(uid);
  if (!seat) return fail(std::string("sit down to send those"));
  if (!emote_allowed(times, uid, now)) return std::optional<TableEmote>();
  const auto names = it->second.seated_names();
  return std::optional<TableEmote>(TableEmote{std::vector<std::string>(names.begin(), names.end()),
                                              poker::msg::GameEmote{game, table, *seat, std::string(emote)}});
}

// Reads the kept lines once. Errors: the read failed.
Status ensure_loaded(Casino& c) {
  // The flag is set by load alone, so a failed read leaves it false and the next request reads
  // again.
  Chat& chat = c.state.chat;
  if (chat.loaded) return {};
  auto text = db::meta_read(c.env.db, kChatKey);
  if (!text) return fail(std::move(text).error().context("reading the casino chat"));
  load(chat, *text);
  return {};
}

// Rewrites the full list under one key. Call it only after ensure_loaded has succeeded, or an
// empty list would replace the stored one.
void store(Casino& c) {
  // The line stands in memory and is sent even when it cannot be kept.
  (void)db::meta_set(c.env.db, kChatKey, history_json(c.state.chat));
}

}  // namespace

// White space is only remembered as a gap and written when another character follows, so runs
// shrink to one space and trailing ones vanish. With " a \t b " the result is "a b".
std::string clean(std::string_view text) {
  std::u32string out;
  bool gap = false;
  for (char32_t ch : unicode::decode(text)) {
    if (breaks_words(ch)) {
      // A gap before the first kept character is ignored, which drops leading white space.
      gap = !out.empty();
      continue;
    }
    if (gap) out.push_back(U' ');
    gap = false;
    out.push_back(ch);
  }
  // The cut is made on code points before encoding, so it can't split a multi-byte character.
  if (out.size() > kLineChars) out.resize(kLineChars);
  return unicode::encode(out);
}

void load(Chat& chat, const std::optional<std::string>& text) {
  chat.loaded = true;
  if (!text) return;
  auto lines = stored::read_chat(*text);
  if (!lines) return;
  if (lines->size() > kKeptLines) lines->resize(kKeptLines);
  chat.lines.assign(std::make_move_iterator(lines->begin()), std::make_move_iterator(lines->end()));
  // The highest id is searched for instead of trusting the order of the stored lines. With ids 7
  // and 9 kept, the next line gets 10 and can't clash with either.
  chat.last_id = 0;
  for (const stored::ChatLine& line : chat.lines) chat.last_id = std::max(chat.last_id, line.id);
}

Result<stored::ChatLine, std::string> post_line(Chat& chat, std::string_view uid, std::string_view name,
                                                std::string_view text, std::uint64_t now_ms) {
  std::string cleaned = clean(text);
  if (cleaned.empty()) return fail(std::string("say something first"));
  // The sweep visits the whole map, so it runs only above the threshold. Times are appended in
  // order of posting, which makes the last one the member's newest: once that has left the window,
  // the entry no longer affects any decision.
  if (chat.line_times.size() > kPruneAbove) {
    std::erase_if(chat.line_times, [now_ms](const auto& entry) {
      return entry.second.empty() || age(entry.second.back(), now_ms) >= kWindowMs;
    });
  }
  auto it = chat.line_times.find(uid);
  if (it == chat.line_times.end()) it = chat.line_times.emplace(std::string(uid), std::deque<std::uint64_t>()).first;
  std::deque<std::uint64_t>& times = it->second;
  while (!times.empty() && age(times.front(), now_ms) >= kWindowMs) times.pop_front();
  // Eight lines at 0, 600 and so on up to 4,200 ms fill the window, so a ninth at 4,800 is
  // refused. At 10,000 the time 0 is dropped by the loop above, seven remain, and a line is
  // accepted.
  if (times.size() >= kLinesPerWindow || (!times.empty() && age(times.back(), now_ms) < kGapMs)) {
    return fail(std::string("slow down a little: a few seconds between lines"));
  }
  times.push_back(now_ms);
  ++chat.last_id;
  stored::ChatLine line{chat.last_id, std::string(uid), std::string(unicode::first_chars(name, kNameChars)),
                        std::move(cleaned), now_ms};
  // The list keeps a copy, so the line handed back stays valid when old ones are popped and the
  // caller may move from it.
  chat.lines.push_back(line);
  while (chat.lines.size() > kKeptLines) chat.lines.pop_front();
  return line;
}

std::string history_json(const Chat& chat) { return json::to_json(recent(chat)); }

std::vector<stored::ChatLine> recent(const Chat& chat) { return {chat.lines.begin(), chat.lines.end()}; }

// Existence is checked before authorship, so an unknown id gets the same answer for staff and
// members. Erasing leaves last_id alone, so later posts don't take the freed number while the chat
// stays in memory.
Result<void, std::string> take_down(Chat& chat, std::string_view uid, bool staff, std::uint64_t id) {
  auto it = std::find_if(chat.lines.begin(), chat.lines.end(), [id](const auto& line) { return line.id == id; });
  if (it == chat.lines.end()) return fail(std::string("that line's gone already"));
  if (!staff && it->uid != uid) return fail(std::string("only staff can take down someone else's line"));
  chat.lines.erase(it);
  return {};
}

// An emote accepted at 1,000 blocks the member through 1,899 and frees them at 1,900. A blocked
// attempt doesn't move the stored time, so repeated tries don't lengthen the wait. Pruning drops
// just the entries whose gap has passed, which answer the same as a missing one.
bool emote_allowed(LastTimes& times, std::string_view uid, std::uint64_t now) {
  if (times.size() > kPruneAbove) {
    std::erase_if(times, [now](const auto& entry) { return age(entry.second, now) >= kEmoteGapMs; });
  }
  auto it = times.find(uid);
  if (it != times.end() && age(it->second, now) < kEmoteGapMs) return false;
  if (it != times.end()) it->second = now;
  else times.emplace(std::string(uid), now);
  return true;
}

Result<std::optional<TableEmote>, std::string> table_emote(State& state, std::string_view uid,
                                                           records::TableGame game, std::uint64_t table,
                                                           std::string_view emote, std::uint64_t now) {
  // The length is counted in decoded characters, so a symbol of four bytes counts as one.
  const std::size_t chars = unicode::decode(emote).size();
  if (chars == 0 || chars > kEmoteChars) return fail(std::string("that isn't an emote"));
  Tables& t = *state.tables;
  LastTimes& times = state.emote_times;
  // The rooms of each game sit in a map of their own type, hence one template call per game. A
  // value that matches no case gets the closed table refusal below.
  switch (game) {
    case records::TableGame::blackjack: return emote_at(t.bj_rooms, times, uid, game, table, emote, now);
    case records::TableGame::craps: return emote_at(t.craps_rooms, times, uid, game, table, emote, now);
    case records::TableGame::baccarat: return emote_at(t.bac_rooms, times, uid, game, table, emote, now);
    case records::TableGame::roulette: return emote_at(t.rl_rooms, times, uid, game, table, emote, now);
    case records::TableGame::domino: return emote_at(t.dom_rooms, times, uid, game, table, emote, now);
  }
  return fail(std::string("that table has closed"));
}

// Lines carry wall time because they are kept across restarts, while emotes use the service time
// in who.now. The broadcast moves the line out, so it has to follow every other use of it.
Reply post(Casino& c, const Asker& who, std::string_view text) {
  if (auto loaded = ensure_loaded(c); !loaded) return internal(loaded.error());
  auto line = post_line(c.state.chat, who.uid, who.name, text, c.wall_ms());
  if (!line) return refuse(std::move(line).error());
  store(c);
  // The author sees the line in this broadcast like everyone else.
  c.env.sender.broadcast_from(kChatLevel, poker::PokerMsg(poker::msg::CasinoChat{{std::move(*line)}, false}));
  return {};
}

// The true flag marks a full history, where a single new line is sent with false.
Reply log(Casino& c) {
  if (auto loaded = ensure_loaded(c); !loaded) return internal(loaded.error());
  return poker::PokerMsg(poker::msg::CasinoChat{recent(c.state.chat), true});
}

Reply remove(Casino& c, const Asker& who, std::uint64_t id) {
  if (auto loaded = ensure_loaded(c); !loaded) return internal(loaded.error());
  const std::uint64_t now = c.wall_ms();
  // The role lookup runs only when neither flag already makes the member staff.
  const bool staff = who.may_manage || who.server_owner ||
                     role_of(c.env.staff, c.env.db, who.uid, now).has_value();
  if (auto done = take_down(c.state.chat, who.uid, staff, id); !done) return refuse(std::move(done).error());
  store(c);
  c.env.sender.broadcast_from(kChatLevel, poker::PokerMsg(poker::msg::CasinoChatGone{id}));
  return {};
}

// A dropped emote gives the same empty reply as a sent one, so the member isn't told about the
// limit.
Reply game_emote(Casino& c, const Asker& who, records::TableGame game, std::uint64_t table, std::string_view emote) {
  auto sent = table_emote(c.state, who.uid, game, table, emote, who.now);
  if (!sent) return refuse(std::move(sent).error());
  if (*sent) {
    const poker::PokerMsg msg((*sent)->msg);
    for (const std::string& name : (*sent)->to) c.env.sender.to_member(name, msg);
  }
  return {};
}

}  // namespace qev::casino::chat
