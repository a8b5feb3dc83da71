/*
 * Answers the requests of the casino's management desk and does what they ask. A request enters
 * through handle, which checks that the sender may come in and then visits the request with Arms,
 * whose overloads pass it to the function for its kind. Reads gather stored records and ledger
 * figures into a result. Acts open one transaction, make the change, log it under the sender's
 * name and commit, and report success only once the commit has succeeded. Arithmetic on chip
 * balances saturates instead of wrapping.
 */
#include "casino/ops/cms.hpp"

#include <algorithm>
#include <limits>
#include <unordered_map>
#include <utility>

#include "base/log.hpp"
#include "casino/books.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/pools.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ops/members.hpp"
#include "casino/ops/staff_ops.hpp"
#include "casino/profile.hpp"
#include "casino/rows.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/poker.hpp"
#include "poker/chips.hpp"
#include "poker/progress/levels.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/poker/cms.hpp"
#include "proto/stored/read.hpp"
#include "proto/unicode.hpp"

namespace qev::casino::control_room {

namespace {

namespace req = requests::cms_req;
namespace res = poker::cms_res;
using records::GmRole;

Reply reply(res::Overview v) { return poker::PokerMsg(poker::msg::Cms{poker::CmsRes(std::move(v))}); }
Reply reply(res::Players v) { return poker::PokerMsg(poker::msg::Cms{poker::CmsRes(std::move(v))}); }
Reply reply(res::Access v) { return poker::PokerMsg(poker::msg::Cms{poker::CmsRes(std::move(v))}); }
Reply done(std::string what) { return poker::PokerMsg(poker::msg::Cms{poker::CmsRes(res::Done{std::move(what)})}); }

// The access list's people with their names, in list order.
Result<res::Access> access(Casino& c, bool owner, const std::vector<std::string>& list) {
  // One failed name lookup fails the whole answer, so a partial list is never returned.
  auto named = poker::names_or_someone(c.env.db, list);
  if (!named) return fail(std::move(named).error());
  res::Access a{owner, {}};
  // The pairs arrive as name then id, while a person in the answer is built from id then name.
  for (auto& [name, id] : *named) a.people.emplace_back(std::move(id), std::move(name));
  return a;
}

// Adds up the player records first, then reads the ledger figures in a transaction opened
// afterwards, so the two halves are not one snapshot.
Reply overview(Casino& c) {
  const std::uint64_t now = c.wall_ms();
  auto records = db::all_poker_records(c.env.db);
  if (!records) return internal(records.error());
  res::Overview v;
  v.players = records->size();
  for (const db::PokerRow& row : *records) {
    // Chips in the bank and chips held at tables are summed apart here, and together in the tier
    // totals below. Each sum stops at the largest u64 instead of wrapping to a small figure.
    v.chips = poker::sat_add(v.chips, row.record.chips);
    v.at_tables = poker::sat_add(v.at_tables, row.held);
    for (const auto& [key, stats] : row.record.casino) {
      v.wagered = poker::sat_add(v.wagered, stats.wagered);
      v.paid = poker::sat_add(v.paid, stats.paid);
      v.rounds = poker::sat_add(v.rounds, stats.rounds);
    }
    // The tier comes from the level in the player's record, not from the size of the balance, and
    // picks the slot for both the chips and the head count.
    const unsigned tier = poker::levels::tier(poker::progress::level_of(row.record));
    v.by_tier[tier] = poker::sat_add(v.by_tier[tier], poker::sat_add(row.record.chips, row.held));
    ++v.tier_players[tier];
  }
  v.tables = c.state.tables->tables.size();
  v.tourneys = c.state.tables->tourneys.size();

  ledger::Txn txn = c.txn();
  v.rake_week = staff_ops::week_rake(txn, now);
  v.friday_pool = ledger::friday_pool(txn);
  v.jackpot = ledger::jackpot(txn);
  v.staff = staff_roles(txn.conn()).size();
  std::vector<stored::StaffLog> log = staff_ops::staff_log(txn);
  // The full length is taken before the list is cut: with 40 entries the desk sees a count of 40
  // and the first 12 entries. The size test matters because resize would pad a shorter list with
  // blank entries.
  v.log = log.size();
  if (log.size() > kOverviewLog) log.resize(kOverviewLog);
  v.recent = std::move(log);
  v.big_wins = books::wins(txn);
  if (v.big_wins.size() > kOverviewWins) v.big_wins.resize(kOverviewWins);
  // The figures go out only if the commit succeeds; otherwise the caller gets an internal error
  // instead of the overview.
  if (auto s = txn.commit(); !s) return internal(s.error());
  return reply(std::move(v));
}

Reply players(Casino& c, std::string_view query) {
  const std::uint64_t now = c.wall_ms();
  auto records = db::all_poker_records(c.env.db);
  if (!records) return internal(records.error());
  // The stored held chips, and each member's role, looked up once each.
  std::unordered_map<std::string_view, std::uint64_t> held;
  // The keys are views of the uid strings inside records, so records must stay alive and unchanged
  // for as long as this map is used.
  for (const db::PokerRow& row : *records) held.emplace(row.uid, row.held);
  const bool home = c.env.staff.is_home_server();
  const stored::StaffRoles roles = home ? staff_roles(c.env.db) : stored::StaffRoles{};
  // On the home server the role comes from the stored roles, loaded once above. Elsewhere that map
  // stays empty and the role comes from the member's certificate as of now; no certificate means
  // no role.
  const ::qev::cms::RoleOf role = [&](std::string_view id) -> std::optional<GmRole> {
    if (home) {
      auto it = roles.find(std::string(id));
      return it == roles.end() ? std::nullopt : std::optional<GmRole>(it->second);
    }
    const auto cert = c.env.staff.certified_role(id, now);
    return cert ? cert->role : std::nullopt;
  };
  const poker::ChipsInPlay stored_held = [&](std::string_view id) {
    auto it = held.find(id);
    return it == held.end() ? std::uint64_t{0} : it->second;
  };
  // Both the query and each name are lowercased with the full Unicode
  // mapping (player_row), so that "élodie" finds Élodie.
  auto rows = ::qev::cms::player_row(c.env.db, *records, unicode::trim(query), role, stored_held);
  if (!rows) return internal(rows.error());
  // Sorting must come before the cut, so that the 300 rows kept are the richest by bank and table
  // chips together. Equal totals keep the order player_row gave them, and the saturating sum stops
  // a huge total from wrapping and sinking to the bottom.
  std::stable_sort(rows->begin(), rows->end(), [](const poker::CmsPlayerRow& a, const poker::CmsPlayerRow& b) {
    return poker::sat_add(a.chips, a.at_tables) > poker::sat_add(b.chips, b.at_tables);
  });
  if (rows->size() > kSearchRows) rows->resize(kSearchRows);
  return reply(res::Players{std::move(*rows)});
}

// Every refusal comes before the transaction opens, so a refused adjustment leaves neither a
// changed balance nor a log entry.
Reply adjust(Casino& c, const Asker& who, const req::Adjust& r) {
  auto name = member_name(c.env.db, r.uid);
  if (!name) return internal(name.error());
  if (!*name) return refuse(std::string(kNobody));
  if (auto own = own_chips(who.uid, r.uid)) return refuse(std::string(*own));
  if (r.delta == 0) return refuse("give or take some chips");
  // Trimming before cutting keeps leading blanks from using up the 140 characters.
  const std::string_view note = unicode::first_chars(unicode::trim(r.note), kNoteChars);

  ledger::Txn txn = c.txn();
  auto record = txn.record(r.uid);
  if (!record) return internal(record.error());
  const std::uint64_t before = (*record)->chips;
  // Both balances are kept because the result can stop at a limit: taking 5,000 from 1,000 leaves
  // 0, and the text must then say 1,000 were taken.
  const std::uint64_t after = adjusted(before, r.delta);
  (*record)->chips = after;
  // The record is edited in place through the transaction's pointer, so the transaction is told
  // which member changed before the notice and the commit.
  txn.changed(r.uid);
  notify_record(c, txn, r.uid);
  std::string what = adjustment_text(r.delta > 0, before, after, **name, note);
  staff_ops::log_staff(c, txn, who, what);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  return done(std::move(what));
}

// The text is trimmed and cut to 280 characters before the empty test, so a message of blanks
// alone is refused.
Reply announce(Casino& c, const Asker& who, const req::Announce& r) {
  const std::string text(unicode::first_chars(unicode::trim(r.text), kAnnounceChars));
  if (text.empty()) return refuse("say something");
  ledger::Txn txn = c.txn();
  staff_ops::log_staff(c, txn, who, "announced: “" + text + "”");
  // The broadcast is handed to the transaction instead of being sent here, where the log entry is
  // not yet committed. The message is captured by value, as the callback must not lean on this
  // function's locals.
  txn.after([&c, msg = poker::PokerMsg(poker::msg::Announcement{std::string(who.name), text})] {
    log::info(kLogTarget, "poker control room: announced");
    c.env.sender.broadcast_from(kAnnounceLevel, msg);
  });
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  return done("Said to everyone in the casino");
}

Reply set_access(Casino& c, const Asker& who, const req::SetAccess& r) {
  // Being let into the room is enough for the other acts but not for this one, so ownership is
  // checked again here, before anything is looked up.
  if (!is_owner_of_the_game(c.env.staff, who, c.wall_ms())) {
    return refuse("only the Owner of the Game lets people into the control room");
  }
  auto name = member_name(c.env.db, r.uid);
  if (!name) return internal(name.error());
  if (!*name) return refuse(std::string(kNobody));

  ledger::Txn txn = c.txn();
  std::vector<std::string> list;
  if (auto text = read_shared(txn, kCmsAccess)) {
    if (auto stored = stored::read<std::vector<std::string>>(*text)) list = std::move(*stored);
  }
  // A list that could not be read is never written over.
  if (!txn.ok()) return internal(Error("reading the control room's access list failed"));
  // Removing the id first means that letting in someone already listed moves them to the end and
  // does not list them twice. Taking out someone who is not listed leaves the list as it was, but
  // is still written and logged.
  std::erase(list, r.uid);
  if (r.on) list.push_back(r.uid);
  write_shared(txn, kCmsAccess, json::to_json(list));
  staff_ops::log_staff(c, txn, who,
                       std::string(r.on ? "let " : "took ") + **name + (r.on ? " into" : " out of") +
                           " the control room");
  // The names read in the act's own transaction, so that an act that lands
  // is answered.
  res::Access people{true, {}};
  for (const std::string& id : list) people.people.emplace_back(id, display_name(txn.conn(), id));
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  return reply(std::move(people));
}

}  // namespace

// Works on the size and the sign separately, since the balance is unsigned. For example, 1,000
// with a delta of -5,000 gives 0, and with +5,000 gives 6,000.
std::uint64_t adjusted(std::uint64_t balance, std::int64_t delta) {
  // The magnitude of the most negative delta, 2^63, fits in 64 unsigned bits.
  const std::uint64_t size = delta < 0 ? std::uint64_t{0} - static_cast<std::uint64_t>(delta)
                                       : static_cast<std::uint64_t>(delta);
  return delta < 0 ? poker::sat_sub(balance, size) : poker::sat_add(balance, size);
}

std::string adjustment_text(bool give, std::uint64_t before, std::uint64_t after, std::string_view name,
                            std::string_view note) {
  // Subtracts the smaller from the larger, so the unsigned difference cannot wrap whichever way
  // the balance moved.
  const std::uint64_t amount = after > before ? after - before : before - after;
  std::string text = std::string(give ? "gave " : "took ") + chips_text(amount) + " chips " +
                     (give ? "to " : "from ") + std::string(name) + " (control room)";
  if (!note.empty()) text += " (“" + std::string(note) + "”)";
  text += " · " + chips_text(before) + " → " + chips_text(after);
  return text;
}

namespace {

// Each control-room request's arm. A request without one fails to compile.
struct Arms {
  Casino& c;
  const Asker& who;

  Reply operator()(const req::Overview&) { return overview(c); }
  Reply operator()(const req::Players& r) { return players(c, r.query); }
  Reply operator()(const req::Adjust& r) { return adjust(c, who, r); }
  Reply operator()(const req::Announce& r) { return announce(c, who, r); }
  Reply operator()(const req::Access&) {
    const std::uint64_t now = c.wall_ms();
    auto a = access(c, is_owner_of_the_game(c.env.staff, who, now), access_list(c.env.db));
    if (!a) return internal(a.error());
    return reply(std::move(*a));
  }
  Reply operator()(const req::SetAccess& r) { return set_access(c, who, r); }
};

}  // namespace

Reply handle(Casino& c, const Asker& who, const requests::CmsReq& request) {
  // The only entry check for all the arms below it; the functions they call rely on it having
  // passed.
  if (!may_enter(c.env.staff, c.env.db, who, c.wall_ms())) return refuse(std::string(kShutOut));
  return visit(Arms{c, who}, request);
}

}  // namespace qev::casino::control_room
