/*
 * Pins the order in which host candidates are tried, for a running server and for invite links.
 * Both choosers get their candidates as arguments and are tested from tables, while lan_address
 * depends on the machine and is only checked for form.
 */
#include "server/app/public_host.hpp"

#include <gtest/gtest.h>

namespace qev::server {
namespace {

using Opt = std::optional<std::string>;

TEST(PublicHostTest, RunningServerPrefersTheStoredHostThenLoopbackThenLan) {
  struct Case {
    Opt stored;
    const char* bound;
    Opt lan;
    std::string want;
  } cases[] = {
      {"example.org", "127.0.0.1", "10.0.0.2", "example.org"},
      {"", "127.0.0.5", "10.0.0.2", "127.0.0.5"},  // an empty setting counts as none
      {std::nullopt, "::1", "10.0.0.2", "::1"},
      {std::nullopt, "0.0.0.0", "10.0.0.2", "10.0.0.2"},
      {std::nullopt, "::", std::nullopt, "127.0.0.1"},
      {std::nullopt, "192.168.1.4", std::nullopt, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.bound);
    EXPECT_EQ(settle_public_host(c.stored, asio::ip::make_address(c.bound), c.lan), c.want);
  }
}

TEST(PublicHostTest, InviteLinksPreferTheGivenHostThenTheStoredOneThenLan) {
  struct Case {
    Opt given, stored, lan;
    std::string want;
  } cases[] = {
      {" my.host ", "example.org", "10.0.0.2", " my.host "},  // used as given, not trimmed
      {"   ", "example.org", "10.0.0.2", "example.org"},      // only spaces: not given
      {std::nullopt, "", "10.0.0.2", "10.0.0.2"},
      {std::nullopt, std::nullopt, std::nullopt, "127.0.0.1"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.want);
    EXPECT_EQ(link_host(c.given, c.stored, c.lan), c.want);
  }
}

TEST(PublicHostTest, LanAddressIsNeverUnspecified) {
  const Opt lan = lan_address();
  // A machine may have no LAN address, and that passes too.
  if (lan) {
    EXPECT_NE(*lan, "0.0.0.0");
    // make_address throws on text that is not an IP address.
    EXPECT_NO_THROW((void)asio::ip::make_address(*lan));
  }
}

}  // namespace
}  // namespace qev::server
