#include "casino/service.hpp"

#include <string>

#include "base/log.hpp"

namespace qev::casino {

Service::Service(asio::any_io_executor executor, Parts parts)
    : parts_(std::move(parts)),
      strand_(asio::make_strand(std::move(executor))),
      casino_(Env{parts_.db, *parts_.clock, *parts_.random, *parts_.sender, *parts_.staff,
                  parts_.clock->now(), parts_.members.get()}) {
  casino_.group.open_to_operations();
}

void Service::log_dropped(const char* what) {
  log::error("qev_server::poker", std::string("a casino operation failed and was dropped: ") + what);
}

void Service::begin_operation(bool grouped) {
  ledger::Group& group = casino_.group;
  if (group.open()) {
    const bool pause_due = parts_.pause && (!parts_.pause_due || parts_.pause_due());
    // Not due, the pause would return at once: the group goes on past it.
    if (grouped && !pause_due && group.operations() < parts_.most_per_commit) {
      group.operation_begins();
      return;
    }
    (void)group.commit();
  }
  if (parts_.pause) parts_.pause();
  group.operation_begins(grouped);
}

void Service::end_operation() {
  // Nothing waits: the log's fold, if due, is this commit's.
  if (waiting_.load() == 0) (void)casino_.group.commit(false);
}

}  // namespace qev::casino
