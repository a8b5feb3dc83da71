// Who may see a public channel (db::channel_viewer_rule), and the fan-out of
// a conversation's events to its readers (conversation.hpp): the rules the
// hub and the request handlers share.
//
// An audience fails closed: when the database cannot say who may read a
// conversation (a failed query, or an id that names nothing), an event for
// it goes to nobody and a warning is logged; it never goes to everyone.
//
// Thread safety: the queries read the database without the hub state lock;
// send_to_readers works its audience out before it takes that lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "proto/events.hpp"
#include "proto/records/community.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Hub;

// Whether the member may see the public channel. A member without a row
// (or whose row cannot be read) counts as neither admin nor owner.
bool viewer(Hub& hub, std::string_view user, const records::ChannelInfo& channel);

struct PostRights {
  bool staff = false;  // the member's role is admin or owner
  std::vector<std::int64_t> role_ids;
};
// What the post check of a read-only channel needs of the member.
PostRights viewer_for_post(Hub& hub, std::string_view user);

// Sends the event to every session that may read the conversation (a
// group's only when the session knows groups), leaving out the session
// `skip` when given (the member's other sessions still get it). The first
// form resolves the conversation of `channel_id` itself.
void send_to_readers(Hub& hub, const Conversation& conversation, const events::Event& event,
                     std::optional<SessionId> skip = std::nullopt);
void send_to_readers(Hub& hub, std::int64_t channel_id, const events::Event& event,
                     std::optional<SessionId> skip = std::nullopt);

}  // namespace qev::hub
