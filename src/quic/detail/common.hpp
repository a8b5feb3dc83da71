// Small shared bits of the QUIC engine: the strand type, the clock that
// ngtcp2 runs on, addresses in ngtcp2's form, connection IDs as hash keys
// (keyed where a peer chose them), and the batch of received packets that
// the endpoint hands to a connection.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/io_context.hpp>
#include <asio/ip/udp.hpp>
#include <asio/strand.hpp>

#include <ngtcp2/ngtcp2.h>

#include <gnutls/crypto.h>
#include <sodium/crypto_shorthash_siphash24.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

namespace qev::quic::detail {

// Where one connection's (or the endpoint's) work runs, one piece at a time:
// a strand of its I/O context, or the context itself when one thread alone
// runs it (EndpointConfig::one_thread_per_context).
using Strand = asio::any_io_executor;

inline Strand serial_executor(asio::io_context& ctx, bool one_thread) {
  if (one_thread) return ctx.get_executor();
  return asio::make_strand(ctx);
}

// Every connection ID this endpoint hands out has this length, which is
// how short-header packets are routed without knowing the connection.
inline constexpr std::size_t kCidLength = 16;

// Largest UDP payload this layer ever writes: ngtcp2 probes the path up to
// NGTCP2_MAX_PMTUD_UDP_PAYLOAD_SIZE (1452) and never goes past it.
inline constexpr std::size_t kMaxPacket = 1500;

// Nanoseconds on the monotonic clock, as ngtcp2 wants its timestamps.
inline ngtcp2_tstamp now_ts() {
  return static_cast<ngtcp2_tstamp>(std::chrono::duration_cast<std::chrono::nanoseconds>(
                                        std::chrono::steady_clock::now().time_since_epoch())
                                        .count());
}

inline std::chrono::steady_clock::time_point to_time_point(ngtcp2_tstamp ts) {
  return std::chrono::steady_clock::time_point(
      std::chrono::duration_cast<std::chrono::steady_clock::duration>(std::chrono::nanoseconds(ts)));
}

inline asio::ip::udp::endpoint endpoint_of(const ngtcp2_addr& a) {
  asio::ip::udp::endpoint ep;
  const std::size_t n = std::min<std::size_t>(a.addrlen, ep.capacity());
  std::memcpy(ep.data(), a.addr, n);
  ep.resize(n);
  return ep;
}

// A view of `ep` for ngtcp2, valid while `ep` is.
inline ngtcp2_addr addr_of(const asio::ip::udp::endpoint& ep) {
  return {const_cast<ngtcp2_sockaddr*>(reinterpret_cast<const ngtcp2_sockaddr*>(ep.data())),
          static_cast<ngtcp2_socklen>(ep.size())};
}

inline void random_cid(ngtcp2_cid& cid, std::size_t len) {
  cid.datalen = len;
  gnutls_rnd(GNUTLS_RND_NONCE, cid.data, len);
}

struct CidKey {
  std::uint8_t len = 0;
  std::array<std::uint8_t, NGTCP2_MAX_CIDLEN> bytes{};

  CidKey() = default;
  CidKey(const std::uint8_t* p, std::size_t n) : len(static_cast<std::uint8_t>(n)) {
    std::memcpy(bytes.data(), p, n);
  }
  explicit CidKey(const ngtcp2_cid& c) : CidKey(c.data, c.datalen) {}

  bool operator==(const CidKey& o) const {
    return len == o.len && std::memcmp(bytes.data(), o.bytes.data(), len) == 0;
  }
};

// The hash of the maps that hold IDs a peer chose (a client's first
// destination ID, up to 20 bytes of its choosing): SipHash-2-4 of the whole
// ID under a key drawn at random for each map. A peer who knew where its IDs
// land could open attempts whose IDs all share a bucket, and every packet
// looked up there would walk all of them; without the key it cannot aim.
class CidHash {
 public:
  CidHash() { gnutls_rnd(GNUTLS_RND_RANDOM, key_.data(), key_.size()); }

  std::size_t operator()(const CidKey& k) const {
    std::array<unsigned char, crypto_shorthash_siphash24_BYTES> out;
    crypto_shorthash_siphash24(out.data(), k.bytes.data(), k.len, key_.data());
    std::uint64_t v;
    std::memcpy(&v, out.data(), sizeof v);
    return static_cast<std::size_t>(v);
  }

 private:
  std::array<unsigned char, crypto_shorthash_siphash24_KEYBYTES> key_;
};

struct RxPacket {
  std::uint32_t offset = 0;
  std::uint32_t length = 0;
  asio::ip::udp::endpoint remote;
  std::optional<asio::ip::address> local;  // the address the peer sent to
  std::uint8_t ecn = 0;
};

// Datagrams for one connection from one receive batch, in arrival order.
struct RxBatch {
  std::vector<std::uint8_t> bytes;
  std::vector<RxPacket> packets;

  void add(const std::uint8_t* p, std::size_t n, const asio::ip::udp::endpoint& remote,
           const std::optional<asio::ip::address>& local, std::uint8_t ecn) {
    packets.push_back({static_cast<std::uint32_t>(bytes.size()), static_cast<std::uint32_t>(n),
                       remote, local, ecn});
    bytes.insert(bytes.end(), p, p + n);
  }
};

class ConnectionCore;

// A batch and the connection it was routed to.
using Routed = std::pair<std::shared_ptr<ConnectionCore>, RxBatch>;

}  // namespace qev::quic::detail
