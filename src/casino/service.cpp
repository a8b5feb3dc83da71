#include "casino/service.hpp"

#include <string>

#include "base/log.hpp"

namespace qev::casino {

Service::Service(asio::any_io_executor executor, Parts parts)
    : parts_(std::move(parts)),
      strand_(asio::make_strand(std::move(executor))),
      casino_(Env{parts_.db, *parts_.clock, *parts_.random, *parts_.sender, *parts_.staff,
                  parts_.clock->now()}) {}

void Service::log_dropped(const char* what) {
  log::error("qev_server::poker", std::string("a casino operation failed and was dropped: ") + what);
}

}  // namespace qev::casino
