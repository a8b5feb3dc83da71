/*
 * Carries a connection from its control stream to its end. session accepts the stream, checks the
 * preamble, sends a Hello with the nonce and reads one frame, which decides between login and an
 * answer without login. log_in_and_serve checks the proof, joins the member, registers the session
 * and runs the request loop. Frames are written straight to the stream until the writer takes it
 * over, and go through the outbox queue from then on. The end runs in a fixed order: leave the
 * hub, let go of the outbox, wait for the writer.
 */
#include "server/conn/session.hpp"

#include <array>
#include <optional>

#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>
#include <fmt/format.h>

#include "base/log.hpp"
#include "proto/env.hpp"
#include "proto/random.hpp"
#include "quic/timeout.hpp"
#include "server/conn/before_login.hpp"
#include "server/conn/frames.hpp"
#include "server/conn/login.hpp"
#include "server/conn/loop.hpp"
#include "server/conn/quic_link.hpp"
#include "server/conn/request_pool.hpp"
#include "server/conn/session_services.hpp"
#include "server/conn/session_state.hpp"
#include "server/conn/text.hpp"
#include "server/conn/writer.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/join.hpp"
#include "server/hub/login.hpp"
#include "server/hub/outbox_reader.hpp"
#include "server/hub/refusal.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {

// GCC 12 inlines Asio's frame allocator into the coroutines below and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

using Instant = std::chrono::steady_clock::time_point;
constexpr std::array<std::uint8_t, 4> kPreamble = {'V', 'R', 'N', 1};
constexpr std::size_t kMaxClientText = 48;

Error transport_error(const quic::Error& e) { return Error(e.text()); }

// An orderly refusal: the answer, the end of the stream, a pause for it to
// arrive, then the session ends with `why`.
asio::awaitable<Status> refuse_and_end(quic::SendStream& send, hub::Frame answer, Error why,
                                       const SessionLimits& limits) {
  auto ending = answer_and_end(send, std::move(answer), limits.refusal_pause);
  // A failure to deliver the answer is returned in place of `why`. Either way the status is a
  // failure, so a caller can return it as the session's end.
  if (auto ended = co_await std::move(ending); !ended) co_return ended;
  co_return fail(std::move(why));
}

// Filled step by step by session and lent to log_in_and_serve by reference; it lives in session's
// coroutine frame, which stays alive while the login is awaited. Once the writer starts, the send
// half of `control` has been moved out and only the receive half may be used.
struct Established {
  std::shared_ptr<hub::Hub> hub;
  quic::Connection connection;
  quic::BiStream control{};
  crypto::Block32 nonce{};
  std::string remote{};
};

// Login steps 7 to 18: the proof, the membership, the registration and
// the request loop.
asio::awaitable<Status> log_in_and_serve(Established& s, const requests::ClientFrame& first,
                                         hub::ConnectionSlot& slot, const SessionLimits& limits) {
  // The switch in session has already matched the request's index to Login, which this get relies
  // on.
  const auto& login = qev::get<requests::Login>(first.req);
  const std::uint64_t id = first.id;
  hub::Hub& hub = *s.hub;

  // Comes before the proof, so a client of another protocol version is told to update and its
  // signature is not looked at.
  if (login.proto != kProtocol) {
    auto refusal = refuse_and_end(
        s.control.send,
        error_frame(id, events::ErrorCode::version_mismatch,
                    fmt::format("This server speaks protocol v{}; your app speaks v{}. Please update.", kProtocol,
                                login.proto)),
        Error("protocol mismatch"), limits);
    co_return co_await std::move(refusal);
  }

  auto exporting = s.connection.export_keying_material(std::string(kLoginExporterLabel));
  const auto keying_material = co_await std::move(exporting);
  if (!keying_material) co_return fail(Error("TLS exporter unavailable"));

  // The signature is checked against the nonce from this connection's Hello and keying material
  // from its TLS session, which ties the proof to this one connection. login.user_id counts as the
  // member's identity only after this check, so nothing that acts for the user may move above it.
  if (!verify_login_proof(s.nonce, *keying_material, login.user_id, login.sig)) {
    auto write = write_frame(s.control.send,
                             error_frame(id, events::ErrorCode::unauthorized, "identity proof failed"));
    if (auto written = co_await std::move(write); !written) co_return written;
    co_return fail(Error("bad login signature"));
  }
  const std::string& user = login.user_id;
  // A refused display name does not refuse the login: clean_display_name gives none and the
  // fallback name is used.
  const std::string name = display_name_or_anonymous(clean_display_name(login.name));
  // Goes only into the log line below; without control characters and at 48 characters at most, it
  // stays short and on one line.
  const std::string client = sanitize_text(login.client, kMaxClientText);

  const auto ip = s.connection.remote_address().address();
  // Captures by reference work because this coroutine stays suspended, with its locals alive,
  // until the pool has run the lambda.
  auto joining = run_on_pool([&] { return hub::join(hub, user, name, login.invite, ip); });
  if (auto joined = co_await std::move(joining); !joined) {
    const Error& refusal = joined.error();
    auto refused = refuse_and_end(s.control.send, error_frame(id, hub::error_code(refusal.code()), refusal.message()),
                                  Error("login refused: " + refusal.message()), limits);
    co_return co_await std::move(refused);
  }
  log::info(kTarget, "logged in",
            {{"user", short_id(user)}, {"name", name}, {"client", client}, {"remote", s.remote}});
  // Comes after the join and before the registration, so the slot is told even when the hub then
  // refuses to register the session.
  slot.logged_in();

  // From here every frame to the client goes through the session's queue.
  const auto executor = co_await asio::this_coro::executor;
  auto link = std::make_shared<QuicLink>(s.connection, executor);
  auto [outbox, reader] = hub::Outbox::create(link, hub.clock);
  // The writer now owns the send half. Anything later in this function must be queued with
  // send_frame; write_frame on s.control.send would use a moved-from stream.
  Writer writer = Writer::start(executor, std::move(reader), std::move(s.control.send));

  // Taken before registering, since the registration, the session state and the final
  // session_ended all name the session by it.
  const hub::SessionId session_id = hub.take_session_id();
  const Capabilities caps = capabilities(login.caps);
  // One cell shared by the hub's registration and the media tasks, so both sides see the same
  // value; it starts at 0.
  const auto relay_voice = std::make_shared<std::atomic<std::uint32_t>>(0);
  hub::Login registration{.session = session_id,
                          .user_id = user,
                          .conn = link,
                          .outbox = outbox,
                          .relay_voice = relay_voice,
                          .request_id = id,
                          .cap_groups = caps.groups,
                          .cap_video_feedback = caps.video_feedback,
                          .cap_move = caps.move,
                          .level = caps.level};
  auto registering = run_on_pool([&] { return hub::log_in(hub, std::move(registration)); });
  if (auto registered = co_await std::move(registering); !registered) {
    const Error& refusal = registered.error();
    // The refusal is queued, then the local outbox is dropped so that the writer can reach the end
    // of its queue, and the wait gives it up to writer_grace to send what is left.
    hub::send_frame(outbox, error_frame(id, hub::error_code(refusal.code()), refusal.message()));
    outbox = hub::Outbox();
    auto draining = writer.wait(limits.writer_grace);
    co_await std::move(draining);
    co_return fail(Error("not registered: " + refusal.message()));
  }

  // Must follow the registration: the constructor looks up the standing and facts by session id,
  // and for an unregistered id it would get fresh ones instead of the hub's.
  SessionState state(s.hub, user, session_id, caps.groups, caps.level);
  // They end when the connection closes, after the session.
  start_session_services(executor, s.hub, s.connection, user, relay_voice, state.standing);

  auto serving = request_loop(state, s.control.recv, outbox);
  // The status is kept rather than returned at once, so that the steps below run after a failed
  // loop as well as after an orderly end.
  Status ended = co_await std::move(serving);

  // The registration holds a copy of the outbox, and the writer cannot end while someone holds the
  // queue, so the session leaves the hub before the wait below.
  auto leaving = run_on_pool([&] { hub::session_ended(hub, session_id); });
  co_await std::move(leaving);
  // The writer ends once the queue is empty and no one else holds it (a
  // vanity or listing task still running, or a kick or ban of hers not yet
  // landed, keeps it a while).
  outbox = hub::Outbox();
  auto draining = writer.wait(limits.writer_grace);
  co_await std::move(draining);
  co_return ended;
}

}  // namespace

std::string remote_text(const asio::ip::udp::endpoint& remote) {
  const auto address = remote.address();
  // The brackets keep the colons of an IPv6 address apart from the one before the port.
  if (address.is_v6()) return fmt::format("[{}]:{}", address.to_string(), remote.port());
  return fmt::format("{}:{}", address.to_string(), remote.port());
}

asio::awaitable<Status> session(Instant deadline, std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                hub::ConnectionSlot& slot, const SessionLimits& limits) {
  Established s{.hub = std::move(hub), .connection = std::move(connection)};
  s.remote = remote_text(s.connection.remote_address());

  auto accepting = quic::timed_until(s.connection.accept_bi(), deadline);
  auto accepted = co_await std::move(accepting);
  // As in the later timed reads, an empty outer result means the deadline passed, and an empty
  // inner one carries the transport's error.
  if (!accepted) co_return fail(Error("no control stream"));
  if (!*accepted) co_return fail(transport_error(accepted->error()));
  s.control = std::move(**accepted);
  // With the trial "fair" enabled, the control stream keeps the priority it was accepted with.
  if (!env::trial_enabled("fair")) s.control.send.set_priority(kControlPriority);

  std::array<std::uint8_t, 4> preamble{};
  auto reading = quic::timed_until(s.control.recv.read_exact(preamble), deadline);
  auto read = co_await std::move(reading);
  if (!read) co_return fail(Error("no preamble"));
  if (!*read) co_return fail(transport_error(read->error()));
  // All four bytes must match, so "VRN" followed by 2 is refused just like foreign bytes, and
  // nothing is written to the client.
  if (preamble != kPreamble) co_return fail(Error("not a Qev client"));

  // Must be set before the Hello is built: the client signs what it receives there, and the proof
  // is checked against this same value.
  s.nonce = crypto::random_key32();
  auto naming = run_on_pool([hub = s.hub] { return hub::server_info(*hub).name; });
  std::string server_name = co_await std::move(naming);
  const events::Hello hello{kProtocol, std::move(server_name), Bytes(s.nonce.begin(), s.nonce.end())};
  auto greeting = write_frame(s.control.send, hub::encode_event(hello));
  if (auto greeted = co_await std::move(greeting); !greeted) co_return greeted;

  auto first_read = quic::timed_until(read_frame(s.control.recv), deadline);
  auto first = co_await std::move(first_read);
  if (!first) co_return fail(Error("login timeout"));
  if (!*first) co_return fail(Error(read_error_text(first->error())));
  // A third layer: the read succeeded but holds no frame, because the stream ended before one
  // came.
  if (!**first) co_return fail(Error("closed"));
  // Borrowed from `first`, which stays in this frame while the branches below are awaited.
  const requests::ClientFrame& request = ***first;

  // Only the request kinds with a case here may open a connection; any other is answered with
  // bad_request and ends the session.
  switch (request.req.index()) {
    case requests::index_of<requests::Request, requests::Login>: {
      auto serving = log_in_and_serve(s, request, slot, limits);
      co_return co_await std::move(serving);
    }
    case requests::index_of<requests::Request, requests::ReportBug>:
    case requests::index_of<requests::Request, requests::SubmitPlugin>:
    case requests::index_of<requests::Request, requests::MySubmissions>: {
      auto answering = serve_before_login(s.hub, s.connection, s.control, s.nonce, request, limits.refusal_pause);
      co_return co_await std::move(answering);
    }
    default: {
      auto write = write_frame(s.control.send,
                               error_frame(request.id, events::ErrorCode::bad_request, "expected login"));
      if (auto written = co_await std::move(write); !written) co_return written;
      co_return fail(Error("first request was not a login"));
    }
  }
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
