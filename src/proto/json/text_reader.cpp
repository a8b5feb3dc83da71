/*
 * Parses JSON text with one cursor, i_, that moves over the bytes at p_. Most steps look at the
 * next byte past whitespace with peek_ws, eat it once they accept it, and return false with the
 * error in state_ when they refuse it. parse_value builds a tree in the arena, gathering children
 * on the shared stacks values_ and members_, while ignore_value checks the same grammar and builds
 * nothing. A parsed string is a view of the text, or of the scratch buffer when it had escapes, so
 * it must be kept before the next string is parsed. After a failed attempt, rewind takes the
 * cursor, depth, stacks and error state back to a mark.
 */
#include "proto/json/text_reader.hpp"

#include <algorithm>
#include <array>
#include <bit>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <functional>
#include <limits>
#include <system_error>

#include "base/utf8.hpp"

namespace qev::json {

using namespace syntax;

namespace {

// Takes an int so that the -1 for the end of the text can be passed too; it is no digit.
bool is_digit(int c) { return c >= '0' && c <= '9'; }

// The length of the well-formed UTF-8 sequence at s (n bytes available), or
// 0 when there is none: overlong forms, surrogates and code points past
// U+10FFFF are refused.
std::size_t utf8_sequence(const unsigned char* s, std::size_t n) {
  // The first byte is read without a check, so n must be at least 1.
  const unsigned char b = s[0];
  auto cont = [&](std::size_t k) { return k < n && (s[k] & 0xC0) == 0x80; };
  if (b < 0x80) return 1;
  // 0x80 to 0xBF only continue a sequence, and 0xC0 and 0xC1 could only begin overlong forms of
  // ASCII.
  if (b < 0xC2) return 0;
  if (b < 0xE0) return cont(1) ? 2 : 0;
  if (b < 0xF0) {
    if (!cont(1) || !cont(2)) return 0;
    // E0 A0 80 is U+0800, the first code point that needs three bytes; a smaller second byte makes
    // an overlong form.
    if (b == 0xE0 && s[1] < 0xA0) return 0;
    // ED A0 80 would be U+D800, the first surrogate.
    if (b == 0xED && s[1] >= 0xA0) return 0;
    return 3;
  }
  if (b < 0xF5) {
    if (!cont(1) || !cont(2) || !cont(3)) return 0;
    // F0 90 80 80 is U+10000, the first code point that needs four bytes, and F4 90 80 80 would be
    // U+110000, one past the last.
    if (b == 0xF0 && s[1] < 0x90) return 0;
    if (b == 0xF4 && s[1] >= 0x90) return 0;
    return 4;
  }
  return 0;
}

// The value of each hex digit, 16 for every other byte: four looked up and
// or-ed together show at once whether all were digits.
constexpr std::array<std::uint8_t, 256> kHexValue = [] {
  std::array<std::uint8_t, 256> t{};
  // 16 is a bit that no digit's value has, so a single bad byte lifts the or of four values above
  // 15.
  for (auto& v : t) v = 16;
  for (int c = '0'; c <= '9'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - '0');
  for (int c = 'a'; c <= 'f'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'a' + 10);
  for (int c = 'A'; c <= 'F'; ++c) t[static_cast<std::size_t>(c)] = static_cast<std::uint8_t>(c - 'A' + 10);
  return t;
}();

// What each escape letter stands for; 0 for a letter that is no escape
// ('u', four hex digits following, is read apart).
constexpr std::array<char, 256> kUnescaped = [] {
  std::array<char, 256> t{};
  t['"'] = '"';
  t['\\'] = '\\';
  t['/'] = '/';
  t['b'] = '\b';
  t['f'] = '\f';
  t['n'] = '\n';
  t['r'] = '\r';
  t['t'] = '\t';
  return t;
}();

// The UTF-8 form of one code point, built in place (unicode::append_utf8
// writes it) and then added to a text in one step.
struct Utf8Bytes {
  char bytes[4];
  std::size_t size = 0;
  Utf8Bytes& operator+=(char c) {
    bytes[size++] = c;
    return *this;
  }
};

}  // namespace

// The stacks draw on arena_, and arena_ may point to own_, which works in inline_; each must
// therefore be constructed after the one it uses.
TextReader::TextReader(std::string_view text, std::pmr::memory_resource* arena, bool sort_objects)
    : p_(text.data()),
      n_(text.size()),
      sort_objects_(sort_objects),
      own_(inline_, sizeof inline_),
      arena_(arena ? arena : &own_),
      skip_(arena_),
      values_(arena_),
      members_(arena_) {}

// Only the scratch buffer is given back. Arrays, entries and copied strings of parsed values stay
// in the arena: they can outlive the reader in a caller's arena, but not in own_.
TextReader::~TextReader() {
  if (scratch_ != nullptr) arena_->deallocate(scratch_, scratch_room_, 1);
}

// Leaves the cursor on the byte it returns. The cast to unsigned char keeps a byte 0xFF apart from
// -1, which means the end of the text.
int TextReader::skip_ws() {
  while (i_ < n_) {
    const char c = p_[i_];
    if (c != ' ' && c != '\n' && c != '\t' && c != '\r') return static_cast<unsigned char>(c);
    ++i_;
  }
  return -1;
}

// Lines are counted only when a position is asked for, so parsing itself keeps no line count.
// Columns count bytes: in "ab\ncd", index 4 is one line further than the start, at column 4 - 3 =
// 1.
Position TextReader::position_of(std::size_t index) const {
  Position at;
  std::size_t line_start = 0;
  // An empty text may have no data at all: memchr is never handed null.
  while (line_start < index) {
    const void* nl = std::memchr(p_ + line_start, '\n', index - line_start);
    if (nl == nullptr) break;
    line_start = static_cast<std::size_t>(static_cast<const char*>(nl) - p_) + 1;
    ++at.line;
  }
  at.column = index - line_start;
  return at;
}

// For an error at a byte that is not eaten yet: the position is the one just past it, the same
// that syntax_here gives once the byte is eaten. At the end of the text there is no such byte, so
// the index is held at n_.
bool TextReader::syntax_peek(std::string_view message) {
  return state_.fail_at(std::string(message), position_of(std::min(i_ + 1, n_)));
}

bool TextReader::syntax_here(std::string_view message) {
  return state_.fail_at(std::string(message), position_of(i_));
}

bool TextReader::end() {
  if (peek_ws() >= 0) return syntax_peek(kTrailingCharacters);
  return true;
}

bool TextReader::too_deep() { return syntax_peek(kRecursionLimit); }

// The cursor must stand on the opening quote, as it does when the search for the next key has
// returned 1.
bool TextReader::parse_key(std::string_view& out) {
  eat();
  return parse_str(out);
}

// The caller has matched and eaten the first letter. What follows the word is not looked at: in
// "nullx" the x is left for the next step to refuse.
bool TextReader::parse_ident(std::string_view rest) {
  for (char expected : rest) {
    if (i_ >= n_) return syntax_here(kEofValue);
    if (p_[i_++] != expected) return syntax_here(kExpectedIdent);
  }
  return true;
}

// The cursor must stand on '-' or a digit. The grammar is checked by hand, and the value is worked
// out along the way for integers; only floats are converted from their text.
bool TextReader::parse_number_any(Number& out) {
  const std::size_t start = i_;
  const bool negative = p_[i_] == '-';
  if (negative) ++i_;
  if (i_ >= n_) return syntax_here(kEofValue);

  // Integer part, kept as u64 while it fits.
  std::uint64_t magnitude = 0;
  bool overflow = false;
  const char first = p_[i_++];
  // A zero stands alone before the point or exponent: "0" and "0.5" pass, "01" is refused.
  if (first == '0') {
    if (i_ < n_ && is_digit(p_[i_])) return syntax_peek(kInvalidNumber);
  } else if (first >= '1' && first <= '9') {
    magnitude = static_cast<std::uint64_t>(first - '0');
    while (i_ < n_ && is_digit(p_[i_])) {
      const auto d = static_cast<std::uint64_t>(p_[i_] - '0');
      // Tested before multiplying, which could wrap. For 18446744073709551615 the last step has d
      // = 5 and a limit of 1844674407370955161, which magnitude just meets; a last digit of 6
      // lowers the limit by one and sets overflow. The loop then goes on to find the number's end,
      // and the wrapped magnitude is not used.
      if (magnitude > (std::numeric_limits<std::uint64_t>::max() - d) / 10) overflow = true;
      magnitude = magnitude * 10 + d;
      ++i_;
    }
  } else {
    return syntax_here(kInvalidNumber);
  }

  bool is_float = false;
  if (i_ < n_ && p_[i_] == '.') {
    is_float = true;
    ++i_;
    if (i_ >= n_) return syntax_peek(kEofValue);
    if (!is_digit(p_[i_])) return syntax_peek(kInvalidNumber);
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  }
  if (i_ < n_ && (p_[i_] == 'e' || p_[i_] == 'E')) {
    is_float = true;
    ++i_;
    if (i_ < n_ && (p_[i_] == '+' || p_[i_] == '-')) ++i_;
    if (i_ >= n_) return syntax_here(kEofValue);
    if (!is_digit(p_[i_++])) return syntax_here(kInvalidNumber);
    while (i_ < n_ && is_digit(p_[i_])) ++i_;
  }

  if (!is_float && !overflow) {
    if (!negative) {
      out.kind = Number::Kind::Unsigned;
      out.u = magnitude;
      return true;
    }
    constexpr std::uint64_t kMinMagnitude = std::uint64_t{1} << 63;
    // "-0" is left out here, since an integer would lose its sign.
    if (magnitude != 0 && magnitude <= kMinMagnitude) {
      out.kind = Number::Kind::Signed;
      // 2^63 has no positive int64 form to negate, so the minimum is given directly.
      out.i = magnitude == kMinMagnitude ? std::numeric_limits<std::int64_t>::min()
                                         : -static_cast<std::int64_t>(magnitude);
      return true;
    }
  }

  // Everything else is a float: "-0", fractions, exponents, integers beyond
  // both 64-bit ranges.
  out.kind = Number::Kind::Float;
  const char* begin = p_ + start;
  const char* end = p_ + i_;
  // The range holds the sign and exactly the characters checked above, and from_chars does not
  // depend on the locale. When the result is out of range it leaves out.f as it was, so the branch
  // below must set it or fail.
  auto [ptr, ec] = std::from_chars(begin, end, out.f);
  if (ec == std::errc::result_out_of_range) {
    // Too large is an error; too small is zero. Judge by the decimal
    // exponent of the first significant digit.
    const char* s = begin + (negative ? 1 : 0);
    long long lead = 0;  // 10^lead <= |v|, roughly
    const char* q = s;
    while (q < end && is_digit(*q)) ++q;
    const long long int_digits = q - s;
    if (!(int_digits == 1 && *s == '0')) {
      lead = int_digits - 1;
    } else {
      // Zeros after the point lower the exponent one by one: 0.001 starts at -1, passes two zeros
      // and ends at -3.
      lead = -1;
      if (q < end && *q == '.') {
        for (++q; q < end && *q == '0'; ++q) --lead;
      }
    }
    const char* e = std::find_if(s, end, [](char c) { return c == 'e' || c == 'E'; });
    long long exp = 0;
    if (e != end) {
      const char* d = e + 1;
      const bool neg_exp = d < end && *d == '-';
      if (d < end && (*d == '-' || *d == '+')) ++d;
      // The cap keeps an exponent of any number of digits from overflowing exp; 10^9 is already
      // far outside a double's range.
      for (; d < end; ++d) exp = std::min<long long>(exp * 10 + (*d - '0'), 1'000'000'000);
      if (neg_exp) exp = -exp;
    }
    // "1e400" has lead 0 and exp 400 and is an error; "0.001e-400" adds up to -403 and becomes
    // zero, with its sign kept.
    if (lead + exp > 0) return syntax_here(kNumberOutOfRange);
    out.f = negative ? -0.0 : 0.0;
  }
  return true;
}

bool TextReader::decode_hex4(std::uint16_t& out) {
  // With fewer than four bytes left the cursor goes to the end, so that the error is placed there.
  if (n_ - i_ < 4) {
    i_ = n_;
    return syntax_here(kEofString);
  }
  const auto* u = reinterpret_cast<const unsigned char*>(p_ + i_);
  const unsigned a = kHexValue[u[0]], b = kHexValue[u[1]], c = kHexValue[u[2]], d = kHexValue[u[3]];
  i_ += 4;
  if ((a | b | c | d) > 15) return syntax_here(kInvalidEscape);
  // Each digit gives four bits, the first one the highest: "00e9" gives 0, 0, 14, 9 and so 0x00E9.
  out = static_cast<std::uint16_t>(a << 12 | b << 8 | c << 4 | d);
  return true;
}

// At least doubling keeps the copying small over a long string: with room for 256 bytes, 250 used
// and 10 wanted, the new room is 512. Views of the old buffer are invalid afterwards.
void TextReader::grow_scratch(std::size_t more) {
  const std::size_t room = std::max({2 * scratch_room_, scratch_size_ + more, std::size_t{256}});
  auto* grown = static_cast<char*>(arena_->allocate(room, 1));
  if (scratch_ != nullptr) {
    if (scratch_size_ > 0) std::memcpy(grown, scratch_, scratch_size_);
    arena_->deallocate(scratch_, scratch_room_, 1);
  }
  scratch_ = grown;
  scratch_room_ = room;
}

// The cursor is just past the backslash. The decoded character is appended to the scratch buffer,
// where parse_str_rest has already put the text before it.
bool TextReader::parse_escape() {
  if (i_ >= n_) return syntax_here(kEofString);
  const auto e = static_cast<unsigned char>(p_[i_++]);
  if (e != 'u') {
    const char c = kUnescaped[e];
    if (c == 0) return syntax_here(kInvalidEscape);
    scratch_reserve(1);
    scratch_[scratch_size_++] = c;
    return true;
  }
  std::uint16_t lead;
  if (!decode_hex4(lead)) return false;
  // A trailing surrogate cannot come first.
  if (lead >= 0xDC00 && lead <= 0xDFFF) return syntax_here(kLoneLeadingSurrogate);
  Utf8Bytes utf8;
  if (lead < 0xD800 || lead > 0xDBFF) {
    unicode::append_utf8(utf8, lead);
  } else {
    // A leading surrogate wants a trailing one in the very next escape.
    if (i_ >= n_) return syntax_here(kEofString);
    if (p_[i_++] != '\\') return syntax_here(kUnexpectedEndOfHexEscape);
    if (i_ >= n_) return syntax_here(kEofString);
    if (p_[i_++] != 'u') return syntax_here(kUnexpectedEndOfHexEscape);
    std::uint16_t trail;
    if (!decode_hex4(trail)) return false;
    if (trail < 0xDC00 || trail > 0xDFFF) return syntax_here(kLoneLeadingSurrogate);
    // Each half carries ten bits: D83D and DE00 give 0x10000 + 0xF400 + 0x200 = U+1F600.
    unicode::append_utf8(utf8, 0x10000 + ((static_cast<std::uint32_t>(lead) - 0xD800) << 10) +
                                  (static_cast<std::uint32_t>(trail) - 0xDC00));
  }
  // All four bytes are copied, whatever the length: one store.
  scratch_reserve(sizeof utf8.bytes);
  std::memcpy(scratch_ + scratch_size_, utf8.bytes, sizeof utf8.bytes);
  // Only the real length is counted, so the next piece overwrites the spare bytes.
  scratch_size_ += utf8.size;
  return true;
}

// `start` is where the piece not yet copied begins. Without escapes the result is a view of the
// text and nothing is copied. With them the pieces are joined in scratch: for a\nb, "a" is added
// at the backslash, then the line feed, and "b" at the closing quote.
bool TextReader::parse_str_rest(std::string_view& out, std::size_t start) {
  const auto* u = reinterpret_cast<const unsigned char*>(p_);
  bool escaped = false;
  bool bad_utf8 = false;
  scratch_size_ = 0;
  for (;;) {
    i_ = plain_end(i_);
    if (i_ >= n_) return syntax_here(kEofString);
    if (u[i_] >= 0x80) {
      // A run of characters past ASCII, a sequence at a time.
      do {
        if (const std::size_t len = utf8_sequence(u + i_, n_ - i_)) {
          i_ += len;
        } else {
          bad_utf8 = true;  // reported once the string is complete
          ++i_;
        }
      } while (i_ < n_ && u[i_] >= 0x80);
      continue;
    }
    const char c = p_[i_];
    if (c == '"') {
      if (escaped) {
        scratch_add(p_ + start, i_ - start);
        out = std::string_view(scratch_, scratch_size_);
      } else {
        out = std::string_view(p_ + start, i_ - start);
      }
      ++i_;
      // Raised only after the closing quote, so an unterminated string, a bad escape or a control
      // character in the same string is reported instead.
      if (bad_utf8) return syntax_here(kInvalidUnicode);
      return true;
    }
    if (c == '\\') {
      scratch_add(p_ + start, i_ - start);
      escaped = true;
      ++i_;
      if (!parse_escape()) return false;
      start = i_;
      continue;
    }
    // The byte is eaten first, which places the error just past it.
    ++i_;
    return syntax_here(kControlCharacter);
  }
}

// Makes a string last beyond the next parse. A view inside the text stays as it is; any other,
// such as one of the scratch buffer, is copied to the arena.
std::string_view TextReader::keep(std::string_view s) {
  if (s.empty()) return {};
  // std::less_equal orders pointers into different buffers too, which the built-in comparison does
  // not promise.
  const std::less_equal<const char*> at_most;
  if (at_most(p_, s.data()) && at_most(s.data() + s.size(), p_ + n_)) return s;
  auto* copy = static_cast<char*>(arena_->allocate(s.size(), 1));
  std::memcpy(copy, s.data(), s.size());
  return {copy, s.size()};
}

// Lets whitespace stand between a key and its colon, and tells a text that ends there from a wrong
// character.
bool TextReader::object_colon_slow() {
  const int c = peek_ws();
  if (c == ':') {
    eat();
    return true;
  }
  return syntax_peek(c < 0 ? kEofObject : kExpectedColon);
}

// Always returns false. A scalar is parsed to its end first, so a malformed one gives its syntax
// error and a good one is named with its value, at the place after it. An array or object is only
// named, and its bracket stays uneaten.
bool TextReader::peek_invalid_type(const Expected& e) {
  Found found;
  std::string_view text;
  switch (peek_ws()) {
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      found = Found::null();
      break;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      found = Found::boolean(true);
      break;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      found = Found::boolean(false);
      break;
    case '-': case '0': case '1': case '2': case '3': case '4':
    case '5': case '6': case '7': case '8': case '9': {
      Number n;
      if (!parse_number(n)) return false;
      found = n.found();
      break;
    }
    case '"':
      eat();
      if (!parse_str(text)) return false;
      found = Found::string(text);
      break;
    case '[':
      found = Found::seq();
      break;
    case '{':
      found = Found::map();
      break;
    default:
      return syntax_peek(kExpectedValue);
  }
  return state_.fail_at(invalid_type(found, e), position());
}

// Returns 1 with the cursor where an element should begin, 0 with the cursor on the uneaten ']',
// and -1 on an error. `first` must be true on the first call for an array; it is cleared here, and
// from then on a comma is demanded.
int TextReader::next_element_slow(bool& first) {
  int c = peek_ws();
  // The comma operator drops syntax_peek's false, which as an int would be 0 and read as the end
  // of the array.
  if (c < 0) return syntax_peek(kEofList), -1;
  if (c == ']') return 0;
  if (first) {
    first = false;
    return 1;
  }
  if (c != ',') return syntax_peek(kExpectedListCommaOrEnd), -1;
  eat();
  c = peek_ws();
  if (c == ']') return syntax_peek(kTrailingComma), -1;
  if (c < 0) return syntax_peek(kEofValue), -1;
  return 1;
}

// Answers as next_element_slow does, but 1 also promises that the cursor is on a key's opening
// quote, so the caller can eat it unseen.
int TextReader::next_key_slow(bool& first) {
  int c = peek_ws();
  if (c < 0) return syntax_peek(kEofObject), -1;
  if (c == '}') return 0;
  if (first) {
    first = false;
  } else {
    if (c != ',') return syntax_peek(kExpectedObjectCommaOrEnd), -1;
    eat();
    c = peek_ws();
    if (c == '}') return syntax_peek(kTrailingComma), -1;
    if (c < 0) return syntax_peek(kEofValue), -1;
  }
  if (c != '"') return syntax_peek(kKeyMustBeString), -1;
  return 1;
}

// Expects the array to end here. With `report` false it only answers whether it did and leaves the
// error state alone, so an error recorded earlier survives; a comma may have been eaten all the
// same.
bool TextReader::end_seq_slow(bool report) {
  int c = peek_ws();
  if (c == ']') {
    eat();
    return true;
  }
  if (c == ',') {
    eat();
    c = peek_ws();
    return report && syntax_peek(c == ']' ? kTrailingComma : kTrailingCharacters);
  }
  return report && syntax_peek(c < 0 ? kEofList : kTrailingCharacters);
}

bool TextReader::end_map_slow(bool report) {
  const int c = peek_ws();
  if (c == '}') {
    eat();
    return true;
  }
  if (!report) return false;
  // Any comma here is reported this way, whatever comes after it, and it is not eaten.
  if (c == ',') return syntax_peek(kTrailingComma);
  return syntax_peek(c < 0 ? kEofObject : kTrailingCharacters);
}

// Arrays being parsed share values_, each owning what lies above its mark. In [1,[2,3]] the inner
// array has mark 1: it copies 2 and 3 out and cuts the stack back to the 1, and then the caller
// pushes the inner array as the second element.
Value TextReader::finish_array(std::size_t mark) {
  const std::size_t count = values_.size() - mark;
  Value* items = nullptr;
  if (count > 0) {
    items = static_cast<Value*>(arena_->allocate(count * sizeof(Value), alignof(Value)));
    std::copy(values_.begin() + static_cast<std::ptrdiff_t>(mark), values_.end(), items);
  }
  values_.resize(mark);
  return Value::array({items, count});
}

// Touches only the entries from the mark on; those below belong to objects still open. The sort is
// stable, so equal keys stay in text order and the last one can win: {"b":1,"a":2,"b":3} becomes
// a:2, b:3.
void TextReader::sort_members(std::size_t mark) {
  auto first = members_.begin() + static_cast<std::ptrdiff_t>(mark);
  std::stable_sort(first, members_.end(),
                   [](const Member& a, const Member& b) { return a.key < b.key; });
  // Of equal keys keep the last, in the place of the group.
  auto out = first;
  // One entry is written for each group of equal keys, so `out` never overtakes `it`.
  for (auto it = first; it != members_.end();) {
    auto last = it;
    while (last + 1 != members_.end() && (last + 1)->key == it->key) ++last;
    *out++ = *last;
    it = last + 1;
  }
  members_.erase(out, members_.end());
}

Value TextReader::finish_object(std::size_t mark) {
  // Sorting comes before counting because it can drop repeated keys.
  if (sort_objects_) sort_members(mark);
  const std::size_t count = members_.size() - mark;
  Member* entries = nullptr;
  if (count > 0) {
    entries = static_cast<Member*>(arena_->allocate(count * sizeof(Member), alignof(Member)));
    std::copy(members_.begin() + static_cast<std::ptrdiff_t>(mark), members_.end(), entries);
  }
  members_.resize(mark);
  return Value::object({entries, count});
}

// Recurses once for each nested array or object, with enter and leave bounding the depth. A
// failure returns at once and leaves the stacks and the depth as they are; rewind restores them if
// the read is to go on.
bool TextReader::parse_value(Value& out) {
  const int c = peek_ws();
  switch (c) {
    case -1:
      return syntax_peek(kEofValue);
    case 'n':
      eat();
      if (!parse_ident("ull")) return false;
      out = Value();
      return true;
    case 't':
      eat();
      if (!parse_ident("rue")) return false;
      out = Value::boolean(true);
      return true;
    case 'f':
      eat();
      if (!parse_ident("alse")) return false;
      out = Value::boolean(false);
      return true;
    case '"': {
      eat();
      std::string_view s;
      if (!parse_str(s)) return false;
      // Without keep, a string with escapes would change when the next one is parsed.
      out = Value::string(keep(s));
      return true;
    }
    case '[': {
      if (!enter()) return false;
      eat();
      const std::size_t mark = element_mark();
      bool first = true;
      for (;;) {
        const int h = has_next_element(first);
        if (h < 0) return false;
        if (h == 0) break;
        Value v;
        if (!parse_value(v)) return false;
        // Pushed only once complete: a nested array has by then taken its own elements off the
        // stack.
        push_element(v);
      }
      leave();
      eat();  // ']'
      out = finish_array(mark);
      return true;
    }
    case '{': {
      if (!enter()) return false;
      eat();
      const std::size_t mark = member_mark();
      bool first = true;
      for (;;) {
        const int h = has_next_key(first);
        if (h < 0) return false;
        if (h == 0) break;
        eat();
        Member m;
        if (!parse_str(m.key)) return false;
        // The key must be kept before its value is parsed, since strings in the value reuse the
        // scratch buffer.
        m.key = keep(m.key);
        if (!parse_object_colon() || !parse_value(m.value)) return false;
        push_member(m);
      }
      leave();
      eat();  // '}'
      out = finish_object(mark);
      return true;
    }
    default:
      if (c == '-' || is_digit(c)) {
        Number n;
        if (!parse_number(n)) return false;
        switch (n.kind) {
          case Number::Kind::Unsigned: out = Value::unsigned_(n.u); break;
          case Number::Kind::Signed: out = Value::signed_(n.i); break;
          case Number::Kind::Float: out = Value::float_(n.f); break;
        }
        return true;
      }
      return syntax_peek(kExpectedValue);
  }
}

// Goes back to try the same text another way. Cutting the stacks drops half-built arrays and
// objects; arena memory taken since the mark is not returned.
void TextReader::rewind(const Mark& m) {
  i_ = m.i;
  remaining_depth_ = m.remaining_depth;
  values_.resize(m.values);
  members_.resize(m.members);
  state_.clear();
}

// True means give up. With quick_ set, 3 levels left and one bracket open, 3 > 2 lets the next one
// in; with two open, 3 > 3 fails. The error recorded then has neither text nor position.
bool TextReader::too_deep_to_skip() {
  // parse_value would enter one level for this bracket and one for each
  // still open; the attempt gives up where that would fail.
  if (!quick_ || static_cast<std::size_t>(remaining_depth_) > skip_.size() + 1) return false;
  fail({});
  return true;
}

bool TextReader::ignore_value() {
  // The same grammar and error texts as parse_value, with an explicit stack
  // of the open brackets in place of recursion: a skipped value may nest as
  // deep as the text allows.
  skip_.clear();
  std::string_view unused;
  for (;;) {
    // A value must begin here.
    int c = peek_ws();
    bool key_follows = false;
    switch (c) {
      case -1:
        return syntax_peek(kEofValue);
      case 'n':
        eat();
        if (!parse_ident("ull")) return false;
        break;
      case 't':
        eat();
        if (!parse_ident("rue")) return false;
        break;
      case 'f':
        eat();
        if (!parse_ident("alse")) return false;
        break;
      case '"':
        eat();
        if (!parse_str(unused)) return false;
        break;
      case '[':
        if (too_deep_to_skip()) return false;
        eat();
        c = peek_ws();
        if (c < 0) return syntax_peek(kEofList);
        if (c != ']') {
          // Only brackets with something inside go on the stack. The first element is read as a
          // plain value, with no comma before it.
          skip_ += '[';
          continue;
        }
        eat();
        break;
      case '{':
        if (too_deep_to_skip()) return false;
        eat();
        c = peek_ws();
        if (c < 0) return syntax_peek(kEofObject);
        if (c != '}') {
          if (c != '"') return syntax_peek(kKeyMustBeString);
          skip_ += '{';
          // The key is read in the loop below, by the same lines that read the keys after a comma.
          key_follows = true;
          break;
        }
        eat();
        break;
      default:
        if (c == '-' || is_digit(c)) {
          Number n;
          if (!parse_number(n)) return false;
          break;
        }
        return syntax_peek(kExpectedValue);
    }
    // After a value (or at a key): close what is finished, find the next value.
    for (;;) {
      if (key_follows) {
        eat();  // '"'
        if (!parse_str(unused) || !parse_object_colon()) return false;
        break;
      }
      // The value asked for is complete; what follows it is left unread. For {"a":[1]} the stack
      // grows to two brackets, ']' and '}' take them off, and this line returns.
      if (skip_.empty()) return true;
      const bool in_array = skip_.back() == '[';
      c = peek_ws();
      if (c < 0) return syntax_peek(in_array ? kEofList : kEofObject);
      if (c == (in_array ? ']' : '}')) {
        eat();
        skip_.pop_back();
        continue;
      }
      if (c != ',') return syntax_peek(in_array ? kExpectedListCommaOrEnd : kExpectedObjectCommaOrEnd);
      eat();
      c = peek_ws();
      if (c < 0) return syntax_peek(kEofValue);
      if (c == (in_array ? ']' : '}')) return syntax_peek(kTrailingComma);
      // An array's next value begins here, so the outer loop takes over; an object's needs its key
      // and colon first.
      if (in_array) break;
      if (c != '"') return syntax_peek(kKeyMustBeString);
      key_follows = true;
    }
  }
}

// A unit enum is given as "name" or as {"name": null}; `index` receives the name's place in
// `names`.
bool TextReader::unit_enum_any(std::span<const std::string_view> names, std::size_t& index) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(kEofValue);
  if (c == '"') {
    eat();
    std::string_view s;
    // match_name records its error without a position, so the result goes through fix.
    return fix(parse_str(s) && match_name(state_, names, s, index));
  }
  if (c != '{') return syntax_peek(kExpectedValue);
  if (!enter()) return false;
  eat();
  // The result is held so that leave gives the level back on failure too.
  const bool ok = unit_enum_object(names, index);
  leave();
  return ok;
}

bool TextReader::unit_enum_object(std::span<const std::string_view> names, std::size_t& index) {
  // Exactly {"name": null}; every failure here carries its own position.
  int c = peek_ws();
  if (c < 0) return syntax_peek(kEofObject);
  if (c == '}') return syntax_peek(kExpectedValue);
  if (c != '"') return syntax_peek(kKeyMustBeString);
  eat();
  std::string_view s;
  if (!fix(parse_str(s) && match_name(state_, names, s, index))) return false;
  if (!parse_object_colon()) return false;
  c = peek_ws();
  if (c < 0) return syntax_peek(kEofObject);
  // Only null may stand beside the name. Other values are named in the error, unless they are
  // malformed themselves.
  if (c != 'n') return peek_invalid_type(Expected::text("unit"));
  eat();
  if (!parse_ident("ull")) return false;
  c = peek_ws();
  if (c < 0) return syntax_peek(kEofObject);
  // A second entry is refused here, since a comma is no '}'.
  if (c != '}') return syntax_peek(kExpectedValue);
  eat();
  return true;
}

// Compares the names in turn and exactly, letter case included. On failure `index` is left as it
// was and the error names the text that was given.
bool match_name(ReadState& st, std::span<const std::string_view> names, std::string_view s,
                std::size_t& index) {
  for (std::size_t k = 0; k < names.size(); ++k) {
    if (same_text(names[k], s)) {
      index = k;
      return true;
    }
  }
  return st.fail(unknown_variant(s, names));
}

}  // namespace qev::json
