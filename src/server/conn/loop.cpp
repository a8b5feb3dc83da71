#include "server/conn/loop.hpp"

// GCC 12 inlines Asio's frame allocator into the coroutines of this file
// (and the pool's, which it instantiates) and then mistakes the matching
// frame delete for a mismatched one; the warning points into Asio's
// headers, so it is silenced from before they are read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include <asio/this_coro.hpp>

#include "proto/requests/request.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/dispatch.hpp"
#include "server/conn/frames.hpp"
#include "server/conn/home_service.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"

namespace qev::conn {

Answer answer(SessionState& session, const requests::Request& request) {
  if (!session.take(session.buckets.request, request_cost(request))) return Reply(rate_limited("Slow down a little."));

  if (const auto* vanity = qev::get_if<requests::SetVanity>(&request)) {
    Context cx(session);
    // Bots are refused here as the dispatcher would refuse them: a bot with
    // a role that may manage the server must not claim the community's link.
    if (cx.actor.is_bot()) return Reply(forbidden("Bots can't do that."));
    if (auto c = require(cx, perm::manage_server, "give the community its own link"); !c) {
      return Reply(fail(std::move(c).error()));
    }
    return ClaimVanity{vanity->code};
  }

  Reply reply = handle_request(session, request);
  if (reply) {
    if (auto* created = qev::get_if<events::InviteCreated>(&reply.value()); created && hub::short_links_on(*session.hub)) {
      return ListInvite{std::move(*created)};
    }
  }
  return reply;
}

asio::awaitable<Status> request_loop(SessionState& session, quic::RecvStream& control, const hub::Outbox& outbox) {
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto read = read_frame(control);
    auto frame = co_await std::move(read);
    if (!frame) co_return fail(Error(read_error_text(frame.error())));
    if (!*frame) co_return Status{};
    const requests::ClientFrame& request = **frame;

    // Answered on the request pool, and awaited before the next frame is
    // read: a slow database stalls this connection only, in order.
    auto answering = run_on_pool([&] { return answer(session, request.req); });
    Answer answered = co_await std::move(answering);

    const std::uint64_t id = request.id;
    if (auto* claim = std::get_if<ClaimVanity>(&answered)) {
      start_vanity_claim(executor, session.hub, session.user_id, std::move(claim->code), outbox, id);
    } else if (auto* listing = std::get_if<ListInvite>(&answered)) {
      start_invite_listing(executor, session.hub, std::move(listing->event), outbox, id);
    } else if (id != 0) {
      // A request with id 0 is never answered, neither success nor error.
      hub::send_frame(outbox, reply_frame(id, std::get<Reply>(answered)));
    }
  }
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
