// The server's UDP socket and the QUIC endpoint bound on it.
//
// udp::Socket is what the QUIC endpoint needs of a socket. NativeUdp is the
// transport's own, one per system: on Linux batched receives (recvmmsg,
// GRO), segmented sends (GSO), ECN marks, per-packet addresses and path-MTU
// probing (udp_linux.cpp); on Windows what Winsock offers of the same
// (udp_windows.cpp). All of it goes through socket options; some network
// stacks refuse them, and bind_endpoint then falls back to PlainUdp: one
// datagram per call and no socket option at all.
//
// Thread-safety: send(), send_many() and receive() may run at the same time
// on different threads (the OS socket allows it); waits on asio_socket()
// must all be started from one strand.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/endpoint.hpp"

#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <system_error>
#include <vector>

namespace qev::udp {

struct RecvMeta {
  asio::ip::udp::endpoint source;
  std::size_t length = 0;  // bytes in the buffer
  std::size_t stride = 0;  // datagram size when the buffer holds several; else `length`
  std::uint8_t ecn = 0;    // ECN bits of the IP header
  std::optional<asio::ip::address> destination;  // the address the datagram was sent to
};

struct Transmit {
  asio::ip::udp::endpoint destination;
  std::span<const std::uint8_t> contents;
  std::uint8_t ecn = 0;
  // Non-zero: `contents` holds datagrams of this size back to back (the last
  // may be shorter). REQUIRES: at most max_transmit_segments() of them.
  std::size_t segment_size = 0;
  std::optional<asio::ip::address> source;
};

class Socket {
 public:
  virtual ~Socket() = default;

  // Sends without waiting. asio::error::would_block when the socket is full:
  // wait for writability and try again.
  virtual std::error_code send(const Transmit& t) = 0;
  // Sends the transmissions in order without waiting and returns how many
  // went: all of them, or fewer with `ec` set to the error of the first that
  // did not (would_block when the socket is full). One that was cut into
  // segments may have gone in part; sending it again only repeats packets,
  // which QUIC discards. This one sends them one by one; a socket that can
  // hand many to the kernel in one call does so.
  virtual std::size_t send_many(std::span<const Transmit> transmits, std::error_code& ec);
  // Receives what is ready without waiting, one datagram (or GRO batch) per
  // buffer, and returns how many buffers were filled. would_block when
  // nothing is ready. REQUIRES: at least one buffer and one meta record.
  virtual Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                                       std::span<RecvMeta> meta) = 0;
  virtual Result<asio::ip::udp::endpoint, std::error_code> local_address() const = 0;
  virtual std::size_t max_transmit_segments() const = 0;
  virtual std::size_t max_receive_segments() const = 0;
  // True when the network may fragment datagrams: no path-MTU probing then.
  virtual bool may_fragment() const = 0;
  // "PlainUdp { local: 127.0.0.1:7766 }" and the like.
  virtual std::string describe() const = 0;

  asio::ip::udp::socket& asio_socket() { return socket_; }

 protected:
  explicit Socket(asio::ip::udp::socket s) : socket_(std::move(s)) {}
  asio::ip::udp::socket socket_;
};

// One send-to per datagram, one receive per call into the first buffer, no
// socket options. REQUIRES: `s` is bound and non-blocking.
class PlainUdp final : public Socket {
 public:
  explicit PlainUdp(asio::ip::udp::socket s) : Socket(std::move(s)) {}
  std::error_code send(const Transmit& t) override;
  Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                               std::span<RecvMeta> meta) override;
  Result<asio::ip::udp::endpoint, std::error_code> local_address() const override;
  std::size_t max_transmit_segments() const override { return 1; }
  std::size_t max_receive_segments() const override { return 1; }
  bool may_fragment() const override { return true; }
  std::string describe() const override;
};

// The built-in socket options: per-packet addresses, ECN, don't-fragment
// with path-MTU probing (required), and receive offload (when the system
// has it). Returns the first required option that failed.
std::error_code configure_native(asio::ip::udp::socket::native_handle_type fd, bool ipv6);

// The transport's own socket over `s`: batched receives, many transmissions
// per send call, segmentation by the kernel where it offers it.
// REQUIRES: `s` is bound, non-blocking and took configure_native.
std::unique_ptr<Socket> native_socket(asio::ip::udp::socket s);

// Binds a socket and builds the endpoint on it (a client-only endpoint when
// `server` is none): first with the transport's own socket and options;
// when those are refused (for any reason but address-in-use), on a second,
// plain socket bound to the same address.
// Returns the endpoint and, when it runs on the plain socket, the error with
// which the options were refused; or the error of creating or binding,
// whose message is the system's text ("Address already in use").
struct Bound {
  quic::Endpoint endpoint;
  std::optional<Error> refused;
  // Bytes of unread datagrams the kernel holds for the socket, as it
  // reports them (Linux counts its bookkeeping too, double what it was
  // asked for); the transport's own socket asks for
  // EndpointConfig::socket_receive_buffer.
  std::size_t receive_buffer = 0;
  // Present when a server's endpoint on several workers reads one socket
  // although the system could give each worker one: the error with which
  // the system refused to keep the port's group to the server's own
  // sockets. The first worker then reads every datagram.
  std::optional<Error> ungrouped;
};
[[nodiscard]] Result<Bound> bind_endpoint(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                                          std::optional<quic::ServerConfig> server, asio::io_context& runtime);
// The same, with the connections served on `workers`, each I/O context
// run by one thread of its own: a connection then never changes thread,
// and the packets each worker's connections write leave together. A
// server's endpoint reads a socket of its own on each worker where the
// system spreads the peers over a group of sockets sharing the port (Linux),
// each peer's datagrams always to the same one, and makes each connection
// on the worker whose socket its client's first packet reached: its
// packets are read on the thread it lives on. The port is taken as for one
// socket first, so that a second server on it still gets "address in use",
// and the group is kept to the server's sockets: a program that asks to
// share the port later gets none of its peers (Bound::ungrouped where the
// system would not).
// Elsewhere, and for a client, the first worker reads the one socket and
// the connections go to the workers in turn. Everything is sent through the
// first socket. Sets the config's one_thread_per_context. The contexts may
// end in any order once none of them runs: each, as it ends, has the
// endpoint let go of what it holds there. REQUIRES: at least one worker,
// each context run by one thread only.
[[nodiscard]] Result<Bound> bind_endpoint(const asio::ip::udp::endpoint& bind, quic::EndpointConfig config,
                                          std::optional<quic::ServerConfig> server,
                                          std::vector<asio::io_context*> workers);

}  // namespace qev::udp
