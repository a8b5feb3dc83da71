#include "platform/error_text.hpp"

#include <gtest/gtest.h>

#include <asio/error.hpp>

#include <string>
#include <system_error>

namespace qev::platform {
namespace {

// Every error a socket or file reports reads as a sentence of its own, on
// every system: never the empty text or an "Unknown error" (which some
// standard libraries give for Winsock's codes).
TEST(ErrorText, SocketAndFileErrorsHaveTheSystemsText) {
  const std::error_code codes[] = {
      asio::error::address_in_use,
      std::make_error_code(std::errc::address_not_available),
      asio::error::connection_reset,
      asio::error::network_unreachable,
      asio::error::access_denied,
      asio::error::message_size,
      std::make_error_code(std::errc::address_in_use),
      std::make_error_code(std::errc::no_such_file_or_directory),
      std::make_error_code(std::errc::permission_denied),
  };
  for (const std::error_code& ec : codes) {
    SCOPED_TRACE(ec.category().name() + std::string(" ") + std::to_string(ec.value()));
    const std::string text = error_text(ec);
    EXPECT_FALSE(text.empty());
    EXPECT_EQ(text.find("Unknown error"), std::string::npos) << text;
    EXPECT_EQ(text.find('\n'), std::string::npos) << text;
  }
  // The two forms of one error read alike.
  EXPECT_EQ(error_text(std::make_error_code(std::errc::address_in_use)), error_text(asio::error::address_in_use));
#ifndef _WIN32
  EXPECT_EQ(error_text(asio::error::address_in_use), "Address already in use");
#endif
}

}  // namespace
}  // namespace qev::platform
