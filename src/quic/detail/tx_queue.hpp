// TxQueue: the packets that the connections of one I/O thread wrote during
// a turn of that thread, handed to the socket together once the turn's
// other work has run: one batched call carries the packets of many
// connections, and each connection's burst stays one segmented message.
// A fan-out that makes a thousand connections write one packet each then
// costs a few system calls, not a thousand.
//
// Packets leave in the order they were added. When the socket is full the
// queue keeps what it could not send and sends it first once the socket
// takes data again; past kMaxQueued bytes waiting so, it refuses more and
// tells each refused connection when there is room.
//
// Thread safety: add() from any thread (the connections' strands); flush()
// runs on the queue's executor; write_soon() on the executor's one thread.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/ip/udp.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "quic/udp.hpp"

namespace qev::quic::detail {

class ConnectionCore;
class EndpointCore;

class TxQueue : public std::enable_shared_from_this<TxQueue> {
 public:
  // Bytes the queue holds while the socket refuses packets before it
  // refuses more.
  static constexpr std::size_t kMaxQueued = 4 * 1024 * 1024;

  // `one_thread`: the executor's context is run by one thread alone
  // (EndpointConfig::one_thread_per_context).
  TxQueue(asio::any_io_executor executor, std::weak_ptr<EndpointCore> endpoint, bool one_thread = false);

  // Copies the transmission in and makes sure a flush is coming. False when
  // the queue is full: `conn` then gets on_writable() on its strand once
  // there is room again.
  bool add(const udp::Transmit& t, const std::weak_ptr<ConnectionCore>& conn);

  // Sends what is queued.
  void flush();

  // On a context run by one thread alone, from that thread: has `conn`
  // write its packets in this turn, together with the other connections
  // that asked, in one hand-off rather than one each (a fan-out asks for a
  // thousand), and before the turn's packets are flushed. False, doing
  // nothing, where connections live on strands: the caller posts the write
  // to its own.
  bool write_soon(std::shared_ptr<ConnectionCore> conn);

 private:
  struct Entry {
    std::size_t offset = 0;
    std::size_t size = 0;
    std::size_t segment = 0;
    std::uint8_t ecn = 0;
    asio::ip::udp::endpoint to;
    std::optional<asio::ip::address> from;
  };
  struct Batch {
    std::vector<std::uint8_t> bytes;
    std::vector<Entry> entries;
    void clear() {
      bytes.clear();
      entries.clear();
    }
  };

  void send(Batch& batch);
  void resume_when_writable();
  void tell_waiters();

  const asio::any_io_executor executor_;
  const std::weak_ptr<EndpointCore> endpoint_;
  const bool one_thread_;

  // The executor's thread only (write_soon).
  std::vector<std::shared_ptr<ConnectionCore>> writers_, writing_;

  std::mutex mu_;
  Batch queued_;
  Batch spare_;  // a sent batch's buffers, kept for the next
  bool flush_posted_ = false;
  bool flushing_ = false;
  bool socket_full_ = false;  // waiting for the socket to take data
  std::vector<std::weak_ptr<ConnectionCore>> waiters_;

  // send()'s, kept for the next: one flush runs at a time (flushing_). Not
  // a thread_local: the MinGW runtime ends a thread_local vector after its
  // storage is gone, which crashed a Windows program as a thread ended.
  std::vector<udp::Transmit> transmits_;
};

}  // namespace qev::quic::detail
