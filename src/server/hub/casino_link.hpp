// The casino's outside as the hub provides it: its sender over the hub's
// sessions (each message in the form of every session's client level,
// written once per level), and the form of a poker message for a client
// level, which the request loop also uses for the casino's replies. The
// clock is not the hub's to provide: start-up hands the casino the server's
// one Clock, the same the hub reads (server/app/casino.cpp).
//
// Thread safety: the sender may be used from any thread; it takes the hub
// state lock for each send.
#pragma once

#include <memory>

#include "casino/sender.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {

class Hub;

// Sends nothing once the hub is gone.
std::unique_ptr<casino::Sender> casino_sender(std::weak_ptr<Hub> hub);

// The message's form for each client level (casino/wire/levels.hpp), each
// written once however many sessions of that level get it.
PokerForm poker_form(const poker::PokerMsg& message);

}  // namespace qev::hub
