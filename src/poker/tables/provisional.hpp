// Stand-in for the room output types until they land on main; removed then.
#pragma once

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

#include "poker/casino/outcome.hpp"

namespace qev::poker::tables {

struct ProvisionalCredit {
  std::string name;
  std::uint64_t chips = 0;
};
struct ProvisionalRound {
  std::string name;
  casino::Outcome outcome;
};
// Credits and rounds share one list, so their relative order survives until the caller reads it.
struct TickOutput {
  std::vector<std::variant<ProvisionalCredit, ProvisionalRound>> results;
  std::vector<std::string> views;
};

}  // namespace qev::poker::tables

namespace qev::poker::tables {
// Copies the name, so the entry doesn't depend on the storage behind the view.
inline void credit(TickOutput& out, std::string_view name, std::uint64_t chips) {
  out.results.emplace_back(ProvisionalCredit{std::string(name), chips});
}
inline void book(TickOutput& out, std::string_view name, casino::Outcome o) {
  out.results.emplace_back(ProvisionalRound{std::string(name), std::move(o)});
}
// Entries of `more` go after those already in `out`, in their own order. They are moved, so `more`
// keeps its length but its entries shouldn't be read afterwards.
inline void append(TickOutput& out, TickOutput&& more) {
  for (auto& r : more.results) out.results.push_back(std::move(r));
  for (auto& v : more.views) out.views.push_back(std::move(v));
}
}  // namespace qev::poker::tables
