// The skin manifest as the skin check reads it from "skin.json": a parsed
// document whose keys stand in byte order with the last repeat kept, read
// into records whose every field has a default. These cases drive the
// whole check from the file's text.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "proto/skin.hpp"

namespace qev::skin {
namespace {

// Runs the whole check on a skin made of this one file. The problems come back in the order
// validate gives them, and the cases compare that order too.
std::vector<std::string> problems_of(std::string json) {
  const std::vector<SkinFile> files = {{"skin.json", json}};
  return validate(files).problems;
}

// An absent name or version reads as its default and then draws these messages. Cases about
// something else therefore give both fields, or fail while being read, before these rules apply.
const std::string kNoName = "The skin needs a name (40 characters at most).";
const std::string kNoVersion = "The skin needs a version, like 1.0 (20 characters at most).";

struct Case {
  std::string what;
  std::string json;
  // The complete list expected, in order; an empty one means the skin passes.
  std::vector<std::string> problems;
};

void run(const std::vector<Case>& cases) {
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(problems_of(c.json), c.problems);
  }
}

// Reading stops at the first bad value, so the single error shows which key was taken first:
// {"version":5,"name":6} complains about 6, because name sorts before version. Unknown keys don't
// stop the check and are all listed, which lets the last case show a full ordering.
TEST(SkinDocument, EntriesAreTakenInByteOrderOfTheirKeys) {
  run({
      {"name comes before version whatever the text says", R"({"version":5,"name":6})",
       {"skin.json: invalid type: integer `6`, expected a string"}},
      {"colors before look", R"({"look":{"corners":"x"},"colors":5})",
       {"skin.json: invalid type: integer `5`, expected a map"}},
      {"map values in key order too", R"({"colors":{"zz":1,"aa":2}})",
       {"skin.json: invalid type: integer `2`, expected a string"}},
      {"nested record in key order", R"({"look":{"selected":1,"avatars":2}})",
       {"skin.json: invalid type: integer `2`, expected a string"}},
      // U+FF01 (EF BC 81) sorts before U+1F600 (F0 9F 98 80) by bytes,
      // though not by UTF-16 units; capitals before small letters.
      {"unknown keys by byte order, escapes resolved",
       R"({"name":"n","version":"1","\ud83d\ude00":0,"\uff01":0,"b":0,"B":0,"~":0})",
       {"skin.json: \"B\" isn't something a skin sets.", "skin.json: \"b\" isn't something a skin sets.",
        "skin.json: \"~\" isn't something a skin sets.",
        "skin.json: \"\uFF01\" isn't something a skin sets.",
        "skin.json: \"\U0001F600\" isn't something a skin sets."}},
  });
}

// Repeats are settled before values are read into the record, so an earlier name of 5 does no harm
// once a later "ok" replaces it, while the reverse order fails on the 5. Keys are compared with
// their escapes resolved, so an escaped spelling replaces the plain one.
TEST(SkinDocument, TheLastRepeatStandsEvenOverABadValue) {
  run({
      {"bad then good", R"({"name":5,"version":"1","name":"ok"})", {}},
      {"good then bad", R"({"name":"ok","version":"1","name":5})",
       {"skin.json: invalid type: integer `5`, expected a string"}},
      {"nested", R"({"name":"n","version":"1","look":{"corners":"x","corners":1}})", {}},
      {"a repeated unknown key is reported once",
       R"({"name":"n","version":"1","x":1,"x":2})",
       {"skin.json: \"x\" isn't something a skin sets."}},
      {"an escaped spelling repeats the key", R"({"name":5,"version":"1","n\u0061me":"ok"})", {}},
  });
}

// The null cases for named fields lack a name and version, yet expect only the type error: the
// rules about content run only after a successful read. In the array form values go by position,
// and null passes in sixth place and inside the seventh element. Arrays may end early, the outer
// one and [0.5] alike, leaving the remaining fields at their defaults.
TEST(SkinDocument, NullOnlyWhereNoneIsAValue) {
  run({
      {"fonts null", R"({"fonts":null})", {"skin.json: invalid type: null, expected struct Fonts"}},
      {"look null", R"({"look":null})", {"skin.json: invalid type: null, expected struct Look"}},
      {"colors null", R"({"colors":null})", {"skin.json: invalid type: null, expected a map"}},
      {"sound path null", R"({"sounds":{"ring":null}})", {"skin.json: invalid type: null, expected a string"}},
      {"show null", R"({"background":{"show":null}})", {"skin.json: invalid type: null, expected f32"}},
      {"fonts in the array form", R"(["n","1","","",{},null,[null,null,1]])", {}},
      {"look cut short in the array form", R"(["n","1","","",{},null,{},{},[0.5]])", {}},
  });
}

// Whole numbers are accepted where a fraction is allowed, so corners of -1 gets past reading and
// fails on its range instead. The 2^64 case is printed as 18446744000000000000 because the value
// is held in single precision and shown with the fewest digits that identify it.
TEST(SkinDocument, ValuesOfTheWrongKind) {
  run({
      {"a fractional name", R"({"name":1.5})", {"skin.json: invalid type: floating point `1.5`, expected a string"}},
      {"a whole number written with a point", R"({"version":2.0})",
       {"skin.json: invalid type: floating point `2.0`, expected a string"}},
      {"a negative whole number as corners", R"({"name":"n","version":"1","look":{"corners":-1}})",
       {"look.corners is -1: it goes from 0 (square) to 2 (twice as round)."}},
      {"an exponent as scale", R"({"name":"n","version":"1","fonts":{"scale":1e1}})",
       {"fonts.scale is 10: it goes from 0.8 to 1.25."}},
      {"an integer past 64 bits as corners",
       R"({"name":"n","version":"1","look":{"corners":18446744073709551616}})",
       {"look.corners is 18446744000000000000: it goes from 0 (square) to 2 (twice as round)."}},
      {"outlines as a string", R"({"look":{"outlines":"true"}})",
       {"skin.json: invalid type: string \"true\", expected a boolean"}},
      {"background longer than its record", R"({"background":["a.png",0.3,"chat",1]})",
       {"skin.json: invalid length 4, expected fewer elements in array"}},
      {"an empty array is all defaults", "[]", {kNoName, kNoVersion}},
  });
}

// In the second case the accented letter fills columns 3 and 4, so the 1 where a colon was due
// stands at column 7; counting characters would give 6.
TEST(SkinDocument, ParseErrorColumnsCountBytes) {
  run({
      {"second line", "{\n  \"a\" 1}", {"skin.json isn't readable JSON: expected `:` at line 2 column 7"}},
      {"a two-byte character before the fault", "{\"\u00e9\" 1}",
       {"skin.json isn't readable JSON: expected `:` at line 1 column 7"}},
  });
}

}  // namespace
}  // namespace qev::skin
