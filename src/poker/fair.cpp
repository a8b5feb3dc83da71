/*
 * Turns seeds into repeatable randomness. A stream hashes its seed with a rising counter and hands
 * out each digest as eight words, while the functions in fair put a label in front of what they
 * hash, so the same seed used for two purposes gives unrelated results. Player seeds are sorted
 * and stripped of repeats first, and the result of deck_seed is what shuffle_deck runs its own
 * stream on. Byte order is fixed at each step, so big- and little-endian machines agree.
 */
#include "poker/fair.hpp"

#include <algorithm>
#include <bit>
#include <cassert>
#include <cstring>
#include <numeric>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace qev::poker {
namespace {

// Shifts pick the bytes by value, so the machine's own byte order never enters.
std::array<std::uint8_t, 4> le32(std::uint32_t v) {
  std::array<std::uint8_t, 4> out;
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(v >> (8 * i));
  return out;
}

constexpr std::uint32_t byteswap32(std::uint32_t v) {
  return (v >> 24) | ((v >> 8) & 0xFF00u) | ((v << 8) & 0xFF0000u) | (v << 24);
}

// Needed only where the machine is big-endian.
[[maybe_unused]] constexpr std::uint64_t byteswap64(std::uint64_t v) {
  return std::uint64_t{byteswap32(static_cast<std::uint32_t>(v))} << 32 | byteswap32(static_cast<std::uint32_t>(v >> 32));
}

std::array<std::uint8_t, 8> le64(std::uint64_t v) {
  if constexpr (std::endian::native == std::endian::big) v = byteswap64(v);
  std::array<std::uint8_t, 8> out;
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}

// The distinct seeds in ascending unsigned byte order (std::array's <
// compares bytes as unsigned values, as memcmp does).
std::vector<Seed> distinct_sorted(std::span<const Seed> seeds) {
  std::vector<Seed> out(seeds.begin(), seeds.end());
  std::sort(out.begin(), out.end());
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

}  // namespace

void FairStream::next_block() {
  // One 40-byte message, hashed in one update.
  std::array<std::uint8_t, 40> message;
  std::memcpy(message.data(), seed_.data(), seed_.size());
  const auto counter = le64(counter_);
  std::memcpy(message.data() + seed_.size(), counter.data(), counter.size());
  const crypto::Digest block = crypto::sha256(ByteView(message));
  // Each word is four of the digest's bytes read little-endian: the bytes
  // as they stand on a little-endian machine.
  std::memcpy(words_.data(), block.data(), block.size());
  if constexpr (std::endian::native == std::endian::big) {
    for (std::uint32_t& w : words_) w = byteswap32(w);
  }
  // counter_ names the block to compute next, so it is one past the block now in words_: 1 after
  // the first call.
  ++counter_;
  pos_ = 0;
}

namespace fair {

Seed commit(const Seed& seed) { return crypto::sha256({kCommitLabel, ByteView(seed)}); }

Seed derive(const Seed& seed, ByteView label) {
  return crypto::sha256({kDeriveLabel, ByteView(seed), label});
}

Seed seeds_digest(std::span<const Seed> seeds) {
  crypto::Sha256 h;
  h.update(kSeedsLabel);
  for (const Seed& s : distinct_sorted(seeds)) h.update(s);
  return h.finish();
}

Seed deck_seed(const Seed& server, std::span<const Seed> players, std::uint64_t hand) {
  const std::vector<Seed> distinct = distinct_sorted(players);
  crypto::Sha256 h;
  // The count is that of the distinct seeds, not of the players: three players of whom two sent
  // the same seed give k = 2.
  h.update(kDeckLabel).update(server).update(le32(static_cast<std::uint32_t>(distinct.size())));
  for (const Seed& s : distinct) h.update(s);
  h.update(le64(hand));
  return h.finish();
}

std::array<Card, 52> shuffle_deck(const Seed& deck_seed) {
  std::array<Card, 52> deck;
  for (std::uint8_t i = 0; i < 52; ++i) deck[i] = Card{i};
  FairStream stream(deck_seed);
  // Position 0 keeps whatever card is left, so 51 accepted draws settle the deck.
  for (std::uint32_t i = 51; i >= 1; --i) std::swap(deck[i], deck[stream.below(i + 1)]);
  return deck;
}

Seed test_seed(std::uint64_t x) { return crypto::sha256({kTestSeedLabel, ByteView(le64(x))}); }

void fill_coin_flips(FairStream& stream, std::uint8_t start, std::uint8_t end,
                     std::vector<bool>& out) {
  for (unsigned i = start; i < end; ++i) {
    std::uint32_t w;
    // below_limit(2) is 4294967295 - 1 = 4294967294, so just the top two word values are redrawn.
    // For the rest w & 1 equals w % 2, which keeps these flips in step with a replay that calls
    // below(2).
    do w = stream.next_u32();
    while (w > 4294967293u);
    out.push_back((w & 1u) != 0);
  }
}

std::optional<Seed> parse_hex32(std::string_view text) {
  if (text.size() != 64) return std::nullopt;
  Seed out;
  for (std::size_t i = 0; i < 32; ++i) {
    const int hi = encoding::hex_digit_value(text[2 * i]);
    const int lo = encoding::hex_digit_value(text[2 * i + 1]);
    if (hi < 0 || lo < 0) return std::nullopt;
    out[i] = static_cast<std::uint8_t>(hi << 4 | lo);
  }
  return out;
}

}  // namespace fair
}  // namespace qev::poker
