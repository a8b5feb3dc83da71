// PokerMsg: everything the poker and casino service tells a client, one
// message per `poker` event ({"type":"poker","msg":...}). A message is an
// object tagged by "op", then the variant's fields in the order of its table.
// The variants are declared beside the views they carry (poker/msg/table.hpp,
// rooms.hpp, player.hpp) so that a room includes only its own family; this
// header joins the 43 of them in declaration order, which index() numbers and
// the copies for older client levels refer to.
//
// Thread safety: plain data; writing is a pure function.
#pragma once

#include <string_view>

#include "poker/msg/player.hpp"
#include "poker/msg/rooms.hpp"
#include "poker/msg/table.hpp"
#include "proto/one_of.hpp"

namespace qev::poker {

struct PokerMsg
    : OneOf<msg::Lobby, msg::Snapshot, msg::Event, msg::Shuffle, msg::Seeds, msg::Rabbit, msg::Reveal,
            msg::Clock, msg::Emote, msg::Say, msg::Ratings, msg::BjTables, msg::Bj, msg::CrapsTables,
            msg::Craps, msg::BacTables, msg::Bac, msg::RlTables, msg::Rl, msg::DomTables, msg::Dom,
            msg::Bonfire, msg::BonfireLit, msg::CasinoChat, msg::CasinoChatGone, msg::GmCert,
            msg::GameEmote, msg::Record, msg::Leaderboard, msg::History, msg::Player, msg::Staff,
            msg::StaffLogAll, msg::Cms, msg::Announcement, msg::TableInvite, msg::Gifted, msg::PrizeWon,
            msg::Casino, msg::Closed, msg::Daily, msg::Tourneys, msg::Tourney> {
  using OneOf::OneOf;
  // Copying, moving, comparing and destroying 43 alternatives is slow to
  // compile, so they are compiled once, in poker_msg.cpp.
  PokerMsg();
  PokerMsg(const PokerMsg&);
  PokerMsg(PokerMsg&&) noexcept;
  PokerMsg& operator=(const PokerMsg&);
  PokerMsg& operator=(PokerMsg&&) noexcept;
  ~PokerMsg();
  bool operator==(const PokerMsg&) const;

  static constexpr auto schema = json::tagged("PokerMsg", "op");
};

// Writes {"op": tag, then the variant's fields}. Never fails.
void write_json(json::Writer& w, const PokerMsg& m);

// The compact JSON text of the message, as the "msg" of a `poker` event.
std::string to_json(const PokerMsg& m);

// The message's "op", e.g. "snapshot".
std::string_view tag_of(const PokerMsg& m);

}  // namespace qev::poker
