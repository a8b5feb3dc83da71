/*
 * Two loops serve each connection: media_datagrams passes each datagram through one DatagramRelay
 * and sends the stamped copy itself, while accept_media_streams spawns a media_uni_relay per
 * stream, which reads a whole packet with read_chunk and gives it to the hub. The stream relays of
 * a connection share one StreamBytes and one Permits. Both paths drop media while the voice number
 * is 0, and a stream relay looks at the number again once its packet is in.
 */
#include "server/conn/media_relay.hpp"

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "proto/media.hpp"
#include "quic/post_batch.hpp"
#include "quic/timeout.hpp"
#include "server/conn/permits.hpp"
#include "server/hub/forwarder.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/link.hpp"
#include "server/hub/tracks.hpp"

namespace qev::conn {
namespace {

constexpr std::uint64_t kStopCode = 0;

// The load is atomic but orders nothing around it, so a packet may still be judged by the number
// held just before a change.
std::uint32_t voice_of(const hub::VoiceCell& cell) { return cell->load(std::memory_order_relaxed); }

// `permit` is held, unused, for the stream's whole life: it is the stream's
// place among the connection's media streams.
asio::awaitable<void> media_uni_relay(std::shared_ptr<hub::Hub> hub, hub::VoiceCell voice,
                                      std::shared_ptr<StreamBytes> bucket, [[maybe_unused]] Permits::Permit permit,
                                      quic::RecvStream stream) {
  // One limit covers header and payload together, so a slow stream gives its permit back after
  // kMediaStreamLimit at the latest. The outer result fails when the time runs out, the inner one
  // when read_chunk refuses the packet.
  auto reading = quic::timed(read_chunk(stream, *bucket, *hub), kMediaStreamLimit);
  auto read = co_await std::move(reading);
  if (!read || !*read) {
    stream.stop(kStopCode);
    co_return;
  }
  Bytes packet = std::move(**read);
  // Read only now, since the member may have left voice while the packet was coming in.
  const std::uint32_t sender = voice_of(voice);
  if (sender == 0) co_return;
  media::stamp_sender(packet, sender);
  // These indexes are in range because read_chunk gives at least the whole header. Both values are
  // taken out before the packet is moved into the frame.
  const std::uint8_t kind = packet[1];
  const bool flag = (packet[2] & 1) != 0;
  hub::forward_media(*hub, hub::VoiceNumber{sender}, kind, flag, hub::Frame(std::move(packet)));
}

}  // namespace

// The rate comes first, then the burst; each burst is two seconds of its rate.
DatagramRelay::DatagramRelay(Bucket::Instant now) : count_(200, 400, now), bytes_(98'304, 196'608, now) {}

std::optional<hub::Frame> DatagramRelay::relay(hub::Hub& hub, std::uint32_t voice, ByteView datagram,
                                               Bucket::Instant now) {
  if (voice == 0) return std::nullopt;
  if (!count_.take(1, now)) return std::nullopt;
  // The count token is already spent here, so a datagram too big for the byte bucket still costs
  // one.
  if (!bytes_.take(static_cast<double>(datagram.size()), now)) return std::nullopt;
  const auto header = media::parse_audio_header(datagram);
  if (!header || (header->kind != media::kMic && header->kind != media::kScreenAudio)) return std::nullopt;
  // The returns above leave receivers_ as an earlier datagram filled it, so receivers() belongs to
  // this datagram only when a frame is returned.
  hub::media_receivers(hub, hub::VoiceNumber{voice}, header->kind, receivers_);
  if (receivers_.empty()) return std::nullopt;
  // One stamped copy, shared by every send.
  Bytes copy(datagram.data(), datagram.data() + datagram.size());
  media::stamp_sender(copy, voice);
  return hub::Frame(std::move(copy));
}

// The burst is 4.8 seconds of the rate, room for several large packets in a row.
StreamBytes::StreamBytes(Bucket::Instant now) : bucket_(5'242'880, 25'165'824, now) {}

bool StreamBytes::take(std::uint64_t n, Bucket::Instant now) {
  MutexLock lock(mutex_);
  return bucket_.take(static_cast<double>(n), now);
}

asio::awaitable<std::optional<Bytes>> read_chunk(quic::RecvStream& stream, StreamBytes& bucket, hub::Hub& hub) {
  std::array<std::uint8_t, media::kVideoHeaderSize> header{};
  auto reading = stream.read_full(header);
  auto read = co_await std::move(reading);
  if (!read || *read < header.size()) co_return std::nullopt;
  if (header[0] != media::kVideoMagic) co_return std::nullopt;
  // Big-endian: bytes 00 00 04 00 give 1024. Each byte is widened first, because a byte of 0x80 or
  // more shifted by 24 would not fit an int.
  const std::uint32_t length = std::uint32_t(header[18]) << 24 | std::uint32_t(header[19]) << 16 |
                               std::uint32_t(header[20]) << 8 | std::uint32_t(header[21]);
  // Tainted length: bounded and paid for before the buffer is made.
  if (length > media::kMaxVideoPayload) co_return std::nullopt;
  // Only the payload is charged, not the header, and nothing is paid back if the stream then ends
  // early.
  if (!bucket.take(length, hub.clock->now())) co_return std::nullopt;
  Bytes packet(media::kVideoHeaderSize + length);
  std::copy(header.begin(), header.end(), packet.begin());
  // An empty payload is valid: the packet is then the header alone.
  if (length > 0) {
    auto payload = stream.read_full(std::span<std::uint8_t>(packet.data() + header.size(), length));
    auto got = co_await std::move(payload);
    if (!got || *got < length) co_return std::nullopt;
  }
  co_return packet;
}

asio::awaitable<void> media_datagrams(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                      hub::VoiceCell voice) {
  DatagramRelay relay(hub->clock->now());
  for (;;) {
    auto reading = connection.read_datagram();
    auto datagram = co_await std::move(reading);
    if (!datagram) co_return;
    auto stamped = relay.relay(*hub, voice_of(voice), *datagram, hub->clock->now());
    // A dropped datagram ends only its own turn; the loop stops only when reading fails.
    if (!stamped) continue;
    // Sent with no lock held; a receiver that cannot take it is skipped.
    // Handed to the listeners' I/O threads once per thread, not once per
    // listener.
    quic::PostBatch batch;
    for (const auto& link : relay.receivers()) link->send_datagram(*stamped);
  }
}

asio::awaitable<void> accept_media_streams(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                           hub::VoiceCell voice) {
  // Shared ownership, because the detached relays may still be running after this loop has
  // returned.
  auto bucket = std::make_shared<StreamBytes>(hub->clock->now());
  auto permits = Permits::create(kMediaStreamPermits);
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    auto accepting = connection.accept_uni();
    auto accepted = co_await std::move(accepting);
    if (!accepted) co_return;
    quic::RecvStream stream = std::move(*accepted);
    if (voice_of(voice) == 0) {
      stream.stop(kStopCode);
      continue;
    }
    // Refusing instead of waiting keeps this loop accepting while all permits are out.
    auto permit = permits->try_acquire();
    if (!permit) {
      stream.stop(kStopCode);
      continue;
    }
    // The permit moves into the relay's coroutine, so every way out of it gives the permit back.
    asio::co_spawn(executor, media_uni_relay(hub, voice, bucket, std::move(*permit), std::move(stream)),
                   asio::detached);
  }
}

}  // namespace qev::conn
