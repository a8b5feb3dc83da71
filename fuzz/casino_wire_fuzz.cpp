// Any bytes as the texts and numbers that members put into casino messages
// (chat lines, emotes, names, notes, game keys, bot levels), written at every
// client level. Writing never crashes; every form that a level gets reads
// back as JSON, and what it carries reads back equal to the level's copy of
// the message; a level's form is the same however often it is asked for.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "casino/wire/encode.hpp"
#include "casino/wire/levels.hpp"
#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/unicode.hpp"

using namespace qev;
using poker::PokerMsg;
namespace msg = poker::msg;
namespace res = poker::casino_res;

namespace {

// Draws numbers and texts from the input, front to back; zeros and empty
// texts once it runs out.
class Source {
 public:
  explicit Source(fuzz::Input in) : in_(in) {}

  // Takes one byte off the front. Once the input is empty it keeps giving 0, so build always ends:
  // the counts drawn after that point are 0 and the choices fall to case 0.
  std::uint8_t byte() {
    if (in_.size == 0) return 0;
    const std::uint8_t b = in_.data[0];
    in_ = in_.tail();
    return b;
  }
  // The first byte picks a width of 0 to 8 bytes, and the bytes after it are read high byte first:
  // 02 01 02 gives 258. Small numbers and full 64-bit ones are thus both easy to reach, and eight
  // bytes fill the result without losing a bit.
  std::uint64_t number() {
    std::uint64_t n = 0;
    const int width = byte() % 9;
    for (int i = 0; i < width; ++i) n = n << 8 | byte();
    return n;
  }
  // A text of up to 31 characters: a member's bytes as they reach the server
  // are valid UTF-8 (the request reader refuses any other), so bytes above
  // 0x7f stand for characters of two, three and four bytes.
  std::string text() {
    std::string out;
    // The length counts characters, so 31 of them can take 124 bytes. If the input ends inside a
    // text, the rest is filled with NUL characters rather than cut short.
    const int length = byte() % 32;
    for (int i = 0; i < length; ++i) {
      const std::uint8_t b = byte();
      // Bytes below 0x80 go in unchanged, quotes, backslashes and control characters included, so
      // the writer's escaping is exercised too.
      if (b < 0x80) out.push_back(static_cast<char>(b));
      else if (b < 0xc0) out += "\xc3\xa9";
      else if (b < 0xe0) out += "\xe2\x82\xac";
      else out += "\xf0\x9f\x94\xa5";
    }
    fuzz::check(unicode::valid_utf8(out), "the fuzz texts are UTF-8");
    return out;
  }
  std::optional<poker::Level> bot() {
    // 0 to 4 become a level and 5 becomes no level, so rows with and without a bot level both
    // occur.
    const std::uint8_t b = byte() % 6;
    if (b == 5) return std::nullopt;
    return static_cast<poker::Level>(b);
  }
  // The cast checks nothing, so the 11 has to be kept in step with the enum.
  poker::CasinoGame game() { return static_cast<poker::CasinoGame>(byte() % 11); }
  std::string game_key() {
    // Three draws in four give a key of a fixed shape, which random bytes would seldom spell; the
    // fourth gives free text, possibly empty.
    switch (byte() % 4) {
      case 0: return "domino";
      case 1: return "slots";
      case 2: return "reel_row:" + std::to_string(byte() % 12);
      default: return text();
    }
  }

 private:
  fuzz::Input in_;
};

// What reading gives back of the messages built below.
struct TextBack {  // emote, say, announcement
  std::string op;
  // The defaults let one struct read forms that carry different fields: a field absent from the
  // form comes back as 0 or empty, which is what check_reads_back expects of it.
  std::uint64_t table = 0, seat = 0;
  std::string text, from, emote;
  bool operator==(const TextBack&) const = default;
  static constexpr auto schema = json::record("TextBack",
      json::field<&TextBack::op>("op"),
      json::field<&TextBack::table>("table", json::Default),
      json::field<&TextBack::seat>("seat", json::Default),
      json::field<&TextBack::text>("text", json::Default),
      json::field<&TextBack::from>("from", json::Default),
      json::field<&TextBack::emote>("emote", json::Default));
};
struct ChatBack {
  std::string op;
  std::vector<stored::ChatLine> lines;
  bool all = false;
  static constexpr auto schema = json::record("ChatBack",
      json::field<&ChatBack::op>("op"),
      json::field<&ChatBack::lines>("lines"),
      json::field<&ChatBack::all>("all"));
};
// Holds just the three fields that build fills in a rating row; the row's other fields are not
// compared.
struct RowBack {
  std::string id, name;
  std::optional<poker::Level> bot;
  bool operator==(const RowBack&) const = default;
  static constexpr auto schema = json::record("RowBack",
      json::field<&RowBack::id>("id"),
      json::field<&RowBack::name>("name"),
      json::field<&RowBack::bot>("bot", json::Optional));
};
struct RatingsBack {
  std::string op;
  std::vector<RowBack> rows;
  static constexpr auto schema = json::record("RatingsBack",
      json::field<&RatingsBack::op>("op"),
      json::field<&RatingsBack::rows>("rows"));
};
struct OverviewBack {
  std::vector<stored::BigWin> big_wins;
  std::map<std::string, stored::CasinoStats> stats;
  std::vector<std::pair<std::string, std::uint32_t>> playing;
  static constexpr auto schema = json::record("OverviewBack",
      json::field<&OverviewBack::big_wins>("big_wins"),
      json::field<&OverviewBack::stats>("stats"),
      json::field<&OverviewBack::playing>("playing", json::Default));
};
struct StateBack {
  std::string is;
  OverviewBack view;
  static constexpr auto schema = json::record("StateBack",
      json::field<&StateBack::is>("is"),
      json::field<&StateBack::view>("view"));
};
struct CasinoBack {
  std::string op;
  StateBack res;
  static constexpr auto schema = json::record("CasinoBack",
      json::field<&CasinoBack::op>("op"),
      json::field<&CasinoBack::res>("res"));
};

// The first byte picks the kind of message and the following ones fill it. Lists get 0 to 3
// entries, which covers the empty list and keeps inputs short.
PokerMsg build(Source& s) {
  switch (s.byte() % 5) {
    case 0: {
      msg::CasinoChat m;
      // The braces matter: a braced list evaluates its items left to right, so the input's bytes
      // go to the fields in their written order. As arguments in parentheses the order would be up
      // to the compiler.
      for (int n = s.byte() % 4; n > 0; --n) m.lines.push_back({s.number(), s.text(), s.text(), s.text(), s.number()});
      m.all = s.byte() & 1;
      return m;
    }
    // The low bit decides whether the emote starts with "e:", so both shapes turn up often.
    case 1: return msg::Emote{s.number(), s.number(), s.byte() & 1 ? "e:" + s.text() : s.text()};
    case 2: return msg::Say{s.number(), s.number(), s.text()};
    case 3: {
      msg::Ratings m;
      for (int n = s.byte() % 4; n > 0; --n) {
        poker::RatingRow row;
        row.id = s.text();
        row.name = s.text();
        row.bot = s.bot();
        m.rows.push_back(row);
      }
      return m;
    }
    default: {
      poker::CasinoOverview v;
      for (int n = s.byte() % 4; n > 0; --n) {
        stored::BigWin w;
        w.name = s.text();
        w.game = s.game();
        w.what = s.text();
        w.key = s.game_key();
        v.big_wins.push_back(w);
      }
      // A key drawn twice overwrites its earlier entry, so the map may end up with fewer entries
      // than were drawn.
      for (int n = s.byte() % 4; n > 0; --n) v.stats[s.game_key()] = {s.number(), 0, 0, 0, 0};
      // Keys may repeat here, unlike in the map above. The cast keeps the low 32 bits of the
      // number: 0x100000002 becomes 2.
      for (int n = s.byte() % 4; n > 0; --n) v.playing.emplace_back(s.game_key(), static_cast<std::uint32_t>(s.number()));
      return msg::Casino{res::State{v}};
    }
  }
}

// The form reads back as what the level's copy carries.
void check_reads_back(const PokerMsg& copy, const std::string& text) {
  // The comparison is with the level's copy, not with the message as built, since a level's copy
  // may differ from it. The chain below has no final else, so a new kind in build needs its own
  // branch.
  const auto expect_same = [](bool same) { fuzz::check(same, "a form reads back as its level's copy"); };
  if (const auto* chat = get_if<msg::CasinoChat>(&copy)) {
    auto back = json::read_text<ChatBack>(text);
    // This has to come before back is dereferenced: a failed check aborts, so the next line runs
    // only with a value.
    fuzz::check(back.ok(), "a chat form reads");
    expect_same(back->op == "casino_chat" && back->lines == chat->lines && back->all == chat->all);
  } else if (const auto* emote = get_if<msg::Emote>(&copy)) {
    auto back = json::read_text<TextBack>(text);
    fuzz::check(back.ok(), "an emote form reads");
    // The empty strings stand for text and from, so an emote form that carried either with content
    // would fail here.
    expect_same(*back == TextBack{"emote", emote->table, emote->seat, "", "", emote->emote});
  } else if (const auto* say = get_if<msg::Say>(&copy)) {
    auto back = json::read_text<TextBack>(text);
    fuzz::check(back.ok(), "a say form reads");
    expect_same(*back == TextBack{"say", say->table, say->seat, say->text, "", ""});
  } else if (const auto* ratings = get_if<msg::Ratings>(&copy)) {
    auto back = json::read_text<RatingsBack>(text);
    fuzz::check(back.ok(), "a ratings form reads");
    std::vector<RowBack> rows;
    for (const auto& r : ratings->rows) rows.push_back({r.id, r.name, r.bot});
    expect_same(back->op == "ratings" && back->rows == rows);
  } else if (const auto* casino = get_if<msg::Casino>(&copy)) {
    auto back = json::read_text<CasinoBack>(text);
    fuzz::check(back.ok(), "a casino form reads");
    // Relies on build, which puts no other result than State into a Casino message.
    const auto& view = get<res::State>(casino->res).view;
    expect_same(back->op == "casino" && back->res.is == "state" && back->res.view.big_wins == view.big_wins &&
                back->res.view.stats == view.stats && back->res.view.playing == view.playing);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  Source source(fuzz::Input{data, size});
  const PokerMsg message = build(source);
  casino::LevelForms forms(message);
  for (std::uint8_t level = 9; level <= 17; ++level) {
    // The copy is worked out here separately from LevelForms, so it can serve as the yardstick for
    // the form.
    const std::optional<PokerMsg> copy = net::for_client_version(message, level);
    const std::optional<json::Raw> form = forms.for_level(level);
    // Once this holds, a copy implies a form, which is why testing copy alone is enough before
    // form is dereferenced below.
    fuzz::check(copy.has_value() == form.has_value(), "a level gets a form exactly when it gets a copy");
    if (!copy) continue;
    fuzz::check(form->text == casino::encode(*copy).text, "a form is its level's copy written");
    fuzz::check(forms.for_level(level)->text == form->text, "a level's form does not change");
    check_reads_back(*copy, form->text);
  }
  // Levels 9 to 17 are nine levels, each asked for up to twice, so the bound of five holds only if
  // levels with equal copies share one form. It must follow the loop, when all the levels have
  // been asked for.
  fuzz::check(forms.written() <= 5, "each distinct copy is written once");
  return 0;
}
