#include "server/conn/request_pool.hpp"

#include <algorithm>
#include <thread>

#include <asio/thread_pool.hpp>

namespace qev::conn {

asio::any_io_executor request_pool() {
  static asio::thread_pool pool(std::max(2u, std::thread::hardware_concurrency()));
  return pool.get_executor();
}

}  // namespace qev::conn
