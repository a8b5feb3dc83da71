// A home-service task's handle for the hub's tests: what the hub asks of
// the task lands in a mailbox the test reads.
#pragma once

#include <memory>

#include "server/directory/loop.hpp"
#include "support/manual_clock.hpp"

namespace qev::hub::testing {

// A home-service task's handle whose requests the test counts.
struct DirectoryProbe {
  using Box = directory::Mailbox<directory::DirectoryRequest>;
  std::shared_ptr<Box> box = std::make_shared<Box>();
  directory::Receiver<directory::DirectoryRequest> receiver{box};
  directory::DirectoryHandle handle{"https://home.test",
                                    std::make_shared<directory::Sender<directory::DirectoryRequest>>(box),
                                    std::make_shared<qev::testing::ManualClock>()};
  // The requests queued since the last call.
  int requests() {
    int n = 0;
    while (receiver.try_receive()) ++n;
    return n;
  }
};

}  // namespace qev::hub::testing
