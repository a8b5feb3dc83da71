// The catalogues of the poker and casino messages: every tag of every family
// by name and by declaration index, each variant's shape and element count,
// the unknown-tag texts, the unit enums' names, and the nesting of the
// families inside a control frame.
#include <gtest/gtest.h>

#include <span>
#include <string>
#include <vector>

#include "proto/requests/client_frame.hpp"
#include "reading.hpp"

namespace qev::requests::testing {
namespace {

// Checks, family by family, that a table of rows matches what the reader accepts and refuses. The
// first tests each list one family's variants in declaration order and hand them to a shared
// checker, which reads a row by name and by position, then with one element too many, then cut
// down to its tag, and finally tries tags outside the family. The later tests cover the unit
// enums, fields left out, and whole control frames. A row's place in its table is the index it
// must read as, so adding or moving a variant means editing the table at the same place.
enum class Shape { Unit, Struct, Record };

// One variant as the catalogue gives it: its tag, its shape, its number of
// fields, and a value for each field in declaration order (the array form
// after the tag).
struct Row {
  std::string_view tag;
  Shape shape;
  // Counts the fields that have a default too, because the length errors quote the full number:
  // create is 5 although its last field may be left out.
  std::size_t fields;
  // Elements joined by commas with no outer brackets, empty for a unit variant. A "$S" in it
  // becomes a quoted string of 64 hex digits when read_held expands the text.
  std::string_view body;
};

// Short names keep the tables narrow. Shape::Record is spelled out where it is needed, in the
// baccarat row of Bet.
constexpr Shape U = Shape::Unit;
constexpr Shape S = Shape::Struct;

// Turns a wire tag into the variant name that error texts use: an underscore is dropped and raises
// the next letter, so "sit_out" gives "SitOut" and "bj_bet" gives "BjBet".
std::string camel(std::string_view tag) {
  std::string out;
  bool upper = true;
  for (char c : tag) {
    if (c == '_') {
      upper = true;
      continue;
    }
    // The arithmetic holds for 'a' to 'z' only, so a tag must start with a lowercase letter and
    // have one after each underscore. A digit there would turn into some other character.
    out += upper ? static_cast<char>(c - 'a' + 'A') : c;
    upper = false;
  }
  return out;
}

// Builds the array form of a variant. Empty parts are left out together with their comma, so a
// unit variant gives ["lobby"] and not ["lobby",], which would not parse. With all three parts,
// sit gives ["sit",1,2,500,0].
std::string array_of(std::string_view head, std::string_view body, std::string_view tail = {}) {
  std::string out = "[" + std::string(head);
  if (!body.empty()) out += "," + std::string(body);
  if (!tail.empty()) out += "," + std::string(tail);
  return out + "]";
}

// Repeats the reader's own wording, which is singular for 1 alone; a unit variant therefore
// expects "0 elements in sequence".
std::string in_sequence(std::size_t n) {
  return n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
}

// F is the variant type under test. The family name and tag key are passed as text because they
// appear in the expected errors, and the family name must be spelled as the reader prints it. A
// failed ASSERT leaves this function at once, so later rows and the unknown-tag checks do not run
// after it.
template <class F>
void expect_catalogue(std::string_view family, std::string_view tag_key, std::span<const Row> variants) {
  // Must come first: a variant added to the type without a row here fails at this line, rather
  // than going untested.
  ASSERT_EQ(variants.size(), alternative_count<F>);
  std::string names;
  for (std::size_t k = 0; k < variants.size(); ++k) {
    const Row& v = variants[k];
    SCOPED_TRACE(std::string(v.tag));
    // Collects the backquoted, comma-separated list that the unknown-variant error must print. It
    // is complete only after the last row, which is why that error is checked below the loop.
    names += (k == 0 ? "`" : ", `") + std::string(v.tag) + "`";
    const std::string quoted = "\"" + std::string(v.tag) + "\"";

    // The same elements follow the tag as a name and as a number: sit is the fifth row, so
    // ["sit",1,2,500] and [4,1,2,500] must both give index 4.
    for (const std::string& text : {array_of(quoted, v.body), array_of(std::to_string(k), v.body)}) {
      auto r = read_held<F>(text);
      ASSERT_TRUE(r.ok()) << text << ": " << r.error().text();
      EXPECT_EQ(r->index(), k) << text;
    }

    // One extra element must be refused and not ignored. For sit this makes four elements after
    // the tag, hence "invalid length 4, expected 3 elements in sequence"; for lobby it is length 1
    // against 0.
    auto longer = read_held<F>(array_of(quoted, v.body, "0"));
    ASSERT_FALSE(longer.ok());
    EXPECT_EQ(longer.error().message, "invalid length " + std::to_string(v.fields + 1) + ", expected " +
                                          in_sequence(v.fields));

    // The tag with no elements after it. What this must give depends on the shape, so the result
    // is judged inside the switch; for a unit variant it is the complete message, already read
    // above.
    auto bare = read_held<F>(array_of(quoted, {}));
    switch (v.shape) {
      case Shape::Unit: {
        // In the object form a unit variant skips keys it does not know, whatever their value,
        // although the array form has just refused an extra element.
        auto object = read_held<F>("{\"" + std::string(tag_key) + "\":" + quoted + ",\"x\":[1]}");
        ASSERT_TRUE(object.ok()) << object.error().text();
        EXPECT_EQ(object->index(), k);
        break;
      }
      case Shape::Struct:
        ASSERT_FALSE(bare.ok());
        // A short array names the variant where a long one speaks of a sequence. For sit the text
        // is "invalid length 0, expected struct variant ToServer::Sit with 3 elements". The length
        // is 0 because the first field of these variants has no default.
        EXPECT_EQ(bare.error().message, "invalid length 0, expected struct variant " + std::string(family) +
                                            "::" + camel(v.tag) + " with " + std::to_string(v.fields) +
                                            (v.fields == 1 ? " element" : " elements"));
        break;
      case Shape::Record:
        EXPECT_TRUE(bare.ok());  // every field of the record has a default
        break;
    }
  }

  const std::string key = "\"" + std::string(tag_key) + "\"";
  // Owning strings, since most of these texts are put together on the spot. The integer tried is
  // the number of variants, one past the last valid index: a family of 6 refuses 6 with "0 <= i <
  // 6". An empty object and an empty array both count as a missing tag, while a bare number is the
  // wrong type altogether.
  for (const auto& [text, error] : std::initializer_list<std::pair<std::string, std::string>>{
           {"{" + key + ":\"Nope\"}", "unknown variant `Nope`, expected one of " + names},
           {"{" + key + ":" + std::to_string(variants.size()) + "}",
            "invalid value: integer `" + std::to_string(variants.size()) + "`, expected variant index 0 <= i < " +
                std::to_string(variants.size())},
           {"{}", "missing field `" + std::string(tag_key) + "`"},
           {"[]", "missing field `" + std::string(tag_key) + "`"},
           {"5", "invalid type: integer `5`, expected internally tagged enum " + std::string(family)},
       }) {
    // These texts are not tied to a row, so the text itself is the trace that tells a failing case
    // from the others.
    SCOPED_TRACE(text);
    auto r = read_held<F>(text);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().message, error);
  }
}

// The widest family, with 94 rows. Bodies may hold whole nested messages, such as ["fold"] inside
// act or ["open"] inside casino, so a row also relies on the inner family reading properly. The
// control frame test below repeats this list, its length and the index of casino as literals, and
// has to change along with it.
TEST(Catalogue, ToServer) {
  const Row variants[] = {
      {"lobby", U, 0, ""},
      {"create", S, 5, R"("T",["holdem","no_limit",1,2,0,6],[[0,"rookie"]],[20,100],[[0,"Ember"]])"},
      {"watch", S, 1, "1"},
      {"unwatch", S, 1, "1"},
      {"sit", S, 3, "1,2,500"},
      {"stand", S, 1, "1"},
      {"sit_out", S, 2, "1,true"},
      {"muck", S, 2, "1,true"},
      {"straddle", S, 2, "1,false"},
      {"show_cards", S, 2, "1,2"},
      {"rabbit", S, 2, "1,2"},
      {"top_up", S, 2, "1,100"},
      {"act", S, 3, R"(1,2,["fold"])"},
      {"seed", S, 3, "1,2,$S"},
      {"time_bank", S, 1, "1"},
      {"add_bot", S, 4, R"(1,2,"shark","Ace")"},
      {"remove_bot", S, 2, "1,2"},
      {"emote", S, 2, R"(1,"gg")"},
      {"daily", U, 0, ""},
      {"equip", S, 1, R"("hat")"},
      {"hide_title", S, 1, "true"},
      {"leaderboard", U, 0, ""},
      {"history", S, 2, "1,2"},
      {"player", S, 2, "1,2"},
      {"staff", U, 0, ""},
      {"set_role", S, 2, R"("u","ambassador")"},
      {"gift", S, 4, R"("u",100,null,"thanks")"},
      {"take_chips", S, 3, R"("u",100,"note")"},
      {"staff_log_all", U, 0, ""},
      {"claim_ember", U, 0, ""},
      {"claim_weekly", U, 0, ""},
      {"invite_to_table", S, 2, R"("u",["craps",7])"},
      {"cms", S, 1, R"(["access"])"},
      {"drop_prize", S, 3, "1,100,null"},
      {"casino", S, 1, R"(["open"])"},
      {"close", S, 1, "1"},
      {"tourneys", U, 0, ""},
      {"tourney_create", S, 2, R"(["Fri","holdem","no_limit",9,1500,0,2,90,0,600000,[[10,20]]],["rookie"])"},
      {"tourney_register", S, 1, "1"},
      {"tourney_unregister", S, 1, "1"},
      {"tourney_watch", S, 1, "1"},
      {"tourney_unwatch", S, 1, "1"},
      {"tourney_cancel", S, 1, "1"},
      {"time_bomb", S, 1, "100"},
      {"bounty", S, 1, "100"},
      {"ratings", U, 0, ""},
      {"bj_tables", U, 0, ""},
      {"bj_watch", S, 1, "1"},
      {"bj_unwatch", S, 1, "1"},
      {"bj_sit", S, 2, "1,2"},
      {"bj_leave", S, 1, "1"},
      {"bj_bet", S, 3, "1,100,$S"},
      {"bj_act", S, 2, R"(1,"hit")"},
      {"bj_bot", S, 3, "1,2,true"},
      {"bj_new", U, 0, ""},
      {"dom_tables", U, 0, ""},
      {"dom_watch", S, 1, "1"},
      {"dom_unwatch", S, 1, "1"},
      {"dom_sit", S, 2, "1,2"},
      {"dom_leave", S, 1, "1"},
      {"dom_ready", S, 3, "1,100,$S"},
      {"dom_move", S, 2, R"(1,["draw"])"},
      {"dom_bot", S, 3, "1,2,true"},
      {"dom_new", S, 2, R"("solo",10)"},
      {"craps_tables", U, 0, ""},
      {"craps_watch", S, 1, "1"},
      {"craps_unwatch", S, 1, "1"},
      {"craps_sit", S, 2, "1,2"},
      {"craps_leave", S, 1, "1"},
      {"craps_bets", S, 5, "1,5,{},$S,true"},
      {"craps_throw", S, 1, "1"},
      {"craps_bot", S, 3, "1,2,false"},
      {"bac_tables", U, 0, ""},
      {"bac_watch", S, 1, "1"},
      {"bac_unwatch", S, 1, "1"},
      {"bac_sit", S, 2, "1,2"},
      {"bac_leave", S, 1, "1"},
      {"bac_bets", S, 5, "1,5,[0,100],$S,false"},
      {"bac_bot", S, 3, "1,2,true"},
      {"rl_tables", U, 0, ""},
      {"rl_watch", S, 1, "1"},
      {"rl_unwatch", S, 1, "1"},
      {"rl_sit", S, 2, "1,2"},
      {"rl_leave", S, 1, "1"},
      {"rl_bets", S, 5, R"(1,5,[[["red"],5]],$S,true)"},
      {"rl_bot", S, 3, "1,2,true"},
      {"bonfire", U, 0, ""},
      {"bonfire_light", U, 0, ""},
      {"game_emote", S, 3, R"("craps",7,"gg")"},
      {"casino_chat", S, 1, R"("hi")"},
      {"casino_chat_log", U, 0, ""},
      {"casino_chat_delete", S, 1, "1"},
      {"gm_cert_ask", U, 0, ""},
      {"gm_proof", S, 1, R"(["c","ed25519","{}","s"])"},
  };
  expect_catalogue<ToServer>("ToServer", "op", variants);
}

// The tag key here is "do", while the ToServer message around it uses "op". The craps_bets row
// passes an empty object, which is still one element and so satisfies the length check; the fields
// inside it fall back to their defaults.
TEST(Catalogue, CasinoReq) {
  const Row variants[] = {
      {"open", U, 0, ""},
      {"stats", S, 1, R"("slots")"},
      {"close", U, 0, ""},
      {"play", S, 3, R"($S,$S,["slots",10])"},
      {"blackjack", S, 1, R"("hit")"},
      {"craps_bets", S, 1, "{}"},
      {"craps_roll", S, 2, "$S,$S"},
      {"cheer", S, 2, "7,true"},
  };
  expect_catalogue<CasinoReq>("CasinoReq", "do", variants);
}

// Baccarat is the one row that is a Record: the alternative is the Bets struct itself, whose five
// fields all have defaults, so ["baccarat"] alone reads as a bet of nothing. The other games need
// at least their first field.
TEST(Catalogue, Bet) {
  const Row variants[] = {
      {"slots", S, 1, "10"},
      {"roulette", S, 1, "[]"},
      {"baccarat", Shape::Record, 5, "1,2,3,4,5"},
      {"dice", S, 3, "100,5000,true"},
      {"keno", S, 2, "10,[1,2]"},
      {"plinko", S, 3, R"(10,"low",8)"},
      {"blackjack", S, 1, "50"},
      {"reels", S, 3, "0,100,false"},
      {"dragon", S, 2, "50,4"},
      {"row", S, 3, R"(3,100,"spin")"},
      {"slots_plus", S, 2, R"(10,"wild")"},
      {"dragon_plus", S, 3, R"(50,2,"wild")"},
      {"remaster", S, 4, R"(2,100,"spin",true)"},
  };
  expect_catalogue<Bet>("Bet", "game", variants);
}

// Six of the thirteen spots are units and the rest carry one or two numbers. Both kinds travel
// inside a roulette chip, tagged by "on".
TEST(Catalogue, Spot) {
  const Row variants[] = {
      {"straight", S, 1, "17"}, {"split", S, 2, "1,2"}, {"street", S, 1, "4"}, {"corner", S, 1, "5"},
      {"line", S, 1, "2"},      {"column", S, 1, "0"},  {"dozen", S, 1, "1"},  {"red", U, 0, ""},
      {"black", U, 0, ""},      {"odd", U, 0, ""},      {"even", U, 0, ""},    {"low", U, 0, ""},
      {"high", U, 0, ""},
  };
  expect_catalogue<Spot>("Spot", "on", variants);
}

// Shares the tag key "op" with ToServer, which carries it in its cms message. The two are told
// apart by nesting alone. Adjust takes a negative number, unlike the other amounts in these
// tables.
TEST(Catalogue, CmsReq) {
  const Row variants[] = {
      {"overview", U, 0, ""},       {"players", S, 1, R"("a")"},      {"adjust", S, 3, R"("u",-500,"refund")"},
      {"announce", S, 1, R"("x")"}, {"access", U, 0, ""},             {"set_access", S, 2, R"("u",true)"},
  };
  expect_catalogue<CmsReq>("CmsReq", "op", variants);
}

// Play carries a tile and an end of the line, so its body nests an array, [6,3], as the first of
// two elements. The comma inside the tile does not add to the field count.
TEST(Catalogue, Move) {
  const Row variants[] = {
      {"play", S, 2, R"([6,3],"left")"}, {"draw", U, 0, ""},   {"pass", U, 0, ""},
      {"double", U, 0, ""},              {"accept", U, 0, ""}, {"fold", U, 0, ""},
  };
  expect_catalogue<Move>("Move", "do", variants);
}

// Raise alone carries an amount; all_in is a unit, so ["all_in",400] would be refused for its
// length.
TEST(Catalogue, Action) {
  const Row variants[] = {
      {"fold", U, 0, ""}, {"check", U, 0, ""}, {"call", U, 0, ""}, {"raise", S, 1, "400"}, {"all_in", U, 0, ""},
  };
  expect_catalogue<Action>("Action", "do", variants);
}

// A unit enum reads its names in declaration order, by text only, and lists
// them all when a name is unknown.
template <class E>
void expect_names(std::initializer_list<std::string_view> names, std::string_view listed) {
  // Counts through the names and doubles as the expected enum value, so the enumerators must run
  // from 0 without gaps, in the order the caller lists them.
  std::size_t k = 0;
  for (std::string_view name : names) {
    SCOPED_TRACE(name);
    // Two routes to the same value: a lookup of the plain name, and below it a read from JSON in
    // the map form, where the name is the single key and its value is null, as in {"rookie":null}.
    auto byname = records::from_name<E>(name);
    ASSERT_TRUE(byname.ok()) << byname.error();
    EXPECT_EQ(*byname, static_cast<E>(k));
    auto read = read_held<E>("{\"" + std::string(name) + "\":null}");
    ASSERT_TRUE(read.ok()) << read.error().text();
    EXPECT_EQ(*read, static_cast<E>(k));
    ++k;
  }
  // Catches an enumerator that the caller's list forgot, which the loop alone would not notice.
  // The E{} argument serves to pick the enum and its value plays no part.
  EXPECT_EQ(wire_names(E{}).size(), k);
  auto unknown = records::from_name<E>("Nope");
  ASSERT_FALSE(unknown.ok());
  EXPECT_EQ(unknown.error().message(), "unknown variant `Nope`, expected " + std::string(listed));
  EXPECT_TRUE(unknown.error().is(Code::bad_request));
  // Unlike the tag of a family, a unit enum does not accept its index: 1 is refused by type even
  // though it would be in range.
  auto index = read_held<E>("1");
  ASSERT_FALSE(index.ok());
  EXPECT_EQ(index.error().message, "invalid type: integer `1`, expected string or map");
}

// The expected list is written out by hand because its wording depends on the count: two names
// read "`holdem` or `omaha`", three or more read "one of" followed by commas.
TEST(Catalogue, UnitEnums) {
  expect_names<records::Level>({"rookie", "regular", "hard", "shark", "genius"},
                      "one of `rookie`, `regular`, `hard`, `shark`, `genius`");
  expect_names<records::Limit>({"no_limit", "pot_limit", "fixed_limit"}, "one of `no_limit`, `pot_limit`, `fixed_limit`");
  expect_names<records::Variant>({"holdem", "omaha"}, "`holdem` or `omaha`");
  expect_names<records::Risk>({"low", "medium", "high", "expert"}, "one of `low`, `medium`, `high`, `expert`");
  expect_names<records::Feature>({"spin", "chance", "wild", "bonus", "super", "mystery", "all_in", "special", "build"},
                        "one of `spin`, `chance`, `wild`, `bonus`, `super`, `mystery`, `all_in`, `special`, "
                        "`build`");
  expect_names<records::BjAction>({"hit", "stand", "double", "split", "insure", "no_insurance"},
                         "one of `hit`, `stand`, `double`, `split`, `insure`, `no_insurance`");
  expect_names<records::End>({"left", "right"}, "`left` or `right`");
  expect_names<records::Kind>({"pairs", "solo"}, "`pairs` or `solo`");
  expect_names<records::GmRole>({"game_master", "ambassador"}, "`game_master` or `ambassador`");
  expect_names<records::TableGame>({"blackjack", "craps", "baccarat", "roulette", "domino"},
                          "one of `blackjack`, `craps`, `baccarat`, `roulette`, `domino`");
}

// Through a whole control frame: the families nest, in either form, with
// nested tags by index, and the innermost error is the frame's.
// Fields a client may leave out take the values the protocol gives them,
// checked against literals rather than against the structs' own
// initialisers, which a wrong default would share.
TEST(Catalogue, FieldsLeftOutTakeTheProtocolsValues) {
  // Leaves out "ante", which in the array form sits between big_blind and seats. Only the object
  // form can skip a field in the middle.
  const std::string rules = R"("variant":"holdem","limit":"no_limit","small_blind":1,"big_blind":2,"seats":6)";
  auto create = read_held<ToServer>(R"({"op":"create","name":"t","rules":{)" + rules +
                                    R"(},"bots":[],"buy_in":{"min_bb":1,"max_bb":2}})");
  ASSERT_TRUE(create.ok()) << create.error().text();
  EXPECT_EQ(get<to_server::Create>(*create).rules.ante, 0u);
  EXPECT_TRUE(get<to_server::Create>(*create).who.empty());

  // Leaves out defaults at three depths: the ante inside a blind level, late_levels, added, bomb
  // and bounty inside the rules, and the list of bots beside them.
  auto tourney = read_held<ToServer>(
      R"({"op":"tourney_create","rules":{"name":"t","variant":"omaha","limit":"pot_limit","seats":6,"stack":1,)"
      R"("buy_in":0,"min_players":2,"max_players":6,"start_ms":1,"level_ms":1,"levels":[{"small":1,"big":2}]}})");
  ASSERT_TRUE(tourney.ok()) << tourney.error().text();
  const auto& t = get<to_server::TourneyCreate>(*tourney);
  // Uses at() so that an empty list of levels throws and fails the test, where plain indexing
  // would be undefined.
  EXPECT_EQ(t.rules.levels.at(0).ante, 0u);
  EXPECT_EQ(t.rules.late_levels, 0u);
  EXPECT_EQ(t.rules.added, 0u);
  EXPECT_FALSE(t.rules.bomb.has_value());
  EXPECT_FALSE(t.rules.bounty.has_value());
  EXPECT_TRUE(t.bots.empty());

  auto remaster = read_held<Bet>(R"({"game":"remaster","machine":1,"bet":5,"feature":"spin"})");
  ASSERT_TRUE(remaster.ok()) << remaster.error().text();
  EXPECT_FALSE(get<bet::Remaster>(*remaster).ante);

  auto baccarat = read_held<Bet>(R"({"game":"baccarat"})");
  ASSERT_TRUE(baccarat.ok()) << baccarat.error().text();
  const Bets& b = get<Bets>(*baccarat);
  // The amounts are unsigned, so small non-zero values cannot cancel out and one sum stands for
  // five checks.
  EXPECT_EQ(b.player + b.banker + b.tie + b.player_pair + b.banker_pair, 0u);

  // CrapsBets is a plain record, not a variant, so an empty object needs no tag and every field
  // falls back.
  auto craps = read_held<CrapsBets>("{}");
  ASSERT_TRUE(craps.ok()) << craps.error().text();
  EXPECT_EQ(craps->pass + craps->pass_odds + craps->dont_pass + craps->dont_odds + craps->field +
                craps->any_seven + craps->any_craps,
            0u);
  EXPECT_EQ(craps->place, (std::array<std::uint64_t, 6>{}));
  EXPECT_EQ(craps->hard, (std::array<std::uint64_t, 4>{}));
}

TEST(Catalogue, NestedInAControlFrame) {
  // The same request four ways: objects throughout, arrays throughout, arrays with inner tags by
  // index, and the two forms mixed. In the third, 34 is the place of casino in the ToServer table
  // and 0 that of open in CasinoReq, so a variant inserted before casino shifts the number.
  for (std::string_view body : {
           R"({"id":1,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"open"}}}})",
           R"([1,["poker",["casino",["open"]]]])",
           R"([1,["poker",[34,[0]]]])",
           R"({"id":1,"req":{"op":"poker","msg":["casino",{"do":"open"}]}})",
       }) {
    SCOPED_TRACE(body);
    auto f = read_client_frame(body);
    ASSERT_TRUE(f.ok()) << f.error().text();
    const auto& msg = qev::get<Poker>(f->req).msg;
    ASSERT_TRUE(qev::holds_alternative<to_server::Casino>(msg));
    EXPECT_TRUE(qev::holds_alternative<casino_req::Open>(qev::get<to_server::Casino>(msg).req));
  }

  // The expected errors carry no path or prefix from the layers around them. "Lobby" shows that
  // tags are case-sensitive, and 94 and 6 are the sizes of ToServer and CmsReq, each one past the
  // last index.
  const Refusal refusals[] = {
      {R"({"id":1,"req":{"op":"poker","msg":{"op":94}}})",
       "invalid value: integer `94`, expected variant index 0 <= i < 94"},
      {R"({"id":1,"req":{"op":"poker","msg":{"op":"Lobby"}}})",
       "unknown variant `Lobby`, expected one of `lobby`, `create`, `watch`, `unwatch`, `sit`, `stand`, `sit_out`, "
       "`muck`, `straddle`, `show_cards`, `rabbit`, `top_up`, `act`, `seed`, `time_bank`, `add_bot`, `remove_bot`, "
       "`emote`, `daily`, `equip`, `hide_title`, `leaderboard`, `history`, `player`, `staff`, `set_role`, `gift`, "
       "`take_chips`, `staff_log_all`, `claim_ember`, `claim_weekly`, `invite_to_table`, `cms`, `drop_prize`, "
       "`casino`, `close`, `tourneys`, `tourney_create`, `tourney_register`, `tourney_unregister`, "
       "`tourney_watch`, `tourney_unwatch`, `tourney_cancel`, `time_bomb`, `bounty`, `ratings`, `bj_tables`, "
       "`bj_watch`, `bj_unwatch`, `bj_sit`, `bj_leave`, `bj_bet`, `bj_act`, `bj_bot`, `bj_new`, `dom_tables`, "
       "`dom_watch`, `dom_unwatch`, `dom_sit`, `dom_leave`, `dom_ready`, `dom_move`, `dom_bot`, `dom_new`, "
       "`craps_tables`, `craps_watch`, `craps_unwatch`, `craps_sit`, `craps_leave`, `craps_bets`, `craps_throw`, "
       "`craps_bot`, `bac_tables`, `bac_watch`, `bac_unwatch`, `bac_sit`, `bac_leave`, `bac_bets`, `bac_bot`, "
       "`rl_tables`, `rl_watch`, `rl_unwatch`, `rl_sit`, `rl_leave`, `rl_bets`, `rl_bot`, `bonfire`, "
       "`bonfire_light`, `game_emote`, `casino_chat`, `casino_chat_log`, `casino_chat_delete`, `gm_cert_ask`, "
       "`gm_proof`"},
      // a bad spot in a chip of a roulette bet of a round: the innermost text, bare
      {R"({"id":1,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play","commit":$S,"seed":$S,)"
       R"("bet":{"game":"roulette","chips":[{"spot":{"on":"split","a":1},"chips":5}]}}}}})",
       "missing field `b`"},
      {R"({"id":1,"req":{"op":"poker","msg":{"op":"cms","req":{"op":6}}}})",
       "invalid value: integer `6`, expected variant index 0 <= i < 6"},
  };
  for (const auto& c : refusals) {
    SCOPED_TRACE(c.text);
    // Expanded here because read_client_frame is called directly, without read_held to do it. A
    // bare $S is not JSON, and the roulette case would fail on that before reaching the missing
    // field.
    auto f = read_client_frame(expand(c.text));
    ASSERT_FALSE(f.ok());
    EXPECT_EQ(f.error().message, c.error);
  }
}

}  // namespace
}  // namespace qev::requests::testing
