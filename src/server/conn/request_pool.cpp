/*
 * Hands out the executor for blocking request work: the installed one while there is one, else a
 * fallback pool. The optional behind the mutex is the state that install, uninstall and lookup
 * share.
 */
#include "server/conn/request_pool.hpp"

#include <algorithm>
#include <optional>
#include <thread>

#include <asio/thread_pool.hpp>

#include "base/mutex.hpp"

namespace qev::conn {
namespace {

Mutex installed_mutex{LockRank::request_pool};
std::optional<asio::any_io_executor> installed QEV_GUARDED_BY(installed_mutex);

}  // namespace

asio::any_io_executor request_pool() {
  {
    MutexLock lock(installed_mutex);
    if (installed) return *installed;
  }
  // The lock is already released here, so threads are not started under it. hardware_concurrency
  // may return 0, which max turns into 2.
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool.get_executor();
}

void install_request_pool(asio::any_io_executor pool) {
  MutexLock lock(installed_mutex);
  installed = std::move(pool);
}

void uninstall_request_pool() {
  MutexLock lock(installed_mutex);
  installed.reset();
}

}  // namespace qev::conn
