#include "quic/detail/tx_queue.hpp"

#include <asio/post.hpp>

#include "quic/detail/connection_core.hpp"
#include "quic/detail/endpoint_core.hpp"

namespace qev::quic::detail {

namespace {

// Room for the packets of a fan-out to some hundreds of connections. Taken
// up front, as a buffer that grows during a fan-out is copied at each step
// and, once the allocator has given the freed pages back, faults them in
// again on the next one.
constexpr std::size_t kInitialBytes = 512 * 1024;
constexpr std::size_t kInitialEntries = 1024;

}  // namespace

TxQueue::TxQueue(asio::any_io_executor executor, std::weak_ptr<EndpointCore> endpoint, bool one_thread)
    : executor_(std::move(executor)), endpoint_(std::move(endpoint)), one_thread_(one_thread) {
  for (Batch* b : {&queued_, &spare_}) {
    b->bytes.reserve(kInitialBytes);
    b->entries.reserve(kInitialEntries);
  }
}

bool TxQueue::add(const udp::Transmit& t, const std::weak_ptr<ConnectionCore>& conn) {
  bool post = false;
  {
    std::lock_guard lk(mu_);
    if (socket_full_ && queued_.bytes.size() >= kMaxQueued) {
      waiters_.push_back(conn);
      return false;
    }
    queued_.entries.push_back({queued_.bytes.size(), t.contents.size(), t.segment_size, t.ecn, t.destination,
                               t.source});
    queued_.bytes.insert(queued_.bytes.end(), t.contents.begin(), t.contents.end());
    if (!flush_posted_ && !socket_full_) {
      flush_posted_ = true;
      post = true;
    }
  }
  // Posted, not run: the other connections of this turn add theirs first.
  if (post) asio::post(executor_, [self = shared_from_this()] { self->flush(); });
  return true;
}

bool TxQueue::write_soon(std::shared_ptr<ConnectionCore> conn) {
  if (!one_thread_) return false;
  writers_.push_back(std::move(conn));
  if (writers_.size() > 1) return true;
  // Posted, not run: the other connections of this turn ask first.
  asio::post(executor_, [self = shared_from_this()] {
    // Writing may ask again (a connection with more than a turn's worth):
    // that goes into the next round.
    self->writing_.swap(self->writers_);
    for (const auto& c : self->writing_) c->write_scheduled();
    self->writing_.clear();
  });
  return true;
}

void TxQueue::flush() {
  {
    std::lock_guard lk(mu_);
    flush_posted_ = false;
    // A flush already running sends what came meanwhile; a full socket's
    // wake-up flushes once it takes data.
    if (flushing_ || socket_full_) return;
    flushing_ = true;
  }
  Batch batch;
  for (;;) {
    {
      std::lock_guard lk(mu_);
      if (queued_.entries.empty() || socket_full_) {
        flushing_ = false;
        break;
      }
      batch = std::move(queued_);
      queued_ = std::move(spare_);
      queued_.clear();
      spare_ = Batch{};
    }
    send(batch);
    std::lock_guard lk(mu_);
    if (batch.entries.empty()) {
      batch.clear();
      if (spare_.bytes.capacity() < batch.bytes.capacity()) spare_ = std::move(batch);
      continue;
    }
    // What the socket refused goes first once it takes data again.
    const std::size_t shift = batch.bytes.size();
    batch.bytes.insert(batch.bytes.end(), queued_.bytes.begin(), queued_.bytes.end());
    for (Entry& e : queued_.entries) {
      e.offset += shift;
      batch.entries.push_back(std::move(e));
    }
    queued_ = std::move(batch);
    batch = Batch{};
  }
  tell_waiters();
}

void TxQueue::send(Batch& batch) {
  auto ep = endpoint_.lock();
  if (!ep) {  // nothing can be sent any more
    batch.entries.clear();
    return;
  }
  transmits_.clear();
  for (const Entry& e : batch.entries) {
    udp::Transmit t;
    t.destination = e.to;
    t.contents = {batch.bytes.data() + e.offset, e.size};
    t.ecn = e.ecn;
    t.segment_size = e.size > e.segment ? e.segment : 0;
    t.source = e.from;
    transmits_.push_back(std::move(t));
  }
  std::size_t done = 0;
  while (done < transmits_.size()) {
    std::error_code ec;
    done += ep->send_many(std::span<const udp::Transmit>(transmits_).subspan(done), ec);
    if (done == transmits_.size()) break;
    if (ec == asio::error::would_block || ec == asio::error::try_again) {
      batch.entries.erase(batch.entries.begin(), batch.entries.begin() + static_cast<std::ptrdiff_t>(done));
      {
        std::lock_guard lk(mu_);
        socket_full_ = true;
      }
      resume_when_writable();
      return;
    }
    // Any other failure loses that transmission, which recovery resends.
    ++done;
  }
  batch.entries.clear();
}

void TxQueue::resume_when_writable() {
  auto ep = endpoint_.lock();
  if (!ep) return;
  ep->wait_writable([weak = weak_from_this()] {
    auto self = weak.lock();
    if (!self) return;
    asio::post(self->executor_, [self] {
      {
        std::lock_guard lk(self->mu_);
        self->socket_full_ = false;
      }
      self->flush();
    });
  });
}

void TxQueue::tell_waiters() {
  std::vector<std::weak_ptr<ConnectionCore>> waiters;
  {
    std::lock_guard lk(mu_);
    if (socket_full_ || waiters_.empty()) return;
    waiters.swap(waiters_);
  }
  for (auto& w : waiters) {
    if (auto c = w.lock()) asio::post(c->strand(), [c] { c->on_writable(); });
  }
}

}  // namespace qev::quic::detail
