// TextReader: the pull cursor over one JSON text. It checks the syntax with
// the exact error texts and " at line L column C" positions, sorts numbers
// into their classes, resolves string escapes, builds held values (Value)
// and skips values without building them. Its typed steps (number, string,
// seq, struct_, ...) are what the reading engine (read.hpp) drives when it
// reads straight from the text.
//
// Positions: the line counts from 1; the column counts the bytes of that line
// taken in. A syntax error includes the offending byte; any other error takes
// the place where the step that failed stood when it gave up.
//
// Depth: arrays and objects nest at most 127 levels; the 128th gives
// "recursion limit exceeded", checked before a level is entered, so the
// machine stack stays bounded whatever the input. Skipping a value is
// iterative and not held to the limit.
//
// A TextReader is used by one thread for one read.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory_resource>
#include <span>
#include <string_view>

#include "proto/json/schema.hpp"
#include "proto/json/simd.hpp"
#include "proto/json/state.hpp"
#include "proto/json/texts.hpp"
#include "proto/json/value.hpp"

// The cursor's small steps that every key and value passes through are
// inlined where they are used: each is a handful of instructions on its
// common path, and GCC otherwise keeps some of them out of line, where the
// call and the caller's saved registers cost as much again.
#define QEV_JSON_INLINE [[gnu::always_inline]] inline

namespace qev::json {

class TextSeq;
class TextMap;

// A key as compact text quotes it, made at compile time for
// TextReader::key_is: when the quoted key fits in eight bytes, those bytes
// as one load of eight bytes from the text gives them, and the mask of the
// bytes that are the key's.
struct QuotedKey {
  std::string_view name;
  std::uint64_t word = 0;
  std::uint64_t mask = 0;  // 0: longer than eight bytes quoted

  constexpr explicit QuotedKey(std::string_view n) : name(n) {
    const std::size_t size = n.size() + 2;
    if (size > 8) return;
    for (std::size_t k = 0; k < size; ++k) {
      const auto byte = static_cast<unsigned char>(k == 0 || k + 1 == size ? '"' : n[k - 1]);
      const std::size_t shift = std::endian::native == std::endian::little ? 8 * k : 56 - 8 * k;
      word |= std::uint64_t{byte} << shift;
      mask |= std::uint64_t{0xFF} << shift;
    }
  }
};

class TextReader {
 public:
  // "text" must outlive the reader and every Value it builds. Values are kept
  // in "arena" when given (it must then outlive them), else in the reader.
  // With "sort_objects" every object it builds has its entries in byte order
  // of keys, a repeated key keeping its last value (the parsed-document setting).
  explicit TextReader(std::string_view text, std::pmr::memory_resource* arena = nullptr,
                      bool sort_objects = false);
  ~TextReader();
  TextReader(const TextReader&) = delete;
  TextReader& operator=(const TextReader&) = delete;

  ReadState& state() { return state_; }
  bool fail(std::string message) { return state_.fail(std::move(message)); }

  // ---- cursor
  // Skips whitespace; gives the next byte, or -1 at the end of the text.
  QEV_JSON_INLINE int peek_ws() {
    // Compact JSON has no whitespace between tokens, and most writers that
    // space theirs put one space after a colon or a comma: both inline.
    if (i_ < n_) {
      const auto c = static_cast<unsigned char>(p_[i_]);
      if (c > ' ') return c;
      if (c == ' ' && n_ - i_ >= 2 && static_cast<unsigned char>(p_[i_ + 1]) > ' ') {
        ++i_;
        return static_cast<unsigned char>(p_[i_]);
      }
    }
    return skip_ws();
  }
  void eat() { ++i_; }
  // REQUIRES: `index` is a place the reader stood at, with no error since.
  void back_to(std::size_t index) { i_ = index; }
  std::size_t index() const { return i_; }
  Position position() const { return position_of(i_); }
  Position position_of(std::size_t index) const;  // counts lines: for errors only

  // ---- syntax errors (always return false)
  bool syntax_peek(std::string_view message);  // the next byte included
  bool syntax_here(std::string_view message);  // where the reader stands
  // Gives an error that has no position yet the reader's place; passes `ok` on.
  bool fix(bool ok) {
    if (!ok && !state_.positioned()) state_.set_position(position());
    return ok;
  }

  // ---- grammar
  bool end();  // only whitespace may follow: else "trailing characters"
  bool parse_value(Value& out);  // a held value, depth-checked
  // Skips one value, iteratively: not held to the depth limit, unless a
  // quick attempt runs.
  bool ignore_value();
  // REQUIRES: the reader stands just after an opening quote. The view is
  // valid until the next string is parsed.
  QEV_JSON_INLINE bool parse_str(std::string_view& out) {
    // Most strings are plain ASCII up to their closing quote: that case is
    // inline.
    const std::size_t i = plain_end(i_);
    if (i < n_ && p_[i] == '"') {
      out = std::string_view(p_ + i_, i - i_);
      i_ = i + 1;
      return true;
    }
    const std::size_t start = i_;
    i_ = i;
    return parse_str_rest(out, start);
  }
  // REQUIRES: the reader stands on '-' or a digit.
  bool parse_number(Number& out) {
    if (plain_unsigned(out.u)) {
      out.kind = Number::Kind::Unsigned;
      return true;
    }
    return parse_number_any(out);
  }
  // Most numbers are small non-negative integers: up to 19 digits (below
  // 10^19, so within u64), no fraction or exponent, right at the reader's
  // place. Reads one inline; false, the reader unmoved, for anything else.
  QEV_JSON_INLINE bool plain_unsigned(std::uint64_t& out) {
    std::size_t i = i_;
    const std::size_t last = i_ + std::min<std::size_t>(n_ - i_, 19);
    std::uint64_t v = 0;
    while (i < last) {
      const auto digit = static_cast<unsigned>(p_[i] - '0');
      if (digit >= 10) break;
      v = v * 10 + digit;
      ++i;
    }
    const bool ended = i == n_ || (static_cast<unsigned>(p_[i] - '0') >= 10 && p_[i] != '.' &&
                                   p_[i] != 'e' && p_[i] != 'E');
    if (i == i_ || !ended || (p_[i_] == '0' && i - i_ > 1)) return false;
    out = v;
    i_ = i;
    return true;
  }
  // Whether the key at the reader's place (it stands on the opening quote)
  // is exactly `key.name` in quotes; if so the reader moves past it.
  // REQUIRES: the name holds only bytes a string's text runs over unchanged
  // (plain).
  QEV_JSON_INLINE bool key_is(const QuotedKey& key) {
    if (key.mask != 0 && n_ - i_ >= 8) {
      std::uint64_t x;
      std::memcpy(&x, p_ + i_, sizeof x);
      if ((x & key.mask) != key.word) return false;
      i_ += key.name.size() + 2;
      return true;
    }
    const std::string_view name = key.name;
    const std::size_t size = name.size();
    if (n_ - i_ < size + 2 || p_[i_ + 1 + size] != '"') return false;
    for (std::size_t k = 0; k < size; ++k) {
      if (p_[i_ + 1 + k] != name[k]) return false;
    }
    i_ += size + 2;
    return true;
  }
  // A key's text, the reader standing on its opening quote: out of line,
  // for the callers that expect some other key first and inline only that.
  bool parse_key(std::string_view& out);
  bool parse_ident(std::string_view rest);
  QEV_JSON_INLINE bool parse_object_colon() {
    // Compact JSON inline: the colon right after the key.
    if (i_ < n_ && p_[i_] == ':') {
      ++i_;
      return true;
    }
    return object_colon_slow();
  }
  // Describes the value at the cursor for "invalid type: ..., expected <e>";
  // scalars are consumed, arrays and objects are not. Always returns false.
  bool peek_invalid_type(const Expected& e);
  // 1: an element follows; 0: ']' is next; -1: error.
  QEV_JSON_INLINE int has_next_element(bool& first) {
    // Compact JSON inline: the first element, or a comma and the next, or
    // the closing bracket right here (the end of any array, empty or not).
    if (i_ < n_ && p_[i_] == ']') return 0;
    if (n_ - i_ >= 2 && static_cast<unsigned char>(p_[i_]) > ' ') {
      if (first) {
        if (p_[i_] != ',') {
          first = false;
          return 1;
        }
      } else if (p_[i_] == ',') {
        // The next element right after the comma, or after one space.
        if (static_cast<unsigned char>(p_[i_ + 1]) > ' ' && p_[i_ + 1] != ']') {
          ++i_;
          return 1;
        }
        if (p_[i_ + 1] == ' ' && n_ - i_ >= 3 && static_cast<unsigned char>(p_[i_ + 2]) > ' ' &&
            p_[i_ + 2] != ']') {
          i_ += 2;
          return 1;
        }
      }
    }
    return next_element_slow(first);
  }
  // 1: a key follows (the reader stands on its quote); 0: '}' is next; -1: error.
  QEV_JSON_INLINE int has_next_key(bool& first) {
    // Compact JSON inline: the first key, or a comma and the next, or the
    // closing brace right here (the end of any object, empty or not).
    if (i_ < n_ && p_[i_] == '}') return 0;
    if (n_ - i_ >= 2) {
      if (first && p_[i_] == '"') {
        first = false;
        return 1;
      }
      if (!first && p_[i_] == ',') {
        // The next key right after the comma, or after one space.
        if (p_[i_ + 1] == '"') {
          ++i_;
          return 1;
        }
        if (p_[i_ + 1] == ' ' && n_ - i_ >= 3 && p_[i_ + 2] == '"') {
          i_ += 2;
          return 1;
        }
      }
    }
    return next_key_slow(first);
  }
  // Closes an array or object after its visitor. With `report` false (the
  // visitor failed) it only moves as far as the closing step would.
  QEV_JSON_INLINE bool end_seq(bool report) {
    // Compact JSON inline: the bracket right here.
    if (i_ < n_ && p_[i_] == ']') {
      ++i_;
      return true;
    }
    return end_seq_slow(report);
  }
  QEV_JSON_INLINE bool end_map(bool report) {
    if (i_ < n_ && p_[i_] == '}') {
      ++i_;
      return true;
    }
    return end_map_slow(report);
  }
  // One level deeper, or "recursion limit exceeded".
  QEV_JSON_INLINE bool enter() {
    if (--remaining_depth_ == 0) return too_deep();
    return true;
  }
  void leave() { ++remaining_depth_; }
  // A view that outlives the next parse_str: views of the text stay, texts
  // made from escapes are copied into the arena.
  std::string_view keep(std::string_view s);
  // Collecting the entries of a held object; see read_tagged.
  std::size_t member_mark() const { return members_.size(); }
  void push_member(const Member& m) { members_.push_back(m); }
  Value finish_object(std::size_t mark);
  std::size_t element_mark() const { return values_.size(); }
  void push_element(const Value& v) { values_.push_back(v); }
  Value finish_array(std::size_t mark);

  // ---- typed steps; each one fixes the position of its own failure
  template <class F>
  bool number(const Expected& e, F&& visit);  // visit(const Number&)
  template <class F>
  bool string(const Expected& e, F&& visit);  // visit(std::string_view)
  template <class F>
  bool boolean(const Expected& e, F&& visit);  // visit(bool)
  template <class None, class Some>
  bool option(None&& none, Some&& some);  // null: none(); else some(*this)
  template <class F>
  bool seq(const Expected& e, F&& visit);  // visit(TextSeq&)
  template <class F>
  bool map(const Expected& e, F&& visit);  // visit(TextMap&)
  template <class OnSeq, class OnMap>
  bool struct_(const Expected& e, OnSeq&& on_seq, OnMap&& on_map);
  // A unit enum read from the text: its name as a string, or {"name": null}.
  bool unit_enum(std::span<const std::string_view> names, std::size_t& index) {
    // A known name right at the reader's place, inline; anything else (and
    // every error) the long way, from the same place.
    const std::size_t at = i_;
    if (at < n_ && p_[at] == '"') {
      eat();
      std::string_view s;
      if (parse_str(s)) {
        for (std::size_t k = 0; k < names.size(); ++k) {
          if (same_text(names[k], s)) {
            index = k;
            return true;
          }
        }
      }
      i_ = at;
      state_.clear();
    }
    return unit_enum_any(names, index);
  }
  // A held value for a reader that needs the whole value first.
  bool held(Value& out) { return fix(parse_value(out)); }

  // ---- the quick attempt at a tagged message (read.hpp)
  // Where the reader stands, to come back to when an attempt gives up.
  struct Mark {
    std::size_t i;
    int remaining_depth;
    std::size_t values, members;
  };
  Mark mark() const { return {i_, remaining_depth_, values_.size(), members_.size()}; }
  // Back to `m`, the error forgotten. Values built since stay in the arena
  // until the reader dies.
  void rewind(const Mark& m);
  // While an attempt runs, skipped values are held to the depth limit as
  // parse_value holds them, so that the attempt fails wherever the held
  // reading would.
  bool quick() const { return quick_; }
  // With quick attempts turned off every tagged message is read the defined
  // way alone: what a test compares the attempts against.
  void allow_quick(bool on) { quick_allowed_ = on; }
  // Runs `quick(*this)` as a quick attempt. When it gives up, the reader is
  // back where it stood, its error forgotten, and the result is false.
  template <class F>
  bool attempt(F&& quick) {
    if (!quick_allowed_) return false;
    const Mark start = mark();
    quick_ = true;
    const bool ok = quick(*this);
    quick_ = false;
    if (!ok) rewind(start);
    return ok;
  }

 private:
  bool parse_escape();
  bool decode_hex4(std::uint16_t& out);
  bool unit_enum_any(std::span<const std::string_view> names, std::size_t& index);
  bool unit_enum_object(std::span<const std::string_view> names, std::size_t& index);
  // The rest of a string from the reader's place on, begun at `start`:
  // escapes, UTF-8 and its errors.
  bool parse_str_rest(std::string_view& out, std::size_t start);
  bool parse_number_any(Number& out);
  bool object_colon_slow();
  bool end_seq_slow(bool report);
  bool end_map_slow(bool report);
  bool too_deep();
  bool too_deep_to_skip();
  // Room for `more` bytes after the scratch text.
  void scratch_reserve(std::size_t more) {
    if (scratch_room_ - scratch_size_ < more) grow_scratch(more);
  }
  void grow_scratch(std::size_t more);
  void scratch_add(const char* s, std::size_t size) {
    if (size == 0) return;
    scratch_reserve(size);
    std::memcpy(scratch_ + scratch_size_, s, size);
    scratch_size_ += size;
  }

  // The bytes a string's text runs over unchanged: ASCII other than '"', '\\'
  // and the control characters.
  static bool plain(unsigned char b) { return b >= 0x20 && b < 0x80 && b != '"' && b != '\\'; }
  // The place of the first byte from `i` on that is not plain, or the end
  // of the text: sixteen bytes at a time where the machine has the vector
  // instructions for it, else eight.
  std::size_t plain_end(std::size_t i) const {
#if QEV_JSON_SSE2
    while (n_ - i >= 16) {
      if (const unsigned stop = unplain16(p_ + i)) return i + static_cast<std::size_t>(std::countr_zero(stop));
      i += 16;
    }
#endif
    while (n_ - i >= 8) {
      if (const std::uint64_t stop = unplain8(p_ + i)) {
        return i + static_cast<std::size_t>(std::countr_zero(stop)) / 8;
      }
      i += 8;
    }
    while (i < n_ && plain(static_cast<unsigned char>(p_[i]))) ++i;
    return i;
  }
#if QEV_JSON_SSE2
  // Of the 16 bytes at s, those that are not plain, one bit each (bit k for
  // byte k). Compared as signed bytes, those from 0x80 up are negative and
  // so fall below ' ' with the control characters.
  static unsigned unplain16(const char* s) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s));
    const __m128i low = _mm_cmplt_epi8(x, _mm_set1_epi8(' '));
    const __m128i quote = _mm_cmpeq_epi8(x, _mm_set1_epi8('"'));
    const __m128i backslash = _mm_cmpeq_epi8(x, _mm_set1_epi8('\\'));
    return static_cast<unsigned>(_mm_movemask_epi8(_mm_or_si128(low, _mm_or_si128(quote, backslash))));
  }
#endif
  // Of the 8 bytes at s, those that are not plain, as the high bit of each
  // (the lowest set bit marks the first). Each test below may mark bytes
  // above a true find falsely, never below one, so the lowest mark is true.
  static std::uint64_t unplain8(const char* s) {
    constexpr std::uint64_t kOnes = 0x0101010101010101u;
    constexpr std::uint64_t kHigh = 0x8080808080808080u;
    std::uint64_t x;
    std::memcpy(&x, s, sizeof x);
    if constexpr (std::endian::native == std::endian::big) x = __builtin_bswap64(x);
    auto zero_bytes = [](std::uint64_t v) { return (v - kOnes) & ~v & kHigh; };
    const std::uint64_t below_space = (x - kOnes * 0x20) & ~x & kHigh;
    return (x & kHigh) | below_space | zero_bytes(x ^ (kOnes * '"')) | zero_bytes(x ^ (kOnes * '\\'));
  }
  int skip_ws();
  int next_element_slow(bool& first);
  int next_key_slow(bool& first);
  void sort_members(std::size_t mark);

  const char* p_;
  std::size_t n_;
  std::size_t i_ = 0;
  int remaining_depth_ = 128;
  bool sort_objects_;
  bool quick_ = false;
  bool quick_allowed_ = true;
  ReadState state_;
  // Small texts never leave this buffer; larger ones grow the arena.
  alignas(std::max_align_t) std::byte inline_[2048];
  std::pmr::monotonic_buffer_resource own_;
  std::pmr::memory_resource* arena_;
  // A string's text when it has escapes: scratch_size_ bytes at scratch_,
  // which has room for scratch_room_; kept in the arena.
  char* scratch_ = nullptr;
  std::size_t scratch_size_ = 0;
  std::size_t scratch_room_ = 0;
  std::pmr::string skip_;      // open brackets while skipping
  std::pmr::vector<Value> values_;    // elements of the arrays being built
  std::pmr::vector<Member> members_;  // entries of the objects being built
};

// Picks the variant named `s` from `names`. Fails with "unknown variant".
bool match_name(ReadState& st, std::span<const std::string_view> names, std::string_view s,
                std::size_t& index);

// The elements of an array read straight from the text.
class TextSeq {
 public:
  explicit TextSeq(TextReader& r) : r_(r) {}
  // Reads the next element with read(TextReader&): 1 read, 0 no more, -1 error.
  template <class F>
  int next(F&& read) {
    const int h = r_.has_next_element(first_);
    if (h <= 0) return h;
    return read(r_) ? 1 : -1;
  }
  std::size_t size_hint() const { return 0; }
  bool fail(std::string message) { return r_.fail(std::move(message)); }
  TextReader& reader() { return r_; }

 private:
  TextReader& r_;
  bool first_ = true;
};

// The entries of an object read straight from the text.
class TextMap {
 public:
  explicit TextMap(TextReader& r) : r_(r) {}
  // 1: `key` holds the next key (valid until the value is read); 0: no more; -1: error.
  int next_key(std::string_view& key) {
    const int h = r_.has_next_key(first_);
    if (h <= 0) return h;
    r_.eat();
    return r_.parse_str(key) ? 1 : -1;
  }
  // The same, for a caller that expects the key `expected` (a plain text,
  // not empty): when the text holds exactly that, `key` views `expected`
  // and the key's text is not scanned.
  QEV_JSON_INLINE int next_key(std::string_view& key, const QuotedKey& expected) {
    const int h = r_.has_next_key(first_);
    if (h <= 0) return h;
    if (r_.key_is(expected)) {
      key = expected.name;
      return 1;
    }
    return r_.parse_key(key) ? 1 : -1;
  }
  template <class F>
  bool value(F&& read) {
    return r_.parse_object_colon() && read(r_);
  }
  bool skip_value() { return r_.parse_object_colon() && r_.ignore_value(); }
  bool fail(std::string message) { return r_.fail(std::move(message)); }
  TextReader& reader() { return r_; }

 private:
  TextReader& r_;
  bool first_ = true;
};

// ---- template steps

template <class F>
bool TextReader::number(const Expected& e, F&& visit) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c == '-' || (c >= '0' && c <= '9')) {
    Number n;
    return fix(parse_number(n) && visit(static_cast<const Number&>(n)));
  }
  return peek_invalid_type(e);
}

template <class F>
bool TextReader::string(const Expected& e, F&& visit) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c != '"') return peek_invalid_type(e);
  eat();
  std::string_view s;
  return fix(parse_str(s) && visit(s));
}

template <class F>
bool TextReader::boolean(const Expected& e, F&& visit) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c == 't') {
    eat();
    return fix(parse_ident("rue") && visit(true));
  }
  if (c == 'f') {
    eat();
    return fix(parse_ident("alse") && visit(false));
  }
  return peek_invalid_type(e);
}

template <class None, class Some>
bool TextReader::option(None&& none, Some&& some) {
  if (peek_ws() == 'n') {
    eat();
    if (!parse_ident("ull")) return false;
    none();
    return true;
  }
  return some(*this);
}

template <class F>
bool TextReader::seq(const Expected& e, F&& visit) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c != '[') return peek_invalid_type(e);
  if (!enter()) return false;
  eat();
  TextSeq s(*this);
  const bool ok = visit(s);
  leave();
  if (!ok) {
    end_seq(false);  // the failed visitor's place moves as a finished one would
    return fix(false);
  }
  return fix(end_seq(true));
}

template <class F>
bool TextReader::map(const Expected& e, F&& visit) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c != '{') return peek_invalid_type(e);
  if (!enter()) return false;
  eat();
  TextMap m(*this);
  const bool ok = visit(m);
  leave();
  if (!ok) {
    end_map(false);
    return fix(false);
  }
  return fix(end_map(true));
}

template <class OnSeq, class OnMap>
bool TextReader::struct_(const Expected& e, OnSeq&& on_seq, OnMap&& on_map) {
  const int c = peek_ws();
  if (c < 0) return syntax_peek(syntax::kEofValue);
  if (c == '[') return seq(e, on_seq);
  if (c == '{') return map(e, on_map);
  return peek_invalid_type(e);
}

}  // namespace qev::json
