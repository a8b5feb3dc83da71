/*
 * Runs a single coroutine that wakes on a deadline or a request, gathers a Listing from the
 * community, decides whether the home service needs telling, and signs and posts it. What it
 * remembers is a State local to that coroutine, so it needs no lock; other threads reach it
 * through the inbox mailbox. worker() sends a Reply along and waits on its own mailbox, while
 * notify() sends an empty request. A Reply destroyed unsent tells its asker that the task has
 * ended.
 */
#include "server/directory/loop.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <utility>
#include <vector>

#include "base/log.hpp"
#include "proto/vanity.hpp"
#include "server/directory/hosts.hpp"

namespace qev::directory {
namespace {

constexpr std::string_view kTarget = "qev_server::directory";
constexpr std::string_view kStopping = "the server is stopping";

using Duration = std::chrono::steady_clock::duration;

// What the task remembers between passes; nothing of it is stored.
struct State {
  Duration delay = kFirstDelay;
  bool listed = false;  // whether the home service lists this server's invites
  // The raw text of the latest failure, kept until a post succeeds, so that a repeat can be told
  // from a new one.
  std::optional<std::string> last_error;
  bool send_icon = false;
  // Empty means that the next announcement may not be skipped as unchanged.
  std::optional<Listing> last_sent;
  Instant last_sent_at{};
};

void answer(std::vector<Reply>& waiting, const AnnounceOutcome& outcome) {
  for (const Reply& reply : waiting) reply.send(outcome);
  waiting.clear();
}

void succeeded(State& state, Community& community, const std::string& host,
               const Listing& listing, bool listed_now, const stored::AnnounceReply& reply,
               Instant now) {
  // Once unmarked, a taken code is missing from the next listing, which then differs from the one
  // kept in last_sent, so the following pass posts again without it.
  for (const std::string& code : reply.taken) (void)community.set_invite_listed(code, false);
  if (reply.vanity_refused)
    log::warn(kTarget, std::string(kHomeHost) + " wouldn't give this server its own code: " +
                           log::client_text(*reply.vanity_refused));
  if (listed_now != state.listed)
    log::info(kTarget, host + (listed_now ? " lists this server's invites"
                                          : " no longer lists this server's invites"));
  state.listed = listed_now;
  (void)community.store_setting("directory_listed", listed_now ? "1" : "0");
  state.last_sent = listing;
  state.last_sent_at = now;
  state.delay = kIdleDelay;
  // The home service wants the picture itself, which this listing left out.
  state.send_icon = reply.want_icon && !listing.icon;
  // With last_sent cleared, the next pass posts 2 seconds later even though nothing changed, this
  // time with the icon. A listing that already carried the icon asks for no such extra pass.
  if (state.send_icon) {
    state.last_sent.reset();
    state.delay = kIconDelay;
  }
  if (state.last_error) {
    log::info(kTarget, host + " can be reached again");
    state.last_error.reset();
  }
}

void failed(State& state, const std::string& host, const std::string& text) {
  // The text may carry the home service's own words.
  const std::string line = "telling " + host + " about this server's invites: " + log::client_text(text);
  if (state.last_error == text) log::debug(kTarget, line);
  else log::warn(kTarget, line);
  state.last_error = text;
  // Whether the home service got the listing is unknown after a failure, so the next pass must not
  // skip it as unchanged.
  state.last_sent.reset();
  // From the first delay of 5 s or the icon delay of 2 s, a failure waits 30 s; the next one
  // doubles that to 60 s, where the cap holds it. A failure after an idle delay of 60 s stays at
  // 60 s.
  state.delay = state.delay < std::chrono::seconds(15) ? Duration(kFailureDelay)
                                                       : std::min<Duration>(2 * state.delay, kIdleDelay);
}

// False when `stop` came first.
asio::awaitable<bool> sleep_until(Clock& clock, Instant when, std::stop_token stop) {
  auto box = std::make_shared<Mailbox<bool>>();  // nothing is ever sent: only the deadline or the stop ends it
  auto wait = box->receive(clock, when, std::move(stop));
  const auto got = co_await std::move(wait);
  co_return got.status == Mailbox<bool>::Status::timed_out;
}

// An exception from the post is sent as a failure; a mailbox closed without an item would look to
// announce_loop like a stop and end the task.
asio::awaitable<void> deliver(asio::awaitable<AnnounceOutcome> post, Sender<AnnounceOutcome> to) {
  std::string error;
  try {
    AnnounceOutcome outcome = co_await std::move(post);
    (void)to.send(std::move(outcome));
    co_return;
  } catch (const std::exception& e) {
    error = e.what();
  }
  (void)to.send(fail(std::move(error)));
}

// The post's outcome; none when `stop` came first. The post runs as a task
// of its own, so that a stop need not wait for it: the HTTPS request may
// take its whole time on the blocking pool, and holds only its own copies.
asio::awaitable<std::optional<AnnounceOutcome>> post_unless_stopped(const Poster& post, SignedAnnounce body,
                                                                    Clock& clock, std::stop_token stop) {
  auto box = std::make_shared<Mailbox<AnnounceOutcome>>();
  const auto executor = co_await asio::this_coro::executor;
  asio::co_spawn(executor, deliver(post(std::move(body)), Sender<AnnounceOutcome>(box)), asio::detached);
  auto wait = box->receive(clock, std::nullopt, std::move(stop));
  auto got = co_await std::move(wait);
  co_return std::move(got.item);
}

asio::awaitable<AnnounceOutcome> post_on(asio::any_io_executor blocking,
                                         std::shared_ptr<Agent> client, std::string url,
                                         SignedAnnounce body) {
  // Wrapped in an optional: co_spawn needs a result it can default-make.
  auto job = asio::co_spawn(
      blocking,
      [client = std::move(client), url = std::move(url),
       body = std::move(body)]() -> asio::awaitable<std::optional<AnnounceOutcome>> {
        co_return post_announce(*client, url, body);
      },
      asio::use_awaitable);
  std::string error;
  try {
    std::optional<AnnounceOutcome> outcome = co_await std::move(job);
    co_return std::move(*outcome);
  } catch (const std::exception& e) {
    error = e.what();
  }
  co_return fail(std::move(error));
}

}  // namespace

Poster https_poster(asio::any_io_executor blocking, std::string url) {
  std::shared_ptr<Agent> client = agent(url);
  // Not a coroutine itself: it passes copies to post_on, whose frame owns them, so a post under
  // way doesn't depend on this Poster still existing.
  return [blocking = std::move(blocking), client = std::move(client),
          url = std::move(url)](SignedAnnounce body) {
    return post_on(blocking, client, url, std::move(body));
  };
}

// GCC 12 inlines Asio's frame allocator into this coroutine and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<void> announce_loop(LoopSetup setup, Receiver<DirectoryRequest> inbox) {
  Clock& clock = *setup.clock;
  const std::string host(host_of(setup.url));
  State state;
  // Read back so that a restarted server with nothing left to list still announces that once; with
  // false here, the early exit below would skip it.
  if (auto community = setup.community.lock())
    state.listed = community->setting("directory_listed") == "1";

  for (;;) {
    std::vector<Reply> waiting;
    auto first_wait = inbox.receive(clock, clock.now() + state.delay, setup.stop);
    auto first = co_await std::move(first_wait);
    if (first.status == Mailbox<DirectoryRequest>::Status::closed) co_return;
    if (first.item) {
      // An asker skips the pause. For a notify at 0 s and more at 0.5 s and 1 s, one pass at 2 s
      // covers them all.
      if (first.item->reply) {
        waiting.push_back(std::move(*first.item->reply));
      } else {
        // Changes tend to come in bursts: let the rest of one arrive.
        auto pause = sleep_until(clock, clock.now() + kNotifyPause, setup.stop);
        if (!co_await std::move(pause)) co_return;
      }
    }
    while (auto more = inbox.try_receive())
      if (more->reply) waiting.push_back(std::move(*more->reply));

    // Locked only after the waits, so an idle task doesn't hold the community; from here it is
    // held to the end of the pass, the post included.
    const std::shared_ptr<Community> community = setup.community.lock();
    if (!community) co_return;  // the askers see their replies dropped
    // Gathered after the inbox was emptied, so the listing shows what was stored before those
    // requests were sent. A request that comes during the post waits for the next pass and its
    // fresh listing.
    Listing now_listing =
        listing(*community, community->files_folder(), community->public_host(),
                community->port(), community->online_members(), state.send_icon, clock.unix_ms());
    const bool listed_now = !now_listing.codes.empty() || now_listing.vanity;

    // Nothing to list, and nothing listed before. When only the first holds, say after the last
    // invite was removed, the empty listing is posted, and succeeded() then clears the flag so
    // that later passes end here.
    if (!listed_now && !state.listed) {
      answer(waiting, stored::AnnounceReply{});
      state.delay = kIdleDelay;
      continue;
    }
    // The time differs between passes, so it is left out of the comparison. An asker gets past
    // this check to a real post, whereas a notify without a change ends here.
    if (state.last_sent && same_but_time(*state.last_sent, now_listing) &&
        clock.now() - state.last_sent_at < kResendAfter && waiting.empty()) {
      state.delay = kIdleDelay;
      continue;
    }

    AnnounceOutcome outcome = fail(std::string());
    if (auto body = signed_payload(setup.signer, now_listing)) {
      auto post = post_unless_stopped(setup.post, std::move(*body), clock, setup.stop);
      std::optional<AnnounceOutcome> posted = co_await std::move(post);
      if (!posted) co_return;  // the askers see their replies dropped
      outcome = std::move(*posted);
    } else {
      outcome = fail(body.error().chain());
    }

    if (outcome) {
      succeeded(state, *community, host, now_listing, listed_now, *outcome, clock.now());
    } else {
      failed(state, host, outcome.error());
    }
    // Comes after succeeded(), so an asker that resumes finds the taken codes already unmarked.
    answer(waiting, outcome);
  }
}
#pragma GCC diagnostic pop

Loop make_loop(LoopSetup setup) {
  auto box = std::make_shared<Mailbox<DirectoryRequest>>();
  DirectoryHandle handle(setup.url, std::make_shared<Sender<DirectoryRequest>>(box), setup.clock);
  return Loop{std::move(handle), announce_loop(std::move(setup), Receiver<DirectoryRequest>(box))};
}

DirectoryHandle start(const asio::any_io_executor& executor, LoopSetup setup) {
  Loop loop = make_loop(std::move(setup));
  asio::co_spawn(executor, std::move(loop.task),
                 [](std::exception_ptr e) {
                   if (!e) return;
                   try {
                     std::rethrow_exception(e);
                   } catch (const std::exception& error) {
                     log::error(kTarget, std::string("the home-service task stopped: ") + error.what());
                   }
                 });
  return std::move(loop.handle);
}

void notify(const DirectoryHandle& handle) { (void)handle.requests_->send(DirectoryRequest{}); }

asio::awaitable<AnnounceOutcome> worker(DirectoryHandle handle) {
  auto box = std::make_shared<Mailbox<AnnounceOutcome>>();
  if (!handle.requests_->send(DirectoryRequest{Reply(box)})) co_return fail(std::string(kStopping));
  auto wait = box->receive(*handle.clock_, handle.clock_->now() + kWorkerLimit);
  auto got = co_await std::move(wait);
  switch (got.status) {
    case Mailbox<AnnounceOutcome>::Status::item:
      co_return std::move(*got.item);
    // The Reply was destroyed unsent, either by a pass that gave up or with the requests left in
    // the inbox.
    case Mailbox<AnnounceOutcome>::Status::closed:
      co_return fail(std::string(kStopping));
    case Mailbox<AnnounceOutcome>::Status::timed_out:
      break;
  }
  co_return fail(std::string(host_of(handle.url_)) + " took too long to answer");
}

}  // namespace qev::directory
