#include "casino/casino.hpp"

#include <string>

#include "poker/msg/poker_msg.hpp"

namespace qev::casino {

// A message is copied only while a group is open; otherwise it goes at once.

void Casino::GroupSender::to_member(std::string_view uid, const poker::PokerMsg& msg) {
  if (!group_.open()) return to_.to_member(uid, msg);
  group_.send([&to = to_, uid = std::string(uid), msg] { to.to_member(uid, msg); });
}

void Casino::GroupSender::to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) {
  if (!group_.open()) return to_.to_member_from(uid, least, msg);
  group_.send([&to = to_, uid = std::string(uid), least, msg] { to.to_member_from(uid, least, msg); });
}

void Casino::GroupSender::broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) {
  if (!group_.open()) return to_.broadcast_from(least, msg);
  group_.send([&to = to_, least, msg] { to.broadcast_from(least, msg); });
}

}  // namespace qev::casino
