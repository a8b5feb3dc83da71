#include "server/conn/announce.hpp"

#include "quic/post_batch.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"

namespace qev::conn {

void announce_member(hub::Hub& hub, std::string_view user) {
  // The change just stored, into the member directory first.
  hub.members.refresh();
  // One hold of the state lock for the view and the fan-out, so the presence
  // it shows is the one at the moment it is queued.
  quic::PostBatch batch;
  hub::StateLock state(hub.state);
  if (auto view = hub::member_view(hub.members, *state, user)) {
    hub::broadcast_locked(*state, events::MemberUpserted{std::move(*view)});
  }
}

}  // namespace qev::conn
