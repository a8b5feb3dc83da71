#include "server/db/changes.hpp"

#include <sqlite3.h>

#include <cstring>

#include "server/db/db.hpp"
#include "server/db/query.hpp"

namespace qev::db {
namespace {

// Past this many listed rows, reading them one by one costs more than
// reading the table.
constexpr std::size_t kMaxListed = 512;

}  // namespace

struct MemberChangeLog::State {
  MemberChanges pending{.everything = true, .users = {}, .member_roles = false};
  std::optional<std::int64_t> data_version;

  static void on_update(void* arg, int, const char*, const char* table, sqlite3_int64 rowid) {
    auto* self = static_cast<State*>(arg);
    MemberChanges& c = self->pending;
    if (std::strcmp(table, "users") == 0) {
      if (c.everything) return;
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
  if (taken.everything) {
    taken.users.clear();
    taken.member_roles = true;
  }
  return taken;
}

}  // namespace qev::db
