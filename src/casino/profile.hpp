// What the casino shows of a member: the profile a member sees of
// themselves (ProfileView, with today's missions), the overall statistics of
// a player card, and the look ids of gifts and prize boxes. Every operation
// that changes a member's record sends the member the profile of the record
// as stored, with notify_record.
//
// Nothing here changes or saves a record; the views are computed from the
// record, the chips at tables the caller passes in, the member's name and
// staff role, and the constant tables of the progress rules.
//
// Thread safety: pure functions of their arguments and the database reads
// named (through either handle, see staff.hpp).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "poker/msg/player.hpp"
#include "poker/msg/table.hpp"
#include "proto/stored/record.hpp"

namespace qev::poker {
struct SeatLook;
namespace tables {
struct SeatLook;
}
namespace casino {
struct Outcome;
}
namespace progress {
struct ProgressTally;
}
}  // namespace qev::poker

namespace qev::casino {

class Casino;
class MemberFactsSource;
class Staff;
namespace ledger {
class Txn;
}

// The member's profile at `now_ms` (today's day and week), with
// `at_tables` as its chips in play. Reads the member's staff role, and her
// name where `known` does not hold it (staff.hpp, display_name).
template <class D>
poker::ProfileView profile_view(const Staff& staff, const MemberFactsSource* known, D& db, std::string_view uid,
                                const stored::Record& record, std::uint64_t at_tables, std::uint64_t now_ms);

// Today's missions as the member sees them: the stored ones when they are
// today's, else three fresh ones; progress never shown beyond its target.
std::vector<poker::MissionView> missions(const stored::Missions& stored, std::uint64_t day);

// What a seat shows of the player taking it: the looks worn (card back and
// frame) and the level, for a poker table and for a casino table room
// (their rooms each declare the same look).
poker::SeatLook seat_look(const stored::Record& record);
poker::tables::SeatLook table_seat_look(const stored::Record& record);

// What a booked round shows beside the profile: the ProgressDelta of
// `tally`, with net = the outcome's payout minus its wager, when the round
// brought news (an achievement, a finished mission, a new level or a star);
// none otherwise.
std::optional<poker::ProgressDelta> round_gains(const poker::progress::ProgressTally& tally,
                                                const poker::casino::Outcome& outcome);

// The "overall" statistics of a player card.
poker::PlayerStats player_card(const stored::Record& record);

// No id: no look; an id of a known look: its display name; any other id:
// the refusal "there's no such look".
[[nodiscard]] Result<std::optional<std::string>, std::string> find_look(const std::optional<std::string>& id);

// The member's profile as stored now: loads the record (errors: its read's)
// and counts the chips at tables.
[[nodiscard]] Result<poker::ProfileView> my_profile(Casino& c, std::string_view uid);

// Once `txn` commits, sends the member "record" with the profile of the
// member's record as the transaction stored it, and `gains`.
// REQUIRES: record(uid) succeeded in `txn`.
void notify_record(Casino& c, ledger::Txn& txn, std::string_view uid,
                   std::optional<poker::ProgressDelta> gains = std::nullopt);

}  // namespace qev::casino
