// The dispatcher's arms of vouches: a member's signed word that another
// member's key is genuine. The server keeps the signed statements and hands
// them out; clients check the signatures themselves, so the server cannot
// forge one, but it stores only vouches that check.
//
// Thread safety: each runs inside its request.
#pragma once

#include <cstdint>

#include "proto/requests/keys.hpp"
#include "server/conn/context.hpp"
#include "server/conn/reply.hpp"

namespace qev::conn {

inline constexpr std::size_t kMaxVouchList = 500;
inline constexpr std::size_t kMaxVouchersAsked = 200;
inline constexpr std::int64_t kMaxVouchesAnswered = 2000;

Reply set_vouches(Context& cx, const requests::SetVouches& r);
Reply get_vouches(Context& cx, const requests::GetVouches& r);
Reply get_vouches_for_me(Context& cx, const requests::GetVouchesForMe& r);

}  // namespace qev::conn
