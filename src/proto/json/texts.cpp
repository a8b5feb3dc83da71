/*
 * Builds the text of read errors from plain arguments and keeps no state between calls.
 * Found::describe words the value that was met, passing floats through float_text and strings
 * through debug_quoted, while Expected::describe words what the reader wanted. invalid_type and
 * invalid_value join the two; the remaining sentence builders put names or counts into fixed
 * phrases.
 */
#include "proto/json/texts.hpp"

#include <unicode/uchar.h>

#include <charconv>
#include <cstdlib>
#include <system_error>

namespace qev::json {

// Only the member that belongs to `kind` is read; the others keep their defaults and mean nothing.
std::string Found::describe() const {
  switch (kind) {
    case Kind::Null:
      return "null";
    case Kind::Bool:
      return flag ? "boolean `true`" : "boolean `false`";
    case Kind::Unsigned:
      return "integer `" + std::to_string(u) + "`";
    case Kind::Signed:
      return "integer `" + std::to_string(i) + "`";
    case Kind::Float:
      return "floating point `" + float_text(f) + "`";
    case Kind::String:
      return "string " + debug_quoted(text);
    case Kind::Seq:
      return "sequence";
    case Kind::Map:
      return "map";
  }
  // Each enumerator returns above, so this is reached only if `kind` holds some other value.
  return {};
}

std::string Expected::describe() const {
  std::string out;
  switch (form) {
    case Form::Text:
      out = name;
      break;
    case Form::Struct:
      out = "struct ";
      out += name;
      break;
    case Form::StructVariant:
      // A variant is declared by its tag; errors name it in CamelCase:
      // "set_giphy_key" is SetGiphyKey, "e2ee_keys" E2eeKeys.
      out = "struct variant ";
      out += owner;
      out += "::";
      // Underscores are dropped, and the character that starts a word is raised only if it is an
      // ASCII lowercase letter. A digit there stays as it is and does not pass the capital on:
      // "a_2b" becomes "A2b".
      for (std::size_t k = 0; k < name.size(); ++k) {
        if (name[k] == '_') continue;
        const bool word_start = k == 0 || name[k - 1] == '_';
        const char c = name[k];
        out += word_start && c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
      }
      break;
    case Form::TupleStruct:
      out = "tuple struct ";
      out += name;
      break;
    case Form::InternallyTagged:
      out = "internally tagged enum ";
      out += name;
      break;
    case Form::AdjacentlyTagged:
      out = "adjacently tagged enum ";
      out += name;
      break;
    case Form::ArrayOfLength:
      out = "an array of length " + std::to_string(n);
      break;
    case Form::VariantIndex:
      out = "variant index 0 <= i < " + std::to_string(n);
      break;
    case Form::InSequence:
      // Only exactly 1 takes the singular; 0 gives "0 elements in sequence".
      out = n == 1 ? "1 element in sequence" : std::to_string(n) + " elements in sequence";
      break;
  }
  return out;
}

std::string Expected::with_length(std::size_t fields) const {
  return describe() + (fields == 1 ? " with 1 element" : " with " + std::to_string(fields) + " elements");
}

std::string invalid_type(const Found& found, const Expected& expected) {
  return "invalid type: " + found.describe() + ", expected " + expected.describe();
}

std::string invalid_value(const Found& found, const Expected& expected) {
  return "invalid value: " + found.describe() + ", expected " + expected.describe();
}

// `expected` is copied into the result before the call returns, so passing a temporary string,
// such as the result of describe(), is fine.
std::string invalid_length(std::size_t n, std::string_view expected) {
  std::string out = "invalid length " + std::to_string(n) + ", expected ";
  out += expected;
  return out;
}

std::string missing_field(std::string_view name) {
  std::string out = "missing field `";
  out += name;
  out += '`';
  return out;
}

std::string duplicate_field(std::string_view name) {
  std::string out = "duplicate field `";
  out += name;
  out += '`';
  return out;
}

std::string unknown_variant(std::string_view name, std::span<const std::string_view> names) {
  std::string out = "unknown variant `";
  out += name;
  out += '`';
  // Without this early return an empty list would fall into the last branch below and end in a
  // bare "one of ".
  if (names.empty()) return out + ", there are no variants";
  out += ", expected ";
  // Appends straight to `out`, so the order of the calls is the order of the text.
  auto quoted = [&](std::string_view n) {
    out += '`';
    out += n;
    out += '`';
  };
  if (names.size() == 1) {
    quoted(names[0]);
  } else if (names.size() == 2) {
    quoted(names[0]);
    out += " or ";
    quoted(names[1]);
  } else {
    out += "one of ";
    for (std::size_t k = 0; k < names.size(); ++k) {
      if (k > 0) out += ", ";
      quoted(names[k]);
    }
  }
  return out;
}

std::string float_text(double v) {
  // to_chars gives the shortest round-trip digits; only the layout is ours:
  // plain decimals for 1e-5 <= |v| < 1e16 (whole numbers keep ".0"),
  // otherwise d.ddde<exp> with no "+" and no leading zeros in the exponent.
  char buf[64];
  // The longest scientific form of a double takes 24 characters (sign, 17 digits, dot, e-308), so
  // the buffer cannot run out and res.ec needs no check.
  auto res = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  std::string_view sci(buf, static_cast<std::size_t>(res.ptr - buf));

  std::string out;
  if (!sci.empty() && sci.front() == '-') {
    out += '-';
    sci.remove_prefix(1);
  }
  const std::size_t e = sci.find('e');
  std::string digits;
  for (char c : sci.substr(0, e)) {
    if (c != '.') digits += c;
  }
  // The exponent is copied into a std::string because atoi needs a terminating zero, which the
  // view lacks. atoi accepts the sign and leading zeros, so "+03" gives 3.
  const int exp10 = std::atoi(std::string(sci.substr(e + 1)).c_str());
  // The sign is already in `out`, so negative zero comes out as "-0.0".
  if (digits == "0") return out + "0.0";

  const int length = static_cast<int>(digits.size());
  const int kk = exp10 + 1;  // 10^(kk-1) <= |v| < 10^kk
  // The value is the digits, read as an integer, times 10^k. For 1500 the scientific form is
  // 1.5e+03: digits "15", kk = 4, k = 2.
  const int k = kk - length;
  if (k >= 0 && kk <= 16) {
    // Whole number: k zeros fill the places up to the dot, so 1500 gives "15" + "00" + ".0".
    out += digits;
    out.append(static_cast<std::size_t>(k), '0');
    out += ".0";
  } else if (kk > 0 && kk <= 16) {
    // The dot falls inside the digits, after the first kk of them: 12.5 has digits "125" and kk =
    // 2, giving "12.5".
    out += digits.substr(0, static_cast<std::size_t>(kk));
    out += '.';
    out += digits.substr(static_cast<std::size_t>(kk));
  } else if (kk > -5 && kk <= 0) {
    // Below 1, -kk zeros come between the dot and the digits: 0.001 has kk = -2 and gives "0." +
    // "00" + "1".
    out += "0.";
    out.append(static_cast<std::size_t>(-kk), '0');
    out += digits;
  } else {
    // A single digit gets no dot, so 1e20 stays "1e20", while 1.5e-7 keeps its fraction.
    out += digits[0];
    if (length > 1) {
      out += '.';
      out += digits.substr(1);
    }
    out += 'e';
    out += std::to_string(kk - 1);
  }
  return out;
}

namespace {

// Decodes one code point of valid UTF-8 at s[i] and advances i.
char32_t next_code_point(std::string_view s, std::size_t& i) {
  const auto b0 = static_cast<unsigned char>(s[i]);
  // There is no bounds check here: the lead byte alone decides how many bytes are read, so the
  // whole sequence must lie within `s`.
  auto cont = [&](std::size_t k) { return static_cast<char32_t>(static_cast<unsigned char>(s[i + k]) & 0x3F); };
  char32_t c;
  std::size_t len;
  if (b0 < 0x80) {
    c = b0;
    len = 1;
  } else if (b0 < 0xE0) {
    // The bytes C3 A9 give (0x03 << 6) | 0x29 = 0xE9.
    c = (static_cast<char32_t>(b0 & 0x1F) << 6) | cont(1);
    len = 2;
  } else if (b0 < 0xF0) {
    c = (static_cast<char32_t>(b0 & 0x0F) << 12) | (cont(1) << 6) | cont(2);
    len = 3;
  } else {
    c = (static_cast<char32_t>(b0 & 0x07) << 18) | (cont(1) << 12) | (cont(2) << 6) | cont(3);
    len = 4;
  }
  i += len;
  return c;
}

bool needs_unicode_escape(char32_t c) {
  // The plain space is itself a space separator, so it must be let through before the category
  // switch, which escapes that category.
  if (c == U' ') return false;
  // Catches combining marks such as U+0301, whose category is not listed in the switch below.
  if (u_hasBinaryProperty(static_cast<UChar32>(c), UCHAR_GRAPHEME_EXTEND)) return true;
  switch (u_charType(static_cast<UChar32>(c))) {
    case U_CONTROL_CHAR:
    case U_FORMAT_CHAR:
    case U_SURROGATE:
    case U_PRIVATE_USE_CHAR:
    case U_UNASSIGNED:
    case U_LINE_SEPARATOR:
    case U_PARAGRAPH_SEPARATOR:
    case U_SPACE_SEPARATOR:
      return true;
    default:
      return false;
  }
}

}  // namespace

std::string debug_quoted(std::string_view s) {
  std::string out = "\"";
  std::size_t i = 0;
  while (i < s.size()) {
    // Remembers where the character began, since next_code_point moves `i` past it and the
    // original bytes may have to be copied.
    const std::size_t start = i;
    const char32_t c = next_code_point(s, i);
    switch (c) {
      // `continue` goes on to the next character of the outer loop, whereas the `break` in the
      // default case leaves only the switch and reaches the general handling below.
      case U'\t': out += "\\t"; continue;
      case U'\r': out += "\\r"; continue;
      case U'\n': out += "\\n"; continue;
      case U'\\': out += "\\\\"; continue;
      case U'"': out += "\\\""; continue;
      case U'\0': out += "\\0"; continue;
      default: break;
    }
    if (c >= 0x20 && c < 0x7F) {
      out += static_cast<char>(c);
    } else if (needs_unicode_escape(c)) {
      char hex[16];
      auto r = std::to_chars(hex, hex + sizeof hex, static_cast<std::uint32_t>(c), 16);
      out += "\\u{";
      out.append(hex, r.ptr);
      out += '}';
    } else {
      out.append(s.substr(start, i - start));
    }
  }
  out += '"';
  return out;
}

}  // namespace qev::json
