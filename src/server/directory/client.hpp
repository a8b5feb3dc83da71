// The HTTPS client of the home service: posting a signed announcement to
// "{directory URL}/api/v1/announce" and reading the AnnounceReply.
//
// The client sends the user agent "qev-server/{version}", gives a whole
// request 20 seconds, returns answers of every HTTP status, never follows a
// redirect, refuses reply bodies over 262,144 bytes, and uses the proxies of
// the environment unless the directory URL names this machine. It speaks
// https only, or http to a loopback host, so that the directory address
// cannot make it fetch anything else.
//
// Thread safety: an Agent may be shared; requests through one Agent run one
// after the other. The free functions block their thread for up to the
// time limit.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "proto/stored/announce_reply.hpp"
#include "server/directory/listing.hpp"
#include "server/directory/signer.hpp"

namespace qev::directory {

// The longest reply body that is read.
inline constexpr std::size_t kMaxReplyBytes = 262'144;
inline constexpr std::chrono::seconds kRequestLimit{20};

// An answered request: its status and its body (at most kMaxReplyBytes).
struct HttpAnswer {
  long status = 0;
  std::string body;
};

// Why a request has no usable answer.
struct HttpFailure {
  enum class Kind {
    unreachable,  // no answer: name resolution, connection, TLS, time limit, refused address
    odd,          // answered, but the body could not be read or is too long
  };
  Kind kind;
  std::string text;  // the client's own wording
};

class Agent {
 public:
  virtual ~Agent() = default;
  // One blocking POST of `body` as "application/json; charset=utf-8".
  virtual Result<HttpAnswer, HttpFailure> post_json(const std::string& url,
                                                    std::string_view body) = 0;
};

// The client for one directory URL; `limit` bounds each whole request.
std::shared_ptr<Agent> agent(std::string_view directory_url,
                             std::chrono::milliseconds limit = kRequestLimit);

using AnnounceOutcome = Result<stored::AnnounceReply, std::string>;

// One announcement through `client`. Errors, with the host of host_of():
//   "couldn't reach {host}: {client error}"   no answer
//   "{host} answered oddly: {error}"          body too long, not UTF-8, unreadable
//   "{host} answered HTTP {status}"           body is no AnnounceReply, or a
//                                             status outside 200 to 299
//   "{host} said: {error}"                    the reply carries an error text
//                                             (whatever the status)
AnnounceOutcome post_announce(Agent& client, std::string_view directory_url,
                              const SignedAnnounce& body);

// Signs `listing` and posts it with a fresh client. A signing failure comes
// back as the error's text with its causes.
AnnounceOutcome announce(std::string_view directory_url, const ServerSigner& signer,
                         const Listing& listing);

}  // namespace qev::directory
