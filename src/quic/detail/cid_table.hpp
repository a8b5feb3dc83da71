// CidTable: what each connection ID that this endpoint issued routes to,
// looked up for every packet received. A flat table probed in place: the
// look-up of a packet's ID touches one slot, mostly one cache line, where a
// node-based map walks a bucket and two nodes scattered over the heap (with
// a thousand connections none of them stays cached between packets).
//
// Only IDs of our own making go in: they are random, so their first bytes
// spread them evenly and nobody outside can choose where they land. IDs a
// peer chose (a client's first destination ID) belong in a map keyed
// against such choices.
//
// Thread safety: none; the endpoint guards it.
#pragma once

#include "quic/detail/common.hpp"

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace qev::quic::detail {

template <class V>
class CidTable {
 public:
  CidTable() { rehash(kMinSlots); }

  // The value routed from `k`, or null.
  V* find(const CidKey& k) {
    for (std::size_t i = home(k);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key.len == 0) return nullptr;
      if (s.key == k) return &s.value;
    }
  }

  // Routes `k` (never empty) to `v`, in place of what it routed to before.
  void set(const CidKey& k, V v) {
    if ((size_ + 1) * 2 > slots_.size()) rehash(slots_.size() * 2);
    for (std::size_t i = home(k);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key.len == 0) {
        s.key = k;
        s.value = std::move(v);
        ++size_;
        return;
      }
      if (s.key == k) {
        s.value = std::move(v);
        return;
      }
    }
  }

  // Forgets `k` if `pred` holds for its value; true when it was forgotten.
  template <class Pred>
  bool erase_if(const CidKey& k, Pred pred) {
    for (std::size_t i = home(k);; i = (i + 1) & mask_) {
      Slot& s = slots_[i];
      if (s.key.len == 0) return false;
      if (s.key == k) {
        if (!pred(std::as_const(s.value))) return false;
        remove_at(i);
        // A burst of connections gone gives its room back.
        if (slots_.size() > kMinSlots && size_ * 8 < slots_.size()) rehash(slots_.size() / 2);
        return true;
      }
    }
  }
  bool erase(const CidKey& k) {
    return erase_if(k, [](const V&) { return true; });
  }

  std::size_t size() const { return size_; }

 private:
  static constexpr std::size_t kMinSlots = 64;

  struct Slot {
    CidKey key;  // an empty key: a free slot
    V value{};
  };

  std::size_t home(const CidKey& k) const {
    std::uint64_t v;
    std::memcpy(&v, k.bytes.data(), sizeof v);  // bytes past `len` are zero
    return static_cast<std::size_t>(((v ^ k.len) * 0x9e3779b97f4a7c15ull) >> shift_);
  }

  // Linear probing without tombstones: the entries after a removed one
  // move back into the gap wherever their probe passes it.
  void remove_at(std::size_t gap) {
    for (std::size_t j = (gap + 1) & mask_;; j = (j + 1) & mask_) {
      Slot& s = slots_[j];
      if (s.key.len == 0) break;
      const std::size_t h = home(s.key);
      if (((j - h) & mask_) >= ((j - gap) & mask_)) {
        slots_[gap] = std::move(s);
        gap = j;
      }
    }
    slots_[gap] = Slot{};
    --size_;
  }

  void rehash(std::size_t n) {  // n: a power of two
    std::vector<Slot> old(n);
    old.swap(slots_);
    mask_ = n - 1;
    shift_ = 64;
    for (std::size_t m = n; m > 1; m >>= 1) --shift_;
    size_ = 0;
    for (Slot& s : old) {
      if (s.key.len != 0) set(s.key, std::move(s.value));
    }
  }

  std::vector<Slot> slots_;
  std::size_t mask_ = 0;
  unsigned shift_ = 64;
  std::size_t size_ = 0;
};

}  // namespace qev::quic::detail
