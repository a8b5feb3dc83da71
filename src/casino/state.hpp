// State: what the casino keeps in memory between operations. Nothing here
// is stored as such; what must outlive a restart is written to the database
// by the operations themselves (players' records and the casino's `meta`
// values). Everything is lost at a stop: chips on tables come back from the
// held chips every record save stores, chips in open single-player rounds
// from the at-risk map.
//
// Thread safety: none of its own. The state belongs to the casino's serial
// executor (service.hpp): only operations running there read or change it.
#pragma once

#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <utility>

#include "casino/id_hash.hpp"
#include "casino/ledger/meta_cache.hpp"
#include "casino/ledger/record_cache.hpp"
#include "casino/ledger/sessions.hpp"
#include "casino/ledger/values.hpp"
#include "proto/stored/bonfire.hpp"
#include "proto/stored/chat.hpp"

namespace qev::casino {

// A recent notable win that others may cheer.
struct CheerMoment {
  std::string uid;             // the winner
  std::uint64_t key = 0;       // the win's cheer id, as in its BigWin
  std::uint64_t at_ms = 0;     // when it was won
  std::set<std::pair<std::string, bool>> cheers{};  // (member id, with a drink)
};

// Member id to a time (ms).
using LastTimes = std::unordered_map<std::string, std::uint64_t, IdHash, std::equal_to<>>;

// The casino chat (ops/chat.hpp): its kept lines and each member's pace.
struct Chat {
  std::deque<stored::ChatLine> lines;  // oldest first, at most 150
  // Wall ms of each member's recent accepted lines, oldest first.
  std::unordered_map<std::string, std::deque<std::uint64_t>, IdHash, std::equal_to<>> line_times;
  std::uint64_t last_id = 0;  // of the last line given out
  bool loaded = false;        // the kept lines were read from the database
};

struct Tables;

struct State {
  State();
  State(const State&) = delete;
  State& operator=(const State&) = delete;
  ~State();

  // ---- The tables in play (tables.hpp), held apart so that what needs no
  // table does not compile every room.
  std::unique_ptr<Tables> tables;

  // ---- Looks won in prize boxes that could not be stored yet, by member
  // id; given by the tick once a save lands.
  std::map<std::string, std::set<std::string>, std::less<>> owed_looks;

  // ---- Limits of the table requests (service ms)
  // Each member's last accepted emote at any table, poker or casino.
  std::unordered_map<std::string, std::uint64_t, IdHash, std::equal_to<>> emote_times;
  // (inviter, invitee) -> the last invitation to a table between them.
  std::map<std::pair<std::string, std::string>, std::uint64_t> invites;

  // ---- The casino's meta values as last read or written, and the books
  // written behind (flushed by the tick).
  ledger::MetaCache meta;
  // ---- The players' records as last stored (trimmed by the tick).
  ledger::RecordCache records;

  // ---- The single-player casino
  ledger::Sessions casino_sessions;
  // Who played which game key when (wall ms), pruned when shown.
  std::map<std::string, std::map<std::string, std::uint64_t, std::less<>>, std::less<>> casino_presence;
  // Members who have the casino open.
  std::set<std::string, std::less<>> casino_watchers;
  std::deque<CheerMoment> cheer_moments;
  std::uint64_t last_moment_key = 0;
  std::uint64_t jackpot_sent_ms = 0;  // when the jackpot pool was last announced

  // ---- Payouts from tables that could not be stored yet, by member id
  // (payouts.hpp): counted among the member's chips in play until paid.
  ledger::ChipsByMember owed;
  // ---- The house take of chips that had left the players in memory before
  // it was stored (a poker hand's rake, a dominó round's take) whose
  // booking did not land, by the day it was taken (payouts.hpp).
  std::map<std::uint64_t, std::uint64_t> owed_take;

  // ---- Chips riding in open rounds when the server last stopped
  // Set once the stored at-risk map has been gone through at start.
  bool at_risk_returned = false;
  // What could not be given back yet, by member id; kept in the stored map
  // beside what the member has riding now, and tried again by the tick.
  ledger::ChipsByMember at_risk_left;

  // ---- The Bonfire
  std::optional<stored::Fire> bonfire;  // absent until first loaded
  std::uint64_t bonfire_saved_ms = 0;
  bool bonfire_dirty = false;
  // Prizes of past draws owed to winners whose records could not be read,
  // as stored; read at the first look.
  std::optional<ledger::ChipsByMember> bonfire_owed;

  // ---- The casino chat
  Chat chat;
};

}  // namespace qev::casino
