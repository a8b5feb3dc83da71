// Service: the casino as the rest of the server holds it. It owns the
// casino's state and its outside (clocks, random source, sender, staff) and
// one serial executor, a strand over an executor the runtime gives it, on
// which every casino operation (a member's request, the tick, a member's
// departure, the start-up recovery) runs whole, one at a time. So the
// casino needs no lock of its own, and a caller never holds one while it
// waits: it awaits call(), or hands work to post().
//
// The operations waiting on the executor share one write transaction
// (ledger/group.hpp): each one's transactions are savepoints inside it, and
// the group commits when no operation waits, after most_per_commit
// operations, and before the pause whenever the pause would wait
// (Parts::pause_due), so that nothing is held across a pause. A call()
// resumes its caller only once what its operation stored has been
// committed, and the messages the operations send wait for it too; so a
// member's round is answered after its commit, never before. Only call()s
// are grouped: a posted operation or a tick may run long (a tick of a
// thousand tables), and a group holds the database lock from its first
// transaction to its commit; so the group commits before one begins, and
// each of its transactions is stored at once.
//
// The executor given must not be the QUIC I/O threads': casino operations
// read and write the database. It must run them on one thread: the shared
// transaction holds the database lock from one operation to the next, and
// a lock is the thread's that took it.
//
// Thread safety: call(), post() and staff() may be used from any thread.
#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

#include <asio/any_io_executor.hpp>
#include <asio/associated_executor.hpp>
#include <asio/async_result.hpp>
#include <asio/awaitable.hpp>
#include <asio/execution/outstanding_work.hpp>
#include <asio/post.hpp>
#include <asio/prefer.hpp>
#include <asio/strand.hpp>
#include <asio/use_awaitable.hpp>

#include "casino/casino.hpp"
#include "casino/clock.hpp"
#include "casino/member_facts.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "poker/os_random.hpp"

namespace qev::casino {

// What the service is built from. The service owns all but the database,
// which must outlive it.
struct Parts {
  db::Db& db;
  std::shared_ptr<Clock> clock;  // the service clock starts when the service is built
  std::unique_ptr<poker::OsRandom> random;
  std::unique_ptr<Sender> sender;
  std::shared_ptr<Staff> staff;  // shared with the connections' permission checks
  // Run between two operations, where the casino holds nothing (no
  // transaction, no lock of the hub's): where the thread that runs it may
  // wait its turn behind members' work. None: nothing runs there.
  std::function<void()> pause = {};
  // Whether `pause` would wait now: the group of operations is committed
  // first when it would. None (with a pause): it always might.
  std::function<bool()> pause_due = {};
  // The most operations that share one commit.
  std::size_t most_per_commit = 32;
  // The facts of the members who have a session (member_facts.hpp). None:
  // every member is read from the database.
  std::shared_ptr<const MemberFactsSource> members = {};
};

class Service {
 public:
  // REQUIRES: every part but `pause` is set.
  Service(asio::any_io_executor executor, Parts parts);
  Service(const Service&) = delete;
  Service& operator=(const Service&) = delete;

  // Runs `op(Casino&)` on the casino's executor and resumes the caller, on
  // its own executor, with the result. An exception `op` throws is
  // rethrown to the caller. Two hand-offs, one there and one back, and no
  // coroutine of its own: a member's round pays for nothing more.
  template <class F, class R = std::invoke_result_t<F&, Casino&>>
  asio::awaitable<R> call(F op) {
    if constexpr (std::is_void_v<R>) {
      // Each awaited operation is named first: GCC 12 destroys a temporary
      // that lives inside a co_await expression twice.
      auto running = asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr)>(
          Initiate{this}, asio::use_awaitable, std::move(op));
      co_await std::move(running);
    } else {
      // Carried in an optional: a result need not be default-constructible.
      auto running = asio::async_initiate<const asio::use_awaitable_t<>, void(std::exception_ptr, std::optional<R>)>(
          Initiate{this}, asio::use_awaitable, std::move(op));
      std::optional<R> result = co_await std::move(running);
      co_return std::move(*result);
    }
  }

  // Queues `op(Casino&)` on the casino's executor and returns at once. An
  // exception it throws is logged and dropped.
  template <class F>
  void post(F op) {
    waiting_.fetch_add(1);
    asio::post(strand_, [this, op = std::move(op)]() mutable {
      waiting_.fetch_sub(1);
      begin_operation(false);
      try {
        op(casino_);
      } catch (const std::exception& e) {
        log_dropped(e.what());
      }
      end_operation();
    });
  }

  // Queues the casino's tick. Ticks that fall due while one is queued or
  // running are owed, not dropped: the queued one runs them all back to
  // back, so a slow moment delays the casino's clock but skips none of it.
  // Every call passes the same step, so the owed ones run the first's.
  template <class F>
  void post_tick(F op) {
    if (ticks_owed_.fetch_add(1) != 0) return;
    waiting_.fetch_add(1);
    asio::post(strand_, [this, op = std::move(op)]() mutable {
      waiting_.fetch_sub(1);
      do {
        begin_operation(false);
        try {
          op(casino_);
        } catch (const std::exception& e) {
          log_dropped(e.what());
        }
      } while (ticks_owed_.fetch_sub(1) != 1);
      end_operation();
    });
  }

  const std::shared_ptr<Staff>& staff() const { return parts_.staff; }

  // The operations queued and not yet begun (for tests).
  std::size_t waiting() const { return waiting_.load(); }

 private:
  static void log_dropped(const char* what);
  // Between two operations: commits the group when the pause would wait,
  // the group is full or the next operation is not `grouped`, and pauses
  // where the casino holds nothing.
  void begin_operation(bool grouped);
  // After an operation: commits the group when no operation waits.
  void end_operation();

  // Starts a call(): runs the operation on the strand, then hands the
  // outcome to the caller's executor, whose work it keeps counted meanwhile.
  struct Initiate {
    Service* service;
    template <class Handler, class F>
    void operator()(Handler handler, F op) const {
      using R = std::invoke_result_t<F&, Casino&>;
      using Back = decltype(asio::prefer(asio::get_associated_executor(std::declval<Handler&>()),
                                         asio::execution::outstanding_work.tracked));
      // What goes back to the caller, shared so that the step that waits
      // in the group for the commit may be copied.
      struct Outcome {
        Handler handler;
        Back back;
        std::exception_ptr error;
        std::conditional_t<std::is_void_v<R>, bool, std::optional<R>> result{};
        // The operation's step is still on the strand, where it may use the
        // service: a caller resumed meanwhile could end the service under
        // it, so the step resumes the caller itself once it is done.
        bool on_strand = true;
        bool landed = false;
      };
      auto resume = [](std::shared_ptr<Outcome> out) {
        const Back& back = out->back;
        asio::post(back, [out = std::move(out)]() mutable {
          if constexpr (std::is_void_v<R>) std::move(out->handler)(out->error);
          else std::move(out->handler)(out->error, std::move(out->result));
        });
      };
      Back back = asio::prefer(asio::get_associated_executor(handler), asio::execution::outstanding_work.tracked);
      auto out = std::make_shared<Outcome>(Outcome{std::move(handler), std::move(back), {}});
      service->waiting_.fetch_add(1);
      asio::post(service->strand_, [service = service, op = std::move(op), out = std::move(out), resume]() mutable {
        service->waiting_.fetch_sub(1);
        service->begin_operation(true);
        try {
          if constexpr (std::is_void_v<R>) op(service->casino_);
          else out->result.emplace(op(service->casino_));
        } catch (...) {
          out->error = std::current_exception();
        }
        // The caller resumes once what the operation stored is committed.
        service->casino_.group.when_landed([out, resume](const Status&) {
          if (out->on_strand) out->landed = true;
          else resume(out);
        });
        service->end_operation();
        out->on_strand = false;
        if (out->landed) resume(std::move(out));
      });
    }
  };

  std::atomic<std::uint64_t> ticks_owed_{0};
  // Operations posted to the strand and not yet begun.
  std::atomic<std::size_t> waiting_{0};
  Parts parts_;
  asio::strand<asio::any_io_executor> strand_;
  Casino casino_;
};

}  // namespace qev::casino
