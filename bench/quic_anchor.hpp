// The second anchor of the delivery benchmarks: what QUIC itself costs.
// BareQuicRelay is a relay written straight on ngtcp2 and GnuTLS, with the
// transport settings our server uses (windows, datagram frame size, idle
// time-out and keep-alive, BBR, the library's ACK delay, ALPN "vorne/1", a
// certificate made for the run): one thread, one UDP socket, packets read
// with recvmmsg and sent with sendmmsg, a batch of many connections' packets
// at a time. What one client connection (the speaker) sends, it copies once
// and sends on to every other connection (the listeners):
// - stream frames of a fixed size, each on the one stream the listener
//   opened, kept until the listener acknowledges them;
// - datagrams, stamped with a sender as BareRelay stamps them, as QUIC
//   DATAGRAM frames;
// - our frames (a length and a JSON body, of a fixed size), relayed as
//   stream frames are, which the listeners read and parse as our clients
//   read the server's frames (test::QevClient::read), so that their delays
//   compare with those of our server's readers.
// Between the UDP relay (no protocol at all) and our server, its CPU per
// delivered frame says how much of our server's cost per frame is QUIC's.
// The clients are our own QUIC clients.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "base/bytes.hpp"
#include "pacing.hpp"
#include "quic/endpoint.hpp"

namespace qev::test {
class Runtime;
}  // namespace qev::test

namespace qev::bench {

class Delays;

class BareQuicRelay {
 public:
  enum class Carry { stream_frames, datagrams, frames };

  // `listeners` connections and a speaker, all connected and known to the
  // relay when this returns. Stream frames and datagrams carry their send
  // time at byte `stamp_at`; our frames are timed from the last send (send
  // one at a time, each once the last has arrived everywhere). Stream frames
  // and our frames are `frame_size` bytes each (unused for datagrams). The relay's thread runs on `cpus` (any, when empty); the
  // clients run on `client_threads` threads of their own, as many as the
  // benchmark gives the clients of our server, so that their
  // acknowledgements come as soon. Throws when the relay cannot start or a
  // client cannot connect.
  BareQuicRelay(int listeners, Carry carry, std::size_t frame_size, std::size_t stamp_at,
                const std::vector<int>& cpus, int client_threads);
  ~BareQuicRelay();
  BareQuicRelay(const BareQuicRelay&) = delete;
  BareQuicRelay& operator=(const BareQuicRelay&) = delete;

  // The speaker sends `d`: one stream frame (of `frame_size` bytes) or one
  // datagram.
  void send(const Bytes& d);
  // The relay thread's CPU time so far.
  double relay_cpu() const;
  // UDP datagrams the relay has read and sent so far.
  std::uint64_t packets_in() const;
  std::uint64_t packets_out() const;
  // What the listeners received, as they received it.
  Delays& delays();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The anchor of a request answered with a stored change: a server on the
// same relay (one thread on ngtcp2 and GnuTLS, batched reads and writes, our
// transport settings) whose clients each open one stream and send requests
// of a fixed size on it, one at a time; for each, a worker thread (as our
// server's executor) calls `work` with the client's number (a bare database
// update, say), and the relay's thread answers with `answer_size` bytes.
// The clients, our own QUIC clients, are paced and timed as the
// benchmark's players are (pacing.hpp).
class BareQuicServer {
 public:
  BareQuicServer(int clients, std::size_t request_size, std::size_t answer_size, std::function<void(int)> work,
                 const std::vector<int>& cpus, int client_threads);
  ~BareQuicServer();
  BareQuicServer(const BareQuicServer&) = delete;
  BareQuicServer& operator=(const BareQuicServer&) = delete;

  // `rate` requests a second offered for `span` by as many clients as it
  // takes at `per_client` a second each (after `settle` to reach the
  // pace): how many were answered a second, their times, whether it held
  // within `limit_ms`, and the processor time per request of the worker
  // (the serving thread) and of the worker and the relay's thread together
  // (the whole server).
  Step offer(double rate, double per_client, std::chrono::milliseconds span, double limit_ms,
             std::chrono::milliseconds settle = std::chrono::seconds(1));

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The anchor of a crowd arriving at once: a server on the same relay (one
// thread on ngtcp2 and GnuTLS, batched reads and writes, our transport
// settings) that answers each client's one request, `request_size` bytes on
// the stream it opens, with `answer_size` bytes: a bare handshake answered
// as a login is.
class BareQuicCrowd {
 public:
  BareQuicCrowd(std::size_t request_size, std::size_t answer_size, const std::vector<int>& cpus);
  ~BareQuicCrowd();
  BareQuicCrowd(const BareQuicCrowd&) = delete;
  BareQuicCrowd& operator=(const BareQuicCrowd&) = delete;

  struct Arrival {
    double seconds = 0;  // until every client had its answer; 0 when one had none
    double cpu = 0;      // the server's
    std::uint64_t packets_out = 0, packets_in = 0;
  };
  // `clients` connect at once, client i from endpoint(i), on `rt`'s threads;
  // each asks once, reads its answer and closes.
  Arrival arrive(int clients, const std::function<quic::Endpoint&(int)>& endpoint, test::Runtime& rt);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qev::bench
