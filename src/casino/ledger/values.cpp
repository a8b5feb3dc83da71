/*
 * Turns the casino's stored meta text into typed values and back. Each reader takes its text
 * through the given transaction and folds missing and unparsable text into one result: a default,
 * an empty map or none. Each writer replaces the whole value, so changing one entry of a map means
 * reading it, editing it and writing it back in the same transaction.
 */
#include "casino/ledger/values.hpp"

#include <vector>

#include "casino/ledger/txn.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/read.hpp"

namespace qev::casino::ledger {

std::optional<std::uint64_t> parse_counter(std::string_view text) {
  // Only one sign is dropped: "+12" reads as 12, but "++12" leaves "+12", which is no counter.
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  std::uint64_t n = 0;
  if (!stored::NumberKeys::parse_decimal(text, n)) return std::nullopt;
  return n;
}

std::uint64_t counter(Txn& txn, std::string_view key, std::uint64_t otherwise) {
  const auto text = txn.meta(key);
  if (!text) return otherwise;
  return parse_counter(*text).value_or(otherwise);
}

void set_counter(Txn& txn, std::string_view key, std::uint64_t value) {
  txn.set_meta(key, std::to_string(value));
}

ChipsByMember chips_by_member(Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return {};
  auto map = stored::read<ChipsByMember>(*text);
  return map ? std::move(*map) : ChipsByMember{};
}

void set_chips_by_member(Txn& txn, std::string_view key, const ChipsByMember& map) {
  txn.set_meta(key, json::to_json(map));
}

Growths growths(Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return {};
  // JSON keys are text: NumberKeys turns "500" back into the number 500 as the map is read.
  auto map = stored::read<Growths, stored::NumberKeys>(*text);
  return map ? std::move(*map) : Growths{};
}

void set_growths(Txn& txn, std::string_view key, const Growths& map) { txn.set_meta(key, json::to_json(map)); }

std::optional<Four> four(Txn& txn, std::string_view key) {
  const auto text = txn.meta(key);
  if (!text) return std::nullopt;
  auto values = stored::read<Four>(*text);
  if (!values) return std::nullopt;
  return *values;
}

void set_four(Txn& txn, std::string_view key, const Four& values) {
  txn.set_meta(key, json::to_json(std::vector<std::uint64_t>(values.begin(), values.end())));
}

}  // namespace qev::casino::ledger
