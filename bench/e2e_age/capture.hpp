// The server's own time for a request, seen from outside it: every UDP
// datagram to and from the server's port on loopback, taken by a packet
// socket with the kernel's time stamp, so that neither the server nor the
// wire changes. On loopback the stamp is taken as the sender hands the
// datagram to the device, so a request's stamp is its arrival at the
// server's socket and a reply's the moment the server wrote it.
//
// Datagrams are told apart by connection with the connection ids QUIC
// carries in the clear: the long headers of the handshake name both ends'
// ids (the client's Initial its own, the server's packets the client's and
// the server's), and every later packet starts with the id of the end it
// goes to. Many connections share one client socket, so the addresses
// cannot tell them apart.
//
// A packet socket needs CAP_NET_RAW; without it `open` says why and the
// benchmark goes without the server's time.
#pragma once

#include <arpa/inet.h>
#include <linux/filter.h>
#include <linux/if_ether.h>
#include <linux/if_packet.h>
#include <net/if.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qev::bench {

class LoopbackCapture {
 public:
  struct Packet {
    std::int64_t ns = 0;     // the kernel's stamp, CLOCK_REALTIME
    std::uint32_t conn = 0;  // an index into connections()
    std::uint16_t bytes = 0; // of the UDP payload
    bool to_server = false;
  };
  struct Connection {
    std::uint32_t client_ip = 0;  // host order
  };

  // Capturing from now on; null with the reason in `why` when the system
  // refuses a packet socket.
  static std::unique_ptr<LoopbackCapture> open(std::uint16_t server_port, std::string& why) {
    const int fd = ::socket(AF_PACKET, SOCK_DGRAM | SOCK_CLOEXEC, htons(ETH_P_IP));
    if (fd < 0) {
      why = std::string("no packet socket (") + std::strerror(errno) + "; it needs CAP_NET_RAW)";
      return nullptr;
    }
    // Only UDP to or from the server's port, each cut after the headers
    // that name the connection: the rest would only cost copying.
    const std::uint16_t port = server_port;
    sock_filter code[] = {
        BPF_STMT(BPF_LD | BPF_B | BPF_ABS, 9),  // IP protocol
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, IPPROTO_UDP, 0, 8),
        BPF_STMT(BPF_LD | BPF_H | BPF_ABS, 6),  // a fragment's offset
        BPF_JUMP(BPF_JMP | BPF_JSET | BPF_K, 0x1fff, 6, 0),
        BPF_STMT(BPF_LDX | BPF_B | BPF_MSH, 0),  // the IP header's length
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 0),   // source port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 2, 0),
        BPF_STMT(BPF_LD | BPF_H | BPF_IND, 2),  // destination port
        BPF_JUMP(BPF_JMP | BPF_JEQ | BPF_K, port, 0, 1),
        BPF_STMT(BPF_RET | BPF_K, kSnap),
        BPF_STMT(BPF_RET | BPF_K, 0),
    };
    sock_fprog program{static_cast<unsigned short>(std::size(code)), code};
    const int on = 1, buffer = 64 << 20;
    sockaddr_ll at{};
    at.sll_family = AF_PACKET;
    at.sll_protocol = htons(ETH_P_IP);
    at.sll_ifindex = static_cast<int>(::if_nametoindex("lo"));
    if (::setsockopt(fd, SOL_SOCKET, SO_ATTACH_FILTER, &program, sizeof program) != 0 ||
        ::setsockopt(fd, SOL_SOCKET, SO_TIMESTAMPNS, &on, sizeof on) != 0 || at.sll_ifindex == 0 ||
        ::bind(fd, reinterpret_cast<sockaddr*>(&at), sizeof at) != 0) {
      why = std::string("the packet socket could not be set up (") + std::strerror(errno) + ")";
      ::close(fd);
      return nullptr;
    }
    // A full buffer would drop datagrams, and with them whole rounds.
    if (::setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &buffer, sizeof buffer) != 0) {
      (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    }
    return std::unique_ptr<LoopbackCapture>(new LoopbackCapture(fd, server_port));
  }

  ~LoopbackCapture() {
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  LoopbackCapture(const LoopbackCapture&) = delete;
  LoopbackCapture& operator=(const LoopbackCapture&) = delete;

  // The packets since the last take, in the order captured.
  std::vector<Packet> take() {
    std::lock_guard lock(mutex_);
    return std::exchange(packets_, {});
  }
  // The connections seen so far.
  std::vector<Connection> connections() {
    std::lock_guard lock(mutex_);
    return connections_;
  }
  // Packets of no known connection, and datagrams the kernel dropped.
  std::uint64_t unknown() const { return unknown_.load(); }
  std::uint64_t dropped() {
    tpacket_stats stats{};
    socklen_t len = sizeof stats;
    if (::getsockopt(fd_, SOL_PACKET, PACKET_STATISTICS, &stats, &len) == 0) dropped_ += stats.tp_drops;
    return dropped_;
  }

 private:
  static constexpr unsigned kSnap = 20 + 8 + 1 + 4 + 1 + 20 + 1 + 20;  // IP, UDP, a long header's ids
  static constexpr std::size_t kShortCid = 16;  // the length of the ids the server and its clients choose

  LoopbackCapture(int fd, std::uint16_t port) : fd_(fd), port_(port), thread_([this] { run(); }) {}

  void run() {
    std::uint8_t data[kSnap];
    alignas(cmsghdr) char control[CMSG_SPACE(sizeof(timespec))];
    while (!stop_) {
      pollfd p{fd_, POLLIN, 0};
      if (::poll(&p, 1, 100) <= 0) continue;
      sockaddr_ll from{};
      iovec iov{data, sizeof data};
      msghdr msg{};
      msg.msg_name = &from;
      msg.msg_namelen = sizeof from;
      msg.msg_iov = &iov;
      msg.msg_iovlen = 1;
      msg.msg_control = control;
      msg.msg_controllen = sizeof control;
      const ssize_t n = ::recvmsg(fd_, &msg, MSG_DONTWAIT | MSG_TRUNC);
      // Loopback shows each datagram twice, as it leaves and as it comes
      // in: the second copy alone.
      if (n <= 0 || from.sll_pkttype == PACKET_OUTGOING) continue;
      std::int64_t ns = 0;
      for (cmsghdr* c = CMSG_FIRSTHDR(&msg); c; c = CMSG_NXTHDR(&msg, c)) {
        if (c->cmsg_level == SOL_SOCKET && c->cmsg_type == SCM_TIMESTAMPNS) {
          timespec t{};
          std::memcpy(&t, CMSG_DATA(c), sizeof t);
          ns = static_cast<std::int64_t>(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
        }
      }
      take_one(data, std::min<std::size_t>(static_cast<std::size_t>(n), sizeof data), ns);
    }
  }

  static std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] << 8 | p[1]); }
  static std::string id(const std::uint8_t* p, std::size_t n) { return std::string(reinterpret_cast<const char*>(p), n); }

  void take_one(const std::uint8_t* d, std::size_t n, std::int64_t ns) {
    if (n < 20 || (d[0] >> 4) != 4) return;
    const std::size_t ihl = (d[0] & 0x0f) * 4u;
    if (n < ihl + 8 + 1) return;
    const std::uint8_t* udp = d + ihl;
    const bool to_server = u16(udp + 2) == port_;
    // The IP header's length, not the UDP one's: a segmented send (GSO)
    // comes as one datagram here.
    const std::size_t bytes = u16(d + 2) - ihl - 8;
    const std::uint8_t* q = udp + 8;
    const std::size_t qn = n - ihl - 8;
    std::uint32_t client_ip = 0;
    std::memcpy(&client_ip, to_server ? d + 12 : d + 16, 4);
    client_ip = ntohl(client_ip);

    std::lock_guard lock(mutex_);
    std::uint32_t conn = 0;
    if (q[0] & 0x80) {  // a long header: both ids
      if (qn < 6) return;
      const std::size_t dl = q[5];
      if (qn < 6 + dl + 1) return;
      const std::size_t sl = q[6 + dl];
      if (qn < 7 + dl + sl) return;
      const std::string dcid = id(q + 6, dl), scid = id(q + 7 + dl, sl);
      const std::string& client = to_server ? scid : dcid;
      auto it = ids_.find(client);
      if (it == ids_.end()) {
        it = ids_.emplace(client, static_cast<std::uint32_t>(connections_.size())).first;
        connections_.push_back({client_ip});
      }
      conn = it->second;
      if (!to_server) ids_.emplace(scid, conn);
    } else {
      if (qn < 1 + kShortCid) return;
      const auto it = ids_.find(id(q + 1, kShortCid));
      if (it == ids_.end()) {
        ++unknown_;
        return;
      }
      conn = it->second;
    }
    packets_.push_back({ns, conn, static_cast<std::uint16_t>(std::min<std::size_t>(bytes, 0xffff)), to_server});
  }

  const int fd_;
  const std::uint16_t port_;
  std::atomic<bool> stop_{false};
  std::atomic<std::uint64_t> unknown_{0};
  std::uint64_t dropped_ = 0;
  std::mutex mutex_;
  std::vector<Packet> packets_;
  std::vector<Connection> connections_;
  std::unordered_map<std::string, std::uint32_t> ids_;  // either end's id -> connection
  std::thread thread_;
};

}  // namespace qev::bench
