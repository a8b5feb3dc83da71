/*
 * Keeps an immutable in-memory list of members and replaces it with a new one when the database
 * has changed. A refresh first reads the changed rows, or all of them, under the database lock,
 * then builds the next snapshot without that lock and publishes it by swapping one pointer. Row
 * changes are tried in place on a single chunk first; one that moves, adds or removes an entry
 * turns the chunks into a flat list, which is cut into chunks again at the end. The position
 * indexes stay shared with the previous snapshot until positions change.
 */
#include "server/hub/members.hpp"

#include <algorithm>
#include <stdexcept>
#include <tuple>

#include "base/log.hpp"
#include "db/db.hpp"
#include "db/member_rows.hpp"
#include "proto/json/writer.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

constexpr std::string_view kOnlineKey = ",\"online\":";
// The one place "online":false can stand: inside a text its quotes would be
// escaped.
constexpr std::string_view kOfflineMarker = ",\"online\":false,\"joined_at\":";
constexpr std::string_view kIdle = ",\"idle\":true";
constexpr std::string_view kBot = ",\"bot\":true";
constexpr std::string_view kDnd = ",\"dnd\":true";

// The list's sort key: join time, with the row id breaking ties, so that (100, row 3) stands
// before (100, row 9). place_in_list searches by it.
bool before(const DirectoryEntry& a, std::int64_t joined_at, std::int64_t rowid) {
  return std::tie(a.info.joined_at, a.rowid) < std::tie(joined_at, rowid);
}

using Roles = std::unordered_map<std::string, std::vector<std::int64_t>>;

std::vector<std::int64_t> roles_of(const Roles& roles, const std::string& user) {
  const auto it = roles.find(user);
  return it == roles.end() ? std::vector<std::int64_t>{} : it->second;
}

}  // namespace

// ---- DirectoryEntry ----

DirectoryEntry::DirectoryEntry(std::int64_t rowid_, bool banned_, records::MemberInfo member)
    : rowid(rowid_), banned(banned_), info(std::move(member)), bot(info.bot) {
  // The JSON is encoded with all three flags false and then cut around them. For a bot it reads
  // {...,"online":false,"joined_at":...,"bot":true}: head ends just after "online": and middle
  // runs from ,"joined_at" up to ,"bot". This relies on the encoder leaving out idle and dnd when
  // they are false, and on nothing but those flags following middle.
  info.online = info.idle = info.dnd = false;
  const std::string json = json::to_json(info);
  const std::size_t at = json.find(kOfflineMarker);
  if (at == std::string::npos) throw std::logic_error("a member's JSON without its presence");
  head = json.substr(0, at + kOnlineKey.size());
  std::string_view rest(json);
  rest.remove_prefix(at + kOnlineKey.size() + std::string_view("false").size());
  rest.remove_suffix(1);  // "}"
  if (bot) rest.remove_suffix(kBot.size());
  middle = std::string(rest);
}

records::MemberInfo DirectoryEntry::view(const Presence* presence) const {
  records::MemberInfo m = info;
  m.online = presence != nullptr;
  m.idle = presence && presence->idle;
  m.dnd = presence && presence->dnd;
  return m;
}

// Must count exactly what append_json writes, since both the budget and the reserved capacity rest
// on it. The 4 and 5 are the lengths of true and false, the last 1 is the closing brace. A member
// online and idle, not a bot, takes head + 4 + middle + 12 + 1 bytes.
std::size_t DirectoryEntry::json_size(const Presence* p) const {
  return head.size() + (p ? 4 : 5) + middle.size() + (p && p->idle ? kIdle.size() : 0) + (bot ? kBot.size() : 0) +
         (p && p->dnd ? kDnd.size() : 0) + 1;
}

// The order idle, bot, dnd is the encoder's own; another order would no longer match json::to_json
// byte for byte.
void DirectoryEntry::append_json(std::string& out, const Presence* p) const {
  out += head;
  out += p ? "true" : "false";
  out += middle;
  if (p && p->idle) out += kIdle;
  if (bot) out += kBot;
  if (p && p->dnd) out += kDnd;
  out += '}';
}

// ---- MemberSnapshot ----

const DirectoryEntry* MemberSnapshot::find_row(std::string_view user) const {
  // A snapshot that has not been through settle has no index and finds no one. The pointer
  // returned below belongs to the snapshot and is good only while the caller holds it.
  if (!index_) return nullptr;
  const auto it = index_->find(user);
  return it == index_->end() ? nullptr : entry(it->second).get();
}

std::vector<MemberSnapshot::Entry> MemberSnapshot::flatten() const {
  std::vector<Entry> out;
  out.reserve(rows_);
  for (const auto& chunk : chunks_) out.insert(out.end(), chunk->begin(), chunk->end());
  return out;
}

// Cuts the list into chunks, moving the pointers out of it: 130 entries give (130 + 63) / 64 = 3
// chunks, of 64, 64 and 2. The indexes and members_ are left alone; settle brings those in line.
void MemberSnapshot::set_entries(std::vector<Entry> entries) {
  rows_ = entries.size();
  chunks_.clear();
  chunks_.reserve((rows_ + kChunk - 1) / kChunk);
  for (std::size_t i = 0; i < rows_; i += kChunk) {
    const auto from = entries.begin() + static_cast<std::ptrdiff_t>(i);
    const auto to = entries.begin() + static_cast<std::ptrdiff_t>(std::min(rows_, i + kChunk));
    chunks_.push_back(std::make_shared<const Chunk>(std::make_move_iterator(from), std::make_move_iterator(to)));
  }
}

void MemberSnapshot::replace(std::size_t i, Entry e) {
  // The chunk may be shared with snapshots that readers still hold, so the change goes into a copy
  // and only this snapshot points to it. The new entry must keep the old one's member and row id,
  // or the indexes would no longer fit.
  auto chunk = std::make_shared<Chunk>(*chunks_[i / kChunk]);
  (*chunk)[i % kChunk] = std::move(e);
  chunks_[i / kChunk] = std::move(chunk);
}

const DirectoryEntry* MemberSnapshot::find(std::string_view user) const {
  const DirectoryEntry* e = find_row(user);
  return e && !e->banned ? e : nullptr;
}

// Presence is looked up once per member and kept in the item, so the size that is measured and the
// bytes written later agree. The array can still end up longer than `budget` when online members
// and `self` alone exceed it.
void MemberSnapshot::append_ready_members(std::string& out, const OnlineLookup& online, std::string_view self,
                                          std::size_t budget, std::size_t then) const {
  struct Item {
    const DirectoryEntry* entry;
    const Presence* presence;
    std::size_t size;
    bool droppable;
    bool dropped = false;
  };
  std::vector<Item> items;
  items.reserve(members_);
  for (const auto& chunk : chunks_) {
    for (const auto& e : *chunk) {
      if (e->banned) continue;
      const Presence* p = online.find(e->info.user_id);
      items.push_back({e.get(), p, e->json_size(p), !p && e->info.user_id != self});
    }
  }
  // Two brackets, the kept entries, and a comma between neighbours: three entries of 100 bytes
  // make 2 + 300 + 2 = 304.
  const auto array_size = [&] {
    std::size_t kept = 0, bytes = 2;
    for (const Item& i : items) {
      if (i.dropped) continue;
      bytes += i.size;
      ++kept;
    }
    return bytes + (kept > 0 ? kept - 1 : 0);
  };
  std::size_t total = array_size();
  while (total > budget) {
    const auto left = static_cast<std::size_t>(
        std::count_if(items.begin(), items.end(), [](const Item& i) { return i.droppable && !i.dropped; }));
    if (left == 0) break;
    // Rounding up makes every pass drop at least one, so the loop ends. With 5 droppable members
    // left the passes drop 3, then 1, then 1, the earliest joined first.
    std::size_t drop = (left + 1) / 2;
    for (Item& i : items) {
      if (drop == 0) break;
      if (i.droppable && !i.dropped) {
        i.dropped = true;
        --drop;
      }
    }
    total = array_size();
  }
  out.reserve(out.size() + total + then);
  out += '[';
  bool first = true;
  for (const Item& i : items) {
    if (i.dropped) continue;
    if (!first) out += ',';
    first = false;
    i.entry->append_json(out, i.presence);
  }
  out += ']';
}

// ---- MemberDirectory ----

MemberDirectory::MemberDirectory(db::Db& db) : db_(db), log_(db) {}

// The lock covers only the copying of the pointer. That pointer is null until a refresh has
// succeeded, so a caller must be ready for none.
std::shared_ptr<const MemberSnapshot> MemberDirectory::snapshot() const {
  MutexLock lock(mutex_);
  return current_;
}

std::uint64_t MemberDirectory::server_view_version() {
  auto conn = db_.lock();
  return log_.server_view_version(conn);
}

// What a refresh reads under the database lock: every row, or the rows
// that changed (none for a row that went); the members' roles when they
// may have changed.
struct MemberDirectory::Reads {
  std::optional<std::vector<db::MemberRow>> all;
  std::vector<std::pair<std::int64_t, std::optional<db::MemberRow>>> changed;
  std::optional<Roles> roles;
};

MemberDirectory::ReadOutcome MemberDirectory::read(Reads& reads, bool everything) {
  auto conn = db_.lock();
  // Changes are taken and their rows read under one hold of the database lock. A failed read
  // further down does not put the taken changes back, which is why refresh then marks the
  // directory stale and reads everything next time.
  db::MemberChanges changes = log_.take(conn);
  if (everything) changes.everything = true;
  if (changes.everything) {
    auto rows = db::member_rows(conn);
    if (!rows) {
      log::warn(kTarget, "couldn't read the members", {{"error", rows.error().chain()}});
      return ReadOutcome::failed;
    }
    reads.all = std::move(*rows);
    // Rows are read without relying on them for roles, so a whole read needs the role table too;
    // refresh dereferences reads.roles in that case without checking.
    changes.member_roles = true;
  } else {
    // A row changed several times is read once: 7, 3, 7 becomes 3, 7.
    std::sort(changes.users.begin(), changes.users.end());
    changes.users.erase(std::unique(changes.users.begin(), changes.users.end()), changes.users.end());
    for (std::int64_t rowid : changes.users) {
      auto row = db::member_row(conn, rowid);
      if (!row) {
        log::warn(kTarget, "couldn't read a member", {{"error", row.error().chain()}});
        return ReadOutcome::failed;
      }
      reads.changed.emplace_back(rowid, std::move(*row));
    }
  }
  if (changes.member_roles) {
    auto held = db::member_roles(conn);
    if (!held) {
      log::warn(kTarget, "couldn't read the members' roles", {{"error", held.error().chain()}});
      return ReadOutcome::failed;
    }
    reads.roles = std::move(*held);
  }
  // A whole read that found no rows still counts as read, since `all` is set though empty; the
  // snapshot then becomes an empty one.
  if (!reads.all && reads.changed.empty() && !reads.roles) return ReadOutcome::nothing;
  return ReadOutcome::read;
}

bool MemberDirectory::replace_in_chunk(MemberSnapshot& next, std::int64_t id, std::optional<db::MemberRow>& row,
                                       const Reads& reads) {
  // The common change, a member's own row rewritten in its place (a name, a
  // role, the last-seen time): one entry made anew, in a copy of its chunk.
  std::optional<std::size_t> at_row, at_user;
  if (const auto it = next.row_index_->find(id); it != next.row_index_->end()) at_row = it->second;
  if (row) {
    if (const auto it = next.index_->find(std::string_view(row->info.user_id)); it != next.index_->end())
      at_user = it->second;
  }
  // In place is possible only when the row still exists, the row id and the member id lead to the
  // same entry, and the join time is unchanged, so that no position shifts. On false nothing has
  // been altered, and the caller can hand the same row to place_in_list.
  if (!row || !at_row || at_row != at_user || next.entry(*at_row)->info.joined_at != row->info.joined_at) return false;
  const MemberSnapshot::Entry was = next.entry(*at_row);
  row->info.roles = reads.roles ? roles_of(*reads.roles, row->info.user_id) : was->info.roles;
  // Without a flat list settle does not recount, so a ban or its lifting has to be counted here.
  if (was->banned && !row->banned) ++next.members_;
  if (!was->banned && row->banned) --next.members_;
  next.replace(*at_row, std::make_shared<const DirectoryEntry>(id, row->banned, std::move(row->info)));
  return true;
}

void MemberDirectory::place_in_list(const MemberSnapshot& next, std::vector<MemberSnapshot::Entry>& entries,
                                    std::int64_t id, std::optional<db::MemberRow>& row, const Reads& reads,
                                    bool& reordered) {
  const auto position = [&](auto&& match) -> std::optional<std::size_t> {
    for (std::size_t i = 0; i < entries.size(); ++i)
      if (match(*entries[i])) return i;
    return std::nullopt;
  };
  const std::optional<std::size_t> at_row = position([&](const DirectoryEntry& e) { return e.rowid == id; });
  std::optional<std::size_t> at_user;
  if (row) {
    // Until an entry has moved, positions in `entries` equal those in the index, and the lookup
    // saves a scan. After the first move the index is out of date and the list itself is searched.
    if (!reordered && next.index_) {
      if (const auto it = next.index_->find(std::string_view(row->info.user_id)); it != next.index_->end())
        at_user = it->second;
    } else {
      const std::string& user = row->info.user_id;
      at_user = position([&](const DirectoryEntry& e) { return e.info.user_id == user; });
    }
  }
  // Copied before any entry is erased; the member's own entry is preferred over the one that held
  // the row id.
  std::vector<std::int64_t> kept_roles;
  if (at_user) kept_roles = entries[*at_user]->info.roles;
  else if (at_row) kept_roles = entries[*at_row]->info.roles;
  if (row) row->info.roles = reads.roles ? roles_of(*reads.roles, row->info.user_id) : std::move(kept_roles);

  if (row && at_row && at_row == at_user && entries[*at_row]->info.joined_at == row->info.joined_at) {
    entries[*at_row] = std::make_shared<const DirectoryEntry>(id, row->banned, std::move(row->info));
    return;
  }
  // Anything else: the row's entry and the member's (a row replaced whole)
  // go, and the row comes back in its place in join order.
  std::vector<std::size_t> gone;
  if (at_row) gone.push_back(*at_row);
  if (at_user && at_user != at_row) gone.push_back(*at_user);
  // Highest position first, so that an erase does not shift the one still to come: for 2 and 5, 5
  // goes before 2.
  std::sort(gone.rbegin(), gone.rend());
  for (std::size_t i : gone) entries.erase(entries.begin() + static_cast<std::ptrdiff_t>(i));
  reordered = reordered || !gone.empty();
  if (!row) return;
  const std::int64_t joined_at = row->info.joined_at;
  const auto at = std::partition_point(entries.begin(), entries.end(),
                                       [&](const auto& e) { return before(*e, joined_at, id); });
  entries.insert(at, std::make_shared<const DirectoryEntry>(id, row->banned, std::move(row->info)));
  reordered = true;
}

bool MemberDirectory::apply_changes(MemberSnapshot& next, std::optional<std::vector<MemberSnapshot::Entry>>& flat,
                                    Reads& reads) {
  bool reordered = false;
  for (auto& [rowid, row] : reads.changed) {
    // replace_in_chunk dereferences both indexes, so without them the flat list is used from the
    // start. Once `flat` exists it is the current state, and all later changes must go to it,
    // because the chunks in `next` no longer follow.
    if (!flat && (!next.index_ || !next.row_index_)) flat = next.flatten();
    if (!flat) {
      if (replace_in_chunk(next, rowid, row, reads)) continue;
      flat = next.flatten();
    }
    place_in_list(next, *flat, rowid, row, reads, reordered);
  }
  if (reads.roles) {
    if (!flat) flat = next.flatten();
    for (auto& e : *flat) {
      std::vector<std::int64_t> now = roles_of(*reads.roles, e->info.user_id);
      // Entries whose roles did not change stay shared with the old snapshot and keep their
      // ready-made JSON.
      if (now == e->info.roles) continue;
      records::MemberInfo info = e->info;
      info.roles = std::move(now);
      e = std::make_shared<const DirectoryEntry>(e->rowid, e->banned, std::move(info));
    }
  }
  return reordered;
}

void MemberDirectory::settle(MemberSnapshot& next, std::optional<std::vector<MemberSnapshot::Entry>>& flat,
                             bool reordered) {
  if (flat) {
    next.members_ = static_cast<std::size_t>(
        std::count_if(flat->begin(), flat->end(), [](const auto& e) { return !e->banned; }));
    next.set_entries(std::move(*flat));
  }
  // In-place changes leave every position as it was, so the old indexes are kept. Otherwise both
  // are built anew, after set_entries, since they are filled from the chunks; banned rows are
  // included, as find_row needs them.
  if (reordered || !next.index_ || !next.row_index_) {
    auto index = std::make_shared<MemberSnapshot::Index>();
    auto rows = std::make_shared<MemberSnapshot::RowIndex>();
    index->reserve(next.rows_);
    rows->reserve(next.rows_);
    for (std::size_t i = 0; i < next.rows_; ++i) {
      (*index)[next.entry(i)->info.user_id] = i;
      (*rows)[next.entry(i)->rowid] = i;
    }
    next.index_ = std::move(index);
    next.row_index_ = std::move(rows);
  }
}

void MemberDirectory::refresh() {
  MutexLock serial(refresh_mutex_);
  const std::shared_ptr<const MemberSnapshot> old = snapshot();
  // The rows are read under the database lock; the JSON is made after it.
  Reads reads;
  switch (read(reads, stale_ || !old)) {
    case ReadOutcome::failed:
      stale_ = true;  // read again, whole, next time
      return;
    case ReadOutcome::nothing:
      return;
    case ReadOutcome::read:
      break;
  }

  auto next = std::make_shared<MemberSnapshot>();
  bool reordered = false;
  // The entries as one list, for the changes that move entries or touch
  // many: made at the first such change.
  std::optional<std::vector<MemberSnapshot::Entry>> flat;
  if (reads.all) {
    flat.emplace();
    flat->reserve(reads.all->size());
    for (db::MemberRow& row : *reads.all) {
      row.info.roles = roles_of(*reads.roles, row.info.user_id);
      flat->push_back(std::make_shared<const DirectoryEntry>(row.rowid, row.banned, std::move(row.info)));
    }
    reordered = true;
  } else {
    *next = *old;
    reordered = apply_changes(*next, flat, reads);
  }
  settle(*next, flat, reordered);
  stale_ = false;
  // Held for the pointer swap only. `old` still refers to the previous snapshot and is released
  // after this lock, so no snapshot is torn down while readers wait for it.
  MutexLock lock(mutex_);
  current_ = std::move(next);
}

}  // namespace qev::hub
