// json::Value: a JSON value held in memory whole (the "buffered" or "held"
// value), with the kinds the reading rules tell apart: null, boolean,
// non-negative integer, negative integer, float, text, array, and object
// whose entries keep their order, a repeated key kept twice.
//
// A Value is a small trivially copyable handle. Its texts, elements and
// entries live elsewhere (an arena of the reader that built it, or the JSON
// text itself), which must outlive it. Values are immutable once built and
// may be read from any number of threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>

namespace qev::json {

enum class Kind : std::uint8_t { Null, Bool, Unsigned, Signed, Float, String, Array, Object };

struct Member;

class Value {
 public:
  constexpr Value() : kind_(Kind::Null), size_(0), u_(0) {}

  static Value boolean(bool b) { Value v(Kind::Bool, 0); v.b_ = b; return v; }
  static Value unsigned_(std::uint64_t u) { Value v(Kind::Unsigned, 0); v.u_ = u; return v; }
  // REQUIRES: i < 0 (non-negative integers are Unsigned).
  static Value signed_(std::int64_t i) { Value v(Kind::Signed, 0); v.i_ = i; return v; }
  static Value float_(double f) { Value v(Kind::Float, 0); v.f_ = f; return v; }
  // "s" must outlive the Value.
  static Value string(std::string_view s) {
    Value v(Kind::String, static_cast<std::uint32_t>(s.size()));
    v.s_ = s.data();
    return v;
  }
  // "items" must outlive the Value.
  static Value array(std::span<const Value> items) {
    Value v(Kind::Array, static_cast<std::uint32_t>(items.size()));
    v.a_ = items.data();
    return v;
  }
  // "members" must outlive the Value.
  static Value object(std::span<const Member> members) {
    Value v(Kind::Object, static_cast<std::uint32_t>(members.size()));
    v.m_ = members.data();
    return v;
  }

  Kind kind() const { return kind_; }
  bool is(Kind k) const { return kind_ == k; }

  // Each accessor REQUIRES the matching kind.
  bool as_bool() const { return b_; }
  std::uint64_t as_unsigned() const { return u_; }
  std::int64_t as_signed() const { return i_; }
  double as_float() const { return f_; }
  std::string_view as_string() const { return {s_, size_}; }
  std::span<const Value> as_array() const { return {a_, size_}; }
  inline std::span<const Member> as_object() const;

 private:
  Value(Kind k, std::uint32_t size) : kind_(k), size_(size), u_(0) {}

  Kind kind_;
  std::uint32_t size_;  // text length, element or entry count
  union {
    bool b_;
    std::uint64_t u_;
    std::int64_t i_;
    double f_;
    const char* s_;
    const Value* a_;
    const Member* m_;
  };
};

struct Member {
  std::string_view key;  // escapes resolved
  Value value;
};

inline std::span<const Member> Value::as_object() const { return {m_, size_}; }

}  // namespace qev::json
