// The look-up of a packet's connection ID in the maps of IDs that clients
// chose, which every packet the endpoint did not give an ID to of its own
// passes through (a client's first packets, and any packet with an unknown
// ID): under the keyed hash, beside the anchor, the same map under the
// unkeyed multiply of the ID's first bytes it replaced.
#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <random>
#include <unordered_map>
#include <vector>

#include "../anchor.hpp"
#include "quic/detail/common.hpp"

namespace {

using qev::quic::detail::CidHash;
using qev::quic::detail::CidKey;

// The hash before: a peer could aim it.
struct UnkeyedCidHash {
  std::size_t operator()(const CidKey& k) const {
    std::uint64_t v = 0;
    std::memcpy(&v, k.bytes.data(), sizeof v);
    return static_cast<std::size_t>((v ^ k.len) * 0x9e3779b97f4a7c15ull);
  }
};

// Attempts under way and the IDs of the packets looked up: half of them
// theirs, half unknown. Clients choose 8 to 20 bytes; 16 is common.
constexpr std::size_t kAttempts = 1'000;
constexpr std::size_t kLookups = 4'096;

std::vector<CidKey> random_ids(std::size_t n, std::mt19937_64& rng) {
  std::vector<CidKey> ids;
  for (std::size_t i = 0; i < n; ++i) {
    std::array<std::uint8_t, 16> b;
    for (auto& x : b) x = static_cast<std::uint8_t>(rng());
    ids.emplace_back(b.data(), b.size());
  }
  return ids;
}

void BM_ChosenIdLookup(benchmark::State& state) {
  std::mt19937_64 rng(44);
  const std::vector<CidKey> attempts = random_ids(kAttempts, rng);
  std::vector<CidKey> lookups = random_ids(kLookups / 2, rng);
  for (std::size_t i = 0; i < kLookups / 2; ++i) lookups.push_back(attempts[rng() % attempts.size()]);
  std::shuffle(lookups.begin(), lookups.end(), rng);
  std::unordered_map<CidKey, int, CidHash> keyed;
  std::unordered_map<CidKey, int, UnkeyedCidHash> unkeyed;
  for (std::size_t i = 0; i < attempts.size(); ++i) {
    keyed.emplace(attempts[i], static_cast<int>(i));
    unkeyed.emplace(attempts[i], static_cast<int>(i));
  }
  std::size_t ours_next = 0, anchor_next = 0;
  qev::bench::versus_anchor(
      state, [&] { return keyed.find(lookups[ours_next++ % kLookups]) != keyed.end(); },
      [&] { return unkeyed.find(lookups[anchor_next++ % kLookups]) != unkeyed.end(); });
}
BENCHMARK(BM_ChosenIdLookup);

}  // namespace
