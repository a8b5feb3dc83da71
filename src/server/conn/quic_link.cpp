/*
 * Adapts a QUIC connection and its send streams to the interfaces the hub works with. open_uni()
 * wraps each new stream in a QuicMediaStream, which owns it from then on, forwards writes, finish
 * and reset to it, and translates the outcome of a delivery wait into the hub's own enum.
 */
#include "server/conn/quic_link.hpp"

#include "quic/stream.hpp"

namespace qev::conn {
namespace {

// GCC 12 inlines Asio's frame allocator into the coroutines below and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

class QuicMediaStream final : public hub::MediaStream {
 public:
  // The stream's own handle finishes it when it goes, unless it was reset.
  explicit QuicMediaStream(quic::SendStream stream) : stream_(std::move(stream)) {}

  asio::awaitable<bool> write_all(hub::Frame packet) override {
    auto writing = stream_.write_all(std::move(packet));
    auto written = co_await std::move(writing);
    // The error is reduced to false: the caller learns that the write failed, not why.
    co_return static_cast<bool>(written);
  }
  void finish() override { stream_.finish(); }
  void reset(std::uint64_t code) override { stream_.reset(code); }
  asio::awaitable<hub::Delivery> wait_delivered(std::chrono::milliseconds limit) override {
    auto waiting = stream_.wait_delivered(limit);
    // A lost connection leaves the switch for the return below it, which also ends the coroutine
    // with a value should no case match.
    switch (co_await std::move(waiting)) {
      case quic::Delivery::delivered:
        co_return hub::Delivery::delivered;
      case quic::Delivery::stopped:
        co_return hub::Delivery::stopped;
      case quic::Delivery::timed_out:
        co_return hub::Delivery::timed_out;
      case quic::Delivery::connection_lost:
        break;
    }
    co_return hub::Delivery::connection_lost;
  }

 private:
  quic::SendStream stream_;
};

}  // namespace

hub::LinkStats QuicLink::stats() const {
  const quic::Stats s = connection_.stats();
  return {.rtt = s.rtt, .min_rtt = s.min_rtt, .lost_packets = s.lost_packets, .sent_packets = s.sent_packets};
}

asio::awaitable<std::unique_ptr<hub::MediaStream>> QuicLink::open_uni(std::optional<std::int32_t> priority) {
  auto opening = connection_.open_uni();
  auto opened = co_await std::move(opening);
  // Failure to open is reported as a null pointer, which callers must check before writing.
  if (!opened) co_return nullptr;
  // Set before the stream is handed out, so it is in place ahead of the first write; without a
  // priority the stream keeps its default.
  if (priority) opened->set_priority(*priority);
  co_return std::make_unique<QuicMediaStream>(std::move(*opened));
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
