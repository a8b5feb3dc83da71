// The dispatcher's arms of chat: sending, editing and deleting messages,
// reactions, paging back through history and the typing indicator. Every
// message body is end-to-end encrypted: the server stores and forwards a
// sealed body it cannot open and checks only its shape and its sender.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>
#include <vector>

#include "proto/records/community.hpp"
#include "proto/requests/messages.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxNonce = 64;              // bytes
inline constexpr std::size_t kMaxAttachmentEntries = 266;
inline constexpr std::size_t kMaxOrdinaryAttachments = 10;
inline constexpr std::int64_t kMaxReactionEmoji = 20;
// What one history reply may carry, by the estimate below.
inline constexpr std::size_t kMaxHistoryBytes = 716'800;

// The shape check of a message's sealed body, whose key must be the
// sender's own id.
Result<sealed::Sealed, Refusal> check_sealed(const std::optional<sealed::Sealed>& seal, std::string_view sender);

// A stored message's estimated size in a history reply.
std::size_t message_size_estimate(const records::MessageInfo& message);

// Drops the oldest messages of a page, while its estimate is above
// kMaxHistoryBytes and more than one is left; true when any was dropped.
bool trim_history(std::vector<records::MessageInfo>& messages);

Reply send_message(Context& cx, const requests::SendMessage& r);
Reply edit_message(Context& cx, const requests::EditMessage& r);
Reply delete_message(Context& cx, const requests::DeleteMessage& r);
Reply react(Context& cx, const requests::React& r);
Reply fetch_history(Context& cx, const requests::FetchHistory& r);
Reply typing(Context& cx, const requests::Typing& r);

}  // namespace qev::conn
