#include "base/shared_bytes.hpp"

#include <cassert>

namespace qev {

// The owner is the container itself; it never changes again, so the pointer
// into it stays good for the owner's life.
SharedBytes::SharedBytes(std::string&& bytes) {
  auto owner = std::make_shared<const std::string>(std::move(bytes));
  data_ = reinterpret_cast<const std::uint8_t*>(owner->data());
  size_ = owner->size();
  owner_ = std::move(owner);
}

SharedBytes::SharedBytes(Bytes&& bytes) {
  auto owner = std::make_shared<const Bytes>(std::move(bytes));
  data_ = owner->data();
  size_ = owner->size();
  owner_ = std::move(owner);
}

SharedBytes SharedBytes::copy_of(ByteView bytes) { return SharedBytes(Bytes(bytes.begin(), bytes.end())); }

SharedBytes SharedBytes::slice(std::size_t offset, std::size_t count) const {
  assert(offset <= size_ && count <= size_ - offset);
  return SharedBytes(owner_, data_ + offset, count);
}

}  // namespace qev
