// PostBatch: many small hand-offs to other threads, made by one piece of
// work, delivered as one hand-off per thread. A frame fanned out to a
// thousand sessions, or a voice datagram relayed to fifty listeners, wakes
// each I/O thread once instead of once per recipient: waking a sleeping
// thread costs more than the work it is woken for.
//
//   {
//     quic::PostBatch batch;
//     for (auto& c : listeners) c.send_datagram(d);  // deferred
//   }  // one post per I/O thread, which runs each piece there
//
// Work posted with post_batched() while a batch lives on the calling thread
// is held until the outermost batch on that thread ends; without a batch it
// is posted at once. Pieces bound for one executor keep their order.
//
// Thread safety: a batch belongs to the thread that made it; post_batched()
// may be called from any thread.
#pragma once

#include <memory>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

namespace qev::quic {

// A move-only piece of work.
class Work {
 public:
  Work() = default;
  template <class F>
  explicit Work(F f) : impl_(std::make_unique<Impl<F>>(std::move(f))) {}
  void operator()() { impl_->run(); }
  explicit operator bool() const { return impl_ != nullptr; }

 private:
  struct Base {
    virtual ~Base() = default;
    virtual void run() = 0;
  };
  template <class F>
  struct Impl final : Base {
    explicit Impl(F f) : f(std::move(f)) {}
    void run() override { f(); }
    F f;
  };
  std::unique_ptr<Base> impl_;
};

class PostBatch {
 public:
  PostBatch();
  PostBatch(const PostBatch&) = delete;
  PostBatch& operator=(const PostBatch&) = delete;
  // The outermost batch hands its work over: one post per execution
  // context, which then runs each piece there (see post_batch.cpp).
  ~PostBatch();

  // True while a batch lives on the calling thread.
  static bool active();

 private:
  friend void post_batched(const asio::any_io_executor& executor, Work work);
  struct Piece {
    asio::any_io_executor executor;
    Work work;
  };
  struct Group {
    const void* context = nullptr;
    std::vector<Piece> pieces;
  };
  void add(const asio::any_io_executor& executor, Work work);

  PostBatch* outer_ = nullptr;
  std::vector<Group> groups_;
};

// Runs `work` on `executor`: at once through asio::post when no batch lives
// on this thread, else when the outermost batch ends.
void post_batched(const asio::any_io_executor& executor, Work work);

}  // namespace qev::quic
