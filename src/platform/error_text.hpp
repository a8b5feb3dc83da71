// The operating system's own text for an error it reported, for the causes
// of our errors ("binding UDP 0.0.0.0:7766 (...): Address already in use").
//
// On Windows the texts come from the system's message tables, which cover
// Winsock's codes too (the standard library reads "Unknown error" for those
// in some versions); where a table lacks a Winsock code (Wine's does for
// several) a built-in text of Windows' wording stands in, and any other
// code without a text reads "system error N". Elsewhere it is the standard
// library's text.
//
// Pure functions, safe from any thread.
#pragma once

#include <string>
#include <system_error>

namespace qev::platform {

// The text of `ec`: the system's for errors of the system's category (or
// Asio's for them), the category's own for any other.
std::string error_text(const std::error_code& ec);

// The calling thread's last system error (errno, or GetLastError() on
// Windows) as a code of the system category.
std::error_code last_error();

}  // namespace qev::platform
