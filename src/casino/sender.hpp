// Sender: how the casino's messages reach members. Start-up wires it to the
// hub, which copies each message for every session's client level (a level
// may get no copy) and queues it; tests record what is sent. Sending only
// queues: it never waits and never fails towards the casino.
//
// The casino sends only once the transaction the message reports has
// committed and the database lock is free (ledger/txn.hpp), so a member is
// never told of anything that was not stored: while its operations'
// transaction is open, every message waits for its end (ledger/group.hpp).
//
// Thread safety: an implementation may be called from the casino's
// executor while other threads send through the hub.
#pragma once

#include <cstdint>
#include <string_view>

namespace qev::poker {
struct PokerMsg;
}

namespace qev::casino {

class Sender {
 public:
  virtual ~Sender() = default;
  // Every session of the member, each in its level's form.
  virtual void to_member(std::string_view uid, const poker::PokerMsg& msg) = 0;
  // The member's sessions of client level `least` or more.
  virtual void to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) = 0;
  // Every session of client level `least` or more, each in its level's form.
  virtual void broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) = 0;
};

}  // namespace qev::casino
