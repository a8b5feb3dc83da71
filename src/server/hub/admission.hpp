// Admission: before the server spends a handshake on an incoming
// connection, the accept loop asks the hub whether to take it, to make the
// client prove its address first (a QUIC retry), or to refuse it. A taken
// connection gets a ConnectionSlot, a guard its connection task carries,
// which gives the counts back step by step: when the handshake ends, when
// the member logs in, and when the task ends.
//
// Thread safety: admit may be called from any thread; every count lives
// under the gate lock, which is held only for these short updates. A slot
// belongs to one task.
#pragma once

#include <cstdint>
#include <memory>

#include <asio/ip/address.hpp>

#include "server/hub/gate.hpp"

namespace qev::hub {

class Hub;

// Limits. The total comes from MAX_CONNECTIONS (env::max_connections's
// rule), read at every admission; 0 refuses everyone.
inline constexpr std::uint32_t kMaxPer64 = 32;
inline constexpr std::uint32_t kMaxPer48 = 128;
inline constexpr std::uint64_t kMaxNotLoggedIn = 256;
inline constexpr std::uint32_t kMaxPendingPer64 = 8;
inline constexpr std::uint32_t kMaxPendingPer48 = 16;
// Handshakes in progress from which a client must prove its address.
inline constexpr std::uint64_t kRetryFromHandshakes = 32;

// The key of `ip` with a prefix of `prefix_bits` (64 or 48): an IPv4
// address, or an IPv4-mapped IPv6 address, gives its whole IPv4 address;
// any other IPv6 address keeps its first `prefix_bits` bits.
AddrKey addr_key(const asio::ip::address& ip, unsigned prefix_bits);

struct Admission;

class ConnectionSlot {
 public:
  // A slot that holds nothing.
  ConnectionSlot() = default;
  ConnectionSlot(ConnectionSlot&& other) noexcept;
  ConnectionSlot& operator=(ConnectionSlot&& other) noexcept;
  ConnectionSlot(const ConnectionSlot&) = delete;
  ConnectionSlot& operator=(const ConnectionSlot&) = delete;
  // Gives back every count the slot still holds.
  ~ConnectionSlot() { release(); }

  explicit operator bool() const { return hub_ != nullptr; }

  // The handshake ended (done or failed): one handshake fewer in progress.
  // Later calls do nothing.
  void handshake_done();
  // The member proved its key and joined: one connection fewer waiting to
  // log in, in all and per prefix. Later calls do nothing.
  void logged_in();
  // Gives back every count the slot still holds; the slot then holds
  // nothing.
  void release();

 private:
  friend Admission admit(const std::shared_ptr<Hub>&, const asio::ip::address&, bool);
  ConnectionSlot(std::shared_ptr<Hub> hub, const AddrKey& key64, const AddrKey& key48)
      : hub_(std::move(hub)), key64_(key64), key48_(key48), handshaking_(true), not_logged_in_(true) {}

  std::shared_ptr<Hub> hub_;
  AddrKey key64_;
  AddrKey key48_;
  bool handshaking_ = false;
  bool not_logged_in_ = false;
};

enum class Verdict : std::uint8_t {
  admitted,  // start the connection task with the slot
  retry,     // ask the client to prove its address; nothing was counted
  refused,   // refuse the attempt; nothing was counted
};

struct Admission {
  Verdict verdict = Verdict::refused;
  ConnectionSlot slot;  // holds the counts when admitted
};

// Decides on one incoming connection from `ip`; `validated` tells that the
// transport has already checked the client's address (it came back with a
// retry token). Nothing is logged: a refusal or retry is an answer.
Admission admit(const std::shared_ptr<Hub>& hub, const asio::ip::address& ip, bool validated);

}  // namespace qev::hub
