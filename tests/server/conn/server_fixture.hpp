// A QUIC server on loopback whose connections conn::serve serves against
// the fixture's hub, and members' clients that talk to it over real QUIC:
// the bench of the tests that follow a session past its login (file
// streams, media, requests that ring other members). Its set-up, the
// accept loop and the login steps are compiled once, in server_fixture.cpp.
#pragma once

#include <memory>

#include "fixture.hpp"
#include "server/conn/serve.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"

namespace qev::conn::testing {

class ConnServerTest : public ConnTest {
 protected:
  ConnServerTest();
  ~ConnServerTest() override;

  static asio::awaitable<void> accept_loop(quic::Endpoint server, std::shared_ptr<hub::Hub> hub, SessionLimits limits);

  template <class T>
  T run(asio::awaitable<T> step) {
    return rt_.run(std::move(step));
  }

  // A client (with the key made from `seed`, when given) that connected,
  // wrote the preamble and read `hello`.
  std::unique_ptr<test::QevClient> greeted(const crypto::Block32* seed = nullptr);
  // A stored member of `role`, logged in.
  std::unique_ptr<test::QevClient> logged_in(MemberRole role = MemberRole::member,
                                             const crypto::Block32* seed = nullptr);

  // How the server closed the client's connection.
  std::pair<std::uint64_t, std::string> close_of(test::QevClient& c);
  // "code: message" of an error reply.
  static std::string error_of(const Result<test::ServerFrame>& frame);
  const std::pair<std::uint64_t, std::string> kBye{0, "bye"};

  // No test here waits for the login deadline: long, so that a loaded
  // machine cannot make it run out under a test.
  SessionLimits limits_{.login_deadline = test::scaled(std::chrono::milliseconds(30'000)),
                        .refusal_pause = std::chrono::milliseconds(20),
                        .writer_grace = std::chrono::seconds(1)};
  test::Runtime rt_{4};
  quic::Endpoint server_;
  quic::Endpoint clients_;
};

}  // namespace qev::conn::testing
