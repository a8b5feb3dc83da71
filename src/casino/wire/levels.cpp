/*
 * Fits a message to what an older client level can show. adapt first drops whole kinds by their
 * index in the PokerMsg variant, then looks inside the kinds that need it: domino content is
 * removed below the newest level, and newer bot levels and emotes are replaced by older ones. The
 * answer is a Copy value, and `out` is written only for Copy::changed, so a message that needs no
 * change is never copied by adapt. for_client_version wraps this for callers that want a message
 * of their own.
 */
#include "casino/wire/levels.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include "poker/casino/round.hpp"

namespace qev::net {

namespace {

using poker::Level;
using poker::PokerMsg;
namespace msg = poker::msg;

// A compile-time constant, so that it can serve as a case label in adapt.
template <class M>
constexpr std::size_t kIndex = PokerMsg::index_of<M>;

// The bot levels a client level shows in place of newer ones: none, or the
// level shown for "hard" and for "genius".
struct BotLevels {
  bool rewrite = false;
  Level hard = Level::hard;
  Level genius = Level::genius;

  // Whether the bot level shows otherwise; a null `bot` is an empty seat.
  bool changes(const std::optional<Level>* bot) const {
    // Two different absences are tested: a null pointer, then a row whose bot level is empty. A
    // level that maps to itself is no change, so at level 13 a table whose only bots are genius is
    // not copied.
    return rewrite && bot && *bot &&
           ((**bot == Level::hard && hard != Level::hard) || (**bot == Level::genius && genius != Level::genius));
  }
  void apply(std::optional<Level>* bot) const {
    // Once changes has said yes, the level is hard or genius, so the second branch can only mean
    // genius.
    if (changes(bot)) *bot = **bot == Level::hard ? hard : genius;
  }
};

// At level 11 hard shows as regular and genius as shark; at 12 and 13 only hard is replaced; from
// 14 on nothing is.
BotLevels bot_levels_for(std::uint8_t level) {
  if (level <= kOldestLevel) return {true, Level::regular, Level::shark};
  if (level <= 13) return {true, Level::regular, Level::genius};
  return {};
}

bool is_domino(const poker::TableGame game) { return game == poker::TableGame::domino; }
bool is_domino_win(const stored::BigWin& win) { return win.game == poker::CasinoGame::domino; }
bool is_domino_key(std::string_view key) { return poker::casino::from_key(key) == poker::CasinoGame::domino; }

// The bot level of a row that has one: a seat (none when empty), a rating
// row, an entrant.
const std::optional<Level>* bot_of(const std::optional<poker::SeatView>& seat) {
  return seat ? &seat->bot : nullptr;
}
std::optional<Level>* bot_of(std::optional<poker::SeatView>& seat) { return seat ? &seat->bot : nullptr; }
// Takes the rows that hold `bot` directly. For seats the two plain overloads above win over this
// template, which is what lets rewrite_bots treat every list alike.
template <class Row>
auto* bot_of(Row& row) {
  return &row.bot;
}

// Applies `levels` to the bot of every element of the list that `rows`
// reaches in the message, copying the message only when one of them changes.
template <class M, class Rows>
Copy rewrite_bots(const M& m, const BotLevels& levels, PokerMsg& out, Rows rows) {
  // `rows` is called on the const message here and on the mutable copy below, so it must accept
  // both and return a reference; a list returned by value would lose the edits.
  const auto& list = rows(m);
  if (std::none_of(list.begin(), list.end(), [&](const auto& e) { return levels.changes(bot_of(e)); })) {
    return Copy::same;
  }
  M copy = m;
  for (auto& e : rows(copy)) levels.apply(bot_of(e));
  out = std::move(copy);
  return Copy::changed;
}

// Reached only below the newest level, so domino is filtered without a level test; only the cheer
// messages depend on the level.
Copy adapt_casino(const msg::Casino& m, std::uint8_t level, PokerMsg& out) {
  namespace res = poker::casino_res;
  const poker::CasinoRes& r = m.res;
  if (level <= 13 && (holds_alternative<res::Cheered>(r) || holds_alternative<res::CheerSent>(r))) {
    return Copy::dropped;
  }
  if (const auto* state = get_if<res::State>(&r)) {
    const poker::CasinoOverview& v = state->view;
    // The same predicates decide here and erase below, so a copy is made only when something will
    // be removed. A further list with domino content has to be added to both places.
    const bool has_domino =
        std::any_of(v.big_wins.begin(), v.big_wins.end(), is_domino_win) ||
        std::any_of(v.stats.begin(), v.stats.end(), [](const auto& kv) { return is_domino_key(kv.first); }) ||
        std::any_of(v.playing.begin(), v.playing.end(), [](const auto& p) { return is_domino_key(p.first); });
    if (!has_domino) return Copy::same;
    poker::CasinoOverview copy = v;
    std::erase_if(copy.big_wins, is_domino_win);
    std::erase_if(copy.stats, [](const auto& kv) { return is_domino_key(kv.first); });
    std::erase_if(copy.playing, [](const auto& p) { return is_domino_key(p.first); });
    out = msg::Casino{res::State{std::move(copy)}};
    return Copy::changed;
  }
  if (const auto* round = get_if<res::Round>(&r)) {
    // A round or a single win is about one game, so it is dropped whole, where the lists of an
    // overview are thinned out.
    return std::holds_alternative<poker::casino::outcome::Domino>(round->round.outcome) ? Copy::dropped
                                                                                         : Copy::same;
  }
  if (const auto* win = get_if<res::BigWinNews>(&r)) {
    return is_domino_win(win->win) ? Copy::dropped : Copy::same;
  }
  if (const auto* stats = get_if<res::Stats>(&r)) {
    const poker::StatsView& v = stats->view;
    if (std::none_of(v.big.begin(), v.big.end(), is_domino_win) &&
        std::none_of(v.lucky.begin(), v.lucky.end(), is_domino_win)) {
      return Copy::same;
    }
    poker::StatsView copy = v;
    std::erase_if(copy.big, is_domino_win);
    std::erase_if(copy.lucky, is_domino_win);
    out = msg::Casino{res::Stats{std::move(copy)}};
    return Copy::changed;
  }
  return Copy::same;
}

}  // namespace

// `out` has meaning only after Copy::changed; on the other results it is left as it was. Whole
// kinds are dropped before the switch, so its cases see only what got past those tests.
Copy adapt(const PokerMsg& message, std::uint8_t level, PokerMsg& out) {
  if (level >= kNewestLevel) return Copy::same;
  const std::size_t kind = message.index();

  // Kinds a level does not know at all.
  if (level <= kOldestLevel && kind >= kIndex<msg::Say> && kind <= kIndex<msg::GameEmote>) return Copy::dropped;
  if (kind == kIndex<msg::DomTables> || kind == kIndex<msg::Dom>) return Copy::dropped;
  // Applies to level 12 alone: at 13 and 14 these kinds pass.
  if (level == 12 && (kind == kIndex<msg::RlTables> || kind == kIndex<msg::Rl> || kind == kIndex<msg::CasinoChat> ||
                      kind == kIndex<msg::CasinoChatGone> || kind == kIndex<msg::GmCert>)) {
    return Copy::dropped;
  }

  const BotLevels bots = bot_levels_for(level);
  switch (kind) {
    case kIndex<msg::GameEmote>: {
      const poker::TableGame game = get<msg::GameEmote>(message).game;
      // Level 11 never gets here, as the range above ends with GameEmote. A roulette emote is
      // dropped at 12 and passes at 13.
      if (is_domino(game) || (level == 12 && game == poker::TableGame::roulette)) return Copy::dropped;
      return Copy::same;
    }
    case kIndex<msg::TableInvite>:
      return get<msg::TableInvite>(message).table.game == poker::TableRef::Game::domino ? Copy::dropped
                                                                                         : Copy::same;
    case kIndex<msg::Casino>:
      return adapt_casino(get<msg::Casino>(message), level, out);
    case kIndex<msg::Emote>: {
      const auto& m = get<msg::Emote>(message);
      if (level > kOldestLevel) return Copy::same;
      std::string glyph = emote_glyph(m.emote);
      // Plain text comes back from emote_glyph as it was and needs no copy; "e:gg" differs and
      // goes out as "GG", with table and seat kept.
      if (glyph == m.emote) return Copy::same;
      out = msg::Emote{m.table, m.seat, std::move(glyph)};
      return Copy::changed;
    }
    case kIndex<msg::Snapshot>:
      return rewrite_bots(get<msg::Snapshot>(message), bots, out,
                          [](auto& m) -> auto& { return m.table.seats; });
    case kIndex<msg::Ratings>:
      return rewrite_bots(get<msg::Ratings>(message), bots, out, [](auto& m) -> auto& { return m.rows; });
    case kIndex<msg::Tourney>:
      return rewrite_bots(get<msg::Tourney>(message), bots, out, [](auto& m) -> auto& { return m.view.entrants; });
    case kIndex<msg::Player>: {
      const auto& m = get<msg::Player>(message);
      // The steps of rewrite_bots for a message with a single row.
      if (!bots.changes(&m.player.bot)) return Copy::same;
      msg::Player copy = m;
      bots.apply(&copy.player.bot);
      out = std::move(copy);
      return Copy::changed;
    }
    default:
      // Other kinds pass unchanged, so a new kind that older levels can't take needs its own test
      // above.
      return Copy::same;
  }
}

std::optional<PokerMsg> for_client_version(const PokerMsg& message, std::uint8_t level) {
  PokerMsg out;
  switch (adapt(message, level, out)) {
    // Unlike adapt, this hands back a full copy even when nothing changed.
    case Copy::same: return message;
    case Copy::dropped: return std::nullopt;
    case Copy::changed: return out;
  }
  return std::nullopt;
}

// Text without the "e:" prefix is returned as it is. After the prefix the name must match exactly,
// case included; a name not in the table, or nothing after the prefix, gives the fallback glyph at
// the end.
std::string emote_glyph(std::string_view text) {
  if (!text.starts_with("e:")) return std::string(text);
  // The count must equal the number of entries: a larger one would leave empty pairs, and a bare
  // "e:" would match one and give an empty string.
  static constexpr std::array<std::pair<std::string_view, std::string_view>, 17> kGlyphs = {{
      {"laugh", "\U0001F602"},
      {"cry", "\U0001F622"},
      {"cool", "\U0001F60E"},
      {"boss", "\U0001F60E"},
      {"wow", "\U0001F62E"},
      {"angry", "\U0001F624"},
      {"think", "\U0001F914"},
      {"nice", "\U0001F44D"},
      {"love", "\U0001F60D"},
      {"rich", "\U0001F911"},
      {"gg", "GG"},
      {"aces", "AA"},
      {"sob", "\U0001F62D"},
      {"lol", "\U0001F3B2"},
      {"badbeat", "\U0001F494"},
      {"bag", "\U0001F4B0"},
      {"king", "\U0001F451"},
  }};
  const std::string_view rest = text.substr(2);
  for (const auto& [name, glyph] : kGlyphs) {
    if (name == rest) return std::string(glyph);
  }
  return "\U0001F525";
}

}  // namespace qev::net
