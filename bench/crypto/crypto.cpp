// Hashing, signature checks and key text decoding, the per-request and
// per-draw costs of the proto helpers. libsodium's SHA-256 runs beside
// nettle's for comparison.
#include <benchmark/benchmark.h>
#include <sodium.h>

#include <array>

#include "../anchor.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"

namespace {

using namespace qev;

// The buffer size comes from the Arg values at registration, and its content is constant.
void BM_Sha256Nettle(benchmark::State& state) {
  const Bytes data(static_cast<std::size_t>(state.range(0)), 0x5A);
  for (auto _ : state) benchmark::DoNotOptimize(crypto::sha256(data));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
// Padding adds a block to both sizes: 64 bytes take two SHA-256 blocks and 16,384 take 257, so the
// short run shows the fixed cost and the long one the throughput.
BENCHMARK(BM_Sha256Nettle)->Arg(64)->Arg(16384);

void BM_Sha256Sodium(benchmark::State& state) {
  // The loop calls libsodium directly, and the library expects to be initialised before its other
  // functions are used.
  crypto::ensure_sodium();
  const Bytes data(static_cast<std::size_t>(state.range(0)), 0x5A);
  std::array<std::uint8_t, 32> out;
  for (auto _ : state) {
    crypto_hash_sha256(out.data(), data.data(), data.size());
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * data.size()));
}
BENCHMARK(BM_Sha256Sodium)->Arg(64)->Arg(16384);

// A labelled derivation: label, seed and counter hashed as separate parts.
void BM_Sha256Labelled(benchmark::State& state) {
  const std::array<std::uint8_t, 32> seed{7};
  std::uint64_t counter = 0;
  for (auto _ : state) {
    // Changes the input every iteration, so no hash repeats an earlier one.
    ++counter;
    // The explicit length 18 keeps the label's closing zero byte in the hash; built from the
    // literal alone, the view would stop at 17. The counter goes in as its raw bytes in the
    // machine's own order.
    benchmark::DoNotOptimize(crypto::sha256(
        {std::string_view("qev-poker deck v1\0", 18), seed,
         ByteView(reinterpret_cast<const std::uint8_t*>(&counter), sizeof counter)}));
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_Sha256Labelled);

// A login proof against its anchor, bare libsodium: decoding the member id
// and a strict verification. "x_anchor" above 1.0 means ours is faster.
void BM_VerifyLogin(benchmark::State& state) {
  crypto::SigningKey key(crypto::Block32{1});
  const std::string id = encoding::base64url_encode(key.public_key());
  // Message and signature are made once, before timing, so only decoding the id and verifying are
  // measured.
  const Bytes message = crypto::login_message(crypto::Block32{2}, crypto::Block32{3}, id);
  const crypto::Signature sig = key.sign(message);
  bench::versus_anchor(
      state, [&] { return crypto::verify_signature(id, message, sig); },
      [&] {
        std::array<unsigned char, 32> pk;
        std::size_t len = 0;
        // With no ignore list and no end pointer, any foreign character makes decoding fail. The
        // length check is still needed, because a shorter id could decode cleanly and leave the
        // tail of pk unset.
        if (sodium_base642bin(pk.data(), pk.size(), id.data(), id.size(), nullptr, &len, nullptr,
                              sodium_base64_VARIANT_URLSAFE_NO_PADDING) != 0 ||
            len != pk.size()) {
          return false;
        }
        // libsodium returns 0 for a valid signature, hence the comparison.
        return crypto_sign_verify_detached(sig.data(), message.data(), message.size(), pk.data()) == 0;
      });
}
BENCHMARK(BM_VerifyLogin);

void BM_ParsePublicKey(benchmark::State& state) {
  crypto::SigningKey key(crypto::Block32{1});
  const std::string id = encoding::base64url_encode(key.public_key());
  for (auto _ : state) benchmark::DoNotOptimize(crypto::parse_public_key(id));
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations()));
}
BENCHMARK(BM_ParsePublicKey);

// Throughput counts characters of text read, not bytes produced: 49,152 bytes encode to 65,536
// characters, and the latter is what is reported.
void BM_Base64urlDecode(benchmark::State& state) {
  const std::string text = encoding::base64url_encode(Bytes(static_cast<std::size_t>(state.range(0)), 0xA5));
  for (auto _ : state) benchmark::DoNotOptimize(encoding::base64url_decode(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_Base64urlDecode)->Arg(32)->Arg(49152);

}  // namespace
