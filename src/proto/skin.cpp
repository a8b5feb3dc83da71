/*
 * Judges a skin held in memory and gathers its faults as sentences. validate first goes over all
 * files for names, duplicates and sizes while indexing them by path, then finds the manifest,
 * parses it into a generic document and reads that into a Manifest. Only a manifest that could be
 * read reaches the later checks: its texts, colours, shapes and sound names, then the files it
 * names and the files it does not. The checks share nothing but the problem list they append to,
 * so the order of the calls is the order of the report.
 */
#include "proto/skin.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <optional>
#include <unordered_map>
#include <unordered_set>

#include "proto/image.hpp"
#include "proto/json/read.hpp"
#include "proto/json/text_reader.hpp"
#include "proto/json/value_reader.hpp"
#include "proto/sound.hpp"
#include "proto/unicode.hpp"

namespace qev::skin {
namespace {

constexpr std::string_view kNoManifest = "There's no skin.json at the top of the skin's folder.";
// Above this side a picture counts as unreadable. It lies above kMaxPictureSide so that a picture
// between the two limits can be reported with its real size.
constexpr std::uint32_t kMaxReadableSide = 8192;
// The limits from here to kMaxAuthorChars are also written out as plain text in the sentences of
// check_texts and check_shapes, so a changed value has to be changed there too.
constexpr float kMinShow = 0.1f, kMaxShow = 0.6f;
constexpr float kMinScale = 0.8f, kMaxScale = 1.25f;
constexpr float kMinCorners = 0.0f, kMaxCorners = 2.0f;
constexpr std::size_t kMaxNameChars = 40;
constexpr std::size_t kMaxVersionBytes = 20;
constexpr std::size_t kMaxSummaryChars = 200;
constexpr std::size_t kMaxAuthorChars = 80;
constexpr std::size_t kMinFontBytes = 13;

// The keys a record knows, from its declaration.
template <class T>
constexpr auto keys_of() {
  // Built at compile time from the record's schema, so a field added there becomes a known key
  // without a second list to maintain.
  std::array<std::string_view, T::schema.size> keys{};
  for (std::size_t k = 0; k < keys.size(); ++k) keys[k] = T::schema.fields[k].name;
  return keys;
}
constexpr auto kManifestKeys = keys_of<Manifest>();
constexpr auto kLookKeys = keys_of<Look>();
constexpr auto kBackgroundKeys = keys_of<Background>();
constexpr auto kFontsKeys = keys_of<Fonts>();

// Sizes as the messages show them: KB of 1000 bytes, rounded down.
std::size_t kb(std::size_t bytes) { return bytes / 1000; }

bool is_control(char32_t c) { return c <= 0x1F || (c >= 0x7F && c <= 0x9F); }

bool contains(std::span<const std::string_view> list, std::string_view s) {
  return std::find(list.begin(), list.end(), s) != list.end();
}

// Both bounds allowed; NaN is outside.
bool within(float v, float low, float high) { return v >= low && v <= high; }

bool starts_with(ByteView b, std::string_view prefix) {
  return b.size() >= prefix.size() && std::memcmp(b.data(), prefix.data(), prefix.size()) == 0;
}

// A PNG, JPEG or WebP whose size reads as 1 to 8192 pixels a side.
std::optional<control::ImageSize> picture_size(ByteView content) {
  // GIF is turned down by its type before the size is read, so it gets the same answer as a file
  // that is no picture at all.
  const auto mime = control::sniff_image_mime(content);
  if (!mime || *mime == "image/gif") return std::nullopt;
  const auto size = control::image_info(content);
  if (!size || size->width < 1 || size->height < 1 || size->width > kMaxReadableSide ||
      size->height > kMaxReadableSide) {
    return std::nullopt;
  }
  return size;
}

bool is_font(ByteView content) {
  using namespace std::string_view_literals;
  // The first signature begins with a NUL byte and needs the sv suffix: as a plain C string it
  // would convert to an empty view, and an empty prefix matches every file. Only the length and
  // the first four bytes are judged, not the tables of the font.
  return content.size() >= kMinFontBytes &&
         (starts_with(content, "\x00\x01\x00\x00"sv) || starts_with(content, "OTTO") ||
          starts_with(content, "true"));
}

// The value of `key` in an object whose keys are sorted and unique.
const json::Value* member(const json::Value& object, std::string_view key) {
  // Null stands both for a value that is not an object and for a missing key, so callers can pass
  // over either. The pointer returned points into `object` and lives no longer than it.
  if (!object.is(json::Kind::Object)) return nullptr;
  for (const json::Member& m : object.as_object()) {
    if (m.key == key) return &m.value;
  }
  return nullptr;
}

// Works on the generic document, not on the Manifest, so a misspelt key is reported even when
// reading the manifest fails afterwards. The keys inside "colors" and "sounds" are left to
// check_colors and check_sound_names, which know the allowed names.
void report_all_unknown_keys(const json::Value& doc, std::vector<std::string>& problems) {
  report_unknown_keys(doc, kManifestKeys, "", problems);
  // The place begins with a space because it is put straight after "skin.json" in the sentence,
  // giving "skin.json look: ...".
  const std::tuple<std::string_view, std::span<const std::string_view>, std::string_view> nested[] = {
      {"look", kLookKeys, " look"},
      {"background", kBackgroundKeys, " background"},
      {"fonts", kFontsKeys, " fonts"},
  };
  for (const auto& [key, known, place] : nested) {
    if (const json::Value* v = member(doc, key)) report_unknown_keys(*v, known, place, problems);
  }
}

void check_texts(const Manifest& m, std::vector<std::string>& problems) {
  // Length and control characters are judged on the trimmed name, but the manifest keeps the name
  // as it was written.
  const std::string_view name = unicode::trim(m.name);
  const auto name_chars = unicode::length(name);
  const auto decoded = unicode::decode(name);
  if (name_chars < 1 || name_chars > kMaxNameChars ||
      std::any_of(decoded.begin(), decoded.end(), is_control)) {
    problems.emplace_back("The skin needs a name (40 characters at most).");
  }
  if (unicode::trim(m.version).empty() || m.version.size() > kMaxVersionBytes) {
    problems.emplace_back("The skin needs a version, like 1.0 (20 characters at most).");
  }
  // The summary and the author have an upper limit only; empty ones pass.
  if (unicode::length(m.summary) > kMaxSummaryChars) {
    problems.emplace_back("The summary is one line: 200 characters at most.");
  }
  if (unicode::length(m.author) > kMaxAuthorChars) {
    problems.emplace_back("The author is 80 characters at most.");
  }
}

void check_colors(const Manifest& m, std::vector<std::string>& problems) {
  // Starts from the default palette and lays the skin's colours over it. The contrast check below
  // therefore judges the whole result: a skin that changes only one colour is measured against the
  // defaults it leaves in place. A colour that is unknown or can't be parsed changes nothing here,
  // so the pairs can still be judged.
  std::array<Color, kPalette.size()> palette;
  for (std::size_t i = 0; i < kPalette.size(); ++i) palette[i] = kPalette[i].color;

  for (const auto& [key, value] : m.colors) {
    const auto index = palette_index(key);
    if (!index) {
      problems.push_back(
          fmt::format("colors: there's no color called {} (see the list in the guide).", quoted_form(key)));
      continue;
    }
    if (const auto color = parse_color(value)) {
      palette[*index] = *color;
    } else {
      // The key can stand unquoted because it has just been found in the palette; the value may be
      // any text and is quoted.
      problems.push_back(
          fmt::format("colors.{}: {} isn't a color written as #rrggbb.", key, quoted_form(value)));
    }
  }

  for (const ContrastPair& pair : kContrastPairs) {
    // Both names of every contrast pair must exist in the palette: the index is dereferenced
    // without a test, so a pair with a name the palette lacks is undefined behaviour.
    const Color fg = palette[*palette_index(pair.foreground)];
    const Color bg = palette[*palette_index(pair.background)];
    const float ratio = contrast_ratio(fg, bg);
    if (ratio < pair.least) {
      // Any finite float fits: the largest has 39 digits before the point, plus the point, one
      // decimal and a sign. The comparison above uses the full ratio; the rounding to one decimal
      // is for the sentence alone.
      char digits[64];
      const auto end = std::to_chars(digits, digits + sizeof digits, ratio, std::chars_format::fixed, 1).ptr;
      problems.push_back(fmt::format("{} ({}) on {} is too hard to read: contrast {}, it needs {} at least.",
                                     pair.label, pair.foreground, pair.background,
                                     std::string_view(digits, static_cast<std::size_t>(end - digits)),
                                     float_text(pair.least)));
    }
  }
}

void check_shapes(const Manifest& m, std::vector<std::string>& problems) {
  // The background is optional and judged only when given, while fonts and look are plain members
  // and are judged in every manifest.
  if (m.background) {
    const Background& b = *m.background;
    if (!within(b.show, kMinShow, kMaxShow)) {
      problems.push_back(
          fmt::format("background.show is {}: it goes from 0.1 (a hint) to 0.6.", float_text(b.show)));
    }
    // The words are compared exactly, letter case included. The sentence lists them again, so a
    // new choice has to be added in both places, here and for the two look settings below.
    if (b.under != "chat" && b.under != "window") {
      problems.push_back(
          fmt::format("background.under is \"chat\" or \"window\", not {}.", quoted_form(b.under)));
    }
  }
  if (!within(m.fonts.scale, kMinScale, kMaxScale)) {
    problems.push_back(
        fmt::format("fonts.scale is {}: it goes from 0.8 to 1.25.", float_text(m.fonts.scale)));
  }
  const Look& look = m.look;
  if (!within(look.corners, kMinCorners, kMaxCorners)) {
    problems.push_back(fmt::format("look.corners is {}: it goes from 0 (square) to 2 (twice as round).",
                                   float_text(look.corners)));
  }
  if (look.avatars != "circle" && look.avatars != "rounded" && look.avatars != "square") {
    problems.push_back(fmt::format("look.avatars is \"circle\", \"rounded\" or \"square\", not {}.",
                                   quoted_form(look.avatars)));
  }
  if (look.selected != "fill" && look.selected != "bar" && look.selected != "outline") {
    problems.push_back(fmt::format("look.selected is \"fill\", \"bar\" or \"outline\", not {}.",
                                   quoted_form(look.selected)));
  }
}

void check_sound_names(const Manifest& m, std::vector<std::string>& problems) {
  // Judges the names only. The paths go through referenced_files whatever the name is, so a file
  // under an unknown sound name still counts as used.
  for (const auto& entry : m.sounds) {
    if (!contains(kEventSounds, entry.first)) {
      problems.push_back(fmt::format("sounds: Qev has no sound called {} (see the list in the guide).",
                                     quoted_form(entry.first)));
    }
  }
}

using FirstByPath = std::unordered_map<std::string_view, const SkinFile*>;

void check_referenced(const std::vector<ReferencedFile>& referenced, const FirstByPath& first,
                      std::vector<std::string>& problems) {
  for (const ReferencedFile& ref : referenced) {
    const auto found = first.find(ref.path);
    // A missing file gets this one sentence and skips the content checks, which need its bytes.
    if (found == first.end()) {
      problems.push_back(fmt::format("{} is named in skin.json but isn't in the skin.", ref.path));
      continue;
    }
    const ByteView content = found->second->content;
    switch (ref.kind) {
      case FileKind::font:
        if (!is_font(content)) {
          problems.push_back(fmt::format("{}: fonts are TrueType or OpenType files (.ttf or .otf).", ref.path));
        }
        break;
      case FileKind::sound:
        if (!sound::probe(content)) {
          problems.push_back(fmt::format(
              "{}: not a Qev sound file (the Sulvan connector makes one from an MP3, WAV, OGG or FLAC).",
              ref.path));
        }
        break;
      case FileKind::picture:
        // Two different refusals: a picture of 5000 by 3000 pixels is readable and gets the
        // sentence with its size, while one 9000 pixels wide is beyond kMaxReadableSide and is
        // reported as no usable picture.
        if (const auto size = picture_size(content); !size) {
          problems.push_back(fmt::format("{}: the picture has to be a PNG, JPEG or WebP.", ref.path));
        } else if (size->width > kMaxPictureSide || size->height > kMaxPictureSide) {
          problems.push_back(fmt::format("{}: {}\u00D7{}; {} pixels a side at most.", ref.path, size->width,
                                         size->height, kMaxPictureSide));
        }
        break;
    }
  }
}

void check_unused(std::span<const SkinFile> files, const std::vector<ReferencedFile>& referenced,
                  std::vector<std::string>& problems) {
  // Holds views into the strings of `referenced`, which must stay unchanged while this set is in
  // use.
  std::unordered_set<std::string_view> named;
  for (const ReferencedFile& ref : referenced) named.insert(ref.path);
  for (const SkinFile& file : files) {
    if (file.path == kManifestPath || named.contains(file.path)) continue;
    // Only these exact names at the top of the skin count as a preview. A preview the manifest
    // names was skipped above and judged by check_referenced instead. The limit here is
    // kMaxReadableSide, not kMaxPictureSide.
    if (file.path == "preview.png" || file.path == "preview.jpg" || file.path == "preview.webp") {
      // Any of the three formats will do, whatever the extension says.
      if (!picture_size(file.content)) {
        problems.push_back(fmt::format("{}: the preview has to be a PNG, JPEG or WebP picture.", file.path));
      }
    } else if (!is_text_file(file.path, file.content)) {
      problems.push_back(fmt::format(
          "{}: skin.json doesn't use it (only text files, like a font's license, and preview.png can "
          "come along).",
          file.path));
    }
  }
}

}  // namespace

// Faults are collected without stopping, except where nothing further can be judged: no files, no
// manifest, a manifest that is too large, text that doesn't parse, or a document that doesn't read
// as a Manifest. Those return early with the problems found so far and the default manifest.
SkinReport validate(std::span<const SkinFile> files) {
  SkinReport report;
  std::vector<std::string>& problems = report.problems;
  if (files.empty()) {
    problems.emplace_back(kNoManifest);
    return report;
  }
  if (files.size() > kMaxFiles) {
    problems.push_back(fmt::format("A skin has {} files at most (this one has {}).", kMaxFiles, files.size()));
  }

  FirstByPath first;
  first.reserve(files.size());
  std::uint64_t total = 0;
  for (const SkinFile& file : files) {
    if (!valid_path(file.path)) {
      problems.push_back(fmt::format(
          "{}: names are letters, digits, dots, dashes and underscores, in at most three folders deep.",
          quoted_form(file.path)));
    }
    // emplace keeps the entry already there, so when a path comes twice the later checks of named
    // files use the first one sent. The keys are views into `files`.
    if (!first.emplace(file.path, &file).second) {
      problems.push_back(fmt::format("{}: in it twice.", file.path));
    }
    if (file.content.size() > kMaxFileBytes) {
      problems.push_back(fmt::format("{}: {} KB; a file can be {} KB at most.", file.path,
                                     kb(file.content.size()), kb(kMaxFileBytes)));
    }
    total += file.content.size();
  }
  if (total > kMaxTotalBytes) {
    problems.push_back(fmt::format("The skin is {} KB; {} KB at most.", total / 1000, kb(kMaxTotalBytes)));
  }

  const auto manifest_file = first.find(kManifestPath);
  if (manifest_file == first.end()) {
    problems.emplace_back(kNoManifest);
    return report;
  }
  const ByteView manifest_bytes = manifest_file->second->content;
  // Comes before the parser, so that it is never given more than kMaxManifestBytes.
  if (manifest_bytes.size() > kMaxManifestBytes) {
    problems.push_back(fmt::format("skin.json is {} KB; {} KB at most.", kb(manifest_bytes.size()),
                                   kb(kMaxManifestBytes)));
    return report;
  }

  // The document: keys of every object in byte order, the last of a repeated key standing.
  json::TextReader reader(manifest_bytes.text(), nullptr, /*sort_objects=*/true);
  json::Value doc;
  if (!reader.parse_value(doc) || !reader.end()) {
    problems.push_back("skin.json isn't readable JSON: " + reader.state().take_error().text());
    return report;
  }
  report_all_unknown_keys(doc, problems);
  Manifest manifest;
  // Shares the state of the text reader, which is why the error of a failed read is taken from
  // `reader` below.
  json::ValueReader manifest_reader(doc, reader.state(), json::Setting::Document);
  if (!json::read(manifest_reader, manifest)) {
    problems.push_back("skin.json: " + reader.state().take_error().message);
    return report;
  }

  check_texts(manifest, problems);
  check_colors(manifest, problems);
  check_shapes(manifest, problems);
  check_sound_names(manifest, problems);
  const std::vector<ReferencedFile> referenced = referenced_files(manifest);
  check_referenced(referenced, first, problems);
  check_unused(files, referenced, problems);
  // Moved only after the last check has read it. `referenced` holds its own copies of the paths.
  report.manifest = std::move(manifest);
  return report;
}

bool valid_path(std::string_view path) {
  if (path.size() > kMaxPathBytes) return false;
  std::size_t parts = 0;
  std::size_t start = 0;
  for (;;) {
    const std::size_t slash = path.find('/', start);
    const std::string_view part =
        path.substr(start, slash == std::string_view::npos ? std::string_view::npos : slash - start);
    if (++parts > kMaxPathParts) return false;
    // An empty part covers an empty path, a slash at either end and two slashes in a row. Refusing
    // a leading dot rules out "." and "..", so a path that passes cannot climb out of the folder.
    if (part.empty() || part.size() > kMaxPathPartBytes || part.front() == '.') return false;
    for (const char c : part) {
      const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
                      c == '-' || c == '.' || c == '_';
      if (!ok) return false;
    }
    if (slash == std::string_view::npos) return true;
    // After a trailing slash, start equals the size of the path; substr allows that and gives an
    // empty part, which the next round refuses.
    start = slash + 1;
  }
}

bool is_text_file(std::string_view path, ByteView content) {
  // The suffix must be given in lower case, since only the letters of the path are lowered.
  auto ends_with_lower = [&](std::string_view suffix) {
    if (path.size() < suffix.size()) return false;
    const std::string_view tail = path.substr(path.size() - suffix.size());
    return std::equal(tail.begin(), tail.end(), suffix.begin(), [](char a, char b) {
      return (a >= 'A' && a <= 'Z' ? static_cast<char>(a - 'A' + 'a') : a) == b;
    });
  };
  return (ends_with_lower(".txt") || ends_with_lower(".md")) && content.size() <= kMaxTextFileBytes &&
         unicode::valid_utf8(content.text());
}

std::vector<ReferencedFile> referenced_files(const Manifest& manifest) {
  std::vector<ReferencedFile> out;
  // Room for the background, the two fonts and all sounds.
  out.reserve(3 + manifest.sounds.size());
  if (manifest.background) out.push_back({manifest.background->file, FileKind::picture});
  if (manifest.fonts.body) out.push_back({*manifest.fonts.body, FileKind::font});
  if (manifest.fonts.bold) out.push_back({*manifest.fonts.bold, FileKind::font});
  for (const auto& [name, path] : manifest.sounds) out.push_back({path, FileKind::sound});
  return out;
}

void report_unknown_keys(const json::Value& value, std::span<const std::string_view> known,
                         std::string_view place, std::vector<std::string>& problems) {
  // A value of another type is not reported here; judging it is left to reading the manifest.
  if (!value.is(json::Kind::Object)) return;
  for (const json::Member& m : value.as_object()) {
    if (!contains(known, m.key)) {
      problems.push_back(fmt::format("skin.json{}: {} isn't something a skin sets.", place, quoted_form(m.key)));
    }
  }
}

std::string quoted_form(std::string_view text) {
  std::string out = "\"";
  out.reserve(text.size() + 2);
  // Goes by characters, not bytes, so that the control characters from U+0080 to U+009F, two bytes
  // each in UTF-8, are recognised.
  for (const char32_t c : unicode::decode(text)) {
    switch (c) {
      case U'"': out += "\\\""; break;
      case U'\\': out += "\\\\"; break;
      case U'\0': out += "\\0"; break;
      case U'\n': out += "\\n"; break;
      case U'\r': out += "\\r"; break;
      case U'\t': out += "\\t"; break;
      default:
        if (is_control(c)) {
          out += fmt::format("\\u{{{:x}}}", static_cast<std::uint32_t>(c));
        } else {
          unicode::append_utf8(out, c);
        }
    }
  }
  out += '"';
  return out;
}

std::string float_text(float value) {
  // Infinities and NaN have to leave first: their text has no exponent, and the parsing below
  // relies on finding an "e".
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  if (std::isnan(value)) return "NaN";
  // The shortest digits that read back, from the scientific form
  // ("-1.25e+02"), laid out without an exponent. (Fixed notation would give
  // the float's exact integer for large values: 1e20 as 100000002004087734272.)
  char buf[32];
  const auto end = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::scientific).ptr;
  const std::string_view sci(buf, static_cast<std::size_t>(end - buf));
  const std::size_t e_at = sci.find('e');
  std::string_view mantissa = sci.substr(0, e_at);
  int exponent = 0;
  // from_chars accepts a minus sign but no plus, so a "+" is stepped over.
  std::from_chars(sci.data() + e_at + 1 + (sci[e_at + 1] == '+'), sci.data() + sci.size(), exponent);

  std::string out;
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  std::string digits;
  for (const char c : mantissa) {
    if (c != '.') digits += c;
  }
  const int n = static_cast<int>(digits.size());
  // With n digits the last one stands at the power exponent - (n - 1). When that is zero or more
  // the value is whole and zeros fill it up: 150 is "1.5e+02", so digits "15" get one zero.
  if (exponent >= n - 1) {
    out += digits;
    out.append(static_cast<std::size_t>(exponent - (n - 1)), '0');
  } else if (exponent >= 0) {
    // The point falls inside the digits, exponent + 1 of them before it: 1.25 has digits "125" and
    // exponent 0, which gives "1" and "25".
    out.append(digits, 0, static_cast<std::size_t>(exponent + 1));
    out += '.';
    out.append(digits, static_cast<std::size_t>(exponent + 1));
  } else {
    // Below one, -exponent - 1 zeros follow the point: 0.05 is "5e-02", so one zero stands before
    // the 5.
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
  }
  return out;
}

}  // namespace qev::skin
