// Test helpers for QUIC: a multi-threaded runtime that synchronous test code
// can block on, and a client that connects to a server over loopback.
// A Runtime is used from the test's thread; what it runs runs on its own
// threads, each coroutine on a strand of its own.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "support/time_scale.hpp"

#include <asio/awaitable.hpp>
#include <asio/co_spawn.hpp>
#include <asio/executor_work_guard.hpp>
#include <asio/io_context.hpp>
#include <asio/strand.hpp>
#include <asio/use_future.hpp>

#include <chrono>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace qev::test {

class Runtime {
 public:
  explicit Runtime(int threads = 4);
  ~Runtime();
  Runtime(const Runtime&) = delete;
  Runtime& operator=(const Runtime&) = delete;

  // For endpoints, whose connections keep strands of their own.
  asio::io_context& context() { return ctx_; }

  // Where a coroutine runs: the context has several threads, and a
  // coroutine's executor must run one handler at a time, as the server's
  // one-thread contexts do. An operation raced against a timer
  // (quic::timed) ends both halves there, and the first to end cancels the
  // other: the two at once on two threads free what the other is reading.
  asio::strand<asio::io_context::executor_type> strand() { return asio::make_strand(ctx_); }

  // Runs the coroutine on the runtime and waits for its result. Throws when
  // it takes longer than `limit` (a hung test fails instead of hanging); by
  // default longer than any wait inside a step for what must happen
  // (time_scale.hpp). The common form is compiled once, here.
  void run(asio::awaitable<void> a, std::chrono::milliseconds limit = scaled(kRunLimit));
  template <class T>
  T run(asio::awaitable<T> a, std::chrono::milliseconds limit = scaled(kRunLimit)) {
    // Carried in an optional: a future's value must be default-constructible,
    // a Result is not.
    auto carried = [](asio::awaitable<T> a) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(a); };
    auto f = asio::co_spawn(strand(), carried(std::move(a)), asio::use_future);
    if (f.wait_for(limit) != std::future_status::ready) timed_out(limit);
    return std::move(*f.get());
  }

  // Twice patience(), before its scaling.
  static constexpr std::chrono::milliseconds kRunLimit{60'000};

 private:
  [[noreturn]] static void timed_out(std::chrono::milliseconds limit);

  asio::io_context ctx_;
  asio::executor_work_guard<asio::io_context::executor_type> guard_;
  std::vector<std::thread> threads_;
};

// A client endpoint on 127.0.0.1 and one connection from it.
struct Client {
  quic::Endpoint endpoint;
  quic::Connection connection;
};

// The protocol the server speaks, which tests offer unless they test
// another.
inline constexpr const char* kAlpn = "vorne/1";

// Binds a client endpoint and connects to `server` offering `alpn`, without
// checking the certificate unless `check` says otherwise. The handshake is
// not awaited; await connection.handshake().
Result<Client> connect(asio::io_context& ctx, const asio::ip::udp::endpoint& server,
                                    std::vector<std::string> alpn = {kAlpn},
                                    quic::CertificateCheck check = quic::CertificateCheck::insecure_accept_any(),
                                    quic::TransportConfig transport = {});

}  // namespace qev::test
