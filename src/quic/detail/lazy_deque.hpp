// LazyDeque: a FIFO queue in one ring of slots that allocates nothing until
// its first element and grows by doubling. A connection keeps a dozen queues
// (waiters, incoming streams, datagrams, blocked packets) and each of its
// streams three more; most hold nothing or one element for the
// connection's whole life. A std::deque would cost each of them a map and a
// 512-byte block even when empty, kilobytes for every idle connection; a
// ring of two slots costs two elements. A queue that empties gives back
// storage larger than that, so a burst leaves nothing behind either.
//
// Only what the connection's queues use: the FIFO operations, iteration,
// erase. Unlike std::deque, growing moves the elements (their own heap
// storage stays put) and erase invalidates the iterators after the erased
// one.
#pragma once

#include <cstddef>
#include <iterator>
#include <memory>
#include <type_traits>
#include <utility>

namespace qev::quic::detail {

template <class T>
class LazyDeque {
  template <bool Const>
  class Iter {
    using Owner = std::conditional_t<Const, const LazyDeque, LazyDeque>;

   public:
    using iterator_category = std::forward_iterator_tag;
    using value_type = T;
    using difference_type = std::ptrdiff_t;
    using pointer = std::conditional_t<Const, const T*, T*>;
    using reference = std::conditional_t<Const, const T&, T&>;

    Iter() = default;
    reference operator*() const { return q_->at(i_); }
    pointer operator->() const { return &q_->at(i_); }
    Iter& operator++() {
      ++i_;
      return *this;
    }
    Iter operator++(int) {
      Iter was = *this;
      ++i_;
      return was;
    }
    bool operator==(const Iter&) const = default;

   private:
    friend class LazyDeque;
    Iter(Owner* q, std::size_t i) : q_(q), i_(i) {}
    Owner* q_ = nullptr;
    std::size_t i_ = 0;  // position from the front
  };

 public:
  using iterator = Iter<false>;
  using const_iterator = Iter<true>;

  LazyDeque() = default;
  LazyDeque(LazyDeque&& o) noexcept
      : slots_(std::exchange(o.slots_, nullptr)),
        cap_(std::exchange(o.cap_, 0)),
        head_(std::exchange(o.head_, 0)),
        size_(std::exchange(o.size_, 0)) {}
  LazyDeque& operator=(LazyDeque&& o) noexcept {
    if (this != &o) {
      release();
      slots_ = std::exchange(o.slots_, nullptr);
      cap_ = std::exchange(o.cap_, 0);
      head_ = std::exchange(o.head_, 0);
      size_ = std::exchange(o.size_, 0);
    }
    return *this;
  }
  LazyDeque(const LazyDeque&) = delete;
  LazyDeque& operator=(const LazyDeque&) = delete;
  ~LazyDeque() { release(); }

  bool empty() const { return size_ == 0; }
  std::size_t size() const { return size_; }
  // Slots allocated: what the queue holds in memory, used or not.
  std::size_t capacity() const { return cap_; }
  T& front() { return at(0); }
  const T& front() const { return at(0); }
  T& back() { return at(size_ - 1); }
  const T& back() const { return at(size_ - 1); }

  void push_back(T v) { emplace_back(std::move(v)); }
  template <class... A>
  T& emplace_back(A&&... a) {
    if (size_ == cap_) grow();
    T* slot = &slots_[(head_ + size_) & (cap_ - 1)];
    std::construct_at(slot, std::forward<A>(a)...);
    ++size_;
    return *slot;
  }
  void pop_front() {
    std::destroy_at(&at(0));
    head_ = (head_ + 1) & (cap_ - 1);
    if (--size_ == 0) emptied();
  }
  void clear() {
    while (size_ > 0) {
      std::destroy_at(&at(size_ - 1));
      --size_;
    }
    emptied();
  }
  // The elements after `it` move up by one; returns the position after the
  // erased element, which now holds its successor.
  iterator erase(iterator it) {
    for (std::size_t i = it.i_; i + 1 < size_; ++i) at(i) = std::move(at(i + 1));
    std::destroy_at(&at(size_ - 1));
    if (--size_ == 0) emptied();
    return iterator(this, it.i_);
  }

  iterator begin() { return iterator(this, 0); }
  iterator end() { return iterator(this, size_); }
  const_iterator begin() const { return const_iterator(this, 0); }
  const_iterator end() const { return const_iterator(this, size_); }

 private:
  // An empty queue keeps this many slots for the next elements; larger
  // storage goes back.
  static constexpr std::size_t kKept = 2;

  T& at(std::size_t i) { return slots_[(head_ + i) & (cap_ - 1)]; }
  const T& at(std::size_t i) const { return slots_[(head_ + i) & (cap_ - 1)]; }

  void grow() {
    const std::size_t cap = cap_ == 0 ? kKept : cap_ * 2;  // a power of two, so the ring wraps by a mask
    T* slots = std::allocator<T>().allocate(cap);
    for (std::size_t i = 0; i < size_; ++i) {
      std::construct_at(&slots[i], std::move(at(i)));
      std::destroy_at(&at(i));
    }
    if (slots_) std::allocator<T>().deallocate(slots_, cap_);
    slots_ = slots;
    cap_ = cap;
    head_ = 0;
  }
  void emptied() {
    head_ = 0;
    if (cap_ > kKept) deallocate();
  }
  void deallocate() {
    std::allocator<T>().deallocate(slots_, cap_);
    slots_ = nullptr;
    cap_ = 0;
  }
  void release() {
    clear();
    if (slots_) deallocate();
  }

  T* slots_ = nullptr;
  std::size_t cap_ = 0;
  std::size_t head_ = 0;  // slot of the front element
  std::size_t size_ = 0;
};

}  // namespace qev::quic::detail
