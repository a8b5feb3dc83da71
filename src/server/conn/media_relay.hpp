// The media relay: voice arrives as QUIC datagrams, webcam and screen video
// as unidirectional streams of one packet each. For every logged-in
// connection two tasks rate-limit what the client sends, check the media
// header, stamp the sender's voice number into it (whatever the client
// wrote there), and hand the packet to the hub, which knows who listens.
// Nothing is answered and nothing is logged: media that does not pass is
// dropped without a word.
//
// The session's VoiceCell holds its voice number while it is in voice (0
// otherwise); the hub writes it, the relay reads it for every packet.
//
// Thread safety: a DatagramRelay belongs to its one task. The stream byte
// bucket is shared by a connection's stream relays behind its own lock. No
// lock is held while sending.
#pragma once

#include <chrono>
#include <cstddef>
#include <memory>
#include <optional>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/mutex.hpp"
#include "base/bytes.hpp"
#include "quic/connection.hpp"
#include "server/conn/bucket.hpp"
#include "server/hub/frame.hpp"
#include "server/hub/state.hpp"

namespace qev::hub {
class Hub;
class Link;
}  // namespace qev::hub

namespace qev::conn {

inline constexpr std::size_t kMediaStreamPermits = 24;
inline constexpr std::chrono::seconds kMediaStreamLimit{5};

// The datagram side of one connection: its two buckets (400 datagrams at
// once, 200 a second; 196,608 bytes at once, 98,304 a second) and the list
// of receivers it reuses from datagram to datagram.
class DatagramRelay {
 public:
  explicit DatagramRelay(Bucket::Instant now);

  // Checks one datagram of the sender whose voice number is `voice` and,
  // when it passes, gives the stamped copy and fills receivers() with the
  // connections to send it to. Nothing when it is dropped: not in voice (no
  // bucket charged), a bucket empty, a bad header or a kind that is not
  // audio (both buckets charged), or nobody listening.
  std::optional<hub::Frame> relay(hub::Hub& hub, std::uint32_t voice, ByteView datagram, Bucket::Instant now);
  const std::vector<std::shared_ptr<hub::Link>>& receivers() const { return receivers_; }

 private:
  Bucket count_;
  Bucket bytes_;
  std::vector<std::shared_ptr<hub::Link>> receivers_;
};

// The byte bucket shared by all media streams of a connection: 24 MiB at
// once, 5 MiB a second.
class StreamBytes {
 public:
  explicit StreamBytes(Bucket::Instant now);
  // Takes `n` tokens when that many are there.
  bool take(std::uint64_t n, Bucket::Instant now);

 private:
  Mutex mutex_{LockRank::stream_bytes};
  Bucket bucket_ QEV_GUARDED_BY(mutex_);
};

// Reads one stream packet (22-byte header and its payload, in one buffer):
// nothing when the stream ends early, the magic is wrong, the payload is
// declared above 8 MiB, or the shared bucket cannot pay for it (charged
// before anything is allocated).
asio::awaitable<std::optional<Bytes>> read_chunk(quic::RecvStream& stream, StreamBytes& bucket, hub::Hub& hub);

// Relays the connection's datagrams until reading one fails.
asio::awaitable<void> media_datagrams(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                      hub::VoiceCell voice);

// Accepts the connection's media streams until accepting fails; at most
// kMediaStreamPermits relays run at once, a stream past them is stopped.
asio::awaitable<void> accept_media_streams(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                           hub::VoiceCell voice);

}  // namespace qev::conn
