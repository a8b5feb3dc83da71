#include "server/conn/request_pool.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <thread>

#include <asio/thread_pool.hpp>

namespace qev::conn {
namespace {

std::mutex installed_mutex;
std::optional<asio::any_io_executor> installed;

}  // namespace

asio::any_io_executor request_pool() {
  {
    std::lock_guard lock(installed_mutex);
    if (installed) return *installed;
  }
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool.get_executor();
}

void install_request_pool(asio::any_io_executor pool) {
  std::lock_guard lock(installed_mutex);
  installed = std::move(pool);
}

void uninstall_request_pool() {
  std::lock_guard lock(installed_mutex);
  installed.reset();
}

}  // namespace qev::conn
