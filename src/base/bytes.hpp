// ByteView: a read-only view of raw bytes that any byte container or text
// converts to, so that one signature serves std::string, std::string_view,
// std::vector<uint8_t> and std::array<uint8_t, N> alike without copies.
//
// A view never owns: the viewed bytes must outlive it. Views are plain values
// and may be shared between threads like any other const data.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <ranges>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

namespace qev {

using Bytes = std::vector<std::uint8_t>;

class ByteView {
 public:
  constexpr ByteView() = default;
  constexpr ByteView(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  ByteView(std::string_view text)
      : data_(reinterpret_cast<const std::uint8_t*>(text.data())), size_(text.size()) {}
  // A NUL-terminated text; the terminator is not part of the view.
  ByteView(const char* text) : ByteView(std::string_view(text)) {}

  // Any contiguous range of 1-byte elements. Arrays of char are left out on
  // purpose: a string literal would bring its terminating NUL along.
  template <class R>
    requires std::ranges::contiguous_range<const R&> && std::ranges::sized_range<const R&> &&
             (sizeof(std::ranges::range_value_t<const R&>) == 1) &&
             std::is_trivially_copyable_v<std::ranges::range_value_t<const R&>> &&
             (!std::is_array_v<R>) && (!std::is_same_v<R, ByteView>)
  ByteView(const R& range)
      : data_(reinterpret_cast<const std::uint8_t*>(std::ranges::data(range))),
        size_(std::ranges::size(range)) {}

  constexpr const std::uint8_t* data() const { return data_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const std::uint8_t* begin() const { return data_; }
  constexpr const std::uint8_t* end() const { return data_ + size_; }
  // REQUIRES: i < size().
  constexpr std::uint8_t operator[](std::size_t i) const { return data_[i]; }

  // REQUIRES: offset + count <= size().
  constexpr ByteView subview(std::size_t offset, std::size_t count) const {
    return ByteView(data_ + offset, count);
  }
  constexpr std::span<const std::uint8_t> span() const { return {data_, size_}; }
  std::string_view text() const { return {reinterpret_cast<const char*>(data_), size_}; }

  friend bool operator==(ByteView a, ByteView b) {
    return a.size_ == b.size_ && (a.size_ == 0 || std::memcmp(a.data_, b.data_, a.size_) == 0);
  }

 private:
  const std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

}  // namespace qev
