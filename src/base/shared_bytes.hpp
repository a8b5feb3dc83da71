// SharedBytes: immutable bytes with shared ownership. A frame fanned out to
// many sessions, or a datagram relayed to many members, is made once and
// every queue that sends it holds the same buffer: copying a SharedBytes
// copies a reference, never the bytes.
//
// It takes a std::string or Bytes by move without copying their contents,
// and a slice shares the ownership of the buffer it was cut from. The bytes
// never change once made, so any number of threads may read them; a single
// SharedBytes object is as thread-safe as a std::shared_ptr.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

#include "base/bytes.hpp"

namespace qev {

class SharedBytes {
 public:
  SharedBytes() = default;
  // Takes the bytes without copying them (a short text that lives inside
  // the string object itself is the one exception; it is copied as the
  // string moves).
  explicit SharedBytes(std::string&& bytes);
  explicit SharedBytes(Bytes&& bytes);
  // A new buffer holding a copy of `bytes`.
  static SharedBytes copy_of(ByteView bytes);

  // True when it holds a buffer (perhaps of no bytes), as a shared_ptr does.
  explicit operator bool() const { return owner_ != nullptr; }

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }
  const std::uint8_t* begin() const { return data_; }
  const std::uint8_t* end() const { return data_ + size_; }
  std::uint8_t operator[](std::size_t i) const { return data_[i]; }
  ByteView view() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // The bytes [offset, offset + count), sharing this buffer.
  // REQUIRES: offset + count <= size().
  SharedBytes slice(std::size_t offset, std::size_t count) const;

  // True when both hold bytes of one buffer (or both are empty and
  // ownerless): the test that a fan-out did not copy.
  bool shares_buffer_with(const SharedBytes& other) const {
    return !owner_.owner_before(other.owner_) && !other.owner_.owner_before(owner_);
  }

  // Equal bytes, wherever they live.
  friend bool operator==(const SharedBytes& a, const SharedBytes& b) { return a.view() == b.view(); }

 private:
  SharedBytes(std::shared_ptr<const void> owner, const std::uint8_t* data, std::size_t size)
      : owner_(std::move(owner)), data_(data), size_(size) {}

  std::shared_ptr<const void> owner_;
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qev
