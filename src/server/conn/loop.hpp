// The request loop of a logged-in session: it reads one control frame at a
// time, charges the request to the session's request bucket, answers it
// (the dispatcher, or for two requests a task of the home-service listing)
// and queues the reply on the session's outbox before it reads the next, so
// a client sees its replies in the order it asked. Three answers come
// later, as the work they wait for ends, and may follow the replies to
// later requests: a vanity claim's and a new invite's (their home-service
// tasks queue them), and a kick's or ban's, queued when its removal lands,
// which may wait long for the removed member's requests. The loop waits
// for none of them: a remover is served meanwhile, and one who leaves ends
// her session at once while her removal still lands.
//
// Thread safety: the loop runs on the session's task; each request is
// answered on the request pool (request_pool.hpp), one at a time, a
// `poker` request on the casino's executor.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "quic/stream.hpp"
#include "proto/requests/poker/to_server.hpp"
#include "server/conn/pending_reply.hpp"
#include "server/conn/reply.hpp"
#include "server/conn/session_state.hpp"
#include "server/hub/outbox.hpp"

namespace qev::requests {
struct Request;
}
namespace qev::casino {
struct MemberFacts;
}

namespace qev::conn {

// What becomes of one request.
struct ClaimVanity {  // the vanity task answers it
  std::optional<std::string> code;
};
struct ListInvite {  // the listing task lists the invite, then answers it
  events::InviteCreated event;
};
struct AskCasino {  // the casino answers it, on its own executor
  requests::ToServer msg;
  // What her session held of her when she asked, kept whole until the
  // casino has answered, whatever is published meanwhile.
  std::shared_ptr<const casino::MemberFacts> facts;
};
struct RemovalUnderWay {  // a kick or ban, answered once its removal lands
  std::shared_ptr<PendingReply> reply;
};
using Answer = std::variant<Reply, ClaimVanity, ListInvite, AskCasino, RemovalUnderWay>;

// Answers one request: the request bucket first ("Slow down a little."
// when it refuses), then a session whose member was kicked or banned is
// refused whatever it asks (banned "You are not a member of this
// server."), then set_vanity here (bots and members without the
// right to manage the server are refused), a kick or ban here (its removal
// begun, its reply given once it lands), a `poker` request goes to the
// casino once it is open (bots refused; what the member is comes from her
// session's facts, hub/facts.hpp, not the database), every other request by
// the dispatcher, and a new invite goes to the listing task while short links
// are on. What it does runs inside the session's act. Runs to its end
// without waiting for anything but the database.
Answer answer(SessionState& session, const requests::Request& request);

// Reads and answers requests until the control stream ends (success) or
// fails, or a frame is too large or does not read (that error; nothing is
// answered for it).
asio::awaitable<Status> request_loop(SessionState& session, quic::RecvStream& control, const hub::Outbox& outbox);

}  // namespace qev::conn
