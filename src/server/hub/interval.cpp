#include "server/hub/interval.hpp"

#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/post.hpp>
#include <asio/use_awaitable.hpp>

#include <mutex>
#include <optional>
#include <utility>

#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

// One wait, ended by whichever comes first: the clock's alarm or the stop.
// The first to come takes the waiter's handler and drops the other source;
// the later one finds nothing to do. The alarm holds the wait: a runtime
// that ends with the alarm still set drops it, and with it the waiting
// task, as it would drop any wait of its own.
template <class Handler>
class Wake : public std::enable_shared_from_this<Wake<Handler>> {
 public:
  explicit Wake(Handler handler) : handler_(std::move(handler)) {}

  void arm(Clock& clock, Instant when, const std::stop_token& stop) {
    // Made outside the lock: the stop's callback runs inside its
    // constructor when the stop came already, and takes the lock to end
    // the wait. The alarm never fires inside the call that sets it.
    std::unique_ptr<Alarm> alarm = clock.alarm(when, [self = this->shared_from_this()] { self->end(true); });
    keep(std::move(alarm), alarm_);
    if (stop.stop_possible())
      keep(std::make_unique<OnStop>(stop, StopEnds{this->weak_from_this()}), on_stop_);
  }

 private:
  struct StopEnds {
    std::weak_ptr<Wake> wake;
    void operator()() const {
      if (auto w = wake.lock()) w->end(false);
    }
  };
  using OnStop = std::stop_callback<StopEnds>;

  // Keeps `source` while the wait lasts; drops it here once it is over.
  template <class Source>
  void keep(std::unique_ptr<Source> source, std::unique_ptr<Source>& slot) {
    std::unique_lock lock(mu_);
    if (!handler_) {
      lock.unlock();
      return;  // the source goes here, outside the lock
    }
    slot = std::move(source);
  }

  void end(bool came) {
    std::unique_lock lock(mu_);
    if (!handler_) return;
    Handler handler = std::move(*handler_);
    handler_.reset();
    // Dropped outside the lock: a stop callback that runs on another thread
    // takes the lock, and dropping it waits for it to return.
    auto alarm = std::move(alarm_);
    auto on_stop = std::move(on_stop_);
    lock.unlock();
    auto executor = asio::get_associated_executor(handler);
    asio::post(executor, [handler = std::move(handler), came]() mutable { std::move(handler)(came); });
  }

  std::mutex mu_;
  std::optional<Handler> handler_;  // until the wait is over
  std::unique_ptr<Alarm> alarm_;
  std::unique_ptr<OnStop> on_stop_;
};

}  // namespace

asio::awaitable<bool> wait_until(std::shared_ptr<Clock> clock, Instant when, std::stop_token stop) {
  if (stop.stop_requested()) co_return false;
  if (when <= clock->now()) co_return true;
  // Named: GCC 12 mishandles non-trivial temporaries inside co_await.
  auto wait = asio::async_initiate<const asio::use_awaitable_t<>&, void(bool)>(
      [clock, when, stop](auto handler) {
        auto wake = std::make_shared<Wake<decltype(handler)>>(std::move(handler));
        wake->arm(*clock, when, stop);
      },
      asio::use_awaitable);
  co_return co_await std::move(wait);
}

asio::awaitable<void> run_every(std::weak_ptr<Hub> hub, std::chrono::milliseconds period,
                                std::function<void(Hub&)> work, std::stop_token stop) {
  std::shared_ptr<Clock> clock;
  if (auto h = hub.lock()) clock = h->clock;
  else co_return;
  Instant due = clock->now();
  for (;;) {
    auto waiting = wait_until(clock, due, stop);
    if (!co_await std::move(waiting)) co_return;
    {
      const auto h = hub.lock();
      if (!h) co_return;
      work(*h);
    }
    Instant next = due + period;
    if (const Instant now = clock->now(); next <= now) next = now + period;
    due = next;
  }
}

}  // namespace qev::hub
