#include "server/conn/loop.hpp"

// GCC 12 inlines Asio's frame allocator into the coroutines of this file
// (and the pool's, which it instantiates) and then mistakes the matching
// frame delete for a mismatched one; the warning points into Asio's
// headers, so it is silenced from before they are read.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

#include "casino/entry.hpp"
#include "casino/service.hpp"
#include "proto/requests/request.hpp"
#include "server/conn/arms/roles.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/context.hpp"
#include "server/conn/dispatch.hpp"
#include "server/conn/frames.hpp"
#include "server/conn/home_service.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/casino_link.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/login.hpp"

namespace qev::conn {
namespace {

// A kick or ban: answered at once, or once the removal it began lands.
Answer answered_later(Removing removing) {
  if (auto* reply = std::get_if<Reply>(&removing)) return std::move(*reply);
  return RemovalUnderWay{std::get<std::shared_ptr<PendingReply>>(std::move(removing))};
}

}  // namespace

Answer answer(SessionState& session, const requests::Request& request) {
  if (!session.take(session.buckets.request, request_cost(request))) return Reply(rate_limited("Slow down a little."));
  // A kicked or banned member's sessions stay open a moment to take the
  // notice, and do nothing more: the handler's effects happen inside the
  // act, which the removal waits for before it stores.
  const hub::Standing::Act act = session.standing->act();
  if (!act) return Reply(hub_refusal(hub::not_a_member()));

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

  if (const auto* kick = qev::get_if<requests::Kick>(&request)) {
    Context cx(session);
    return answered_later(conn::kick(cx, *kick));
  }
  if (const auto* ban = qev::get_if<requests::Ban>(&request)) {
    Context cx(session);
    return answered_later(conn::ban(cx, *ban));
  }

  if (const auto* poker = qev::get_if<requests::Poker>(&request); poker && hub::casino(*session.hub)) {
    // Answered on the casino's thread, which every round waits for: what
    // the member is, and her name, come from her session, kept current by
    // each change of them, never from the database.
    std::shared_ptr<const hub::MemberFacts> facts = session.facts->get();
    if (facts->bot) return Reply(forbidden("Bots can't do that."));
    return AskCasino{poker->msg, std::move(facts)};
  }

  Reply reply = handle_request(session, request);
  if (reply) {
    if (auto* created = qev::get_if<events::InviteCreated>(&reply.value()); created && hub::short_links_on(*session.hub)) {
      return ListInvite{std::move(*created)};
    }
  }
  return reply;
}

namespace {

// The casino's answer to a `poker` request, on the casino's executor.
Reply casino_reply(casino::Casino& c, const SessionState& session, const AskCasino& ask) {
  const std::uint8_t level = session.level;
  const casino::Asker who{.uid = session.user_id,
                          .may_manage = ask.facts->may_manage,
                          .level = level,
                          .now = c.service_ms(),
                          .server_owner = ask.facts->server_owner,
                          .name = ask.facts->name};
  casino::Reply reply = casino::handle(c, who, ask.msg);
  if (auto* refusal = std::get_if<casino::Refusal>(&reply)) return fail(std::move(*refusal));
  if (auto* msg = std::get_if<poker::PokerMsg>(&reply)) {
    // The member's client level may have no copy of the message.
    if (auto form = hub::poker_form(*msg)(level)) return events::Event(events::Poker{std::move(*form)});
  }
  return ok();
}

// A `poker` request while the casino is open, handed to the casino's
// executor once and answered from there: the member's standing, the
// request bucket and the rest of answer() (unless `asked` says it was
// answered already), the casino's handling and the reply, queued once what
// the handling stored is committed (the casino's operations share their
// commits) and before the loop resumes to read the next frame. The
// operation's references live in the awaiting frame, which waits for that
// commit too.
struct ServeOnCasino {
  SessionState& session;
  const requests::ClientFrame& request;
  const hub::Outbox& outbox;
  std::optional<AskCasino> asked;
  void operator()(casino::Casino& c) {
    // The casino's handling is the member's act too, until what it stored
    // is committed: a removal marked before it refuses it, and one marked
    // during it waits for it, so nothing of hers lands after the removal.
    hub::Standing::Act act = session.standing->act();
    Answer answered = !act   ? Answer(Reply(hub_refusal(hub::not_a_member())))
                      : asked ? Answer(std::move(*asked))
                              : answer(session, request.req);
    Reply reply = ok();
    if (auto* ask = std::get_if<AskCasino>(&answered)) reply = casino_reply(c, session, *ask);
    else if (auto* done = std::get_if<Reply>(&answered)) reply = std::move(*done);
    // Shared, so that the step may be copied; it ends the act when it goes.
    auto held = std::make_shared<std::pair<hub::Standing::Act, Reply>>(std::move(act), std::move(reply));
    c.group.when_landed([held, &outbox = outbox, id = request.id](const Status& stored) {
      Reply& answer = held->second;
      // What did not land is answered as a failed save is.
      if (!stored) answer = fail(casino::not_saved(stored.error()));
      // A request with id 0 is never answered, neither success nor error.
      if (id != 0) hub::send_reply(outbox, reply_frame(id, answer));
      held->first.end();
    });
  }
};

// One request, from its answer to its reply. A coroutine of its own, so that
// what answering needs is held only while it runs, not in the loop's frame,
// which every session keeps while it waits for the next frame.
asio::awaitable<void> answer_frame(SessionState& session, const requests::ClientFrame& request,
                                   const hub::Outbox& outbox) {
  if (casino::Service* service = hub::casino(*session.hub); service && qev::get_if<requests::Poker>(&request.req)) {
    auto serving = service->call(ServeOnCasino{session, request, outbox, std::nullopt});
    co_await std::move(serving);
    co_return;
  }
  // Answered on the request pool, and awaited before the next frame is
  // read: a slow database stalls this connection only, in order.
  auto answering = run_on_pool([&] { return answer(session, request.req); });
  Answer answered = co_await std::move(answering);

  const std::uint64_t id = request.id;
  if (auto* claim = std::get_if<ClaimVanity>(&answered)) {
    start_vanity_claim(session.hub, session.standing, session.user_id, std::move(claim->code), outbox, id);
  } else if (auto* listing = std::get_if<ListInvite>(&answered)) {
    start_invite_listing(session.hub, std::move(listing->event), outbox, id);
  } else if (auto* removal = std::get_if<RemovalUnderWay>(&answered)) {
    // Queued when the removal lands, however long the removed member's
    // requests run, as a home-service task queues its reply: this
    // connection's next requests are answered meanwhile, and a remover who
    // leaves ends her session at once. A removal that landed already
    // (before this line) is answered here.
    if (id != 0) {
      removal->reply->when_given([outbox, id](const Reply& reply) { hub::send_reply(outbox, reply_frame(id, reply)); });
    }
  } else if (auto* ask = std::get_if<AskCasino>(&answered)) {
    // The casino opened while the request was answered here.
    auto serving = hub::casino(*session.hub)->call(ServeOnCasino{session, request, outbox, std::move(*ask)});
    co_await std::move(serving);
  } else if (id != 0) {
    // A request with id 0 is never answered, neither success nor error.
    hub::send_reply(outbox, reply_frame(id, std::get<Reply>(answered)));
  }
}

}  // namespace

asio::awaitable<Status> request_loop(SessionState& session, quic::RecvStream& control, const hub::Outbox& outbox) {
  for (;;) {
    auto read = read_frame(control);
    auto frame = co_await std::move(read);
    if (!frame) co_return fail(Error(read_error_text(frame.error())));
    if (!*frame) co_return Status{};
    auto answering = answer_frame(session, **frame, outbox);
    co_await std::move(answering);
  }
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
