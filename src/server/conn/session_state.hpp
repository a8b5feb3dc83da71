// SessionState: what the request loop hands the dispatcher for every request
// of one logged-in connection: who the member is, the hub, the session's id
// there, what the client announced at login, and the session's rate
// buckets, made full at login.
//
// Thread safety: belongs to the session; the loop hands it to one request at
// a time (the request may run on another thread, but never two at once).
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "server/conn/bucket.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/state.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// The session's buckets: capacity, then refill per second. Every arm that
// charges one takes a cost of 1; the request bucket is charged by the loop
// with the request's cost (costs.hpp).
struct Buckets {
  explicit Buckets(Bucket::Instant now)
      : message(1.5, 10, now),
        reaction(3, 15, now),
        request(20, 80, now),
        sound(0.5, 4, now),
        ring(0.2, 4, now),
        presence(0.1, 6, now),
        handshake(0.5, 20, now) {}

  Bucket message;    // send_message, edit_message
  Bucket reaction;   // react
  Bucket request;    // every request
  Bucket sound;      // play_sound
  Bucket ring;       // ring, invite_to_voice, decline_call
  Bucket presence;   // set_idle, set_dnd
  Bucket handshake;  // handshake
};

struct SessionState {
  // The buckets start full at the hub clock's now; the standing and the
  // facts are the registered session's (fresh ones when it is not
  // registered).
  SessionState(std::shared_ptr<hub::Hub> hub, std::string user_id, hub::SessionId session, bool groups,
               std::uint8_t level);

  std::shared_ptr<hub::Hub> hub;
  std::string user_id;
  hub::SessionId session{};
  bool groups = false;  // the client knows group conversations
  std::uint8_t level = hub::kLowestLevel;
  // Every act of the session runs in it (hub/standing.hpp).
  std::shared_ptr<hub::Standing> standing;
  // The member's facts for the casino's thread, kept current by every
  // change of them (hub/facts.hpp).
  std::shared_ptr<const hub::FactsCell> facts;
  Buckets buckets;

  // Takes `cost` from `bucket` at the hub clock's now.
  bool take(Bucket& bucket, double cost = 1);
};

}  // namespace qev::conn
