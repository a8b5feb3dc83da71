// Error: why an operation did not give its result, when failing is part of
// normal operation (bad input, a busy database, a refused peer). It carries
// a code to branch on and a message with its chain of causes, outermost
// first, so that "opening database qev-data/qev.db" can wrap "unable to open
// database file" without losing either.
//
// Plain data: copy it, move it between threads, store it.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace qev {

// What kind of failure it is. Callers branch on the code, never on the text.
// Choosing one:
// - The caller's input is wrong and the same input will fail again:
//   `bad_request`, or a more precise code the protocol has (`invite_invalid`,
//   `version_mismatch`).
// - Who asks is not known or not proven: `unauthorized`. Known but not
//   allowed: `forbidden` (`banned` when a ban is the reason).
// - The thing named does not exist, or the asker may not know it does:
//   `not_found`.
// - The asker is too fast: `rate_limited`.
// - A shared resource is held and a retry later may succeed (a locked
//   database after its wait ran out): `busy`.
// - Anything that is our fault or the system's (disk, database, OS, a
//   broken invariant): `internal`. Log it; the client only learns the code.
enum class Code : std::uint8_t {
  internal,
  bad_request,
  unauthorized,
  forbidden,
  not_found,
  invite_invalid,
  banned,
  rate_limited,
  version_mismatch,
  busy,
};

std::string_view code_name(Code code);

class Error {
 public:
  Error() = default;
  Error(Code code, std::string message) : code_(code), message_(std::move(message)) {}
  // An internal error: the common case for system failures.
  explicit Error(std::string message) : Error(Code::internal, std::move(message)) {}
  Error(const char* message) : Error(std::string(message)) {}

  Code code() const { return code_; }
  // The outermost message, without its causes.
  const std::string& message() const { return message_; }
  // The causes, outermost first (the innermost is the root cause).
  const std::vector<std::string>& causes() const { return causes_; }

  // Wraps this error in an outer context; the present message becomes the
  // first cause and the code stays. `Error("disk full").context("saving x")`
  // reads "saving x: disk full".
  Error context(std::string outer) &&;
  Error context(std::string outer) const&;

  // The message and each cause joined by ": ", the form that logs, stored
  // texts and the fatal start-up line use.
  std::string chain() const;

  bool is(Code code) const { return code_ == code; }

  bool operator==(const Error&) const = default;
  // Writes chain(); for test output and ad-hoc diagnostics.
  friend std::ostream& operator<<(std::ostream& out, const Error& error);

 private:
  Code code_ = Code::internal;
  std::string message_;
  std::vector<std::string> causes_;
};

}  // namespace qev
