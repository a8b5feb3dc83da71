// What the casino's staff do from the app: the staff panel, naming Game
// Masters and Ambassadors (on the home server), gifts of chips and looks,
// taking chips away, prize boxes on cash poker tables, the whole staff log,
// and Game Master certificates (issued by the home server, shown to the
// others). Every act is written to the staff log ("poker_staff_log", newest
// first, at most 20,000 entries) in the same transaction as what it
// changes, so that no act lands unlogged and no entry tells of an act that
// did not land.
//
// Staff never deal to themselves: a gift or take of chips names someone
// else, and a prize box never goes on a table where its dropper sits. An
// Ambassador's prize boxes come out of a daily allowance, charged once the
// table has taken the box.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"
#include "casino/reply.hpp"
#include "proto/stored/staff.hpp"

namespace qev::requests::to_server {
struct SetRole;
struct Gift;
struct TakeChips;
struct DropPrize;
struct GmProof;
}  // namespace qev::requests::to_server

namespace qev::casino {
class Casino;
struct Asker;
namespace ledger {
class Txn;
}
}  // namespace qev::casino

namespace qev::casino::staff_ops {

inline constexpr std::string_view kStaffLogKey = "poker_staff_log";
inline constexpr std::string_view kSpentPrefix = "poker_spent:";
inline constexpr std::size_t kKeptLog = 20'000;
// The staff panel shows the Owner of the Game this many of the newest.
inline constexpr std::size_t kPanelLog = 300;
inline constexpr std::size_t kNoteChars = 140;
inline constexpr std::string_view kLogTarget = "qev_server::poker";

// The stored staff log, newest first; empty when missing or unreadable (a
// read that fails poisons `txn`).
std::vector<stored::StaffLog> staff_log(ledger::Txn& txn);

// Puts the act `what` of the asker first in the staff log under her name,
// within `txn`, and once it commits logs "poker staff: <her id>: <what>"
// (control characters escaped, so that a note cannot forge a log line).
void log_staff(Casino& c, ledger::Txn& txn, const Asker& actor, std::string_view what);

// The house's take of today and the six days before (no day below 0).
std::uint64_t week_rake(ledger::Txn& txn, std::uint64_t now_ms);
// "poker_spent:" + day + ":" + member id: what an Ambassador put into
// prize boxes that day.
std::string spent_key(std::uint64_t day, std::string_view uid);
// The daily allowance for prize boxes: an Ambassador's max(5,000, week's
// rake / 28), a Game Master's max(25,000, week's rake / 7) (shown, never
// charged), nobody else's 0.
std::uint64_t allowance(std::optional<records::GmRole> role, std::uint64_t week_rake);

// "the " + look + " look", after " and " when chips is not 0.
std::string gift_words(std::uint64_t chips, std::string_view look_name);

// The staff panel of the asker, read in `txn`: its own writes show. A read
// that fails poisons `txn` (and the view is not to be shown).
poker::StaffView staff_view(Casino& c, ledger::Txn& txn, const Asker& who);

// The requests, each as its staff act describes it.
Reply staff(Casino& c, const Asker& who);
Reply set_role(Casino& c, const Asker& who, const requests::to_server::SetRole& r);
Reply gift(Casino& c, const Asker& who, const requests::to_server::Gift& r);
Reply take_chips(Casino& c, const Asker& who, const requests::to_server::TakeChips& r);
Reply staff_log_all(Casino& c, const Asker& who);
Reply drop_prize(Casino& c, const Asker& who, const requests::to_server::DropPrize& r);
Reply gm_cert_ask(Casino& c, const Asker& who);
Reply gm_proof(Casino& c, const Asker& who, const requests::to_server::GmProof& r);

}  // namespace qev::casino::staff_ops
