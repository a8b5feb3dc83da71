/*
 * Names error codes and keeps an error's messages in order. Each context() moves the present
 * message to the front of the causes, so chain() can join them outermost first by a plain walk.
 */
#include "base/error.hpp"

#include <array>
#include <ostream>

namespace qev {

std::string_view code_name(Code code) {
  // Indexed by the value of Code, so the order must follow the enum, and a new code needs its name
  // here.
  static constexpr std::array<std::string_view, 10> names{
      "internal",     "bad_request",    "unauthorized", "forbidden",        "not_found",
      "invite_invalid", "banned",       "rate_limited", "version_mismatch", "busy"};
  return names[static_cast<std::size_t>(code)];
}

Error Error::context(std::string outer) && {
  causes_.insert(causes_.begin(), std::move(message_));
  message_ = std::move(outer);
  return std::move(*this);
}

Error Error::context(std::string outer) const& { return Error(*this).context(std::move(outer)); }

std::string Error::chain() const {
  std::string out = message_;
  for (const std::string& cause : causes_) {
    out += ": ";
    out += cause;
  }
  return out;
}

std::ostream& operator<<(std::ostream& out, const Error& error) { return out << error.chain(); }

}  // namespace qev
