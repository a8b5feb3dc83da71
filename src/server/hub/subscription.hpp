// Subscription: one viewer of one published video track. It holds the
// viewer session's connection, the sending end of the viewer's media queue
// and the forwarder it shares with the viewer's writer task
// (forwarder.hpp). Dropping a subscription closes its queue: the writer
// sends what is queued and ends, and the forwarder goes with its last
// holder.
//
// Thread safety: a Subscription lives in a participant, under the hub state
// lock.
#pragma once

#include <memory>

#include "server/hub/media_queue.hpp"

namespace qev::hub {

class Forwarder;
class Link;

struct Subscription {
  std::shared_ptr<Link> conn;  // the viewer's
  MediaSender queue;
  std::shared_ptr<Forwarder> forwarder;
};

}  // namespace qev::hub
