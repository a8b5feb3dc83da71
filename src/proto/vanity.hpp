// Vanity names and short links. The home service turns invite codes and a
// community's chosen vanity name into short links (its base address, "/",
// the code). Some names are reserved: no community may claim them, and
// random invite codes avoid them. Also two helpers of the announcement to
// the home service: a SHA-256 hex digest and the PNG test of the icon.
//
// Pure functions, safe from any thread (random_vanity draws from the
// operating system's random source).
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "base/bytes.hpp"
#include "proto/random.hpp"

namespace qev::directory {

// The built-in home service: short links always name it, whatever
// directory the server announces itself to.
inline constexpr std::string_view kHomeHost = "qev.link";
inline constexpr std::string_view kHomeUrl = "https://qev.link";

inline constexpr std::string_view kVanityShapeProblem =
    "Use 3 to 32 letters, digits and hyphens (not a hyphen first or last).";

// True for one of the 87 reserved words (exact, case-sensitive) or a name
// that begins with a reserved prefix. Callers pass names in small letters.
bool is_reserved(std::string_view name);

// Nothing when `name` (already trimmed and lowercased by the caller) may be
// claimed; otherwise the message to show: kVanityShapeProblem for a name
// that is not 3 to 32 of a-z, 0-9 and "-" with no hyphen first or last, else
// "That one is kept for qev.link itself." for a reserved name.
std::optional<std::string> vanity_problem(std::string_view name);

// An 8-character random code (see crypto::random_code) that is not reserved.
std::string random_vanity();
// The same with the random bytes taken from `fill`.
template <class Fill>
std::string random_vanity_from(Fill&& fill) {
  while (true) {
    std::string code = crypto::random_code_from(8, fill);
    if (!is_reserved(code)) return code;
  }
}

// kHomeUrl + "/" + code.
std::string short_link(std::string_view code);

// The SHA-256 of `bytes` as 64 lowercase hex digits.
std::string hash_hex(ByteView bytes);

// 8 to 262,144 bytes that begin with the PNG signature.
bool is_png_icon(ByteView bytes);

}  // namespace qev::directory
