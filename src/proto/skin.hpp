// The skin check: whether a skin sent to the inbox of plugins and skins is
// acceptable. A skin is a list of files (paths inside the skin's folder and
// their bytes) with a "skin.json" manifest at the top. The check reads the
// manifest and judges every file, name, limit and value, reporting each
// fault as an English sentence for the skin's maker; it goes on after a
// problem wherever something is left to check.
//
// Everything works on the bytes in memory: paths are only compared and
// judged, never opened or written. Files are tainted input; every size and
// count is bounded before use. Pure functions, safe from any thread.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/value.hpp"
#include "proto/skin_color.hpp"
#include "proto/skin_manifest.hpp"

namespace qev::skin {

// Limits.
inline constexpr std::size_t kMaxFiles = 24;
inline constexpr std::size_t kMaxFileBytes = 700'000;
inline constexpr std::size_t kMaxTotalBytes = 4'000'000;
inline constexpr std::size_t kMaxManifestBytes = 64'000;
inline constexpr std::size_t kMaxTextFileBytes = 64'000;
inline constexpr std::size_t kMaxPathBytes = 120;
inline constexpr std::size_t kMaxPathParts = 3;
inline constexpr std::size_t kMaxPathPartBytes = 64;
inline constexpr std::uint32_t kMaxPictureSide = 4096;

inline constexpr std::string_view kManifestPath = "skin.json";

// The only keys "sounds" may hold: the app's event sounds.
inline constexpr std::array<std::string_view, 13> kEventSounds = {
    "message",    "join",        "leave",        "you_join",    "you_leave",
    "stream_start", "stream_stop", "watch_start", "watch_stop", "viewer_join",
    "viewer_leave", "ring",      "ringback"};

// One file of a skin as it was sent. Both views must outlive the check.
struct SkinFile {
  std::string_view path;  // parts separated by "/", relative to the skin's folder
  ByteView content;
};

struct SkinReport {
  // The manifest read; the default one when the check stopped before reading it.
  Manifest manifest;
  // Every fault, in the order found; the skin is acceptable when there is none.
  std::vector<std::string> problems;
};

// Checks a skin; `files` in the order they were sent. It has no failure of
// its own: every fault is a problem in the report.
SkinReport validate(std::span<const SkinFile> files);

// 1 to 3 parts split at "/", 120 bytes at most, each part 1 to 64 bytes of
// ASCII letters, digits, "-", "." and "_" that does not begin with ".".
bool valid_path(std::string_view path);

// A ".txt" or ".md" file (any letter case) of at most 64,000 bytes of UTF-8.
bool is_text_file(std::string_view path, ByteView content);

enum class FileKind : std::uint8_t { picture, font, sound };

struct ReferencedFile {
  std::string path;
  FileKind kind;
  bool operator==(const ReferencedFile&) const = default;
};

// The files the manifest names: the background picture (when a background
// is given), the body and bold fonts (when given), then every sound in key
// order. A path named twice is listed twice.
std::vector<ReferencedFile> referenced_files(const Manifest& manifest);

// When `value` is an object, adds to `problems`, in key order, one sentence
// per key that `known` does not hold: "skin.json{place}: {key} isn't
// something a skin sets.". Anything else adds nothing.
void report_unknown_keys(const json::Value& value, std::span<const std::string_view> known,
                         std::string_view place, std::vector<std::string>& problems);

// ---- how values appear in the problems

// The text in double quotes; a double quote and a backslash get a backslash
// before them, NUL, line feed, carriage return and tab read \0 \n \r \t, and
// other control characters \u{hex}. REQUIRES: `text` is valid UTF-8.
std::string quoted_form(std::string_view text);

// The shortest decimal that reads back as the same float, never with an
// exponent: "0.05", "1.5", "3", "1e20" as "100000000000000000000", "-0";
// "inf" and "-inf" for infinities.
std::string float_text(float value);

}  // namespace qev::skin
