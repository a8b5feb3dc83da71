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
// A caller that must know when a batch's pieces have run (so that what they
// start is under way) hands the batch a token (keep_until_run): each
// context's hand-off holds it until its pieces have run, so the token goes
// when the last of them has.
//
// Thread safety: a batch belongs to the thread that made it; post_batched()
// may be called from any thread.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <type_traits>
#include <utility>
#include <vector>

#include <asio/any_io_executor.hpp>

namespace qev::quic {

// A move-only piece of work. A small one (a handle or two and a few words:
// a writer to wake, a datagram for a connection) is kept inline, so that
// a fan-out's thousand pieces cost no allocation each.
class Work {
 public:
  Work() = default;
  template <class F>
  explicit Work(F f) {
    if constexpr (kInline<F>) {
      ::new (static_cast<void*>(buf_)) F(std::move(f));
      ops_ = &kInlineOps<F>;
    } else {
      ::new (static_cast<void*>(buf_)) F*(new F(std::move(f)));
      ops_ = &kHeapOps<F>;
    }
  }
  Work(Work&& o) noexcept { take(o); }
  Work& operator=(Work&& o) noexcept {
    if (this != &o) {
      reset();
      take(o);
    }
    return *this;
  }
  Work(const Work&) = delete;
  Work& operator=(const Work&) = delete;
  ~Work() { reset(); }

  void operator()() { ops_->run(buf_); }
  explicit operator bool() const { return ops_ != nullptr; }

 private:
  static constexpr std::size_t kSize = 6 * sizeof(void*);
  template <class F>
  static constexpr bool kInline = sizeof(F) <= kSize && alignof(F) <= alignof(std::max_align_t) &&
                                  std::is_nothrow_move_constructible_v<F>;

  struct Ops {
    void (*run)(void* self);
    void (*move)(void* to, void* from);  // leaves `from` destroyed
    void (*destroy)(void* self);
  };
  template <class F>
  static constexpr Ops kInlineOps{
      [](void* self) { (*static_cast<F*>(self))(); },
      [](void* to, void* from) {
        ::new (to) F(std::move(*static_cast<F*>(from)));
        static_cast<F*>(from)->~F();
      },
      [](void* self) { static_cast<F*>(self)->~F(); }};
  template <class F>
  static constexpr Ops kHeapOps{
      [](void* self) { (**static_cast<F**>(self))(); },
      [](void* to, void* from) { ::new (to) F*(*static_cast<F**>(from)); },
      [](void* self) { delete *static_cast<F**>(self); }};

  void take(Work& o) noexcept {
    ops_ = o.ops_;
    if (ops_) ops_->move(buf_, o.buf_);
    o.ops_ = nullptr;
  }
  void reset() noexcept {
    if (ops_) ops_->destroy(buf_);
    ops_ = nullptr;
  }

  alignas(std::max_align_t) unsigned char buf_[kSize];
  const Ops* ops_ = nullptr;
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

  // Hands over what the outermost batch on the calling thread holds so
  // far, its tokens with it, as its end would, and keeps it open for more,
  // counting afresh (count_one): a thread that runs one piece of work
  // after another in one batch makes each piece's hand-offs go when it
  // ends. Does nothing without a batch.
  static void hand_over();

  // Counts one more of what the outermost batch on the calling thread is
  // made of (the frames queued in it, for the hub), and gives the count so
  // far; zero, counting nothing, when no batch lives on the thread.
  static std::size_t count_one();

 private:
  friend void post_batched(const asio::any_io_executor& executor, Work work);
  friend void keep_until_run(std::shared_ptr<void> token);
  struct Piece {
    asio::any_io_executor executor;
    Work work;
  };
  struct Group {
    const void* context = nullptr;
    std::vector<Piece> pieces;
  };
  void add(const asio::any_io_executor& executor, Work work);
  // Posts each group's pieces and forgets them, and the tokens.
  void post_groups();

  PostBatch* outer_ = nullptr;
  std::size_t counted_ = 0;
  std::vector<Group> groups_;
  // The tokens handed to this batch, kept by each hand-off; null when none.
  std::shared_ptr<std::vector<std::shared_ptr<void>>> kept_;
};

// Runs `work` on `executor`: at once through asio::post when no batch lives
// on this thread, else when the outermost batch ends.
void post_batched(const asio::any_io_executor& executor, Work work);

// Keeps `token` until the pieces the outermost batch on this thread hands
// over have all run, each context's where it runs them: to the end of that
// batch when it hands nothing over. Without a batch, drops it at once.
void keep_until_run(std::shared_ptr<void> token);

}  // namespace qev::quic
