#include "db/poker.hpp"

#include <cmath>
#include <limits>

#include "base/log.hpp"
#include "db/query.hpp"
#include "proto/json/writer.hpp"

namespace qev::db {

namespace {

constexpr std::uint64_t kFreshChips = 100'000;
constexpr std::uint8_t kCurrentCurve = 2;

struct StoredText {
  std::string record;
  std::int64_t held = 0;
};

// The stored text read as a Record and brought up to date. Errors: a text
// that does not read.
Result<stored::Record> read_record(RecordUpgrade upgrade, std::string_view uid, std::string_view text) {
  auto record = stored::read_record(text);
  if (!record) {
    return fail(Error("the poker record of " + std::string(uid) + " does not read: " + record.error().text()));
  }
  if (upgrade) upgrade(*record);
  return std::move(*record);
}

Result<std::optional<StoredText>> stored_text(Conn& conn, std::string_view uid) {
  return query::one<StoredText>(
      conn, "SELECT record, held FROM poker_records WHERE uid = ?1",
      [](Row& r) {
        StoredText t{r.text(0), r.int64(1)};
        return query::checked(r, std::move(t));
      },
      uid);
}

// Only a player without a row is a new player: a failed read or a text
// that does not read is an error, so no fresh record is saved over it.
Result<PlayerRecord> player_record(RecordUpgrade upgrade, std::string_view uid,
                                   Result<std::optional<StoredText>> row) {
  if (!row) return fail(std::move(row).error());
  if (!*row) return PlayerRecord{fresh_poker_record(), 0};
  auto record = read_record(upgrade, uid, (*row)->record);
  if (!record) return fail(std::move(record).error());
  return PlayerRecord{std::move(*record), query::non_negative((*row)->held)};
}

// Why a record cannot be stored as it stands, if it cannot.
Status storable(std::string_view uid, const stored::Record& record, std::uint64_t held) {
  // A rating that is not a finite number would be written as null, which no
  // reader takes back: refuse it rather than store a record that never reads.
  if (!std::isfinite(record.rating.mmr) || !std::isfinite(record.rating.peak)) {
    return fail(Error("the poker record of " + std::string(uid) + " has a rating that is not a number"));
  }
  // The column holds a signed 64-bit number; a larger count would come
  // back as 0 and the chips would be lost.
  if (held > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    return fail(Error("the held chips of " + std::string(uid) + " are beyond what the database keeps"));
  }
  return {};
}

Status save_text(Conn& conn, std::string_view uid, std::string_view text, std::uint64_t held) {
  auto r = query::run(conn,
                      "INSERT INTO poker_records(uid, record, held) VALUES (?1, ?2, ?3) ON CONFLICT(uid) DO UPDATE SET "
                      "record = excluded.record, held = excluded.held",
                      uid, text, held);
  if (!r) return fail(std::move(r).error());
  return {};
}

std::uint64_t saturating_add(std::uint64_t a, std::uint64_t b) {
  return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

}  // namespace

stored::Record fresh_poker_record() {
  stored::Record r;
  r.chips = kFreshChips;
  r.curve = kCurrentCurve;
  return r;
}

Result<PlayerRecord> poker_record(Db& db, std::string_view uid) {
  Result<std::optional<StoredText>> row = std::optional<StoredText>();
  {
    auto conn = db.lock();
    row = stored_text(conn, uid);
  }
  return player_record(db.record_upgrade(), uid, std::move(row));
}

Result<Result<PlayerRecord>> poker_record(Conn& conn, std::string_view uid) {
  auto row = stored_text(conn, uid);
  if (!row) return fail(std::move(row).error());
  return player_record(conn.record_upgrade(), uid, std::move(row));
}

Result<std::vector<PokerRow>> all_poker_records(Db& db) {
  struct Stored {
    std::string uid;
    StoredText text;
  };
  Result<std::vector<Stored>> rows = std::vector<Stored>();
  {
    auto conn = db.lock();
    rows = query::all<Stored>(conn, "SELECT uid, record, held FROM poker_records", [](Row& r) {
      Stored s{r.text(0), {r.text(1), r.int64(2)}};
      return query::checked(r, std::move(s));
    });
  }
  if (!rows) return fail(std::move(rows).error());
  std::vector<PokerRow> out;
  out.reserve(rows->size());
  for (Stored& s : *rows) {
    auto record = read_record(db.record_upgrade(), s.uid, s.text.record);
    if (!record) {
      // Left out, and so never refunded or saved over: the stored text stays
      // for someone to repair.
      log::warn(query::kTarget, record.error().message());
      continue;
    }
    out.push_back(PokerRow{std::move(s.uid), std::move(*record), query::non_negative(s.text.held)});
  }
  return out;
}

Status save_poker_record(Db& db, std::string_view uid, const stored::Record& record, std::uint64_t held) {
  if (auto s = storable(uid, record, held); !s) return s;
  const std::string text = json::to_json(record);
  auto conn = db.lock();
  return save_text(conn, uid, text, held);
}

Status save_poker_record(Conn& conn, std::string_view uid, const stored::Record& record, std::uint64_t held) {
  if (auto s = storable(uid, record, held); !s) return s;
  return save_text(conn, uid, json::to_json(record), held);
}

std::size_t refund_held_chips(Db& db) {
  auto records = all_poker_records(db);
  if (!records) {
    log::warn(query::kTarget, "reading the poker records for the refund failed: " + records.error().chain());
    return 0;
  }
  std::size_t refunded = 0;
  for (PokerRow& row : *records) {
    if (row.held == 0) continue;
    row.record.chips = saturating_add(row.record.chips, row.held);
    if (save_poker_record(db, row.uid, row.record, 0)) ++refunded;
  }
  return refunded;
}

}  // namespace qev::db
