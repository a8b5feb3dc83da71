// Doorbell: how a sender wakes the one reader that waits on a queue. A
// queue keeps the bell of a waiting reader and rings it once after queueing,
// so each wait is woken at most once; channel_bell.hpp gives the bell a
// coroutine can wait on.
//
// Thread safety: ring() may be called from any thread and never waits.
#pragma once

namespace qev::hub::detail {

class Doorbell {
 public:
  virtual ~Doorbell() = default;
  virtual void ring() = 0;
};

}  // namespace qev::hub::detail
