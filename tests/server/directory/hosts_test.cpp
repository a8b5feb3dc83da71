/*
 * Pins down how host and URL text is trimmed and classified, with tables of inputs and expected
 * results. The three yes-or-no rules differ on purpose in what they accept, so a change to one
 * shouldn't be copied to the others.
 */
#include "server/directory/hosts.hpp"

#include <gtest/gtest.h>

namespace qev::directory {
namespace {

TEST(HostsTest, PublicHosts) {
  struct Case {
    std::string_view host;
    bool public_;
  } cases[] = {
      {"LocalHost", false},      {"localhost", false},        {"[::1]", false},
      {"::1", false},            {" 127.0.0.5 ", false},      {"127.255.255.255", false},
      {"0.0.0.0", false},        {"::", false},               {"[[::]]", false},
      {"10.0.0.2", true},        {"192.168.1.9", true},       {"::ffff:127.0.0.1", true},
      {"fe80::1", true},         {"2001:db8::1", true},       {"myserver", true},
      {"", true},                {"127.0.0", true},           {"localhost.example", true},
      {"fe80::1%eth0", true},    {"128.0.0.1", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    EXPECT_EQ(is_public_host(c.host), c.public_);
  }
}

TEST(HostsTest, HostOfKeepsPortAndPath) {
  struct Case {
    std::string_view url, host;
  } cases[] = {
      {"https://qev.link", "qev.link"},
      {"http://localhost:8443/x/", "localhost:8443/x"},
      {"https://a.example//", "a.example"},
      {"a.example/", "a.example"},
      {"https://x://y", "x://y"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(host_of(c.url), c.host);
  }
}

// Not the opposite of is_public_host: "[::]" is neither public nor loopback.
TEST(HostsTest, LoopbackHosts) {
  for (std::string_view host : {"localhost", "LocalHost", "127.0.0.1", "127.9.9.9", "[::1]", "::1"})
    EXPECT_TRUE(is_loopback_host(host)) << host;
  for (std::string_view host : {"", "qev.link", "10.0.0.1", "[::]", "::ffff:127.0.0.1",
                                "127.0.0.1.example", "localhost.", "127.1"})
    EXPECT_FALSE(is_loopback_host(host)) << host;
}

TEST(HostsTest, NamesThisMachineFollowsTheProxyRule) {
  struct Case {
    std::string_view url;
    bool local;
  } cases[] = {
      {"http://localhost:8080/", true},  {"http://127.0.0.1", true},
      {"127.0.0.1:9", true},             {"http://[::1]:8080", true},
      {"https://qev.link", false},       {"http://127.0.0.2:80", false},
      {"http://localhost/x", false},     {"http://LOCALHOST:1", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.url);
    EXPECT_EQ(names_this_machine(c.url), c.local);
  }
}

}  // namespace
}  // namespace qev::directory
