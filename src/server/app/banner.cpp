/*
 * Assembles the start-up text in one string from the caller's facts alone, with two optional
 * blocks: the owner link and the port-forwarding advice.
 */
#include "server/app/banner.hpp"

#include "platform/files.hpp"
#include "proto/invite.hpp"

namespace qev::server {

std::string banner_text(const BannerFacts& facts) {
  std::string out = "\n  Qev server \"" + facts.name + "\" is running on UDP " +
                    control::host_port(facts.address.address().to_string(), facts.address.port()) +
                    "\n  Data folder: " + platform::utf8_text(facts.data) + "\n\n";
  if (facts.owner_link) {
    out += "  YOUR OWNER LINK (use it yourself first; it works once and makes you the owner):\n    ";
    out += *facts.owner_link + "\n\n";
  }
  out += "  Invite link for friends:\n    " + facts.invite_link + "\n\n";
  // Only this flag decides; the links aren't inspected, so the caller must keep it in step with
  // their host. An endpoint bound to port 7766 yields "forward UDP port 7766".
  if (!facts.public_host_stored) {
    out +=
        "  These links use your local network address. For friends outside your home,\n"
        "  forward UDP port " +
        std::to_string(facts.address.port()) +
        " on your router and restart with --public-host <your public IP or domain>.\n\n";
  }
  out += "  Press Ctrl+C to stop.\n";
  return out;
}

}  // namespace qev::server
