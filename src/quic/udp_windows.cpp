// The transport's own UDP socket on Windows: what Winsock offers of the
// Linux socket's features. Winsock has no call that moves several
// datagrams at once, so a receive takes one datagram per call (or one
// coalesced burst, where the system coalesces); everything else comes from
// socket options and the control messages of WSASendMsg and WSARecvMsg:
//
// - don't-fragment (required), so that path-MTU probing can raise the
//   datagram size past the initial one;
// - per-packet addresses (required): the address each datagram came to,
//   and the source address of each reply;
// - ECN marks read from received datagrams, and set on sent ones, where
//   the system has IP_ECN (Windows 10 2004 and later);
// - segmentation offload: sends of up to 64 datagrams in one call
//   (UDP_SEND_MSG_SIZE) and coalesced receives (UDP_RECV_MAX_COALESCED_SIZE)
//   where the system offers them (Windows 10 2004 and Server 2022 on);
// - no "connection reset" errors on later receives after one peer's port
//   was unreachable (SIO_UDP_CONNRESET off).
//
// An offload or mark that a send turns away (an older system, a driver
// without segmentation) is not asked for again.
#include "quic/udp.hpp"

#include "quic/detail/addresses.hpp"
#include "quic/detail/native_udp.hpp"

#include <asio/ip/v6_only.hpp>

#include <winsock2.h>
#include <ws2tcpip.h>
#include <mswsock.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <climits>
#include <cstdint>
#include <cstring>

// Newer SDKs name these; the UDP offload options and their control message.
#ifndef UDP_SEND_MSG_SIZE
#define UDP_SEND_MSG_SIZE 2
#endif
#ifndef UDP_RECV_MAX_COALESCED_SIZE
#define UDP_RECV_MAX_COALESCED_SIZE 3
#endif
#ifndef UDP_COALESCED_INFO
#define UDP_COALESCED_INFO 3
#endif

namespace qev::udp {

namespace {

using detail::as_v4;
using detail::is_v4_or_mapped;

constexpr std::size_t kMaxSegments = 64;
// The largest coalesced receive: what one 64 KiB buffer holds of UDP payload.
constexpr DWORD kMaxCoalesced = 65'000;

std::error_code wsa_error(int err) { return {err, std::system_category()}; }

std::error_code last_wsa_error() { return wsa_error(WSAGetLastError()); }

std::error_code set_option(SOCKET s, int level, int option, DWORD value) {
  return ::setsockopt(s, level, option, reinterpret_cast<const char*>(&value), sizeof value) == 0
             ? std::error_code()
             : last_wsa_error();
}

bool get_option(SOCKET s, int level, int option, DWORD& value) {
  int len = sizeof value;
  value = 0;
  return ::getsockopt(s, level, option, reinterpret_cast<char*>(&value), &len) == 0;
}

LPFN_WSARECVMSG recvmsg_of(SOCKET s) {
  GUID id = WSAID_WSARECVMSG;
  LPFN_WSARECVMSG fn = nullptr;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_GET_EXTENSION_FUNCTION_POINTER, &id, sizeof id, &fn, sizeof fn, &bytes, nullptr, nullptr) != 0)
    return nullptr;
  return fn;
}

// What this socket's system turned out to offer.
struct Features {
  bool ecn = false;        // IP_ECN: marks can be read and set
  bool send_segments = false;  // UDP_SEND_MSG_SIZE
};

class NativeUdp final : public Socket {
 public:
  NativeUdp(asio::ip::udp::socket s, Features features)
      : Socket(std::move(s)),
        recvmsg_(recvmsg_of(socket_.native_handle())),
        ecn_(features.ecn),
        segments_(features.send_segments) {
    std::error_code ec;
    ipv6_ = socket_.local_endpoint(ec).address().is_v6();
  }

  std::error_code send(const Transmit& t) override {
    const bool segmented = t.segment_size != 0 && t.segment_size < t.contents.size();
    if (segmented && !segments_.load(std::memory_order_relaxed)) return send_each(t);
    const std::error_code ec = send_one(t, t.contents, segmented ? t.segment_size : 0);
    if (ec && ec != asio::error::would_block && segmented) {
      // A system or driver that cannot segment: never ask again.
      segments_.store(false, std::memory_order_relaxed);
      return send_each(t);
    }
    return ec;
  }

  Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                               std::span<RecvMeta> meta) override {
    // One datagram (or coalesced burst) per call: take what is ready, up
    // to the buffers given, so that the endpoint sees a batch as on Linux.
    const std::size_t n = std::min(buffers.size(), meta.size());
    std::size_t got = 0;
    while (got < n) {
      const std::error_code ec = receive_one(buffers[got], meta[got]);
      if (!ec) {
        ++got;
        continue;
      }
      if (got > 0) break;
      return fail(ec);
    }
    return got;
  }

  Result<asio::ip::udp::endpoint, std::error_code> local_address() const override {
    std::error_code ec;
    auto ep = socket_.local_endpoint(ec);
    if (ec) return fail(ec);
    return ep;
  }
  std::size_t max_transmit_segments() const override {
    return segments_.load(std::memory_order_relaxed) ? kMaxSegments : 1;
  }
  std::size_t max_receive_segments() const override { return kMaxSegments; }
  bool may_fragment() const override { return false; }
  std::string describe() const override {
    auto local = local_address();
    return "NativeUdp { local: " + (local ? detail::endpoint_text(*local) : std::string("none")) + " }";
  }

 private:
  struct Control {
    alignas(WSACMSGHDR) char bytes[WSA_CMSG_SPACE(sizeof(DWORD)) * 2 + WSA_CMSG_SPACE(sizeof(IN6_PKTINFO)) +
                                   WSA_CMSG_SPACE(sizeof(IN_PKTINFO)) + WSA_CMSG_SPACE(sizeof(INT))];
  };

  std::error_code receive_one(std::span<std::uint8_t> buffer, RecvMeta& m) {
    sockaddr_storage from{};
    Control control;
    WSABUF data{static_cast<ULONG>(std::min<std::size_t>(buffer.size(), ULONG_MAX)),
                reinterpret_cast<char*>(buffer.data())};
    WSAMSG msg{};
    msg.name = reinterpret_cast<sockaddr*>(&from);
    msg.namelen = sizeof from;
    msg.lpBuffers = &data;
    msg.dwBufferCount = 1;
    msg.Control = {sizeof control.bytes, control.bytes};
    DWORD received = 0;
    const SOCKET s = socket_.native_handle();
    if (recvmsg_(s, &msg, &received, nullptr, nullptr) != 0) {
      const int err = WSAGetLastError();
      if (err == WSAEWOULDBLOCK) return asio::error::would_block;
      // A datagram larger than the buffer was cut: no QUIC packet is that
      // large, so it is not one.
      if (err == WSAEMSGSIZE) return asio::error::would_block;
      return wsa_error(err);
    }
    m = RecvMeta{};
    m.source = detail::from_sockaddr(&from, static_cast<std::size_t>(msg.namelen));
    m.length = received;
    m.stride = m.length;
    for (WSACMSGHDR* c = WSA_CMSG_FIRSTHDR(&msg); c; c = WSA_CMSG_NXTHDR(&msg, c)) {
      const unsigned char* value = WSA_CMSG_DATA(c);
      if (c->cmsg_level == IPPROTO_UDP && c->cmsg_type == UDP_COALESCED_INFO) {
        DWORD segment = 0;
        std::memcpy(&segment, value, sizeof segment);
        if (segment > 0) m.stride = segment;
      } else if ((c->cmsg_level == IPPROTO_IP && (c->cmsg_type == IP_ECN || c->cmsg_type == IP_TOS)) ||
                 (c->cmsg_level == IPPROTO_IPV6 && (c->cmsg_type == IPV6_ECN || c->cmsg_type == IPV6_TCLASS))) {
        // An INT (or a byte); the ECN bits are the low two of its first
        // byte either way.
        m.ecn = value[0] & 0x3;
      } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
        IN_PKTINFO info;
        std::memcpy(&info, value, sizeof info);
        m.destination = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
      } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
        IN6_PKTINFO info;
        std::memcpy(&info, value, sizeof info);
        asio::ip::address_v6::bytes_type b;
        std::memcpy(b.data(), &info.ipi6_addr, b.size());
        const asio::ip::address_v6 a(b);
        m.destination = a.is_v4_mapped() ? asio::ip::address(as_v4(a)) : asio::ip::address(a);
      }
    }
    return {};
  }

  // One WSASendMsg of `data` to the destination, with the segment size,
  // ECN mark and source address as control messages.
  std::error_code send_one(const Transmit& t, std::span<const std::uint8_t> data, std::size_t segment) {
    asio::ip::udp::endpoint dest = t.destination;
    if (ipv6_ && dest.address().is_v4())
      dest = {asio::ip::make_address_v6(asio::ip::v4_mapped, dest.address().to_v4()), dest.port()};
    const bool v4 = is_v4_or_mapped(dest.address());
    WSABUF buffer{static_cast<ULONG>(data.size()), reinterpret_cast<char*>(const_cast<std::uint8_t*>(data.data()))};
    Control control;
    std::memset(control.bytes, 0, sizeof control.bytes);
    std::size_t used = 0;
    auto add = [&](int level, int type, const void* value, std::size_t len) {
      auto* c = reinterpret_cast<WSACMSGHDR*>(control.bytes + used);
      c->cmsg_level = level;
      c->cmsg_type = type;
      c->cmsg_len = WSA_CMSG_LEN(len);
      std::memcpy(WSA_CMSG_DATA(c), value, len);
      used += WSA_CMSG_SPACE(len);
    };
    if (segment) {
      const DWORD size = static_cast<DWORD>(segment);
      add(IPPROTO_UDP, UDP_SEND_MSG_SIZE, &size, sizeof size);
    }
    const bool marked = t.ecn && ecn_.load(std::memory_order_relaxed);
    if (marked) {
      const INT ecn = t.ecn;
      if (v4) {
        add(IPPROTO_IP, IP_ECN, &ecn, sizeof ecn);
      } else {
        add(IPPROTO_IPV6, IPV6_ECN, &ecn, sizeof ecn);
      }
    }
    if (t.source) {
      if (v4 && is_v4_or_mapped(*t.source)) {
        IN_PKTINFO info{};
        info.ipi_addr.s_addr = htonl(as_v4(*t.source).to_uint());
        add(IPPROTO_IP, IP_PKTINFO, &info, sizeof info);
      } else if (!v4 && t.source->is_v6()) {
        IN6_PKTINFO info{};
        const auto b = t.source->to_v6().to_bytes();
        std::memcpy(&info.ipi6_addr, b.data(), b.size());
        add(IPPROTO_IPV6, IPV6_PKTINFO, &info, sizeof info);
      }
    }
    WSAMSG msg{};
    msg.name = static_cast<sockaddr*>(dest.data());
    msg.namelen = static_cast<INT>(dest.size());
    msg.lpBuffers = &buffer;
    msg.dwBufferCount = 1;
    msg.Control = {static_cast<ULONG>(used), used ? control.bytes : nullptr};
    DWORD sent = 0;
    if (WSASendMsg(socket_.native_handle(), &msg, 0, &sent, nullptr, nullptr) == 0) return {};
    const int err = WSAGetLastError();
    if (err == WSAEWOULDBLOCK) return asio::error::would_block;
    if (marked && err == WSAEINVAL) {
      // A system that reads marks but cannot set them: send unmarked.
      ecn_.store(false, std::memory_order_relaxed);
      return send_one(t, data, segment);
    }
    return wsa_error(err);
  }

  // One datagram per call: Winsock has no call that sends several.
  std::error_code send_each(const Transmit& t) {
    const std::size_t seg = t.segment_size;
    for (std::size_t off = 0; off < t.contents.size(); off += seg) {
      // What went out stays out; the rest is resent whole (duplicates are
      // harmless to QUIC).
      if (auto ec = send_one(t, t.contents.subspan(off, std::min(seg, t.contents.size() - off)), 0)) return ec;
    }
    return {};
  }

  const LPFN_WSARECVMSG recvmsg_;
  std::atomic<bool> ecn_;
  std::atomic<bool> segments_;
  bool ipv6_ = false;
};

// The IPv4 options of a socket that carries IPv4 datagrams; `required`
// says which failures count.
std::error_code configure_v4(SOCKET s, bool required) {
  std::error_code ec = set_option(s, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_PROBE);
  if (ec) ec = set_option(s, IPPROTO_IP, IP_DONTFRAGMENT, 1);
  if (!ec) ec = set_option(s, IPPROTO_IP, IP_PKTINFO, 1);
  if (ec && required) return ec;
  // Marks where the system reads them, else the whole TOS byte.
  if (set_option(s, IPPROTO_IP, IP_ECN, 1)) (void)set_option(s, IPPROTO_IP, IP_RECVTOS, 1);
  return {};
}

}  // namespace

std::error_code configure_native(asio::ip::udp::socket::native_handle_type s, bool ipv6) {
  if (ipv6) {
    std::error_code ec = set_option(s, IPPROTO_IPV6, IPV6_MTU_DISCOVER, IP_PMTUDISC_PROBE);
    if (ec) ec = set_option(s, IPPROTO_IPV6, IPV6_DONTFRAG, 1);
    if (!ec) ec = set_option(s, IPPROTO_IPV6, IPV6_PKTINFO, 1);
    if (ec) return ec;
    if (set_option(s, IPPROTO_IPV6, IPV6_ECN, 1)) (void)set_option(s, IPPROTO_IPV6, IPV6_RECVTCLASS, 1);
    // IPv4 peers of the dual-stack socket.
    (void)configure_v4(s, false);
  } else if (auto ec = configure_v4(s, true)) {
    return ec;
  }
  // An unreachable peer's ICMP message would fail the next receive.
  BOOL report = FALSE;
  DWORD bytes = 0;
  if (WSAIoctl(s, SIO_UDP_CONNRESET, &report, sizeof report, nullptr, 0, &bytes, nullptr, nullptr) != 0)
    return last_wsa_error();
  if (!recvmsg_of(s)) return last_wsa_error();
  // Nice to have where the system offers it.
  (void)set_option(s, IPPROTO_UDP, UDP_RECV_MAX_COALESCED_SIZE, kMaxCoalesced);
  return {};
}

std::unique_ptr<Socket> native_socket(asio::ip::udp::socket s) {
  const SOCKET handle = s.native_handle();
  std::error_code ignored;
  const bool ipv6 = s.local_endpoint(ignored).address().is_v6();
  Features features;
  DWORD value = 0;
  features.ecn =
      get_option(handle, ipv6 ? IPPROTO_IPV6 : IPPROTO_IP, ipv6 ? IPV6_ECN : IP_ECN, value) && value != 0;
  features.send_segments = get_option(handle, IPPROTO_UDP, UDP_SEND_MSG_SIZE, value);
  return std::make_unique<NativeUdp>(std::move(s), features);
}

namespace detail {

std::error_code dual_stack(asio::ip::udp::socket& unbound) {
  std::error_code ec;
  unbound.set_option(asio::ip::v6_only(false), ec);
  return ec;
}

std::unique_ptr<Socket> make_native(asio::ip::udp::socket bound, const quic::EndpointConfig& config) {
  std::error_code ignored;
  auto clamp = [](std::size_t bytes) { return static_cast<int>(std::min<std::size_t>(bytes, INT_MAX)); };
  bound.set_option(asio::socket_base::receive_buffer_size(clamp(config.socket_receive_buffer)), ignored);
  bound.set_option(asio::socket_base::send_buffer_size(clamp(config.socket_send_buffer)), ignored);
  return native_socket(std::move(bound));
}

std::size_t receive_buffer_of(asio::ip::udp::socket& socket) {
  asio::socket_base::receive_buffer_size size;
  std::error_code ec;
  socket.get_option(size, ec);
  return ec ? 0 : static_cast<std::size_t>(size.value());
}

// Winsock's shared ports (SO_REUSEADDR) hand each datagram to one socket
// of its choosing, not each peer's to the same one.
std::error_code share_port(asio::ip::udp::socket&) { return std::make_error_code(std::errc::not_supported); }

std::error_code keep_group_to_first(asio::ip::udp::socket::native_handle_type, std::size_t) {
  return std::make_error_code(std::errc::not_supported);
}

void seal_group(std::vector<asio::ip::udp::socket>&) {}

}  // namespace detail

}  // namespace qev::udp
