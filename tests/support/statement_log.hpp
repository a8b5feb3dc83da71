// StatementLog: the text of every statement one database connection runs
// while the log lives, with the values bound to it, as SQLite's own trace
// reports it (the statements that triggers run aside), so that a test
// counts what an operation costs the database, or sees which tables and
// rows it reads, through the real code.
//
// Thread safety: the statements are recorded on the thread that runs them,
// under the database's lock; read them once the operation has returned.
// One trace per connection: not with a FaultInjector on the same Db.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace qev::db {
class Db;
}

namespace qev::testing {

class StatementLog {
 public:
  // REQUIRES: `db` outlives the log.
  explicit StatementLog(db::Db& db);
  ~StatementLog();
  StatementLog(const StatementLog&) = delete;
  StatementLog& operator=(const StatementLog&) = delete;

  const std::vector<std::string>& statements() const { return ran_; }
  // The statements that name `table` as a word ("users" names it in
  // "FROM users WHERE", not in "member_users").
  std::vector<std::string> naming(std::string_view table) const;

  // SQLite's callback.
  void on_statement(const char* sql);

 private:
  db::Db& db_;
  std::vector<std::string> ran_;
};

}  // namespace qev::testing
