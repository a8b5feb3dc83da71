/*
 * Checks the skin validator on folders held in memory: paths and contents go in, the manifest and
 * a list of problems come out. Small builders make just enough of a picture, font or sound for the
 * content checks, and most whole-folder cases go through one shared runner. Problem lists are
 * compared in full and in order, so rewording a message or moving a validation step shows up here.
 * The last tests call the helpers directly, for edges that are awkward to reach through a whole
 * skin.
 */
#include "proto/skin.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

namespace qev::skin {
namespace {

using namespace std::string_literals;

// ---- file fixtures: just the header bytes each check looks at

void put_be16(std::string& s, std::uint32_t v) { s += char(v >> 8), s += char(v); }
// High half first: 4096 becomes 00 00 10 00.
void put_be32(std::string& s, std::uint32_t v) { put_be16(s, v >> 16), put_be16(s, v & 0xFFFF); }

std::string png(std::uint32_t w, std::uint32_t h) {
  // The s suffix matters: as a plain literal the text would end at its first \0, losing the chunk
  // length and the IHDR name. The length 0x0D counts the 13 bytes after the name: four each for
  // width and height, and the five appended last. No checksum or pixel data follows.
  std::string s = "\x89PNG\r\n\x1A\n\0\0\0\x0DIHDR"s;
  put_be32(s, w);
  put_be32(s, h);
  return s + "\x08\x06\0\0\0"s;
}

std::string jpeg(std::uint32_t w, std::uint32_t h) {
  std::string s = "\xFF\xD8\xFF\xC0\0\x11\x08"s;
  // JPEG stores the height before the width, so these calls run in the opposite order to those in
  // png. Each side keeps only its low 16 bits.
  put_be16(s, h);
  put_be16(s, w);
  return s + "\x03\x01\x22\0"s;
}

std::string webp(std::uint32_t w, std::uint32_t h) {  // VP8X
  std::string s = "RIFF\0\0\0\0WEBPVP8X\x0A\0\0\0\0\0\0\0"s;
  // The format stores each side less one, in three bytes, lowest first: 4096 by 100 is written FF
  // 0F 00 63 00 00. Both sides must be at least 1, since 0 - 1 wraps round and would be stored as
  // the largest size.
  for (const std::uint32_t v : {w - 1, h - 1}) s += char(v), s += char(v >> 8), s += char(v >> 16);
  return s;
}

// Sizes go low byte first here, unlike in png and jpeg. The tests use this picture to be refused,
// both as a background and as a preview.
std::string gif(std::uint32_t w, std::uint32_t h) {
  return "GIF89a"s + char(w) + char(w >> 8) + char(h) + char(h >> 8) + "\0\0\0;"s;
}

// Fills up with zero bytes to reach an exact file size while the header stays readable. A size
// below the present length would cut the content instead.
std::string padded(std::string s, std::size_t size) {
  s.resize(size, '\0');
  return s;
}

std::string vrns() { return "VRNS\x01\x01\x01\0\x01\0\x7F"s; }  // one packet of one byte

// Four bytes of magic and nine of filler make 13 bytes, one more than the 12-byte short.ttf that
// NamedFiles expects to be refused.
std::string font(std::string magic = "\0\x01\0\0"s) { return magic + std::string(9, 'f'); }

struct File {
  std::string path;
  std::string content;
};

// Keeps the files in the order given. That order counts: of a repeated path the first copy is the
// one checked, and problems about single files follow it.
SkinReport check(const std::vector<File>& files) {
  std::vector<SkinFile> views;
  for (const File& f : files) views.push_back({f.path, f.content});
  return validate(views);
}

// A skin.json with a good name and version and the given further entries.
File manifest(std::string more = "") {
  // The further entries are spliced in as raw JSON, without outer braces or a leading comma. The
  // comma is added only when there is something to add, because a trailing one would be a syntax
  // error.
  return {"skin.json", R"({"name":"Ember","version":"1.0")" + (more.empty() ? "" : "," + more) + "}"};
}

// ---- reading the manifest

TEST(SkinManifest, DefaultsForEveryAbsentKey) {
  const SkinReport r = check({{"skin.json", "{}"}});
  const Manifest& m = r.manifest;
  // Comparing with Manifest{} alone would still pass if a default changed, so the lines below pin
  // the values themselves. The problems are not looked at: an empty object also lacks a name and a
  // version.
  EXPECT_EQ(m, Manifest{});
  EXPECT_EQ(m.name, "");
  EXPECT_TRUE(m.colors.empty() && m.sounds.empty());
  EXPECT_FALSE(m.background.has_value());
  EXPECT_EQ(m.fonts, (Fonts{std::nullopt, std::nullopt, 1.0f}));
  EXPECT_EQ(m.look, (Look{1.0f, "circle", "fill", false}));
}

TEST(SkinManifest, ReadsFromTheParsedDocument) {
  struct Case {
    std::string json;
    Manifest expected;
  };
  // An empty object is a background with default settings and no file name, whereas null means no
  // background at all. The two must not be merged: the first is later reported as naming a missing
  // file.
  Manifest empty_background;
  empty_background.background = Background{"", 0.3f, "chat"};
  // Written as the integer 1 in the JSON: whole numbers are accepted where a float is expected.
  Manifest scale_one;
  scale_one.fonts.scale = 1.0f;
  // The manifest may also be an array, filled by position: the first element is the name, the
  // second the version, and the elements left off the end keep their defaults.
  Manifest pair;
  pair.name = "n";
  pair.version = "1.0";
  // When a key is repeated the last value wins, so "a" followed by "b" reads as "b".
  Manifest second;
  second.name = "b";
  // A null font counts as absent, and the unknown key beside it doesn't stop the reading.
  Manifest fonts;
  fonts.fonts.bold = "b.ttf";
  // Sets each field away from its default, so two positions swapped in the array form would show.
  // The order is name, version, summary, author, colors, background, fonts, sounds, look, and the
  // nested records can be arrays too.
  Manifest full;
  full.name = "N";
  full.version = "2";
  full.summary = "S";
  full.author = "A";
  full.colors = {{"main", "#000000"}, {"body", "#ffffff"}};
  full.background = Background{"bg.png", 0.5f, "window"};
  full.fonts = Fonts{"r.ttf", std::nullopt, 1.1f};
  full.sounds = {{"ring", "r.vrns"}};
  full.look = Look{0.5f, "square", "bar", true};
  const Case cases[] = {
      {R"({"background":{}})", empty_background},
      {R"({"background":null})", Manifest{}},
      {R"({"fonts":{"scale":1}})", scale_one},
      {R"(["n","1.0"])", pair},
      {R"({"name":"a","name":"b"})", second},
      {R"({"fonts":{"body":null,"bold":"b.ttf"},"whatever":[1,{"x":2}]})", fonts},
      {R"(["N","2","S","A",{"main":"#000000","body":"#ffffff"},["bg.png",0.5,"window"],
          ["r.ttf",null,1.1],{"ring":"r.vrns"},[0.5,"square","bar",true]])",
       full},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    EXPECT_EQ(check({{"skin.json", c.json}}).manifest, c.expected);
  }
}

TEST(SkinManifest, AReadingErrorEndsTheCheck) {
  struct Case {
    std::string json;
    std::string problem;
  };
  // Positions count from 1: in the case with [1,] column 18 is the closing bracket after the
  // comma. In the array form the manifest takes nine elements and look takes four, so the tenth
  // and the fifth are refused.
  const Case cases[] = {
      {R"({"colors":{"main":5}})", "skin.json: invalid type: integer `5`, expected a string"},
      {R"({"colors":[]})", "skin.json: invalid type: sequence, expected a map"},
      {R"({"name":null})", "skin.json: invalid type: null, expected a string"},
      {R"({"look":{"outlines":1}})", "skin.json: invalid type: integer `1`, expected a boolean"},
      {R"({"look":"round"})", "skin.json: invalid type: string \"round\", expected struct Look"},
      {R"({"fonts":{"scale":"1"}})", "skin.json: invalid type: string \"1\", expected f32"},
      {R"({"background":false})", "skin.json: invalid type: boolean `false`, expected struct Background"},
      {"5", "skin.json: invalid type: integer `5`, expected struct Manifest"},
      {R"(["a","b","c","d",{},null,{},{},{},10])",
       "skin.json: invalid length 10, expected fewer elements in array"},
      {R"({"look":[1,"circle","fill",false,0]})",
       "skin.json: invalid length 5, expected fewer elements in array"},
      // The document is parsed whole first: a syntax error comes before any field error.
      {R"({"name":5,"x":[1,]})", "skin.json isn't readable JSON: trailing comma at line 1 column 18"},
      {R"({"name":)", "skin.json isn't readable JSON: EOF while parsing a value at line 1 column 8"},
      {"{} x", "skin.json isn't readable JSON: trailing characters at line 1 column 4"},
      {"", "skin.json isn't readable JSON: EOF while parsing a value at line 1 column 0"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.json);
    // The stray file would earn a problem of its own in a completed check. Its absence from the
    // expected list shows that the check stopped at the error.
    const SkinReport r = check({{"skin.json", c.json}, {"stray.bin", "x"}});
    EXPECT_EQ(r.problems, std::vector<std::string>{c.problem});
    // Nothing read before the error is kept: the array with ten elements has a good name and
    // version, and still the manifest comes back as the default.
    EXPECT_EQ(r.manifest, Manifest{});
  }
}

// ---- the whole check

struct Probe {
  std::string what;
  std::vector<File> files;
  // The complete list in the order reported. An empty list means the skin is accepted.
  std::vector<std::string> problems;
};

// Compares only the problems, so a case here says nothing about the manifest that was read.
void run(const std::vector<Probe>& probes) {
  for (const auto& p : probes) {
    SCOPED_TRACE(p.what);
    EXPECT_EQ(check(p.files).problems, p.problems);
  }
}

const std::string kNoManifest = "There's no skin.json at the top of the skin's folder.";
// One text covers a name that is missing, blank, too long or holding a control character, so the
// expected list alone doesn't tell these apart.
const std::string kNoName = "The skin needs a name (40 characters at most).";
const std::string kNoVersion = "The skin needs a version, like 1.0 (20 characters at most).";

// Name, summary and author are counted in characters: 200 times é is 400 bytes and still fits. The
// version is counted in bytes as given, so 19 letters and a space use up its 20. White space round
// the name is trimmed before counting, and a name or version of nothing else counts as missing.
TEST(SkinCheck, ManifestValues) {
  // Both ends of each range are accepted, which depends on comparing 32-bit floats with 32-bit
  // limits: 0.6 as a float is about 0.60000002, and against a double 0.6 it would be refused. The
  // smallest steps past the ends, 1.2500001 and 2.0000002, must still fail. 1e39 is beyond the
  // largest float and becomes inf, which the range check then reports.
  run({
      {"name and version only", {manifest()}, {}},
      {"empty object", {{"skin.json", "{}"}}, {kNoName, kNoVersion}},
      {"every value at a limit",
       {manifest(R"("summary":")" + std::string(200, 's') + R"(","author":")" + std::string(80, 'a') +
                 R"(","background":{"file":"bg.png","show":0.1,"under":"window"},
                    "fonts":{"scale":0.8},"look":{"corners":0,"avatars":"square","selected":"outline"})"),
        {"bg.png", png(4096, 4096)}},
       {}},
      {"upper ends",
       {manifest(R"("background":{"file":"bg.png","show":0.6},"fonts":{"scale":1.25},
                    "look":{"corners":2,"avatars":"rounded","selected":"bar"})"),
        {"bg.png", png(1, 1)}},
       {}},
      {"name of 40 characters inside white space, version of 20 bytes",
       {{"skin.json", R"({"name":"  )" + std::string(40, 'n') + R"(\t","version":")" + std::string(20, 'v') +
                          R"("})"}},
       {}},
      {"characters, not bytes",
       {manifest(R"("summary":")" + [] { std::string s; for (int i = 0; i < 200; ++i) s += "é"; return s; }() +
                 R"(","author":")" + [] { std::string s; for (int i = 0; i < 80; ++i) s += "ü"; return s; }() +
                 R"(")")},
       {}},
      {"text limits passed",
       {{"skin.json", R"({"name":")" + std::string(41, 'n') + R"(","version":")" + std::string(21, 'v') +
                          R"(","summary":")" + std::string(201, 's') + R"(","author":")" + std::string(81, 'a') +
                          R"("})"}},
       {kNoName, kNoVersion, "The summary is one line: 200 characters at most.",
        "The author is 80 characters at most."}},
      {"blank name and version", {{"skin.json", R"({"name":" \u3000 ","version":" \n "})"}}, {kNoName, kNoVersion}},
      {"control character in the name", {{"skin.json", R"({"name":"a\u0085b","version":"1"})"}}, {kNoName}},
      {"version counted in bytes as given",
       {{"skin.json", R"({"name":"x","version":")" + std::string(19, 'v') + R"( "})"}},
       {}},
      {"background show", {manifest(R"("background":{"file":"bg.png","show":0.05})"), {"bg.png", png(2, 2)}},
       {"background.show is 0.05: it goes from 0.1 (a hint) to 0.6."}},
      {"shapes out of range",
       {manifest(R"("background":{"file":"bg.png","show":0.7,"under":"Chat"},"fonts":{"scale":3},
                    "look":{"corners":-0.5,"avatars":"oval","selected":"glow\n"})"),
        {"bg.png", png(2, 2)}},
       {"background.show is 0.7: it goes from 0.1 (a hint) to 0.6.",
        "background.under is \"chat\" or \"window\", not \"Chat\".",
        "fonts.scale is 3: it goes from 0.8 to 1.25.",
        "look.corners is -0.5: it goes from 0 (square) to 2 (twice as round).",
        "look.avatars is \"circle\", \"rounded\" or \"square\", not \"oval\".",
        "look.selected is \"fill\", \"bar\" or \"outline\", not \"glow\\n\"."}},
      {"numbers near the ends as 32-bit floats",
       {manifest(R"("fonts":{"scale":1.2500001},"look":{"corners":2.0000002,"outlines":true})")},
       {"fonts.scale is 1.2500001: it goes from 0.8 to 1.25.",
        "look.corners is 2.0000002: it goes from 0 (square) to 2 (twice as round)."}},
      {"beyond the float range", {manifest(R"("look":{"corners":1e39})")},
       {"look.corners is inf: it goes from 0 (square) to 2 (twice as round)."}},
  });
}

// Colour values may have capitals and white space round them, the no-break space included, but the
// names must match exactly: "Main" is unknown. Problems come in byte order of the keys, which puts
// capitals before small letters, and not in the order written.
TEST(SkinCheck, Colours) {
  // Contrast is worked out on the colours in force, with defaults for those not set or refused. So
  // "#555" is reported for its form alone: the default muted grey takes its place and passes. Body
  // and text need 4.5, muted needs 3. One background can fail under several texts, and each pair
  // then has its own line.
  run({
      {"capitals and surrounding spaces accepted",
       {manifest(R"("colors":{"side":"  #1E1916 ","main":"#26201C"})")},
       {}},
      {"unknown names and bad values, in key order",
       {manifest(R"("colors":{"rail":"#fff","Main":"#000000","side":"#12345g","x\"y":"#000000",
                              "dim":"#0000000","link":"\t#ffad7a\u00a0"})")},
       {"colors: there's no color called \"Main\" (see the list in the guide).",
        "colors.dim: \"#0000000\" isn't a color written as #rrggbb.",
        "colors.rail: \"#fff\" isn't a color written as #rrggbb.",
        "colors.side: \"#12345g\" isn't a color written as #rrggbb.",
        "colors: there's no color called \"x\\\"y\" (see the list in the guide)."}},
      {"muted grey", {manifest(R"("colors":{"muted":"#555555"})")},
       {"Secondary text (muted) on main is too hard to read: contrast 2.2, it needs 3 at least."}},
      {"every pair, in table order",
       {manifest(R"("colors":{"main":"#ffffff","side":"#ffffff","text":"#eeeeee","body":"#dddddd",
                              "muted":"#cccccc"})")},
       {"Message text (body) on main is too hard to read: contrast 1.4, it needs 4.5 at least.",
        "Names and headings (text) on main is too hard to read: contrast 1.2, it needs 4.5 at least.",
        "Channel names (text) on side is too hard to read: contrast 1.2, it needs 4.5 at least.",
        "Secondary text (muted) on main is too hard to read: contrast 1.6, it needs 3 at least."}},
      {"a refused value keeps the default colour",
       {manifest(R"("colors":{"muted":"#555"})")},
       {"colors.muted: \"#555\" isn't a color written as #rrggbb."}},
  });
}

// Records are reported in a fixed order: top level, look, background, fonts. Within a record the
// keys are sorted, so "italic" comes before "size" although it is written after it.
TEST(SkinCheck, UnknownKeys) {
  // Unknown keys are looked for in the parsed document before its fields are read, so they are
  // still reported when a field then has the wrong type. Only objects have keys to report. Under a
  // manifest written as an array, even nested objects add nothing.
  run({
      {"at the top and in the nested records",
       {manifest(R"("look":{"shape":1,"corners":1},"fonts":{"size":2,"italic":null},
                    "background":{"file":"bg.png","blur":true},"Name":"x","tab\tkey":0)"),
        {"bg.png", png(8, 8)}},
       {"skin.json: \"Name\" isn't something a skin sets.",
        "skin.json: \"tab\\tkey\" isn't something a skin sets.",
        "skin.json look: \"shape\" isn't something a skin sets.",
        "skin.json background: \"blur\" isn't something a skin sets.",
        "skin.json fonts: \"italic\" isn't something a skin sets.",
        "skin.json fonts: \"size\" isn't something a skin sets."}},
      {"reported before a reading error",
       {{"skin.json", R"({"extra":1,"look":{"x\u0001":0},"name":7})"}},
       {"skin.json: \"extra\" isn't something a skin sets.",
        "skin.json look: \"x\\u{1}\" isn't something a skin sets.",
        "skin.json: invalid type: integer `7`, expected a string"}},
      {"nested values that are not objects add nothing",
       {manifest(R"("look":[1],"background":null,"fonts":[null])")},
       {}},
      {"the array form has no keys to report",
       {{"skin.json", R"(["Ember","1.0","","",{},null,{"x":1},{},{"y":1}])"}},
       {}},
      {"sound names", {manifest(R"("sounds":{"ring":"r.vrns","boom":"r.vrns","Join":"r.vrns"})"),
                       {"r.vrns", vrns()}},
       {"sounds: Qev has no sound called \"Join\" (see the list in the guide).",
        "sounds: Qev has no sound called \"boom\" (see the list in the guide)."}},
  });
}

TEST(SkinCheck, Files) {
  // One byte over the limit for a single file. Messages give sizes in whole thousands of bytes, so
  // the expected text reads 700 KB against a limit of 700 KB.
  const std::string big(700'001, 'x');
  const std::string limit(700'000, 'x');
  // The manifest, 23 notes and the junk file make 25, one over the limit. The junk comes last to
  // show that files past the 24th are still checked.
  std::vector<File> twenty_five = {manifest()};
  for (int i = 1; i < 24; ++i) twenty_five.push_back({"n" + std::to_string(i) + ".txt", "notes"});
  twenty_five.push_back({"junk.bin", "x"});
  // Each file is within its own limit, but six of 700,000 bytes make 4200 KB against 4000. They
  // are also too long to count as text files, so each is reported as unused as well.
  std::vector<File> heavy = {manifest()};
  for (int i = 0; i < 6; ++i) heavy.push_back({"p" + std::to_string(i) + ".txt", limit});

  // Path, repeat and size problems come even when there is no manifest, but files are not called
  // unused then. The skin.json of 64,001 bytes gives only its size problem: had its {} been read,
  // the missing name and version would follow. A bad path doesn't end the checks on that file:
  // "end.txt/" is reported twice, since with the slash it no longer ends in .txt.
  run({
      {"no files", {}, {kNoManifest}},
      {"skin.json in a folder only",
       {{"skins/skin.json", "{}"}, {"a//b", "x"}, {"skins/skin.json", big}},
       {"\"a//b\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "skins/skin.json: in it twice.",
        "skins/skin.json: 700 KB; a file can be 700 KB at most.",
        kNoManifest}},
      {"too many files, the rest still checked", twenty_five,
       {"A skin has 24 files at most (this one has 25).",
        "junk.bin: skin.json doesn't use it (only text files, like a font's license, and preview.png can "
        "come along)."}},
      {"a file of exactly 700,000 bytes",
       {manifest(R"("background":{"file":"bg.png"})"), {"bg.png", padded(png(10, 10), 700'000)}}, {}},
      {"700,001 bytes",
       {manifest(R"("background":{"file":"bg.png"})"), {"bg.png", padded(png(10, 10), 700'001)}},
       {"bg.png: 700 KB; a file can be 700 KB at most."}},
      {"too much in all", heavy,
       {"The skin is 4200 KB; 4000 KB at most.",
        "p0.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).",
        "p1.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).",
        "p2.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).",
        "p3.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).",
        "p4.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).",
        "p5.txt: skin.json doesn't use it (only text files, like a font's license, and preview.png can come along)."}},
      {"skin.json too large", {{"skin.json", "{}" + std::string(63'999, ' ')}},
       {"skin.json is 64 KB; 64 KB at most."}},
      {"skin.json of exactly 64,000 bytes", {{"skin.json", manifest().content + std::string(64'000 - manifest().content.size(), ' ')}},
       {}},
      {"paths",
       {manifest(),
        {"a/b/c.txt", "ok"},
        {"a/b/c/d.txt", "x"},
        {".hidden.txt", "x"},
        {"dir/.git/x.md", "x"},
        {"/abs.txt", "x"},
        {"end.txt/", "x"},
        {"sp ace.txt", "x"},
        {"caf\u00e9.txt", "x"},
        {std::string(65, 'a') + ".txt", "x"},
        {std::string(60, 'a') + "/" + std::string(59, 'b') + ".txt", "x"},  // 124 bytes
        {"bell\a.txt", "x"},
        {"skin.json", "{}"}},
       {"\"a/b/c/d.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\".hidden.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"dir/.git/x.md\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"/abs.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"end.txt/\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"sp ace.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"caf\u00e9.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"" + std::string(65, 'a') +
            ".txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"" + std::string(60, 'a') + "/" + std::string(59, 'b') +
            ".txt\": names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
        "\"bell\\u{7}.txt\": names are letters, digits, dots, dashes and underscores, in at most three folders "
        "deep.",
        "skin.json: in it twice.",
        "end.txt/: skin.json doesn't use it (only text files, like a font's license, and preview.png can "
        "come along)."}},
  });
}

// Named files are checked as background, body font, bold font, then sounds by key, which is why
// join.vrns comes before ring.vrns. A file named twice and missing is reported twice.
TEST(SkinCheck, NamedFiles) {
  // Only the common tail: the cases put the path in front.
  const std::string kUnused =
      ": skin.json doesn't use it (only text files, like a font's license, and preview.png can come along).";
  // Contents decide, not the extension: preview.png may hold a JPEG. A background 5000 pixels wide
  // is readable but over the 4096 limit, while 8193 is refused as if it were no picture. Previews
  // are spared the 4096 limit, so 5000 by 1 passes. The background without a file has an empty
  // path, so its message starts with a space.
  run({
      {"every kind present and right",
       {manifest(R"("background":{"file":"art/bg.webp"},"fonts":{"body":"f/r.ttf","bold":"f/b.otf"},
                    "sounds":{"ring":"s/ring.vrns","join":"s/j.vrns"})"),
        {"art/bg.webp", webp(4096, 100)},
        {"f/r.ttf", font()},
        {"f/b.otf", font("OTTO")},
        {"s/ring.vrns", vrns()},
        {"s/j.vrns", vrns()},
        {"LICENSE.TXT", "free as in \xc3\xa9"},
        {"README.md", ""}},
       {}},
      {"named but missing, in the order named",
       {manifest(R"("background":{"file":"bg.png"},"fonts":{"body":"r.ttf","bold":"r.ttf"},
                    "sounds":{"ring":"ring.vrns","join":"join.vrns"})")},
       {"bg.png is named in skin.json but isn't in the skin.",
        "r.ttf is named in skin.json but isn't in the skin.",
        "r.ttf is named in skin.json but isn't in the skin.",
        "join.vrns is named in skin.json but isn't in the skin.",
        "ring.vrns is named in skin.json but isn't in the skin."}},
      {"background without a file", {manifest(R"("background":{})")},
       {" is named in skin.json but isn't in the skin."}},
      {"wrong contents; named files are never unused",
       {manifest(R"("background":{"file":"bg.gif"},"fonts":{"body":"short.ttf","bold":"b.woff"},
                    "sounds":{"ring":"ring.mp3"})"),
        {"bg.gif", gif(10, 10)},
        {"short.ttf", "\0\x01\0\0"s + "12345678"},  // 12 bytes
        {"b.woff", "wOFF" + std::string(20, '\0')},
        {"ring.mp3", "ID3" + std::string(20, '\0')}},
       {"bg.gif: the picture has to be a PNG, JPEG or WebP.",
        "short.ttf: fonts are TrueType or OpenType files (.ttf or .otf).",
        "b.woff: fonts are TrueType or OpenType files (.ttf or .otf).",
        "ring.mp3: not a Qev sound file (the Sulvan connector makes one from an MP3, WAV, OGG or FLAC)."}},
      {"pictures by size",
       {manifest(R"("background":{"file":"bg.jpg"},"fonts":{"body":"t.ttf"})"),
        {"bg.jpg", jpeg(5000, 10)},
        {"t.ttf", font("true")}},
       {"bg.jpg: 5000\u00D710; 4096 pixels a side at most."}},
      {"a picture too large to read", {manifest(R"("background":{"file":"bg.png"})"), {"bg.png", png(8193, 1)}},
       {"bg.png: the picture has to be a PNG, JPEG or WebP."}},
      {"a picture of no pixels", {manifest(R"("background":{"file":"bg.png"})"), {"bg.png", png(0, 5)}},
       {"bg.png: the picture has to be a PNG, JPEG or WebP."}},
      {"the first of a repeated path is checked",
       {manifest(R"("background":{"file":"bg.png"})"), {"bg.png", "not a picture"}, {"bg.png", png(1, 1)}},
       {"bg.png: in it twice.", "bg.png: the picture has to be a PNG, JPEG or WebP."}},
      {"previews in any of the three formats",
       {manifest(), {"preview.png", jpeg(300, 200)}, {"preview.jpg", webp(1, 1)}, {"preview.webp", png(5000, 1)}},
       {}},
      {"previews that are not pictures, and files nothing uses",
       {manifest(),
        {"preview.png", gif(1, 1)},
        {"preview.jpeg", jpeg(1, 1)},
        {"preview.webp", png(8193, 8193)},
        {"notes.txt", "bad \xff utf-8"},
        {"long.md", std::string(64'001, 'x')},
        {"font.ttf", font()},
        {"txt", "x"}},
       {"preview.png: the preview has to be a PNG, JPEG or WebP picture.",
        "preview.jpeg" + kUnused,
        "preview.webp: the preview has to be a PNG, JPEG or WebP picture.",
        "notes.txt" + kUnused,
        "long.md" + kUnused,
        "font.ttf" + kUnused,
        "txt" + kUnused}},
  });
}

// One skin with a fault for nearly each step, to fix the order of the steps as a whole. The second
// skin.json has no version, and no version problem is expected, so the first copy is the one read.
TEST(SkinCheck, ProblemsComeInStepOrder) {
  const SkinReport r = check({
      {"skin.json", R"({"name":"","version":"1","colors":{"muted":"#555555","sky":"#000000"},
                        "look":{"corners":3,"wobble":1},"sounds":{"bang":"x.vrns"}})"},
      {"skin.json", "{}"},
      {"junk", "x"},
  });
  // The file x.vrns is looked for although "bang" is no known sound: a refused name doesn't take
  // its file off the list.
  EXPECT_EQ(r.problems,
            (std::vector<std::string>{
                "skin.json: in it twice.",
                "skin.json look: \"wobble\" isn't something a skin sets.",
                kNoName,
                "colors: there's no color called \"sky\" (see the list in the guide).",
                "Secondary text (muted) on main is too hard to read: contrast 2.2, it needs 3 at least.",
                "look.corners is 3: it goes from 0 (square) to 2 (twice as round).",
                "sounds: Qev has no sound called \"bang\" (see the list in the guide).",
                "x.vrns is named in skin.json but isn't in the skin.",
                "junk: skin.json doesn't use it (only text files, like a font's license, and preview.png can "
                "come along).",
            }));
  // Values that were reported stay in the manifest as read, neither clamped nor replaced by
  // defaults. A caller therefore has to look at the problems before using them.
  EXPECT_EQ(r.manifest.look.corners, 3.0f);
  EXPECT_EQ(r.manifest.colors.at("muted"), "#555555");
}

// ---- the helpers

TEST(SkinPath, Shapes) {
  struct Case {
    std::string path;
    bool valid;
  };
  // A path has one to three parts of 1 to 64 characters and is 120 bytes long at most: 64 + 1 + 55
  // just fits, 64 + 1 + 56 doesn't. A part can't start with a dot, which rules out "." and "..",
  // but dots further in are allowed, as in "a..b".
  const Case cases[] = {
      {"skin.json", true},
      {"a/b/c", true},
      {"A-Z_0.9/x", true},
      {"a..b", true},
      {std::string(64, 'a'), true},
      {std::string(64, 'a') + "/" + std::string(55, 'b'), true},  // 120 bytes
      {std::string(64, 'a') + "/" + std::string(56, 'b'), false},
      {std::string(65, 'a'), false},
      {"", false},
      {"/", false},
      {"a//b", false},
      {"a/", false},
      {"a/b/c/d", false},
      {"./a", false},
      {"a/..", false},
      {"a\\b", false},
      {"a b", false},
      {"a:b", false},
      {"\xc3\xa9", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(valid_path(c.path), c.valid);
  }
}

TEST(SkinColor, Parse) {
  struct Case {
    std::string text;
    std::optional<Color> color;
  };
  // White space is trimmed by Unicode rules, so U+3000 and U+2003 go too. What is left must be #
  // and six hex digits, with no short form. The cases with a plus sign and an inner space would
  // get through a parser that hands the digits to a lenient number reader.
  const Case cases[] = {
      {"#26201c", Color{0x26, 0x20, 0x1c}},
      {"#FFaa00", Color{0xff, 0xaa, 0x00}},
      {" \t#000000\n", Color{0, 0, 0}},
      {"\u3000#010203\u2003", Color{1, 2, 3}},
      {"#fff", std::nullopt},
      {"#ffffff0", std::nullopt},
      {"ffffff", std::nullopt},
      {"#fffffg", std::nullopt},
      {"#+12345", std::nullopt},
      {"# 12345", std::nullopt},
      {"", std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(parse_color(c.text), c.color);
  }
}

TEST(SkinColor, ContrastRatio) {
  const Color black{0, 0, 0}, white{255, 255, 255};
  // The ratio is (lighter + 0.05) / (darker + 0.05) in relative luminance: 1.05 / 0.05 = 21 for
  // black and white. The lighter colour goes on top whichever comes first, so swapping the
  // arguments changes nothing.
  EXPECT_FLOAT_EQ(contrast_ratio(black, white), 21.0f);
  EXPECT_FLOAT_EQ(contrast_ratio(white, black), 21.0f);
  EXPECT_FLOAT_EQ(contrast_ratio(white, white), 1.0f);
  // These names must be in the palette, since dereferencing an empty index is undefined behaviour.
  const Color main = kPalette[*palette_index("main")].color;
  const Color body = kPalette[*palette_index("body")].color;
  const Color muted = kPalette[*palette_index("muted")].color;
  EXPECT_NEAR(contrast_ratio(body, main), 12.0f, 0.05f);
  EXPECT_NEAR(contrast_ratio(muted, main), 5.8f, 0.05f);
  // The same grey that Colours sets for muted text: 2.157 is what the message there shows as 2.2.
  EXPECT_NEAR(contrast_ratio({0x55, 0x55, 0x55}, main), 2.157f, 0.001f);
  // The linear part of the curve: 10/255 is below 0.04045.
  EXPECT_NEAR(contrast_ratio({10, 10, 10}, black), (10.0f / 255 / 12.92f + 0.05f) / 0.05f, 1e-5f);
}

// The first and last assertions on a found name pin positions, 0 and 24, so inserting a colour
// between them or reordering the palette fails here.
TEST(SkinColor, PaletteNames) {
  EXPECT_EQ(palette_index("rail"), 0u);
  EXPECT_EQ(palette_index("selection"), 24u);
  EXPECT_EQ(palette_index("Rail"), std::nullopt);
  // The pairs refer to colours by name. A name misspelt in that table would have no colour to look
  // up, and the label printed tells which pair it is.
  for (const ContrastPair& p : kContrastPairs) {
    EXPECT_TRUE(palette_index(p.foreground) && palette_index(p.background)) << p.label;
  }
}

TEST(SkinText, TextFiles) {
  struct Case {
    std::string path;
    std::string content;
    bool text;
  };
  // Three things must hold: the path ends in .txt or .md in either case, the content is at most
  // 64,000 bytes, and it is valid UTF-8. An empty file passes. In "\xc3\x28" the first byte
  // announces a continuation byte that doesn't come. Only the last extension counts, so "x.md.png"
  // is no text file.
  const Case cases[] = {
      {"LICENSE.txt", "MIT", true},
      {"a/NOTES.MD", "", true},
      {"x.Txt", std::string(64'000, 'a'), true},
      {"x.txt", std::string(64'001, 'a'), false},
      {"x.txt", "\xc3\x28", false},
      {"x.txt", "\xed\xa0\x80", false},  // a surrogate
      {"x.text", "a", false},
      {"x.md.png", "a", false},
      {".md", "a", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(is_text_file(c.path, c.content), c.text);
  }
}

TEST(SkinText, QuotedForm) {
  struct Case {
    std::string text;
    std::string quoted;
  };
  // Quotes, backslashes and control characters are escaped. Zero, newline, carriage return and tab
  // have short forms, the others are written in hex without leading zeros. The upper control range
  // ends at U+009F: U+00A0 stays as it is, and so do U+200B and the apostrophe.
  const Case cases[] = {
      {"plain", "\"plain\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\0\n\r\t"s, "\"\\0\\n\\r\\t\""},
      {"\x01\x1f\x7f", "\"\\u{1}\\u{1f}\\u{7f}\""},
      {"\u0085\u009f\u00a0", "\"\\u{85}\\u{9f}\u00a0\""},
      {"caf\u00e9 \U0001F525 \u200b", "\"caf\u00e9 \U0001F525 \u200b\""},
      {"'", "\"'\""},
  };
  for (const auto& c : cases) {
    // Labels the case with its escaped form, because the inputs contain raw control characters.
    SCOPED_TRACE(c.quoted);
    EXPECT_EQ(quoted_form(c.text), c.quoted);
  }
}

TEST(SkinText, FloatText) {
  struct Case {
    float value;
    std::string text;
  };
  // Gives the fewest digits that still identify the float, without an exponent or a trailing .0:
  // 1e20f is really 100000002004087734272 but prints as a 1 and twenty zeros. 16777217 can't be
  // held in a float and has already become 16777216 before the call. Negative zero keeps its sign.
  const Case cases[] = {
      {0.05f, "0.05"},
      {0.7f, "0.7"},
      {1.5f, "1.5"},
      {3.0f, "3"},
      {0.0f, "0"},
      {-0.0f, "-0"},
      {1e-7f, "0.0000001"},
      {1e20f, "100000000000000000000"},
      {16777217.0f, "16777216"},
      {std::numeric_limits<float>::infinity(), "inf"},
      {-std::numeric_limits<float>::infinity(), "-inf"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(float_text(c.value), c.text);
  }
}

TEST(SkinText, ReferencedFilesInOrder) {
  Manifest m;
  // Set with ring first, yet expected with join first: sounds are listed by key, not in the order
  // given.
  m.sounds = {{"ring", "b.vrns"}, {"join", "a.vrns"}};
  m.fonts.bold = "b.ttf";
  EXPECT_EQ(referenced_files(m), (std::vector<ReferencedFile>{{"b.ttf", FileKind::font},
                                                              {"a.vrns", FileKind::sound},
                                                              {"b.vrns", FileKind::sound}}));
  // A background with an empty file name is still listed, with an empty path. This is what lets
  // the check report it as missing.
  m.background = Background{};
  m.fonts.body = "b.ttf";
  // Repeats are kept: body and bold name the same file, and it is listed once for each.
  EXPECT_EQ(referenced_files(m), (std::vector<ReferencedFile>{{"", FileKind::picture},
                                                              {"b.ttf", FileKind::font},
                                                              {"b.ttf", FileKind::font},
                                                              {"a.vrns", FileKind::sound},
                                                              {"b.vrns", FileKind::sound}}));
}

}  // namespace
}  // namespace qev::skin
