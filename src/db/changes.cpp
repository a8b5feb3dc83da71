/*
 * Collects row changes through SQLite's update hook and hands them out on request. The hook writes
 * into State while statements run; take empties the pending changes, and server_view_version reads
 * a counter that only grows. Both also compare the file's data version, each against its own
 * remembered value, so that one call does not hide another connection's commit from the other.
 */
#include "db/changes.hpp"

#include <sqlite3.h>

#include <cstring>

#include "db/db.hpp"
#include "db/query.hpp"

namespace qev::db {
namespace {

// Past this many listed rows, reading them one by one costs more than
// reading the table.
constexpr std::size_t kMaxListed = 512;

}  // namespace

// Starts with everything set, so the first take asks for a full read.
struct MemberChangeLog::State {
  MemberChanges pending{.everything = true, .users = {}, .member_roles = false};
  std::optional<std::int64_t> data_version;
  std::uint64_t server_view = 0;
  std::optional<std::int64_t> server_data_version;

  static bool behind_server_view(const char* table) {
    for (const char* t : {"meta", "emojis", "sounds", "gifs", "bug_reports", "plugin_submissions", "channels"}) {
      if (std::strcmp(table, t) == 0) return true;
    }
    return false;
  }

  static void on_update(void* arg, int, const char*, const char* table, sqlite3_int64 rowid) {
    auto* self = static_cast<State*>(arg);
    if (behind_server_view(table)) ++self->server_view;
    MemberChanges& c = self->pending;
    if (std::strcmp(table, "users") == 0) {
      if (c.everything) return;
      // The list holds up to 512 entries; the next change drops it and sets everything, after
      // which user rows are no longer listed.
      if (c.users.size() >= kMaxListed) {
        c.everything = true;
        c.users.clear();
        return;
      }
      c.users.push_back(rowid);
    } else if (std::strcmp(table, "member_roles") == 0) {
      c.member_roles = true;
    }
  }
};

MemberChangeLog::MemberChangeLog(Db& db) : db_(db), state_(std::make_unique<State>()) {
  auto conn = db_.lock();
  sqlite3_update_hook(conn.raw(), &State::on_update, state_.get());
}

MemberChangeLog::~MemberChangeLog() {
  auto conn = db_.lock();
  // The hook holds a bare pointer to the state, so it must be gone before state_ is freed.
  sqlite3_update_hook(conn.raw(), nullptr, nullptr);
}

MemberChanges MemberChangeLog::take(Conn& conn) {
  // Another connection's commit changes the data version this connection
  // sees; its own commits do not.
  if (auto version = query::integer(conn, "PRAGMA data_version")) {
    if (state_->data_version && *state_->data_version != *version) state_->pending.everything = true;
    state_->data_version = *version;
  } else {
    state_->pending.everything = true;
  }
  MemberChanges taken = std::move(state_->pending);
  state_->pending = MemberChanges{};
  // Callers can test member_roles alone, since a full read covers the roles too.
  if (taken.everything) {
    taken.users.clear();
    taken.member_roles = true;
  }
  return taken;
}

std::uint64_t MemberChangeLog::server_view_version(Conn& conn) {
  const auto version = query::integer(conn, "PRAGMA data_version");
  // When the version cannot be read, the counter moves on every call, so a kept copy is never
  // taken as current.
  if (!version || state_->server_data_version != *version) ++state_->server_view;
  state_->server_data_version = version ? std::optional<std::int64_t>(*version) : std::nullopt;
  return state_->server_view;
}

}  // namespace qev::db
