#include "server/conn/writer.hpp"

#include <algorithm>
#include <chrono>
#include <vector>

#include <asio/experimental/as_tuple.hpp>
#include <asio/experimental/concurrent_channel.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include "quic/post_batch.hpp"
#include "base/clock.hpp"
#include "quic/timeout.hpp"
#include "server/hub/doorbell.hpp"

namespace qev::conn {

// Rung once when the task ends; the channel keeps the signal for a waiter
// that comes later.
struct Writer::Done {
  explicit Done(const asio::any_io_executor& executor) : channel(executor, 1) {}
  asio::experimental::concurrent_channel<void(asio::error_code, bool)> channel;
};

namespace {

// The task, on the connection's executor: take, write, count, again.
class FrameWriter final : public hub::detail::Doorbell, public std::enable_shared_from_this<FrameWriter> {
 public:
  FrameWriter(hub::OutboxReader reader, quic::SendStream send, std::shared_ptr<Writer::Done> done)
      : reader_(std::move(reader)),
        send_(std::move(send)),
        executor_(send_.executor()),
        done_(std::move(done)) {}

  void start() {
    asio::post(executor_, [self = shared_from_this()] { self->pump(); });
  }

  // From any thread: frames came, or the last sender went. A fan-out hands
  // the rings of one I/O thread over together.
  void ring() override {
    quic::post_batched(executor_, quic::Work([self = shared_from_this()] { self->pump(); }));
  }

 private:
  void pump() {
    // Writes the windows take whole end at once, and the queue is looked at
    // again straight away: a frame costs no hand-off back to this task.
    while (!writing_ && !ended_) {
      frames_.clear();
      const auto taken = reader_.take_or_wait(frames_, shared_from_this(), reader_.clock().now());
      switch (taken.took) {
        case hub::OutboxReader::Took::waiting:
          return;
        case hub::OutboxReader::Took::later:
          wake_at(taken.due);
          return;
        case hub::OutboxReader::Took::ended:
          end();
          return;
        case hub::OutboxReader::Took::frames:
          break;
      }
      std::size_t bytes = 0;
      for (const hub::Frame& frame : frames_) bytes += hub::frame_size(frame);
      writing_ = true;
      writing_bytes_ = bytes;
      // A write that waits keeps the task alive through `keep_`, so that the
      // callback holds a bare pointer and fits inside the function object:
      // no allocation per write for it.
      keep_ = shared_from_this();
      // The same bytes every session of a fan-out got: written, not copied.
      auto now = send_.write_then(frames_, [this](Result<void, quic::Error> written) {
        const std::shared_ptr<FrameWriter> self = std::move(keep_);
        if (wrote(written)) pump();
      });
      if (!now) return;  // a write's end pumps again
      keep_.reset();     // whoever called pump() holds the task
      if (!wrote(*now)) return;
    }
  }

  // Presence frames wait until `due` on the queue's clock, unless the bell
  // rings first. A window's due moment only moves later, so a wake-up
  // already set comes first and the pump it runs sets the next. The clock's
  // wake-up holds the task weakly: a task that ended meanwhile is not kept
  // for it, nor released by the clock's threads.
  void wake_at(Instant due) {
    if (window_set_) return;
    window_set_ = true;
    Clock& clock = reader_.clock();
    const auto wait = std::chrono::ceil<std::chrono::milliseconds>(due - clock.now());
    clock.after(std::max(wait, std::chrono::milliseconds(0)),
                [weak = weak_from_this(), executor = executor_] {
                  if (weak.expired()) return;
                  asio::post(executor, [weak] {
                    if (auto self = weak.lock()) {
                      self->window_set_ = false;
                      self->pump();
                    }
                  });
                });
  }

  // A write ended; false when the task ended with it.
  bool wrote(const Result<void, quic::Error>& written) {
    writing_ = false;
    if (!written) {
      end();
      return false;
    }
    reader_.written(writing_bytes_);
    return true;
  }

  void end() {
    if (ended_) return;
    ended_ = true;
    send_.finish();
    // Frames queued from now on are dropped: nobody reads the queue again.
    hub::OutboxReader gone = std::move(reader_);
    done_->channel.try_send(asio::error_code{}, true);
  }

  hub::OutboxReader reader_;
  quic::SendStream send_;
  const asio::any_io_executor executor_;
  const std::shared_ptr<Writer::Done> done_;
  std::vector<hub::Frame> frames_;  // emptied by each write, its room kept
  std::shared_ptr<FrameWriter> keep_;  // set while a write is under way
  bool window_set_ = false;           // a wake-up for the presence window is set
  std::size_t writing_bytes_ = 0;
  bool writing_ = false;
  bool ended_ = false;
};

}  // namespace

Writer Writer::start(const asio::any_io_executor& executor, hub::OutboxReader reader, quic::SendStream send) {
  auto done = std::make_shared<Done>(executor);
  std::make_shared<FrameWriter>(std::move(reader), std::move(send), done)->start();
  return Writer(std::move(done));
}

asio::awaitable<bool> Writer::wait(std::chrono::milliseconds limit) {
  auto receive = done_->channel.async_receive(asio::experimental::as_tuple(asio::use_awaitable));
  auto ended = co_await quic::timed(std::move(receive), limit);
  co_return ended.has_value();
}

}  // namespace qev::conn
