// The few shapes every query of this folder takes, over a locked
// connection: run a write, read one value or one row, walk every row. Each
// takes the statement's constant SQL text and its parameters in order.
//
// Internal to the database folder. Thread safety: on the caller's lock.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "db/db.hpp"

namespace qev::db::query {

inline constexpr std::string_view kTarget = "qev_server::db";

// A write's outcome as a status, its changed rows dropped.
inline Status done(Result<std::int64_t> r) {
  if (!r) return fail(std::move(r).error());
  return {};
}

// Whether a write changed any row.
inline Result<bool> changed(Result<std::int64_t> r) {
  if (!r) return fail(std::move(r).error());
  return *r > 0;
}

// Runs a statement that writes. Gives the rows it changed.
template <class... A>
Result<std::int64_t> run(Conn& conn, std::string_view sql, const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  if (auto s = stmt->bind(args...).run(); !s) return fail(std::move(s).error());
  return conn.changes();
}

// The one row of a statement read by `read` (Row& -> Result<T>): none
// without a row; the error of the statement or of the row.
template <class T, class Read, class... A>
Result<std::optional<T>> one(Conn& conn, std::string_view sql, Read&& read, const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  stmt->bind(args...);
  return one_row<T>(*stmt, read);
}

// The first column of the first row as an integer. Errors: no row, a value
// that is not an integer, the statement's.
template <class... A>
Result<std::int64_t> integer(Conn& conn, std::string_view sql, const A&... args) {
  auto value = one<std::int64_t>(
      conn, sql,
      [](Row& row) -> Result<std::int64_t> {
        const std::int64_t v = row.int64(0);
        if (!row.ok()) return fail(row.error());
        return v;
      },
      args...);
  if (!value) return fail(std::move(value).error());
  if (!*value) return fail(Error("no row"));
  return **value;
}

// Calls `on_row(Row&)` for each row. A failed step ends the walk with its
// error; what `on_row` does with a row it cannot read is its own choice.
template <class OnRow, class... A>
Status each(Conn& conn, std::string_view sql, OnRow&& on_row, const A&... args) {
  auto stmt = conn.prepare(sql);
  if (!stmt) return fail(std::move(stmt).error());
  stmt->bind(args...);
  for (;;) {
    auto stepped = stmt->step();
    if (!stepped) return fail(std::move(stepped).error());
    if (!*stepped) return {};
    Row row = stmt->row();
    on_row(row);
  }
}

// Every row read by `read` (Row& -> Result<T>); rows that do not read are
// skipped. Errors: the statement's.
template <class T, class Read, class... A>
Result<std::vector<T>> all(Conn& conn, std::string_view sql, Read&& read, const A&... args) {
  std::vector<T> out;
  auto s = each(
      conn, sql,
      [&](Row& row) {
        if (auto v = read(row)) out.push_back(std::move(*v));
      },
      args...);
  if (!s) return fail(std::move(s).error());
  return out;
}

// Every row read by `read`; the first row that does not read fails the
// whole list. Errors: that row's, the statement's.
template <class T, class Read, class... A>
Result<std::vector<T>> all_or_nothing(Conn& conn, std::string_view sql, Read&& read,
                                      const A&... args) {
  std::vector<T> out;
  std::optional<Error> bad;
  auto s = each(
      conn, sql,
      [&](Row& row) {
        if (bad) return;
        if (auto v = read(row)) out.push_back(std::move(*v));
        else bad = std::move(v).error();
      },
      args...);
  if (!s) return fail(std::move(s).error());
  if (bad) return fail(std::move(*bad));
  return out;
}

// Logs the warning "<what> failed: <error>" (target "qev_server::db").
void log_folded(std::string_view what, const Error& error);

// How many failed reads this thread has folded into a default so far. A
// caller that keeps what it read compares it before and after, so that it
// never keeps a default standing in for a failure.
std::uint64_t folded_on_this_thread();

// The value of a read whose failure the caller folds into `otherwise`: the
// failure goes to the log as a warning, never to the caller.
template <class T>
T or_else(Result<T> r, std::string_view what, T otherwise = T{}) {
  if (r) return std::move(*r);
  log_folded(what, r.error());
  return otherwise;
}

// Row readers of one column.
inline Result<std::string> text0(Row& row) {
  std::string v = row.text(0);
  if (!row.ok()) return fail(row.error());
  return v;
}
inline Result<std::int64_t> int0(Row& row) {
  const std::int64_t v = row.int64(0);
  if (!row.ok()) return fail(row.error());
  return v;
}

// A value read from a row, or the row's first failed read.
template <class T>
Result<T> checked(Row& row, T value) {
  if (!row.ok()) return fail(row.error());
  return value;
}

// Clamps a stored count to 0 from below.
constexpr std::uint64_t non_negative(std::int64_t v) { return v < 0 ? 0 : static_cast<std::uint64_t>(v); }

}  // namespace qev::db::query
