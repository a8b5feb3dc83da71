// The casino's values in the `meta` table, as a transaction reads and
// writes them: counters as decimal text (pools, the Friday pool, each day's
// rake) and the few JSON maps that are no record of their own (the at-risk
// map, the dragon pools and each member's dragons).
//
// A counter is read as an optional "+", then one or more decimal digits and
// nothing else, no overflow; anything else is unreadable and reads as the
// caller's default, like a missing value. It is written as plain digits.
//
// Thread safety: pure functions, and functions of the Txn they are given.
#pragma once

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace qev::casino::ledger {

class Txn;

// The counter `text` holds, or none when it is not one.
std::optional<std::uint64_t> parse_counter(std::string_view text);

// The counter stored under `key`, or `otherwise` when missing or unreadable.
std::uint64_t counter(Txn& txn, std::string_view key, std::uint64_t otherwise);
void set_counter(Txn& txn, std::string_view key, std::uint64_t value);

// Member id to chips (the at-risk map): a JSON object of whole numbers,
// written with its keys in byte order. Empty when missing or unreadable.
using ChipsByMember = std::map<std::string, std::uint64_t, std::less<>>;
ChipsByMember chips_by_member(Txn& txn, std::string_view key);
void set_chips_by_member(Txn& txn, std::string_view key, const ChipsByMember& map);

// Bet size to growth (a member's dragons): a JSON object whose keys are the
// bet sizes in decimal, written in ascending bet order. Empty when missing
// or unreadable.
using Growths = std::map<std::uint64_t, std::uint32_t>;
Growths growths(Txn& txn, std::string_view key);
void set_growths(Txn& txn, std::string_view key, const Growths& map);

// Four counters as one JSON array (the dragon pools); none when missing or
// unreadable.
using Four = std::array<std::uint64_t, 4>;
std::optional<Four> four(Txn& txn, std::string_view key);
void set_four(Txn& txn, std::string_view key, const Four& values);

}  // namespace qev::casino::ledger
