#include "proto/json/writer.hpp"

#include <array>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace qev::json {
namespace {

// 0: the byte is written as is; otherwise the letter after the backslash, or
// 'u' for the \u00xx form.
constexpr std::array<char, 256> kEscape = [] {
  std::array<char, 256> t{};
  for (int c = 0; c < 0x20; ++c) t[c] = 'u';
  t['\b'] = 'b';
  t['\f'] = 'f';
  t['\n'] = 'n';
  t['\r'] = 'r';
  t['\t'] = 't';
  t['"'] = '"';
  t['\\'] = '\\';
  return t;
}();

// Lays out the shortest digits of a finite value. `sci` is the scientific
// form std::to_chars gives: [-]d[.ddd]e(+|-)xx.
void lay_out(std::string& out, std::string_view sci) {
  std::size_t i = 0;
  if (sci[i] == '-') {
    out.push_back('-');
    ++i;
  }
  char digits[24];
  int n = 0;
  for (; sci[i] != 'e'; ++i) {
    if (sci[i] != '.') digits[n++] = sci[i];
  }
  ++i;  // 'e'
  const bool negative_exp = sci[i] == '-';
  ++i;  // sign
  int exp = 0;
  for (; i < sci.size(); ++i) exp = exp * 10 + (sci[i] - '0');
  if (negative_exp) exp = -exp;

  // The value is 0.DIGITS x 10^point: `point` digits stand before the dot.
  const int point = exp + 1;
  const std::string_view d(digits, static_cast<std::size_t>(n));
  if (point > 16 || point <= -5) {
    out.push_back(d[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(d.substr(1));
    }
    out.push_back('e');
    char buf[8];
    auto end = std::to_chars(buf, buf + sizeof buf, point - 1).ptr;
    out.append(buf, end);
  } else if (point <= 0) {
    out.append("0.");
    out.append(static_cast<std::size_t>(-point), '0');
    out.append(d);
  } else if (point >= n) {
    out.append(d);
    out.append(static_cast<std::size_t>(point - n), '0');
    out.append(".0");
  } else {
    out.append(d.substr(0, static_cast<std::size_t>(point)));
    out.push_back('.');
    out.append(d.substr(static_cast<std::size_t>(point)));
  }
}

template <class F>
void append_shortest(std::string& out, F v) {
  if (!std::isfinite(v)) {
    out.append("null");
    return;
  }
  char buf[48];
  auto end = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific).ptr;
  lay_out(out, std::string_view(buf, static_cast<std::size_t>(end - buf)));
}

// Whether any of the eight bytes of `w` is below 0x20, a quote or a
// backslash (exact, by the usual carry-free byte tests).
inline bool any_escape(std::uint64_t w) {
  constexpr std::uint64_t kOnes = 0x0101010101010101u, kHighs = 0x8080808080808080u;
  const std::uint64_t quote = w ^ (kOnes * '"');
  const std::uint64_t backslash = w ^ (kOnes * '\\');
  return (((w - kOnes * 0x20) & ~w) | ((quote - kOnes) & ~quote) | ((backslash - kOnes) & ~backslash)) & kHighs;
}

}  // namespace

void append_string(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  std::size_t run = 0;  // start of the bytes not yet copied
  std::size_t i = 0;
  // Most texts need no escape: pass over them eight bytes at a time.
  while (i + 8 <= text.size()) {
    std::uint64_t w;
    std::memcpy(&w, text.data() + i, 8);
    if (any_escape(w)) break;
    i += 8;
  }
  for (; i < text.size(); ++i) {
    const char e = kEscape[static_cast<unsigned char>(text[i])];
    if (e == 0) continue;
    out.append(text.data() + run, i - run);
    run = i + 1;
    if (e == 'u') {
      const auto c = static_cast<unsigned char>(text[i]);
      const char seq[] = {'\\', 'u', '0', '0', kHex[c >> 4], kHex[c & 0xF]};
      out.append(seq, sizeof seq);
    } else {
      const char seq[] = {'\\', e};
      out.append(seq, sizeof seq);
    }
  }
  out.append(text.data() + run, text.size() - run);
  out.push_back('"');
}

void append_float(std::string& out, double v) { append_shortest(out, v); }
void append_float(std::string& out, float v) { append_shortest(out, v); }

}  // namespace qev::json
