/*
 * Carries out the requests of the casino's staff. An act that changes a member or the roles first
 * checks the asker's standing and the target, then opens one transaction that holds the change,
 * its staff log entry and the panel sent back as the answer. Messages to members wait in txn.after
 * until the commit, and a prize box, which lives on the table in memory, is taken off again
 * through txn.undo. Standing comes from stored roles on the home server; elsewhere gm_proof keeps
 * what a verified certificate says in c.env.staff.
 */
#include "casino/ops/staff_ops.hpp"

#include <algorithm>
#include <utility>

#include "base/log.hpp"
#include "casino/casino.hpp"
#include "casino/entry.hpp"
#include "casino/ledger/house.hpp"
#include "casino/ledger/txn.hpp"
#include "casino/ledger/values.hpp"
#include "casino/ops/members.hpp"
#include "casino/ops/table_views.hpp"
#include "casino/profile.hpp"
#include "casino/sender.hpp"
#include "casino/staff.hpp"
#include "casino/tables.hpp"
#include "db/settings.hpp"
#include "poker/chips.hpp"
#include "proto/json/writer.hpp"
#include "proto/requests/poker/room_requests.hpp"
#include "proto/requests/poker/table_requests.hpp"
#include "proto/unicode.hpp"

namespace qev::casino::staff_ops {

namespace {

namespace ts = requests::to_server;
using records::GmRole;

constexpr std::uint64_t kAmbassadorLeast = 5'000;
constexpr std::uint64_t kGameMasterLeast = 25'000;

// Who an actor is: the Owner of the Game, a staff role, both or neither.
struct Actor {
  bool owner = false;
  std::optional<GmRole> role;
  // False for an Owner of the Game who holds no role, so callers test `owner` as well.
  bool game_master() const { return role == GmRole::game_master; }
};

// Both answers are judged at the same moment, so a standing that runs out cannot count for one and
// not for the other.
Actor actor(Casino& c, const Asker& who) {
  const std::uint64_t now = c.wall_ms();
  return {is_owner_of_the_game(c.env.staff, who, now), role_of(c.env.staff, c.env.db, who.uid, now)};
}

// What the log says of an actor who gives without limit.
std::string_view role_words(const Actor& a) {
  // The Owner comes first: one who is also a Game Master is logged as the Owner. An Ambassador
  // gets no words, having a limit.
  if (a.owner) return " [the Owner of the Game: no limit]";
  if (a.game_master()) return " [Game Master: no limit]";
  return "";
}

// Brings its own leading space, so that it can be appended directly and an empty note leaves no
// trace in the sentence.
std::string note_words(std::string_view note) {
  if (note.empty()) return {};
  return " (“" + std::string(note) + "”)";
}

std::string chip_words(std::uint64_t chips) { return chips == 0 ? std::string() : chips_text(chips) + " chips"; }

// Meant to follow chip_words with the same amount: 500 chips and a look named Gold read "500 chips
// and the Gold look", while 0 chips leave just "the Gold look".
std::string look_words(std::uint64_t chips, const std::optional<std::string>& look) {
  return look ? gift_words(chips, *look) : std::string();
}

std::string role_name(GmRole role) { return role == GmRole::ambassador ? "Ambassador" : "Game Master"; }

Reply panel(poker::StaffView view) { return poker::PokerMsg(poker::msg::Staff{std::move(view)}); }

// The staff panel on its own.
Reply panel(Casino& c, const Asker& who) {
  ledger::Txn txn = c.txn();
  poker::StaffView view = staff_view(c, txn, who);
  // Nothing was written, but the commit is still needed: it is what reports a read that failed
  // inside staff_view, whose half-filled view must not be shown.
  if (auto s = txn.commit(); !s) return internal(s.error());
  return panel(std::move(view));
}

// Commits an act and answers with the actor's panel as the act leaves it,
// read in the act's own transaction: an act that lands is answered with
// its panel, and one whose panel cannot be read does not land.
Reply commit_with_panel(Casino& c, ledger::Txn& txn, const Asker& who) {
  poker::StaffView view = staff_view(c, txn, who);
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  return panel(std::move(view));
}

// A target's name, or the refusal for a member id without a users row.
Result<std::string, Refusal> target_name(Casino& c, std::string_view uid) {
  auto name = member_name(c.env.db, uid);
  if (!name) return fail(internal(name.error()));
  if (!*name) return fail(refuse(std::string(kNobody)));
  return std::move(**name);
}

// Sends the member the profile of the record as stored now.
void send_profile(Casino& c, const std::string& uid) {
  // A profile that cannot be read is simply not sent; by then the act has been saved and stands.
  auto me = my_profile(c, uid);
  if (me) c.env.sender.to_member(uid, poker::PokerMsg(poker::msg::Record{std::move(*me), std::nullopt}));
}

}  // namespace

std::vector<stored::StaffLog> staff_log(ledger::Txn& txn) {
  const auto text = txn.meta(kStaffLogKey);
  if (!text) return {};
  auto log = stored::read_staff_log(*text);
  return log ? std::move(*log) : std::vector<stored::StaffLog>{};
}

void log_staff(Casino& c, ledger::Txn& txn, const Asker& actor, std::string_view what) {
  std::vector<stored::StaffLog> log = staff_log(txn);
  // A log that could not be read is never written over.
  if (!txn.ok()) return;
  // The newest entry goes to the front, so the resize drops the oldest: a full log of 20,000 grows
  // to 20,001 and loses its last.
  log.insert(log.begin(), stored::StaffLog{c.wall_ms(), std::string(actor.name), std::string(what)});
  if (log.size() > kKeptLog) log.resize(kKeptLog);
  txn.set_meta(kStaffLogKey, json::to_json(log));
  // The line is built now, as a string of its own, because `what` is only a view and may be gone
  // by the time the callback runs.
  txn.after([line = "poker staff: " + std::string(actor.uid) + ": " + std::string(what)] {
    log::info(kLogTarget, log::client_text(line));
  });
}

std::uint64_t week_rake(ledger::Txn& txn, std::uint64_t now_ms) {
  const std::uint64_t today = day_of(now_ms);
  std::uint64_t sum = 0;
  // The running sum goes through rake_of_day for each day, today included. Day 100 adds up days 94
  // to 100; day 3 starts at day 0, since 3 - 6 would wrap around to a huge number.
  for (std::uint64_t day = today >= 6 ? today - 6 : 0; day <= today; ++day) sum = ledger::rake_of_day(txn, sum, day);
  return sum;
}

std::string spent_key(std::uint64_t day, std::string_view uid) {
  return std::string(kSpentPrefix) + std::to_string(day) + ":" + std::string(uid);
}

// The division rounds down and the least amount holds until the rake outgrows it: an Ambassador's
// at 140,000 a week, a Game Master's at 175,000. A rake of 100,000 gives an Ambassador 100,000 /
// 28 = 3,571, hence 5,000; one of 280,000 gives 10,000.
std::uint64_t allowance(std::optional<records::GmRole> role, std::uint64_t rake) {
  if (role == GmRole::ambassador) return std::max(kAmbassadorLeast, rake / 28);
  if (role == GmRole::game_master) return std::max(kGameMasterLeast, rake / 7);
  return 0;
}

std::string gift_words(std::uint64_t chips, std::string_view look_name) {
  return (chips == 0 ? "the " : " and the ") + std::string(look_name) + " look";
}

poker::StaffView staff_view(Casino& c, ledger::Txn& txn, const Asker& who) {
  const std::uint64_t now = c.wall_ms();
  poker::StaffView v;
  // A transaction that has already failed yields an empty view; the caller's commit then turns it
  // into an error.
  if (!txn.ok()) return v;
  db::Conn& conn = txn.conn();
  v.cms = may_enter(c.env.staff, conn, who, now);
  v.me = role_of(c.env.staff, conn, who.uid, now);
  v.owner = is_owner_of_the_game(c.env.staff, who, now);
  v.rake_week = week_rake(txn, now);
  v.allowance = allowance(v.me, v.rake_week);
  // The subtraction stops at 0. A member whose role was taken away today has an allowance of 0 but
  // may have spent 3,000, which must show as 0 left and not wrap.
  v.left = poker::sat_sub(v.allowance, ledger::counter(txn, spent_key(day_of(now), who.uid), 0));
  if (c.env.staff.is_home_server()) {
    for (const auto& [id, role] : staff_roles(conn)) v.staff.push_back({id, display_name(conn, id), role});
  }
  if (v.owner) {
    // Filled for the Owner of the Game alone; `cms` is a separate permission, under which
    // staff_log_all gives the whole log.
    v.log = staff_log(txn);
    if (v.log.size() > kPanelLog) v.log.resize(kPanelLog);
  }
  return v;
}

Reply staff(Casino& c, const Asker& who) { return panel(c, who); }

Reply set_role(Casino& c, const Asker& who, const ts::SetRole& r) {
  if (!c.env.staff.is_home_server()) {
    return refuse("Game Masters and Ambassadors are named on House of Marrow by the Owner of the Game, and count "
                  "on every server");
  }
  if (!is_owner_of_the_game(c.env.staff, who, c.wall_ms())) {
    return refuse("only the Owner of the Game names Game Masters and Ambassadors");
  }
  auto name = target_name(c, r.uid);
  if (!name) return std::move(name).error();

  ledger::Txn txn = c.txn();
  stored::StaffRoles roles;
  // Starts from the stored list, because the write below replaces it whole: beginning with an
  // empty one would take everyone else's role away.
  if (auto text = read_shared(txn, kStaffRoles)) {
    if (auto stored_roles = stored::read_staff_roles(*text)) roles = std::move(*stored_roles);
  }
  // A list that could not be read is never written over with one member.
  if (!txn.ok()) return internal(Error("reading the staff roles failed"));
  // A member holds one role at a time: naming an Ambassador a Game Master replaces the old role.
  // Erasing a member without a role changes nothing in the list.
  if (r.role) roles.insert_or_assign(r.uid, *r.role);
  else roles.erase(r.uid);
  write_shared(txn, kStaffRoles, json::to_json(roles));
  log_staff(c, txn, who,
            r.role ? "made " + *name + " a " + role_name(*r.role) : "took " + *name + "'s role away");
  // Waits for the commit, so that the member is not shown a role that was never saved.
  txn.after([&c, uid = r.uid] { send_profile(c, uid); });
  return commit_with_panel(c, txn, who);
}

Reply gift(Casino& c, const Asker& who, const ts::Gift& r) {
  const Actor giver = actor(c, who);
  if (!giver.owner && !giver.game_master()) return refuse("only Game Masters and the Owner of the Game give gifts");
  auto name = target_name(c, r.uid);
  if (!name) return std::move(name).error();
  if (auto own = own_chips(who.uid, r.uid)) return refuse(std::string(*own));
  // Three outcomes: an error for a look that cannot be given, no value when the gift has no look,
  // or the look's name for the log.
  auto look = find_look(r.item);
  if (!look) return refuse(std::move(look).error());
  if (r.chips == 0 && !r.item) return refuse("give some chips, a look, or both");
  // Cut once, here, so that the member's message and the staff log carry the same note.
  const std::string note(unicode::first_chars(r.note, kNoteChars));

  ledger::Txn txn = c.txn();
  auto record = txn.record(r.uid);
  if (!record) return internal(record.error());
  const std::uint64_t before = (*record)->chips;
  // A bank near the top of the range stops there instead of wrapping around to a small number.
  const std::uint64_t after = poker::sat_add(before, r.chips);
  (*record)->chips = after;
  if (r.item) (*record)->gifts.insert(*r.item);
  txn.changed(r.uid);
  notify_record(c, txn, r.uid);
  // The message holds copies of the names, amounts and note, and goes out only once the chips and
  // the look are saved.
  txn.after([&c, uid = r.uid, msg = poker::PokerMsg(poker::msg::Gifted{std::string(who.name), r.chips, r.item, note})] {
    c.env.sender.to_member(uid, msg);
  });
  // Reads, for example, "gave X 500 chips (“well played”) [Game Master: no limit] · 200 → 700".
  // The bank's figures are left off when the gift is a look alone.
  std::string what = "gave " + *name + " " + chip_words(r.chips) + look_words(r.chips, *look) + note_words(note) +
                     std::string(role_words(giver));
  if (r.chips != 0) what += " · " + chips_text(before) + " → " + chips_text(after);
  log_staff(c, txn, who, what);
  return commit_with_panel(c, txn, who);
}

Reply take_chips(Casino& c, const Asker& who, const ts::TakeChips& r) {
  const Actor taker = actor(c, who);
  if (!taker.owner && !taker.game_master()) {
    return refuse("only Game Masters and the Owner of the Game take chips away");
  }
  auto name = target_name(c, r.uid);
  if (!name) return std::move(name).error();
  if (auto own = own_chips(who.uid, r.uid)) return refuse(std::string(*own));
  if (r.chips == 0) return refuse("take some chips");
  const std::string note(unicode::first_chars(r.note, kNoteChars));

  ledger::Txn txn = c.txn();
  auto record = txn.record(r.uid);
  if (!record) return internal(record.error());
  // Chips on tables are never taken: only the bank.
  const std::uint64_t before = (*record)->chips;
  // Never more than the bank holds, so the subtraction cannot wrap: asking for 1,000 of 300 takes
  // 300, and the log names the 300 taken, not the 1,000 asked for.
  const std::uint64_t taken = std::min(r.chips, before);
  (*record)->chips = before - taken;
  txn.changed(r.uid);
  notify_record(c, txn, r.uid);
  log_staff(c, txn, who,
            "took " + chips_text(taken) + " chips from " + *name + note_words(note) + " · " + chips_text(before) +
                " → " + chips_text(before - taken));
  return commit_with_panel(c, txn, who);
}

Reply staff_log_all(Casino& c, const Asker& who) {
  // Wider than the panel's log, which goes to the Owner of the Game only: whoever may_enter admits
  // can read it here.
  if (!may_enter(c.env.staff, c.env.db, who, c.wall_ms())) {
    return refuse("only the Owner of the Game (and the control room) reads the staff log");
  }
  ledger::Txn txn = c.txn();
  std::vector<stored::StaffLog> log = staff_log(txn);
  // Checked before answering, so that a failed read is not passed off as an empty log.
  if (auto s = txn.commit(); !s) return internal(s.error());
  return poker::PokerMsg(poker::msg::StaffLogAll{std::move(log)});
}

Reply drop_prize(Casino& c, const Asker& who, const ts::DropPrize& r) {
  const std::uint64_t now = c.wall_ms();
  const Actor dropper = actor(c, who);
  if (!dropper.owner && !dropper.role) {
    return refuse("only Game Masters, Ambassadors and the Owner of the Game drop prize boxes");
  }
  auto look = find_look(r.item);
  if (!look) return refuse(std::move(look).error());
  if (r.chips == 0 && !r.item) return refuse("put some chips, a look, or both in it");
  // Only this map is searched, so the id of a table outside it is answered as closed.
  auto& tables = c.state.tables->tables;
  auto it = tables.find(r.table);
  if (it == tables.end()) return refuse("that table has closed");
  poker::Room& room = it->second;
  // One box at a time. The undo further down clears the box outright, which restores the table
  // only because this check made sure there was none before.
  if (room.prize_box) return refuse("there's a prize box on this table already: it goes to the next hand's winner");
  if (room.seat_of(who.uid)) return refuse(std::string(kOwnTable));

  ledger::Txn txn = c.txn();
  // An Owner of the Game who is also an Ambassador gives without limit and is not charged.
  const bool charged = dropper.role == GmRole::ambassador && !dropper.owner;
  // The key is built once from the same `now` as the rake, so that the check and the charge fall
  // on the same day even around midnight.
  const std::string spent = spent_key(day_of(now), who.uid);
  std::uint64_t spent_before = 0;
  if (charged) {
    spent_before = ledger::counter(txn, spent, 0);
    // An allowance of 5,000 with 3,500 already spent leaves 1,500, so a box of 2,000 is refused. A
    // box with only a look costs 0 chips and passes even with nothing left.
    const std::uint64_t left = poker::sat_sub(allowance(GmRole::ambassador, week_rake(txn, now)), spent_before);
    // Must come before the comparison: after a failed read, `left` is no basis for a decision.
    if (!txn.ok()) return internal(Error("reading the day's allowance failed"));
    if (r.chips > left) return refuse("that's more than you have left to give today (" + chips_text(left) + ")");
  }
  // The table's views go out once the act has landed.
  poker::TickOutput views;
  if (auto dropped = room.drop_prize(poker::Prize{r.chips, r.item, std::string(who.name)}, views); !dropped) {
    return refuse(std::move(dropped).error());
  }
  // The box comes off the table again should the act not land.
  txn.undo([&room] { room.prize_box.reset(); });
  // Charged only now that the table has taken the box.
  if (charged) ledger::set_counter(txn, spent, poker::sat_add(spent_before, r.chips));
  std::string what = "dropped a prize box on " + room.name + ": " + chip_words(r.chips) + look_words(r.chips, *look);
  what += role_words(dropper);
  log_staff(c, txn, who, what);
  // Unlike the acts on members, this one answers without a panel; the box shows in the views
  // resent to the table, and only after the commit.
  if (auto s = txn.commit(); !s) return not_saved(s.error());
  resend_views(c, room);
  return {};
}

Reply gm_cert_ask(Casino& c, const Asker& who) {
  if (!c.env.staff.is_home_server()) return refuse("this isn't the Game Masters' home server");
  const bool owner = who.server_owner;
  const stored::StaffRoles roles = staff_roles(c.env.db);
  const auto role = roles.find(std::string(who.uid));
  // Having no standing is no error: the answer is a message without a certificate.
  if (!owner && role == roles.end()) return poker::PokerMsg(poker::msg::GmCert{std::nullopt});
  const Certifier* certifier = c.env.staff.certifier();
  if (certifier == nullptr) return refuse("this server can't sign certificates");
  // An owner without a stored role is entered as a Game Master to fill the field; gm_proof drops
  // the role of a certificate that says home_owner.
  auto issued = certifier->issue(who.uid, owner, role == roles.end() ? GmRole::game_master : role->second,
                                 c.wall_ms());
  if (!issued) return refuse(std::move(issued).error());
  return poker::PokerMsg(poker::msg::GmCert{std::move(*issued)});
}

Reply gm_proof(Casino& c, const Asker& who, const ts::GmProof& r) {
  // The home server reads the roles it keeps.
  if (c.env.staff.is_home_server()) return {};
  const Certifier* certifier = c.env.staff.certifier();
  if (certifier == nullptr) return refuse("that certificate isn't from the Game Masters' home server");
  const std::uint64_t now = c.wall_ms();
  // Checked against the asker's own id and the present time, not just for a valid signature.
  auto cert = certifier->verify(r.signed_, who.uid, now);
  if (!cert) return refuse(std::move(cert).error());
  // An owner's entry carries no role, and the expiry is kept with it so that the standing can
  // lapse.
  c.env.staff.remember(who.uid, CertEntry{cert->home_owner,
                                          cert->home_owner ? std::nullopt : std::optional<GmRole>(cert->role),
                                          cert->expires_ms});
  auto me = my_profile(c, who.uid);
  if (!me) return internal(me.error());
  return poker::PokerMsg(poker::msg::Record{std::move(*me), std::nullopt});
}

}  // namespace qev::casino::staff_ops
