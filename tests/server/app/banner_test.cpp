/*
 * Checks the text shown when the server starts by comparing the whole string, so blank lines and
 * indentation count as well.
 */
#include "server/app/banner.hpp"

#include <gtest/gtest.h>

namespace qev::server {
namespace {

TEST(BannerTest, LinesForEachCase) {
  const std::string hint =
      "  These links use your local network address. For friends outside your home,\n"
      "  forward UDP port 7766 on your router and restart with --public-host <your public IP or domain>.\n\n";
  const std::string owner =
      "  YOUR OWNER LINK (use it yourself first; it works once and makes you the owner):\n"
      "    qev://h/owner-x/fp\n\n";
  struct Case {
    const char* name;
    asio::ip::udp::endpoint address;
    std::optional<std::string> owner_link;
    bool stored;
    // shown is the address as printed, with brackets around IPv6; middle is the owner block, empty
    // when there is no owner link.
    std::string shown, middle;
  } cases[] = {
      {"IPv4 with owner link", {asio::ip::make_address("0.0.0.0"), 7766}, "qev://h/owner-x/fp", false,
       "0.0.0.0:7766", owner},
      {"IPv6 without owner link", {asio::ip::make_address("::1"), 7766}, std::nullopt, false, "[::1]:7766", ""},
      {"stored public host", {asio::ip::make_address("127.0.0.1"), 7766}, std::nullopt, true,
       "127.0.0.1:7766", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The name holds quotes of its own to show that they are printed as they are, without
    // escaping.
    const BannerFacts facts{"Den \"of\" foxes", c.address, "my data/q", c.owner_link, "qev://h/code/fp", c.stored};
    // The parts vary independently: the owner block depends on the link alone, and the router hint
    // is left out only when the public host is stored.
    EXPECT_EQ(banner_text(facts), "\n  Qev server \"Den \"of\" foxes\" is running on UDP " + c.shown +
                                      "\n  Data folder: my data/q\n\n" + c.middle +
                                      "  Invite link for friends:\n    qev://h/code/fp\n\n" +
                                      (c.stored ? "" : hint) + "  Press Ctrl+C to stop.\n");
  }
}

}  // namespace
}  // namespace qev::server
