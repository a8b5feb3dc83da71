// A Qev client for tests and benchmarks: a QUIC connection to a server, its
// control stream with the preamble, frames written and read, and the login
// with a real key and its proof over the nonce and the TLS session.
//
// Every step is a coroutine (many clients can share a runtime); a test that
// drives one client step by step runs each on a test::Runtime. Frames the
// server sends are read in order; `until` skips those it does not want.
//
// Thread safety: one coroutine uses a client at a time.
#pragma once

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>
#include <asio/ip/udp.hpp>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "proto/crypto.hpp"
#include "quic/connection.hpp"
#include "quic/endpoint.hpp"
#include "quic/transport.hpp"

namespace qev::test {

// One frame from the server.
struct ServerFrame {
  std::uint64_t re = 0;
  std::string type;  // the event's "type"
  std::string body;  // the frame's JSON text
};

// The text at `path` in a JSON document ("ev", "message", "author"; in an
// array a decimal position: "ev", "lines", "0", "name"), or none when
// something on the path is missing or not text.
std::optional<std::string> text_at(std::string_view json, std::initializer_list<std::string_view> path);
// The unsigned number at `path`, or none.
std::optional<std::uint64_t> number_at(std::string_view json, std::initializer_list<std::string_view> path);

// A JSON string of `text`, quoted and escaped.
std::string json_string(std::string_view text);

inline constexpr std::string_view kPreamble{"VRN\x01", 4};

struct LoginOptions {
  std::string name = "tester";
  std::optional<std::string> invite = std::nullopt;
  std::vector<std::string> caps = {"groups", "move"};
  std::uint32_t proto = 1;
  std::uint64_t id = 1;
};

class QevClient {
 public:
  // A member with a fresh key.
  QevClient();
  // A member with the key made from `seed`.
  explicit QevClient(const crypto::Block32& seed);

  const std::string& id() const { return id_; }
  quic::Connection& connection() { return connection_; }
  // The control stream's receiving half, for a benchmark that reads the
  // frames' bytes itself (after login).
  quic::RecvStream& control() { return recv_; }
  // The transport settings of the next connect (the transport's defaults
  // until set).
  void set_transport(const quic::TransportConfig& transport) { transport_ = transport; }

  // Connects from `from` (a client endpoint, which several clients may
  // share) and completes the handshake.
  asio::awaitable<Status> connect(quic::Endpoint from, asio::ip::udp::endpoint server);
  // Opens the control stream and writes `preamble`.
  asio::awaitable<Status> open(std::string_view preamble = kPreamble);
  // Reads `hello` and keeps its nonce; gives the frame.
  asio::awaitable<Result<ServerFrame>> hello();
  // connect, open and hello.
  asio::awaitable<Status> greet(quic::Endpoint from, asio::ip::udp::endpoint server);

  // Sends the login with its proof; gives the answer to it (`ready` or an
  // error), skipping the frames before it.
  asio::awaitable<Result<ServerFrame>> login(LoginOptions options = {});

  // The signature (unpadded base64url) of a submission proof over `digest`
  // with this member's key, the nonce and the TLS session.
  asio::awaitable<Result<std::string>> submission_sig(const crypto::Digest& digest);

  // Writes `bytes` on the control stream as they are.
  asio::awaitable<Status> send_raw(ByteView bytes);
  // Writes one frame {"id": id, "req": request}.
  asio::awaitable<Status> send(std::uint64_t id, std::string_view request);
  // That frame's bytes, for a test that writes many at once (send_raw).
  static std::string frame(std::uint64_t id, std::string_view request);
  // Finishes the control stream.
  void finish();

  // The next frame; an error once the stream ended or failed.
  asio::awaitable<Result<ServerFrame>> read();
  // Reads until a frame satisfies `want`; the frames before it are skipped.
  asio::awaitable<Result<ServerFrame>> until(std::function<bool(const ServerFrame&)> want);
  // The answer to request `id`.
  asio::awaitable<Result<ServerFrame>> reply_to(std::uint64_t id);
  // The next frame of that event type.
  asio::awaitable<Result<ServerFrame>> next_of(std::string type);
  // Sends a request and gives its answer.
  asio::awaitable<Result<ServerFrame>> ask(std::uint64_t id, std::string_view request);

  // Waits until the connection closed; how it closed.
  asio::awaitable<quic::Error> closed();

 private:
  crypto::SigningKey key_;
  std::string id_;
  quic::TransportConfig transport_{};
  quic::Connection connection_;
  quic::SendStream send_;
  quic::RecvStream recv_;
  crypto::Block32 nonce_{};
};

}  // namespace qev::test
