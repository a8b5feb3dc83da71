#include "quic/udp.hpp"

#include "quic/detail/addresses.hpp"
#include "quic/detail/native_udp.hpp"

#include <linux/filter.h>
#include <netinet/in.h>
#include <netinet/ip.h>
#include <netinet/udp.h>
#include <sys/socket.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <iterator>

namespace qev::udp {

namespace {

using detail::as_v4;
using detail::is_v4_or_mapped;

std::error_code os_error(int err) { return {err, std::system_category()}; }

// The transport's own socket: everything batched and annotated.
class NativeUdp final : public Socket {
 public:
  NativeUdp(asio::ip::udp::socket s, bool gso) : Socket(std::move(s)), gso_(gso) {
    std::error_code ec;
    ipv6_ = socket_.local_endpoint(ec).address().is_v6();
  }

  std::error_code send(const Transmit& t) override {
    const bool segmented = t.segment_size != 0 && t.segment_size < t.contents.size();
    if (segmented && !gso_.load(std::memory_order_relaxed)) return send_each(t);
    const std::error_code ec = send_one(t, t.contents, segmented ? t.segment_size : 0);
    if (ec.value() == EIO && segmented) {
      // Some devices cannot segment (no checksum offload): never ask again.
      gso_.store(false, std::memory_order_relaxed);
      return send_each(t);
    }
    return ec;
  }

  Result<std::size_t, std::error_code> receive(std::span<const std::span<std::uint8_t>> buffers,
                                               std::span<RecvMeta> meta) override {
    constexpr std::size_t kMax = 32;
    const std::size_t n = std::min({buffers.size(), meta.size(), kMax});
    std::array<mmsghdr, kMax> msgs{};
    std::array<iovec, kMax> iov{};
    std::array<sockaddr_storage, kMax> names{};
    std::array<Control, kMax> control{};
    for (std::size_t i = 0; i < n; ++i) {
      iov[i] = {buffers[i].data(), buffers[i].size()};
      msgs[i].msg_hdr.msg_name = &names[i];
      msgs[i].msg_hdr.msg_namelen = sizeof names[i];
      msgs[i].msg_hdr.msg_iov = &iov[i];
      msgs[i].msg_hdr.msg_iovlen = 1;
      msgs[i].msg_hdr.msg_control = control[i].bytes;
      msgs[i].msg_hdr.msg_controllen = sizeof control[i].bytes;
    }
    int got;
    do {
      got = ::recvmmsg(socket_.native_handle(), msgs.data(), static_cast<unsigned>(n), MSG_DONTWAIT, nullptr);
    } while (got < 0 && errno == EINTR);
    if (got < 0) {
      if (errno == EAGAIN || errno == EWOULDBLOCK) return fail(std::error_code(asio::error::would_block));
      return fail(os_error(errno));
    }
    for (int i = 0; i < got; ++i) {
      RecvMeta& m = meta[i];
      m = RecvMeta{};
      m.source = detail::from_sockaddr(&names[i], msgs[i].msg_hdr.msg_namelen);
      m.length = msgs[i].msg_len;
      m.stride = m.length;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msgs[i].msg_hdr); c; c = CMSG_NXTHDR(&msgs[i].msg_hdr, c)) {
        if (c->cmsg_level == SOL_UDP && c->cmsg_type == UDP_GRO) {
          int seg = 0;
          std::memcpy(&seg, CMSG_DATA(c), sizeof seg);
          if (seg > 0) m.stride = static_cast<std::size_t>(seg);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_TOS) {
          std::uint8_t tos = 0;
          std::memcpy(&tos, CMSG_DATA(c), sizeof tos);
          m.ecn = tos & 0x3;
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_TCLASS) {
          int tclass = 0;
          std::memcpy(&tclass, CMSG_DATA(c), sizeof tclass);
          m.ecn = static_cast<std::uint8_t>(tclass & 0x3);
        } else if (c->cmsg_level == IPPROTO_IP && c->cmsg_type == IP_PKTINFO) {
          in_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          m.destination = asio::ip::address_v4(ntohl(info.ipi_addr.s_addr));
        } else if (c->cmsg_level == IPPROTO_IPV6 && c->cmsg_type == IPV6_PKTINFO) {
          in6_pktinfo info;
          std::memcpy(&info, CMSG_DATA(c), sizeof info);
          asio::ip::address_v6::bytes_type b;
          std::memcpy(b.data(), &info.ipi6_addr, b.size());
          const asio::ip::address_v6 a(b);
          m.destination = a.is_v4_mapped() ? asio::ip::address(as_v4(a)) : asio::ip::address(a);
        }
      }
    }
    return static_cast<std::size_t>(got);
  }

  Result<asio::ip::udp::endpoint, std::error_code> local_address() const override {
    std::error_code ec;
    auto ep = socket_.local_endpoint(ec);
    if (ec) return fail(ec);
    return ep;
  }
  std::size_t max_transmit_segments() const override { return gso_.load(std::memory_order_relaxed) ? 64 : 1; }
  std::size_t max_receive_segments() const override { return 64; }
  bool may_fragment() const override { return false; }
  std::string describe() const override {
    auto local = local_address();
    return "NativeUdp { local: " + (local ? detail::endpoint_text(*local) : std::string("none")) + " }";
  }

 private:
  struct Control {
    alignas(cmsghdr) char bytes[CMSG_SPACE(sizeof(int)) * 2 + CMSG_SPACE(sizeof(in6_pktinfo)) +
                                CMSG_SPACE(sizeof(in_pktinfo))];
  };

  // Fills `msg` for one send of `data` to `t.destination`, with the
  // segment size, ECN mark and source address as control messages.
  void prepare(msghdr& msg, iovec& iov, Control& control, asio::ip::udp::endpoint& dest, const Transmit& t,
               std::span<const std::uint8_t> data, std::size_t segment) const {
    dest = t.destination;
    if (ipv6_ && dest.address().is_v4())
      dest = {asio::ip::make_address_v6(asio::ip::v4_mapped, dest.address().to_v4()), dest.port()};
    iov = {const_cast<std::uint8_t*>(data.data()), data.size()};
    msg = {};
    msg.msg_name = dest.data();
    msg.msg_namelen = static_cast<socklen_t>(dest.size());
    msg.msg_iov = &iov;
    msg.msg_iovlen = 1;
    msg.msg_control = control.bytes;
    msg.msg_controllen = sizeof control.bytes;
    std::memset(control.bytes, 0, sizeof control.bytes);
    std::size_t used = 0;
    auto add = [&](int level, int type, const void* value, std::size_t len) {
      auto* c = reinterpret_cast<cmsghdr*>(control.bytes + used);
      c->cmsg_level = level;
      c->cmsg_type = type;
      c->cmsg_len = CMSG_LEN(len);
      std::memcpy(CMSG_DATA(c), value, len);
      used += CMSG_SPACE(len);
    };
    const bool v4 = is_v4_or_mapped(dest.address());
    if (segment) {
      const std::uint16_t seg = static_cast<std::uint16_t>(segment);
      add(SOL_UDP, UDP_SEGMENT, &seg, sizeof seg);
    }
    if (t.ecn) {
      const int tos = t.ecn;
      if (v4) {
        add(IPPROTO_IP, IP_TOS, &tos, sizeof tos);
      } else {
        add(IPPROTO_IPV6, IPV6_TCLASS, &tos, sizeof tos);
      }
    }
    if (t.source) {
      if (v4 && is_v4_or_mapped(*t.source)) {
        in_pktinfo info{};
        info.ipi_spec_dst.s_addr = htonl(as_v4(*t.source).to_uint());
        add(IPPROTO_IP, IP_PKTINFO, &info, sizeof info);
      } else if (!v4 && t.source->is_v6()) {
        in6_pktinfo info{};
        const auto b = t.source->to_v6().to_bytes();
        std::memcpy(&info.ipi6_addr, b.data(), b.size());
        add(IPPROTO_IPV6, IPV6_PKTINFO, &info, sizeof info);
      }
    }
    msg.msg_controllen = used;
    if (used == 0) msg.msg_control = nullptr;
  }

  std::error_code send_one(const Transmit& t, std::span<const std::uint8_t> data, std::size_t segment) {
    msghdr msg;
    iovec iov;
    Control control;
    asio::ip::udp::endpoint dest;
    prepare(msg, iov, control, dest, t, data, segment);
    ssize_t n;
    do {
      n = ::sendmsg(socket_.native_handle(), &msg, MSG_DONTWAIT);
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return {};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
    return os_error(errno);
  }

  // Many transmissions, as few calls as the batch allows: each is one
  // message, segmented by the kernel when it offers that, else cut here
  // into one message per packet.
  std::size_t send_many(std::span<const Transmit> ts, std::error_code& ec) override {
    constexpr std::size_t kMax = 64;
    std::size_t done = 0;
    while (done < ts.size()) {
      std::array<mmsghdr, kMax> msgs{};
      std::array<iovec, kMax> iov{};
      std::array<Control, kMax> control{};
      std::array<asio::ip::udp::endpoint, kMax> dest{};
      std::array<std::size_t, kMax> owner{};  // the transmission of each message
      std::size_t count = 0;
      const bool gso = gso_.load(std::memory_order_relaxed);
      for (std::size_t i = done; i < ts.size() && count < kMax; ++i) {
        const Transmit& t = ts[i];
        const bool segmented = t.segment_size != 0 && t.segment_size < t.contents.size();
        if (!segmented || gso) {
          prepare(msgs[count].msg_hdr, iov[count], control[count], dest[count], t, t.contents,
                  segmented ? t.segment_size : 0);
          owner[count++] = i;
          continue;
        }
        const std::size_t seg = t.segment_size;
        const std::size_t pieces = (t.contents.size() + seg - 1) / seg;
        if (count > 0 && count + pieces > kMax) break;  // whole in the next call
        for (std::size_t k = 0; k < pieces && count < kMax; ++k) {
          const std::size_t off = k * seg;
          prepare(msgs[count].msg_hdr, iov[count], control[count], dest[count], t,
                  t.contents.subspan(off, std::min(seg, t.contents.size() - off)), 0);
          owner[count++] = i;
        }
      }
      int n;
      do {
        n = ::sendmmsg(socket_.native_handle(), msgs.data(), static_cast<unsigned>(count), MSG_DONTWAIT);
      } while (n < 0 && errno == EINTR);
      if (n < 0) {
        const Transmit& first = ts[owner[0]];
        if (errno == EIO && gso && first.segment_size != 0 && first.segment_size < first.contents.size()) {
          // Some devices cannot segment (no checksum offload): never ask again.
          gso_.store(false, std::memory_order_relaxed);
          continue;
        }
        ec = (errno == EAGAIN || errno == EWOULDBLOCK) ? std::error_code(asio::error::would_block) : os_error(errno);
        return done;
      }
      const std::size_t sent = static_cast<std::size_t>(n);
      if (sent == 0) {
        ec = asio::error::would_block;
        return done;
      }
      if (sent == count) {
        done = owner[count - 1] + 1;
        continue;
      }
      // The kernel stopped at message `sent`: its transmission goes next;
      // the next call reports why, unless it gets further.
      const std::size_t next = owner[sent];
      if (next == done && sent > 0 && owner[sent - 1] == next) {
        // Only part of one cut transmission went, again: treat the socket
        // as full rather than repeat it without end.
        ec = asio::error::would_block;
        return done;
      }
      done = next;
    }
    return done;
  }

  // One datagram per message, all in one call.
  std::error_code send_each(const Transmit& t) {
    constexpr std::size_t kMax = 64;
    const std::size_t seg = t.segment_size;
    const std::size_t count = std::min((t.contents.size() + seg - 1) / seg, kMax);
    std::array<mmsghdr, kMax> msgs{};
    std::array<iovec, kMax> iov{};
    std::array<Control, kMax> control{};
    std::array<asio::ip::udp::endpoint, kMax> dest{};
    for (std::size_t i = 0; i < count; ++i) {
      const std::size_t off = i * seg;
      prepare(msgs[i].msg_hdr, iov[i], control[i], dest[i], t,
              t.contents.subspan(off, std::min(seg, t.contents.size() - off)), 0);
    }
    std::size_t done = 0;
    while (done < count) {
      const int n = ::sendmmsg(socket_.native_handle(), msgs.data() + done, static_cast<unsigned>(count - done),
                               MSG_DONTWAIT);
      if (n < 0) {
        if (errno == EINTR) continue;
        // What went out stays out; the rest is resent whole (duplicates are
        // harmless to QUIC).
        if (errno == EAGAIN || errno == EWOULDBLOCK) return asio::error::would_block;
        return os_error(errno);
      }
      done += static_cast<std::size_t>(n);
    }
    return {};
  }

  std::atomic<bool> gso_;
  bool ipv6_ = false;
};



std::error_code set_option(int fd, int level, int option, int value) {
  return ::setsockopt(fd, level, option, &value, sizeof value) == 0 ? std::error_code() : os_error(errno);
}

int get_option(int fd, int level, int option) {
  int value = 0;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, level, option, &value, &len) == 0 ? value : 0;
}

bool kernel_has_gso(int fd) {
  int value = 0;
  socklen_t len = sizeof value;
  return ::getsockopt(fd, SOL_UDP, UDP_SEGMENT, &value, &len) == 0;
}

// Asks for `bytes` of socket buffer. The kernel caps the plain request at
// its configured maximum (net.core.rmem_max and wmem_max); the forcing
// request passes the cap where the process may (CAP_NET_ADMIN). Best
// effort: the kernel's answer is what the socket gets.
void ask_buffer(int fd, int option, int force_option, std::size_t bytes) {
  const int want = static_cast<int>(std::min<std::size_t>(bytes, INT32_MAX / 2));
  (void)set_option(fd, SOL_SOCKET, option, want);
  // Linux reports twice what it granted (it counts its bookkeeping).
  if (get_option(fd, SOL_SOCKET, option) / 2 < want) (void)set_option(fd, SOL_SOCKET, force_option, want);
}

}  // namespace

std::error_code configure_native(asio::ip::udp::socket::native_handle_type fd, bool ipv6) {
  if (ipv6) {
    for (auto [opt, val] : {std::pair{IPV6_RECVPKTINFO, 1}, std::pair{IPV6_RECVTCLASS, 1},
                            std::pair{IPV6_MTU_DISCOVER, IPV6_PMTUDISC_PROBE}})
      if (auto ec = set_option(fd, IPPROTO_IPV6, opt, val)) return ec;
    // IPv4 peers of a dual-stack socket; refused on v6-only sockets.
    (void)set_option(fd, IPPROTO_IP, IP_PKTINFO, 1);
    (void)set_option(fd, IPPROTO_IP, IP_RECVTOS, 1);
    (void)set_option(fd, IPPROTO_IP, IP_MTU_DISCOVER, IP_PMTUDISC_PROBE);
  } else {
    for (auto [opt, val] : {std::pair{IP_PKTINFO, 1}, std::pair{IP_RECVTOS, 1},
                            std::pair{IP_MTU_DISCOVER, IP_PMTUDISC_PROBE}})
      if (auto ec = set_option(fd, IPPROTO_IP, opt, val)) return ec;
  }
  // Nice to have where the kernel offers it.
  (void)set_option(fd, SOL_UDP, UDP_GRO, 1);
  return {};
}

std::unique_ptr<Socket> native_socket(asio::ip::udp::socket s) {
  const int fd = s.native_handle();
  return std::make_unique<NativeUdp>(std::move(s), kernel_has_gso(fd));
}

namespace detail {

std::error_code dual_stack(asio::ip::udp::socket&) { return {}; }

std::unique_ptr<Socket> make_native(asio::ip::udp::socket bound, const quic::EndpointConfig& config) {
  const int fd = bound.native_handle();
  ask_buffer(fd, SO_RCVBUF, SO_RCVBUFFORCE, config.socket_receive_buffer);
  ask_buffer(fd, SO_SNDBUF, SO_SNDBUFFORCE, config.socket_send_buffer);
  return native_socket(std::move(bound));
}

std::size_t receive_buffer_of(asio::ip::udp::socket& socket) {
  return static_cast<std::size_t>(get_option(socket.native_handle(), SOL_SOCKET, SO_RCVBUF));
}

std::error_code share_port(asio::ip::udp::socket& unbound) {
  return set_option(unbound.native_handle(), SOL_SOCKET, SO_REUSEPORT, 1);
}

// A port's group (SO_REUSEPORT) takes any socket of the same user that asks
// to share the port and binds its address, and the system spreads the
// peers over every member by its own hash: a program of this user could
// take a share of the server's peers. A classic BPF program attached to the
// group (SO_ATTACH_REUSEPORT_CBPF) picks the member instead. The system
// runs it on each datagram that reaches the port, its data starting past
// the UDP header (the IP header is at SKF_NET_OFF), and hands the datagram
// to the member at the index it returns. The members are indexed in the
// order they joined, which a UDP socket does as it binds (the one the
// program is attached to before it binds starts the group at 0): the
// server's sockets, bound one after the other, hold 0 to n - 1, and a
// socket that joins later takes n or above. (One that joined in the moment
// between two of their binds would hold an index of theirs: the port is
// the server's alone just before, udp.cpp. A member that leaves gives its
// index to the last one; the server's leave only at the endpoint's end.) An
// index past the last member does not drop the datagram: the system then
// picks by its own hash among all the members, one that joined later
// included. So the program never returns n or more: a hash of the peer's
// address and port modulo n, and 0 for whatever it cannot read (a load past
// the packet's end ends a classic program with 0).
//
// The peer's source port sits at the start of the UDP header, right after
// the IP header: IPv4's says its own length, IPv6's is 40 bytes (with
// extension headers the word read there is another, but the same for each
// of a peer's datagrams). A dual-stack socket gets IPv4 datagrams with their
// IPv4 header.
std::error_code keep_group_to_first(asio::ip::udp::socket::native_handle_type unbound, std::size_t members) {
  if (members == 0 || members > UINT32_MAX) return std::make_error_code(std::errc::invalid_argument);
  const auto n = static_cast<std::uint32_t>(members);
  // Offsets from the IP header.
  const auto net = [](int offset) { return static_cast<std::uint32_t>(SKF_NET_OFF + offset); };
  sock_filter code[] = {
      /*  0 */ BPF_STMT(BPF_LD | BPF_B | BPF_ABS, net(0)),  // the IP version
      /*  1 */ BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 4),
      /*  2 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 4, 0, 7),  // IPv4: on; else to 10
      /*  3 */ BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, net(0)),  // X = the IPv4 header's length
      /*  4 */ BPF_STMT(BPF_LD | BPF_H | BPF_IND, net(0)),  // the source port
      /*  5 */ BPF_STMT(BPF_ST, 0),
      /*  6 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, net(12)),  // the source address
      /*  7 */ BPF_STMT(BPF_LDX | BPF_W | BPF_MEM, 0),
      /*  8 */ BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      /*  9 */ BPF_STMT(BPF_JMP | BPF_JA, 15),  // to 25
      /* 10 */ BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, 6, 1, 0),  // IPv6: to 12
      /* 11 */ BPF_STMT(BPF_RET | BPF_K, 0),
      /* 12 */ BPF_STMT(BPF_LD | BPF_H | BPF_ABS, net(40)),  // the source port
      /* 13 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
      /* 14 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, net(8)),  // the source address, by words
      /* 15 */ BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      /* 16 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
      /* 17 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, net(12)),
      /* 18 */ BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      /* 19 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
      /* 20 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, net(16)),
      /* 21 */ BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      /* 22 */ BPF_STMT(BPF_MISC | BPF_TAX, 0),
      /* 23 */ BPF_STMT(BPF_LD | BPF_W | BPF_ABS, net(20)),
      /* 24 */ BPF_STMT(BPF_ALU | BPF_XOR | BPF_X, 0),
      // The product's upper half mixes every bit of the key.
      /* 25 */ BPF_STMT(BPF_ALU | BPF_MUL | BPF_K, 0x9E3779B1u),
      /* 26 */ BPF_STMT(BPF_ALU | BPF_RSH | BPF_K, 16),
      /* 27 */ BPF_STMT(BPF_ALU | BPF_MOD | BPF_K, n),
      /* 28 */ BPF_STMT(BPF_RET | BPF_A, 0),
  };
  const sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
  if (::setsockopt(unbound, SOL_SOCKET, SO_ATTACH_REUSEPORT_CBPF, &program, sizeof program) != 0)
    return os_error(errno);
  return {};
}

// The program keeps the group's datagrams to the server's members, but a
// socket that shares the port need not join the group: one bound to a more
// particular address (127.0.0.1 or a LAN address beside the group's
// 0.0.0.0) is a group of its own, and the system hands it every datagram
// sent to its address. The system lets a socket bind a port whose sockets
// all share it with this user; one member that gives up SO_REUSEPORT once
// bound makes the port refuse the rest, where the system checks each socket
// on the port before it lets another bind its address or a more
// particular one (Linux 6.18 does; a system that looks no further than the
// first sharing socket it finds lets them bind as before). The member stays
// in the group, and the program still picks it. But the system applies the
// program only when the first member its lookup reaches still shares the
// port, and the lookup reaches the members of an IPv4 group newest first,
// those of an IPv6 group (a dual-stack one's IPv4 peers too) oldest first:
// the one that gives it up is the one it reaches last. A socket of the
// same address may still join (it then gets no datagram the program
// picks), and one of them connected to a peer takes that peer's datagrams,
// as a connected socket always does on its port.
void seal_group(std::vector<asio::ip::udp::socket>& group) {
  if (group.size() < 2) return;
  std::error_code ec;
  const bool ipv6 = group.front().local_endpoint(ec).address().is_v6();
  asio::ip::udp::socket& reached_last = ipv6 ? group.back() : group.front();
  (void)set_option(reached_last.native_handle(), SOL_SOCKET, SO_REUSEPORT, 0);
}

}  // namespace detail

}  // namespace qev::udp
