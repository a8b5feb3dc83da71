#include "quic/detail/stream_state.hpp"

#include <algorithm>
#include <cstring>

namespace qev::quic::detail {

namespace {

// A fresh block for a small arrival or write leaves room for the next ones.
constexpr std::size_t kSmallBlock = 16 * 1024;

}  // namespace

void ByteQueue::append(const std::uint8_t* p, std::size_t n) {
  while (n > 0) {
    if (blocks_.empty() || blocks_.back().size() == blocks_.back().capacity()) {
      Bytes b;
      b.reserve(std::max(n, kSmallBlock));
      blocks_.push_back(std::move(b));
    }
    Bytes& b = blocks_.back();
    const std::size_t k = std::min(n, b.capacity() - b.size());
    b.insert(b.end(), p, p + k);
    p += k;
    n -= k;
    size_ += k;
  }
}

std::size_t ByteQueue::take(std::span<std::uint8_t> out) {
  std::size_t done = 0;
  while (done < out.size() && size_ > 0) {
    Bytes& b = blocks_.front();
    const std::size_t k = std::min(out.size() - done, b.size() - head_);
    std::memcpy(out.data() + done, b.data() + head_, k);
    done += k;
    head_ += k;
    size_ -= k;
    if (head_ == b.size()) {
      // A drained block goes at once, the last one too: most streams sit
      // idle between frames, and a block kept for each would cost every
      // idle connection kSmallBlock bytes.
      head_ = 0;
      blocks_.pop_front();
    }
  }
  return done;
}

TxChunk::TxChunk(ByteView bytes) {
  own_.reserve(std::max(bytes.size(), kSmallBlock));
  own_.assign(bytes.begin(), bytes.end());
}

bool TxChunk::try_extend(ByteView bytes) {
  if (!shared_.empty() || own_.capacity() - own_.size() < bytes.size()) return false;
  own_.insert(own_.end(), bytes.begin(), bytes.end());
  return true;
}

}  // namespace qev::quic::detail
