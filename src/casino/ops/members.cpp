/*
 * Looks up members' names and reads and writes shared settings, the latter on the connection of
 * the caller's transaction. Setting errors are kept in that transaction, so callers check it
 * instead of each call.
 */
#include "casino/ops/members.hpp"

#include <utility>

#include "casino/ledger/txn.hpp"
#include "db/members.hpp"
#include "db/settings.hpp"

namespace qev::casino {

Result<std::optional<std::string>> member_name(db::Db& db, std::string_view uid) {
  auto row = db::user(db, uid);
  if (row) return std::optional<std::string>(std::move(row->name));
  if (row.error().is(Code::not_found)) return std::optional<std::string>();
  return fail(std::move(row).error());
}

std::optional<std::string> read_shared(ledger::Txn& txn, std::string_view key) {
  // Once the transaction is poisoned, nothing more is read, and the first error stays.
  if (!txn.ok()) return std::nullopt;
  auto value = db::meta_read(txn.conn(), key);
  if (!value) {
    txn.poison(std::move(value).error());
    return std::nullopt;
  }
  return std::move(*value);
}

void write_shared(ledger::Txn& txn, std::string_view key, std::string_view text) {
  if (!txn.ok()) return;
  if (auto s = db::meta_set(txn.conn(), key, text); !s) txn.poison(std::move(s).error());
}

}  // namespace qev::casino
