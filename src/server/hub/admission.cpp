/*
 * Counts connections in all and per address, and hands the counts back as each connection moves
 * on. admit checks the limits and raises the counters under one hold of the gate lock, so two
 * arrivals can't both take the last place. The ConnectionSlot it returns remembers by two flags
 * which steps are still to come, and release makes up those that haven't happened.
 */
#include "server/hub/admission.hpp"

#include <algorithm>

#include "proto/env.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

std::uint32_t count_of(const AddrCounts& counts, const AddrKey& key) {
  const auto it = counts.find(key);
  return it == counts.end() ? 0 : it->second;
}

std::uint64_t connection_limit(const Hub& hub) {
  const auto value = env::var("MAX_CONNECTIONS", hub.env);
  return env::parse_max_connections(value ? std::optional<std::string_view>(*value) : std::nullopt);
}

}  // namespace

// Drops an entry instead of leaving it at zero, so the map holds only addresses that still count.
void Gate::release_key(AddrCounts& counts, const AddrKey& key) {
  const auto it = counts.find(key);
  if (it == counts.end()) return;
  if (it->second <= 1) counts.erase(it);
  else --it->second;
}

AddrKey addr_key(const asio::ip::address& ip, unsigned prefix_bits) {
  AddrKey key;
  if (ip.is_v4()) {
    const auto b = ip.to_v4().to_bytes();
    std::copy(b.begin(), b.end(), key.bytes.begin());
    return key;
  }
  const auto v6 = ip.to_v6();
  const auto b = v6.to_bytes();
  if (v6.is_v4_mapped()) {
    std::copy(b.begin() + 12, b.end(), key.bytes.begin());
    return key;
  }
  key.v6 = true;
  // Works in whole bytes: 64 bits keep 8 bytes, 48 bits keep 6.
  const unsigned whole = std::min(prefix_bits, 128u) / 8;
  std::copy(b.begin(), b.begin() + whole, key.bytes.begin());
  return key;
}

Admission admit(const std::shared_ptr<Hub>& hub, const asio::ip::address& ip, bool validated) {
  const AddrKey key64 = addr_key(ip, 64);
  // For IPv4 both keys are the same full address, so the smaller /64 limits decide: 32
  // connections, 8 of them not logged in.
  const AddrKey key48 = addr_key(ip, 48);
  const std::uint64_t limit = connection_limit(*hub);

  auto gate = hub->gate.lock();
  if (gate->total >= limit || count_of(gate->conns_64, key64) >= kMaxPer64 ||
      count_of(gate->conns_48, key48) >= kMaxPer48 || gate->not_logged_in >= kMaxNotLoggedIn ||
      count_of(gate->pending_64, key64) >= kMaxPendingPer64 ||
      count_of(gate->pending_48, key48) >= kMaxPendingPer48) {
    return {Verdict::refused, {}};
  }
  // Comes after the limits, so a client that would be refused isn't sent round for a retry first.
  // With 32 handshakes running, the next unvalidated client is asked.
  if (gate->handshaking >= kRetryFromHandshakes && !validated) return {Verdict::retry, {}};
  ++gate->total;
  ++gate->handshaking;
  ++gate->not_logged_in;
  ++gate->conns_64[key64];
  ++gate->pending_64[key64];
  ++gate->conns_48[key48];
  ++gate->pending_48[key48];
  return {Verdict::admitted, ConnectionSlot(hub, key64, key48)};
}

// Clears the other slot's flags and empties its hub pointer, so its destructor gives nothing back
// a second time.
ConnectionSlot::ConnectionSlot(ConnectionSlot&& other) noexcept
    : hub_(std::move(other.hub_)),
      key64_(other.key64_),
      key48_(other.key48_),
      handshaking_(std::exchange(other.handshaking_, false)),
      not_logged_in_(std::exchange(other.not_logged_in_, false)) {}

ConnectionSlot& ConnectionSlot::operator=(ConnectionSlot&& other) noexcept {
  if (this != &other) {
    release();
    hub_ = std::move(other.hub_);
    key64_ = other.key64_;
    key48_ = other.key48_;
    handshaking_ = std::exchange(other.handshaking_, false);
    not_logged_in_ = std::exchange(other.not_logged_in_, false);
  }
  return *this;
}

void ConnectionSlot::handshake_done() {
  if (!hub_ || !handshaking_) return;
  handshaking_ = false;
  auto gate = hub_->gate.lock();
  --gate->handshaking;
}

void ConnectionSlot::logged_in() {
  if (!hub_ || !not_logged_in_) return;
  not_logged_in_ = false;
  auto gate = hub_->gate.lock();
  --gate->not_logged_in;
  Gate::release_key(gate->pending_64, key64_);
  Gate::release_key(gate->pending_48, key48_);
}

void ConnectionSlot::release() {
  if (!hub_) return;
  handshake_done();
  logged_in();
  {
    auto gate = hub_->gate.lock();
    --gate->total;
    Gate::release_key(gate->conns_64, key64_);
    Gate::release_key(gate->conns_48, key48_);
  }
  // Only after the gate lock is released: this may be the last reference, and the gate lives in
  // the hub.
  hub_.reset();
}

}  // namespace qev::hub
