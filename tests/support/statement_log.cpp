/*
 * Records the SQL a database connection runs, so that a test can ask which statements named a
 * table. The constructor registers the object with SQLite's statement trace, trace() passes it
 * each statement's text, and naming() searches what was collected. The destructor unhooks it,
 * since SQLite would otherwise call into a dead object.
 */
#include "support/statement_log.hpp"

#include <sqlite3.h>

#include <cctype>
#include <cstring>

#include "db/db.hpp"

namespace qev::testing {
namespace {

int trace(unsigned, void* log, void* stmt, void* sql) {
  const char* text = static_cast<const char*>(sql);
  // A trigger's statements are reported as comments: they are its own.
  if (!text || std::strncmp(text, "--", 2) == 0) return 0;
  // Null when memory runs out, for one; the text with its placeholders is recorded then.
  char* expanded = sqlite3_expanded_sql(static_cast<sqlite3_stmt*>(stmt));
  static_cast<StatementLog*>(log)->on_statement(expanded ? expanded : text);
  sqlite3_free(expanded);
  return 0;
}

bool word_char(char c) { return std::isalnum(static_cast<unsigned char>(c)) != 0 || c == '_'; }

}  // namespace

StatementLog::StatementLog(db::Db& db) : db_(db) {
  auto conn = db_.lock();
  sqlite3_trace_v2(conn.raw(), SQLITE_TRACE_STMT, &trace, this);
}

StatementLog::~StatementLog() {
  auto conn = db_.lock();
  sqlite3_trace_v2(conn.raw(), 0, nullptr, nullptr);
}

void StatementLog::on_statement(const char* sql) { ran_.emplace_back(sql); }

std::vector<std::string> StatementLog::naming(std::string_view table) const {
  std::vector<std::string> out;
  for (const std::string& sql : ran_) {
    // Whole words only: "user" is found in "FROM user;" but not in "users" or "user_id". A failed
    // match moves on, as a later one may fit.
    for (std::size_t at = sql.find(table); at != std::string::npos; at = sql.find(table, at + 1)) {
      const std::size_t end = at + table.size();
      if ((at == 0 || !word_char(sql[at - 1])) && (end == sql.size() || !word_char(sql[end]))) {
        out.push_back(sql);
        break;
      }
    }
  }
  return out;
}

}  // namespace qev::testing
