// Key material kept in memory, wiped before its memory is given back:
// SecretBytes for keys of any length (when the vector goes, grows into a new
// buffer or shrinks to fit), SecretKey for the endpoint's own 32-byte keys.
// Copies are separate buffers and each is wiped.
//
// Plain values, as thread-safe as std::vector and std::array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

namespace qev::quic {

namespace detail {
// Overwrites `n` bytes at `p` in a way the compiler may not elide.
void wipe(void* p, std::size_t n);
}  // namespace detail

template <class T>
struct WipingAllocator {
  using value_type = T;
  WipingAllocator() = default;
  template <class U>
  WipingAllocator(const WipingAllocator<U>&) {}

  T* allocate(std::size_t n) { return std::allocator<T>().allocate(n); }
  void deallocate(T* p, std::size_t n) {
    detail::wipe(p, n * sizeof(T));
    std::allocator<T>().deallocate(p, n);
  }
  template <class U>
  bool operator==(const WipingAllocator<U>&) const { return true; }
};

using SecretBytes = std::vector<std::uint8_t, WipingAllocator<std::uint8_t>>;

struct SecretKey {
  std::array<std::uint8_t, 32> bytes{};

  SecretKey() = default;
  SecretKey(const SecretKey&) = default;
  SecretKey& operator=(const SecretKey&) = default;
  ~SecretKey() { detail::wipe(bytes.data(), bytes.size()); }
};

}  // namespace qev::quic
