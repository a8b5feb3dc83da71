// A member's last connection ended: the member leaves every audience and
// every seat of the poker and casino tables, so that no table waits for a
// player who has gone, and every chip the member had on a cash table comes
// back through the tables' own settlement. Tournament entries and seats
// stay: a member registered in or playing a tournament stays in it.
//
// Thread safety: an operation of the casino's executor, run like a request.
#pragma once

#include <string_view>

namespace qev::casino {

class Casino;

void member_gone(Casino& c, std::string_view uid);

}  // namespace qev::casino
