// What a restart must give back before the casino takes its first request:
// the chips that rode in open single-player rounds when the server stopped
// (the at-risk map), and what a Friday Night being played then had drawn
// from the Friday pool (tournaments are not kept, so its prizes are never
// paid). Start-up runs recover() before it accepts connections, so no new
// round can race the refund; the chips held at tables come back through
// the database's own refund of held chips, which start-up runs first.
//
// Thread safety: operations of the casino's executor.
#pragma once

#include <string_view>

namespace qev::casino {

class Casino;
namespace ledger {
class Txn;
}

// Gives back the Friday Night's draw and every at-risk entry, each entry in
// a transaction of its own. An entry whose refund fails stays in the
// stored map and in the state's at_risk_left, for retry_at_risk. When the
// map cannot be read at all, nothing is returned yet and at_risk_returned
// stays false.
void recover(Casino& c);

// Tries again what recover could not do: reading the map, and the entries
// it could not give back. Cheap when there is nothing left (the tick calls
// it).
void retry_at_risk(Casino& c);

// The refusal while the chips from before the restart have not been gone
// through: a single-player round now could overwrite their entry.
inline constexpr std::string_view kNotReady = "the casino is still getting ready: try again in a moment";

// Brings the member's at-risk entry up to date: the chips riding in the
// member's session now, plus what is still owed from before the restart.
void mark_at_risk(Casino& c, ledger::Txn& txn, std::string_view uid);

}  // namespace qev::casino
