// json::Error: the one error of a JSON read, its text and, when it arose
// while reading JSON text, the position the reader had reached.
#pragma once

#include <cstdint>
#include <optional>
#include <string>

#include "base/error.hpp"

namespace qev::json {

struct Position {
  std::uint64_t line = 1;    // counts from 1
  std::uint64_t column = 0;  // bytes of that line taken in
  bool operator==(const Position&) const = default;
};

struct Error {
  std::string message;               // e.g. "missing field `op`"
  std::optional<Position> position;  // none for a parsed document

  // The display form: the message, then " at line L column C" when positioned.
  std::string text() const {
    if (!position) return message;
    return message + " at line " + std::to_string(position->line) + " column " +
           std::to_string(position->column);
  }
  bool operator==(const Error&) const = default;

  // The same failure for a layer that branches on codes and wraps context:
  // the display form as the message, under `code` (bad_request for what a
  // client sent; internal for a stored text that no longer reads).
  qev::Error with_code(Code code) const { return qev::Error(code, text()); }
};

}  // namespace qev::json
