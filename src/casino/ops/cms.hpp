// The control room: the casino's management desk. The Owner of the Game
// always has the key and lets others in (the access list, "cms_access");
// everyone inside sees the casino's figures, searches the players, gives or
// takes chips and speaks to everyone in the casino. Each act that changes
// something goes into the staff log with the name of whoever did it, in
// the same transaction as the change.
//
// The overview and the search read every stored player record: they run on
// the casino's executor like every casino operation, never on the threads
// that carry chat, voice and logins.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "casino/reply.hpp"

namespace qev::requests {
struct CmsReq;
}

namespace qev::casino {
class Casino;
struct Asker;
}  // namespace qev::casino

namespace qev::casino::control_room {

inline constexpr std::string_view kShutOut = "the control room is the Owner of the Game's (and whoever they let in)";
inline constexpr std::size_t kSearchRows = 300;
inline constexpr std::size_t kOverviewWins = 12;
inline constexpr std::size_t kOverviewLog = 12;
inline constexpr std::size_t kAnnounceChars = 280;
inline constexpr std::size_t kNoteChars = 140;
inline constexpr std::string_view kLogTarget = "qev_server::poker::cms";
// The first client level that is sent announcements.
inline constexpr std::uint8_t kAnnounceLevel = 13;

// `balance` after adding `delta`: stopping at 0 and at the largest u64.
std::uint64_t adjusted(std::uint64_t balance, std::int64_t delta);

// The words of an adjustment that gives (or takes) chips: "gave 5,000 chips
// to Someone (control room) (“make-good”) · 1,000 → 6,000", the amount
// being what really changed; no quoted part for an empty note.
std::string adjustment_text(bool give, std::uint64_t before, std::uint64_t after, std::string_view name,
                            std::string_view note);

// The reply to `who`'s request: the member must be the Owner of the Game or
// on the access list, and only the Owner of the Game changes the list.
Reply handle(Casino& c, const Asker& who, const requests::CmsReq& req);

}  // namespace qev::casino::control_room
