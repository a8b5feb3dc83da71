// The dispatcher's arms of end-to-end encryption: the server carries keys it
// cannot open. Voice participants hand each other wrapped voice keys;
// members pass opaque handshake texts, publish their signed message key,
// learn who reads a conversation and which of them have a key, hand wrapped
// message keys to other readers and ask for the ones they lack.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstddef>

#include "proto/requests/channels.hpp"
#include "proto/requests/keys.hpp"
#include "proto/requests/session.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

// The most a request may carry: wrapped voice keys, bytes of handshake
// data, key shares, asked keys; and the readers answered per page.
inline constexpr std::size_t kMaxWrappedKeys = 256;
inline constexpr std::size_t kMaxHandshakeData = 2048;
inline constexpr std::size_t kMaxShares = 500;
inline constexpr std::size_t kMaxAskedKeys = 100;
inline constexpr std::size_t kReadersPage = 2000;

Reply e2ee_keys(Context& cx, const requests::E2eeKeys& r);
Reply handshake(Context& cx, const requests::Handshake& r);
Reply publish_message_key(Context& cx, const requests::PublishMessageKey& r);
Reply channel_readers(Context& cx, const requests::ChannelReaders& r);
Reply share_keys(Context& cx, const requests::ShareKeys& r);
Reply get_keys(Context& cx, const requests::GetKeys& r);

}  // namespace qev::conn
