// The state shared by every step of one JSON read: the first error met (the
// read ends there) and the reading setting of held values. Also the number
// classes that JSON numbers fall into.
//
// A ReadState belongs to one read on one thread.
#pragma once

#include <cstdint>
#include <string>
#include <utility>

#include "proto/json/error.hpp"
#include "proto/json/texts.hpp"

namespace qev::json {

// Where held values came from; the settings differ in three points:
// duplicate keys, how tags may be given and the text of a too-long array.
enum class Setting : std::uint8_t {
  Buffered,  // a tagged message parsed whole: entries in text order, repeats kept,
             // tags by name or declaration index, "N elements in sequence"
  Document,  // a parsed document: entries by byte order of keys, last repeat wins,
             // tags by name only, "fewer elements in array", no positions
};

class ReadState {
 public:
  // Records an error without a position; the text reader adds one where the
  // reading rules say. Always returns false, so a reader can `return fail(..)`.
  bool fail(std::string message) {
    error_ = Error{std::move(message), std::nullopt};
    failed_ = true;
    return false;
  }
  bool fail_at(std::string message, Position at) {
    error_ = Error{std::move(message), at};
    failed_ = true;
    return false;
  }

  bool failed() const { return failed_; }
  bool positioned() const { return error_.position.has_value(); }
  void set_position(Position at) { error_.position = at; }
  Error take_error() { return std::move(error_); }
  // Forgets the error: the read goes on from an earlier place.
  void clear() {
    error_ = Error{};
    failed_ = false;
  }

 private:
  Error error_;
  bool failed_ = false;
};

// A JSON number sorted into its class: an integer without fraction or
// exponent that fits u64 is Unsigned, a negative one that fits i64 Signed;
// every other number ("-0", "1.0", "1e3", integers beyond both) is a Float.
struct Number {
  enum class Kind : std::uint8_t { Unsigned, Signed, Float };
  Kind kind = Kind::Unsigned;
  std::uint64_t u = 0;
  std::int64_t i = 0;
  double f = 0;

  Found found() const {
    switch (kind) {
      case Kind::Unsigned: return Found::unsigned_(u);
      case Kind::Signed: return Found::signed_(i);
      case Kind::Float: break;
    }
    return Found::float_(f);
  }
};

}  // namespace qev::json
