/*
 * Checks the text of invite links and host:port pairs, including the brackets that keep an IPv6
 * host's colons apart from the port.
 */
#include "proto/invite.hpp"

#include <gtest/gtest.h>

namespace qev::control {
namespace {

TEST(InviteLink, BuildsBothFormsFromHostPortAndFingerprint) {
  Bytes fingerprint(32, 0xEE);
  // Only these nine bytes reach the link, as 12 base64url characters; the 0xEE tail must not show.
  for (std::uint8_t i = 0; i < 9; ++i) fingerprint[i] = i;
  const Bytes short_fp = {1, 2, 3, 4, 5};
  struct Case {
    std::string host;
    std::uint16_t port;
    std::optional<std::string_view> token;
    Bytes fp;
    std::string link;
  };
  // Port 7766 is left out of the link, a missing token becomes "-", and a five-byte fingerprint is
  // used whole.
  const Case cases[] = {
      {"192.0.2.7", 7766, "abcd", fingerprint, "qev://192.0.2.7/abcd/AAECAwQFBgcI"},
      {"192.0.2.7", 7800, std::nullopt, fingerprint, "qev://192.0.2.7:7800/-/AAECAwQFBgcI"},
      {"2001:db8::1", 7766, "x", fingerprint, "qev://[2001:db8::1]/x/AAECAwQFBgcI"},
      {"2001:db8::1", 9000, "x", fingerprint, "qev://[2001:db8::1]:9000/x/AAECAwQFBgcI"},
      {"example.org", 7766, std::nullopt, short_fp, "qev://example.org/-/AQIDBAU"},
      {"", 7766, "c", fingerprint, "qev:///c/AAECAwQFBgcI"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.link);
    EXPECT_EQ(invite_link(c.host, c.port, c.token, c.fp), c.link);
  }
}

TEST(HostPort, BracketsHostsWithColons) {
  // Unlike the link, this form writes port 7766 too.
  EXPECT_EQ(host_port("192.0.2.7", 7766), "192.0.2.7:7766");
  EXPECT_EQ(host_port("2001:db8::1", 9000), "[2001:db8::1]:9000");
  EXPECT_EQ(host_port("h", 0), "h:0");
}

}  // namespace
}  // namespace qev::control
