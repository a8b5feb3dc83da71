// What the delivery benchmarks measure against, and how they measure:
// - BareRelay, the anchor: a thread that receives datagrams on a UDP
//   socket, copies each, stamps it and sends the copy to each of N
//   listening sockets on loopback, with no encryption and no protocol; it
//   reads and sends in batches of 64 (recvmmsg, sendmmsg) as the server
//   does, so what it costs per datagram it forwards is the floor of any
//   relay on this machine;
// - Delays, the delays from a send to each arrival (sender and receivers
//   share this process's steady clock);
// - the CPU time of a thread, of another process's thread found by its
//   name, or of a whole other process (every thread of it), in nanoseconds
//   from the scheduler;
// - the processors this process may run on, to pin a server to some of
//   them and the clients to the others.
#pragma once

#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "base/bytes.hpp"
#include "proto/media.hpp"

namespace qev::bench {

inline std::int64_t now_ns() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

inline double thread_cpu_seconds(std::thread& t) {
  clockid_t id{};
  timespec ts{};
  if (pthread_getcpuclockid(t.native_handle(), &id) != 0 || clock_gettime(id, &ts) != 0) return 0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

// The CPU time so far of thread `tid` of process `pid`, in nanoseconds
// from the scheduler; none when it cannot be read.
inline std::optional<double> task_cpu_seconds(pid_t pid, pid_t tid) {
  const std::string path = "/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/schedstat";
  std::FILE* f = std::fopen(path.c_str(), "r");
  if (!f) return std::nullopt;
  unsigned long long ns = 0;
  const bool read = std::fscanf(f, "%llu", &ns) == 1;
  std::fclose(f);
  if (!read) return std::nullopt;
  return static_cast<double>(ns) * 1e-9;
}

// The ids of the threads of process `pid` so far.
inline std::vector<pid_t> threads_of(pid_t pid) {
  std::vector<pid_t> out;
  DIR* tasks = ::opendir(("/proc/" + std::to_string(pid) + "/task").c_str());
  if (!tasks) return out;
  while (dirent* e = ::readdir(tasks))
    if (e->d_name[0] != '.') out.push_back(static_cast<pid_t>(std::atol(e->d_name)));
  ::closedir(tasks);
  return out;
}

// The CPU time so far of every thread of process `pid` (threads that ended
// are not counted: read it around work the threads outlive).
inline double process_cpu_seconds(pid_t pid) {
  double total = 0;
  for (pid_t tid : threads_of(pid)) total += task_cpu_seconds(pid, tid).value_or(0);
  return total;
}

// The name of thread `tid` of process `pid`; none when it cannot be read.
inline std::optional<std::string> thread_name(pid_t pid, pid_t tid) {
  std::FILE* f = std::fopen(("/proc/" + std::to_string(pid) + "/task/" + std::to_string(tid) + "/comm").c_str(), "r");
  if (!f) return std::nullopt;
  char comm[64] = {};
  const bool read = std::fgets(comm, sizeof comm, f) != nullptr;
  std::fclose(f);
  if (!read) return std::nullopt;
  const std::string_view name(comm);
  return std::string(name.substr(0, name.find('\n')));
}

// The one thread of process `pid` named `name`; none when no thread or
// more than one has that name (a thread takes its starter's name).
inline std::optional<pid_t> named_thread(pid_t pid, std::string_view name) {
  std::optional<pid_t> found;
  for (pid_t tid : threads_of(pid)) {
    if (thread_name(pid, tid) != name) continue;
    if (found) return std::nullopt;
    found = tid;
  }
  return found;
}

// The processors this process may run on, in order.
inline std::vector<int> allowed_cpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  if (::sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int i = 0; i < CPU_SETSIZE; ++i)
    if (CPU_ISSET(i, &set)) out.push_back(i);
  return out;
}

// Moves the calling thread (and the threads it starts later) to `cpus`.
inline void run_on(const std::vector<int>& cpus) {
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int c : cpus) CPU_SET(c, &set);
  (void)::sched_setaffinity(0, sizeof set, &set);
}

// Delays seen by receivers, in nanoseconds: each datagram or frame carries
// its send time at byte `stamp_at`.
class Delays {
 public:
  explicit Delays(std::size_t stamp_at) : stamp_at_(stamp_at) {}
  void add(ByteView d) {
    if (d.size() < stamp_at_ + 8) return;
    std::int64_t sent = 0;
    std::memcpy(&sent, d.data() + stamp_at_, sizeof sent);
    add_ns(now_ns() - sent);
  }
  void add_ns(std::int64_t ns) {
    std::lock_guard lock(mutex_);
    ns_.push_back(ns);
  }
  std::size_t count() {
    std::lock_guard lock(mutex_);
    return ns_.size();
  }
  // The q-quantile in milliseconds (0 without samples).
  double quantile_ms(double q) {
    std::lock_guard lock(mutex_);
    if (ns_.empty()) return 0;
    auto at = ns_.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(ns_.size() - 1));
    std::nth_element(ns_.begin(), at, ns_.end());
    return static_cast<double>(*at) / 1e6;
  }
  double p99_ms() { return quantile_ms(0.99); }
  // The q-quantile in milliseconds of the delays added since there were
  // `from` (0 without any); the order of what came before is left alone, so
  // that the next step's `from` still holds if only this is asked.
  double quantile_since_ms(std::size_t from, double q) {
    std::lock_guard lock(mutex_);
    if (ns_.size() <= from) return 0;
    std::vector<std::int64_t> part(ns_.begin() + static_cast<std::ptrdiff_t>(from), ns_.end());
    auto at = part.begin() + static_cast<std::ptrdiff_t>(q * static_cast<double>(part.size() - 1));
    std::nth_element(part.begin(), at, part.end());
    return static_cast<double>(*at) / 1e6;
  }
  double p99_since_ms(std::size_t from) { return quantile_since_ms(from, 0.99); }

 private:
  const std::size_t stamp_at_;
  std::mutex mutex_;
  std::vector<std::int64_t> ns_;
};

// The bare relay on loopback: one thread relaying to `listeners` sockets,
// one thread reading them all.
class BareRelay {
 public:
  // Datagrams carry their send time at byte `stamp_at`.
  BareRelay(int listeners, std::size_t stamp_at) : delays_(stamp_at) {
    relay_ = bound_socket(relay_addr_);
    speaker_ = bound_socket(speaker_addr_);
    for (int i = 0; i < listeners; ++i) {
      sockaddr_in addr{};
      listeners_.push_back(bound_socket(addr));
      listener_addrs_.push_back(addr);
    }
    relay_thread_ = std::thread([this] { relay(); });
    reader_thread_ = std::thread([this] { read(); });
  }
  ~BareRelay() {
    stop_ = true;
    const char bye = 0;
    ::sendto(speaker_, &bye, 1, 0, reinterpret_cast<const sockaddr*>(&relay_addr_), sizeof relay_addr_);
    relay_thread_.join();
    reader_thread_.join();
    for (int fd : listeners_) ::close(fd);
    ::close(relay_);
    ::close(speaker_);
  }
  BareRelay(const BareRelay&) = delete;
  BareRelay& operator=(const BareRelay&) = delete;

  void send(const Bytes& d) {
    ::sendto(speaker_, d.data(), d.size(), 0, reinterpret_cast<const sockaddr*>(&relay_addr_), sizeof relay_addr_);
  }
  // The relay thread's CPU time so far.
  double relay_cpu() { return thread_cpu_seconds(relay_thread_); }
  Delays& delays() { return delays_; }

 private:
  static int bound_socket(sockaddr_in& addr) {
    const int fd = ::socket(AF_INET, SOCK_DGRAM, 0);
    if (fd < 0) throw std::runtime_error("no socket");
    // Room for a burst to every listener without a drop.
    const int buffer = 4 * 1024 * 1024;
    (void)::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, sizeof buffer);
    addr = {};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    if (::bind(fd, reinterpret_cast<sockaddr*>(&addr), len) != 0 ||
        ::getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len) != 0) {
      throw std::runtime_error("no bind");
    }
    return fd;
  }
  // Datagrams read and sent kBatch at a time: one recvmmsg takes what has
  // come (waiting for the first), and each copy leaves in one sendmmsg per
  // kBatch listeners.
  void relay() {
    std::vector<std::uint8_t> rx(kBatch * kSlot);
    std::array<iovec, kBatch> rx_iov{};
    std::array<mmsghdr, kBatch> rx_msgs{};
    // A message per listener, all pointing at the one copy being sent.
    iovec copy_iov{};
    std::vector<mmsghdr> tx(listener_addrs_.size());
    for (std::size_t i = 0; i < tx.size(); ++i) {
      tx[i].msg_hdr = {};
      tx[i].msg_hdr.msg_name = &listener_addrs_[i];
      tx[i].msg_hdr.msg_namelen = sizeof listener_addrs_[i];
      tx[i].msg_hdr.msg_iov = &copy_iov;
      tx[i].msg_hdr.msg_iovlen = 1;
    }
    while (!stop_) {
      for (std::size_t i = 0; i < kBatch; ++i) {
        rx_iov[i] = {rx.data() + i * kSlot, kSlot};
        rx_msgs[i].msg_hdr = {};
        rx_msgs[i].msg_hdr.msg_iov = &rx_iov[i];
        rx_msgs[i].msg_hdr.msg_iovlen = 1;
      }
      const int n = ::recvmmsg(relay_, rx_msgs.data(), kBatch, MSG_WAITFORONE, nullptr);
      if (n <= 0) continue;
      for (int i = 0; i < n; ++i) {
        const std::uint8_t* d = rx.data() + static_cast<std::size_t>(i) * kSlot;
        const std::size_t len = rx_msgs[static_cast<std::size_t>(i)].msg_len;
        if (len < media::kAudioHeaderSize) continue;
        Bytes copy(d, d + len);
        media::stamp_sender(copy, 7);
        copy_iov = {copy.data(), copy.size()};
        for (std::size_t done = 0; done < tx.size();) {
          const auto count = static_cast<unsigned>(std::min(kBatch, tx.size() - done));
          const int sent = ::sendmmsg(relay_, tx.data() + done, count, 0);
          if (sent < 0 && errno == EINTR) continue;
          if (sent <= 0) break;
          done += static_cast<std::size_t>(sent);
        }
      }
    }
  }
  void read() {
    std::vector<pollfd> fds;
    for (int fd : listeners_) fds.push_back({fd, POLLIN, 0});
    std::vector<std::uint8_t> rx(kBatch * kSlot);
    std::array<iovec, kBatch> iov{};
    std::array<mmsghdr, kBatch> msgs{};
    while (!stop_) {
      if (::poll(fds.data(), fds.size(), 50) <= 0) continue;
      for (auto& p : fds) {
        if (!(p.revents & POLLIN)) continue;
        for (;;) {
          for (std::size_t i = 0; i < kBatch; ++i) {
            iov[i] = {rx.data() + i * kSlot, kSlot};
            msgs[i].msg_hdr = {};
            msgs[i].msg_hdr.msg_iov = &iov[i];
            msgs[i].msg_hdr.msg_iovlen = 1;
          }
          const int n = ::recvmmsg(p.fd, msgs.data(), kBatch, MSG_DONTWAIT, nullptr);
          if (n <= 0) break;
          for (int i = 0; i < n; ++i) {
            delays_.add(ByteView(rx.data() + static_cast<std::size_t>(i) * kSlot, msgs[static_cast<std::size_t>(i)].msg_len));
          }
          if (static_cast<std::size_t>(n) < kBatch) break;
        }
      }
    }
  }

  static constexpr std::size_t kBatch = 64;   // datagrams per recvmmsg and per sendmmsg
  static constexpr std::size_t kSlot = 2048;  // room for any datagram relayed here

  int relay_ = -1, speaker_ = -1;
  sockaddr_in relay_addr_{}, speaker_addr_{};
  std::vector<int> listeners_;
  std::vector<sockaddr_in> listener_addrs_;
  std::atomic<bool> stop_{false};
  Delays delays_;
  std::thread relay_thread_, reader_thread_;
};

}  // namespace qev::bench
