// The fair stream and the labelled SHA-256 derivations that tie the casino's
// seeds together. Every draw of the casino and the poker tables (decks, dice,
// wheels, reels, bot choices and think times, the bonfire) comes from a
// FairStream, so anyone who later learns its 32-byte seed can replay every
// draw. Labels and byte layouts are shared with clients, which recompute the
// same hashes to check a hand or round: they are reproduced byte for byte.
//
// All multi-byte integers inside hashed messages are little-endian.
//
// Everything here is pure except the stream operations, which advance the
// stream they are given. A FairStream is a plain value owned by one task.
#pragma once

#include <array>
#include <cassert>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

#include "base/bytes.hpp"
#include "poker/card.hpp"

namespace qev::poker {

using Seed = std::array<std::uint8_t, 32>;

class FairStream {
 public:
  explicit FairStream(const Seed& seed) : seed_(seed) {}

  // The next 32-bit word: word i of block k is bytes 4i..4i+3 of
  // SHA-256(seed || k as 8 bytes LE), read little-endian; no word is skipped.
  // Inline, as it runs eight times per hash: the block is kept as words, so
  // a word costs a compare and a read.
  std::uint32_t next_u32() {
    if (pos_ == words_.size()) next_block();
    return words_[pos_++];
  }

  // A uniform number in 0..n-1. Words at or above
  // 4294967295 - (4294967295 mod n) are discarded (so at least one word
  // value always is); callers that inline this rule must use the same limit
  // so that a replay consumes the same words.
  // REQUIRES: n >= 1.
  std::uint32_t below(std::uint32_t n) {
    assert(n > 0 && "assertion failed: n > 0");
    const std::uint32_t limit = below_limit(n);
    for (;;) {
      const std::uint32_t w = next_u32();
      if (w < limit) return w % n;
    }
  }

  // The acceptance limit of below(n): a word w is kept when w < limit.
  static constexpr std::uint32_t below_limit(std::uint32_t n) {
    return 4294967295u - (4294967295u % n);
  }

  const Seed& seed() const { return seed_; }
  std::uint64_t counter() const { return counter_; }

 private:
  // Computes block `counter_` and moves to its first word.
  void next_block();

  Seed seed_;
  std::array<std::uint32_t, 8> words_{};  // the block, read little-endian
  std::uint64_t counter_ = 0;
  std::uint32_t pos_ = 8;  // the next word; 8: the block is used up
};

namespace fair {

inline constexpr std::string_view kCommitLabel = "qev-poker commit v1";
inline constexpr std::string_view kDeriveLabel = "qev derive v1";
inline constexpr std::string_view kSeedsLabel = "qev-poker seeds v1";
inline constexpr std::string_view kDeckLabel = "qev-poker deck v1";
inline constexpr std::string_view kTestSeedLabel = "qev-poker test seed";

// Sub-seed labels in use.
inline constexpr std::string_view kBotsLabel = "bots";
inline constexpr std::string_view kBonfireLabel = "qev bonfire v1";

// SHA-256("qev-poker commit v1" || seed): published before the seed is used.
Seed commit(const Seed& seed);

// SHA-256("qev derive v1" || seed || label): the seed of a stream for a
// separate purpose, which never shares words with another use of `seed`.
Seed derive(const Seed& seed, ByteView label);

// SHA-256("qev-poker seeds v1" || s1 || ... || sk) over the distinct seeds in
// ascending byte order: the order they arrived in and repeats do not matter.
Seed seeds_digest(std::span<const Seed> seeds);

// SHA-256("qev-poker deck v1" || server || k as u32 LE || s1 .. sk ||
// hand as u64 LE), s1..sk as in seeds_digest.
Seed deck_seed(const Seed& server, std::span<const Seed> players, std::uint64_t hand);

// The 52 codes shuffled by Fisher-Yates from the top (i = 51 down to 1,
// j = below(i + 1)) on a stream of `deck_seed`.
std::array<Card, 52> shuffle_deck(const Seed& deck_seed);

// SHA-256("qev-poker test seed" || x as u64 LE): repeatable, not secret.
Seed test_seed(std::uint64_t x);

// Appends end - start coin flips (none when start >= end): each draws words
// until one passes below(2)'s limit, and is true when that word is odd.
void fill_coin_flips(FairStream& stream, std::uint8_t start, std::uint8_t end,
                     std::vector<bool>& out);

// Exactly 64 hex digits (either case) as 32 bytes; nothing otherwise.
std::optional<Seed> parse_hex32(std::string_view text);

}  // namespace fair
}  // namespace qev::poker
