// Gate: the admission counters, the wrong-invite window and the join-rate
// bucket, behind the gate lock (Hub::gate). The gate lock is never held
// together with the hub state lock or the database lock.
//
// Thread safety: guarded by the gate lock.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string_view>
#include <unordered_map>

#include "base/clock.hpp"

namespace qev::hub {

// A client's network, as admission counts it: a whole IPv4 address, or an
// IPv6 address cut to its first 64 or 48 bits. A v4 key never equals a v6
// key.
struct AddrKey {
  bool v6 = false;
  std::array<std::uint8_t, 16> bytes{};  // v4: the first 4 bytes; the rest 0
  bool operator==(const AddrKey&) const = default;
};

struct AddrKeyHash {
  std::size_t operator()(const AddrKey& key) const {
    std::string_view raw(reinterpret_cast<const char*>(key.bytes.data()), key.bytes.size());
    return std::hash<std::string_view>{}(raw) ^ static_cast<std::size_t>(key.v6);
  }
};

using AddrCounts = std::unordered_map<AddrKey, std::uint32_t, AddrKeyHash>;

// Failed invite redemptions from one /64 (or IPv4 address).
struct WrongInvites {
  std::uint32_t count = 0;
  Instant window_start{};
};

struct Gate {
  AddrCounts conns_64;    // connections per /64
  AddrCounts conns_48;    // connections per /48
  AddrCounts pending_64;  // connections not logged in, per /64
  AddrCounts pending_48;  // connections not logged in, per /48
  std::unordered_map<AddrKey, WrongInvites, AddrKeyHash> wrong_invites;  // per /64
  std::uint64_t total = 0;          // admitted and not ended
  std::uint64_t handshaking = 0;    // admitted, handshake not finished
  std::uint64_t not_logged_in = 0;  // admitted, not logged in
  double join_tokens = 30;                  // the join-rate bucket
  std::optional<Instant> join_refilled;     // none before the first join

  // Lowers the key's count by one, removing the entry once it reaches 0; a
  // key without an entry is left alone.
  static void release_key(AddrCounts& counts, const AddrKey& key);
};

}  // namespace qev::hub
