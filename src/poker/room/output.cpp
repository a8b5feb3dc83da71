/*
 * Gathers what a room step produces and joins several such outputs into one without copying their
 * contents. Messages enter through the two Deliveries functions, which wrap any listed type in a
 * PokerMsg and push it at the end of the list with a receiver's name or with none for the whole
 * table. The append step then moves each list behind its namesake, so the order in which outputs
 * are joined is the order in which their messages stand. The special members are defined here
 * because this is where Delivery is a complete type.
 */
#include "poker/room/output.hpp"

#include <iterator>
#include <utility>

#include "poker/room/delivery.hpp"

namespace qev::poker {

TableResult::TableResult() = default;
TableResult::TableResult(const TableResult&) = default;
TableResult::TableResult(TableResult&&) noexcept = default;
TableResult& TableResult::operator=(const TableResult&) = default;
TableResult& TableResult::operator=(TableResult&&) noexcept = default;
TableResult::~TableResult() = default;
// The base operator is named outright: a plain == between two TableResults would call this
// function again without end.
bool TableResult::operator==(const TableResult& other) const { return OneOf::operator==(other); }

TickOutput::TickOutput() = default;
TickOutput::TickOutput(const TickOutput&) = default;
TickOutput::TickOutput(TickOutput&&) noexcept = default;
TickOutput& TickOutput::operator=(const TickOutput&) = default;
TickOutput& TickOutput::operator=(TickOutput&&) noexcept = default;
TickOutput::~TickOutput() = default;

namespace {

// Moves `from` onto the end of `to`, or takes it whole when `to` is empty;
// `from` is left empty. The insertion grows `to` geometrically: reserving
// just enough would move a list gathered over many appends at every append.
template <class T>
void move_all(std::vector<T>& to, std::vector<T>& from) {
  // An empty target takes over the other vector's storage, so no element is moved one by one. The
  // two must be different vectors, as insert may not read from the vector it grows.
  if (to.empty()) {
    to = std::move(from);
  } else {
    to.insert(to.end(), std::make_move_iterator(from.begin()), std::make_move_iterator(from.end()));
  }
  // Needed after both branches: the insertion leaves moved-from elements behind, and a moved-from
  // vector is not promised to be empty in general.
  from.clear();
}

}  // namespace

void TickOutput::append(TickOutput&& other) {
  move_all(messages, other.messages);
  move_all(results, other.results);
  move_all(cash, other.cash);
  move_all(pairs, other.pairs);
  move_all(eliminations, other.eliminations);
}

bool TickOutput::empty() const {
  return messages.empty() && results.empty() && cash.empty() && pairs.empty() && eliminations.empty();
}

template <class M>
void Deliveries::to_player(TickOutput& out, std::string_view name, M msg) {
  // The name is copied into the Delivery, so the caller's view need only last for this call.
  out.messages.push_back(Delivery{std::string(name), PokerMsg(std::move(msg))});
}

template <class M>
void Deliveries::to_table(TickOutput& out, M msg) {
  out.messages.push_back(Delivery{std::nullopt, PokerMsg(std::move(msg))});
}

// Every variant of PokerMsg, and PokerMsg itself, may be delivered.
#define QEV_DELIVERABLE(M)                                                          \
  template void Deliveries::to_player<M>(TickOutput&, std::string_view, M); \
  template void Deliveries::to_table<M>(TickOutput&, M);

// The template bodies are visible in this file alone, so a type without a line here compiles where
// it is used but fails to link.
QEV_DELIVERABLE(PokerMsg)
QEV_DELIVERABLE(msg::Lobby)
QEV_DELIVERABLE(msg::Snapshot)
QEV_DELIVERABLE(msg::Event)
QEV_DELIVERABLE(msg::Shuffle)
QEV_DELIVERABLE(msg::Seeds)
QEV_DELIVERABLE(msg::Rabbit)
QEV_DELIVERABLE(msg::Reveal)
QEV_DELIVERABLE(msg::Clock)
QEV_DELIVERABLE(msg::Emote)
QEV_DELIVERABLE(msg::Say)
QEV_DELIVERABLE(msg::Ratings)
QEV_DELIVERABLE(msg::BjTables)
QEV_DELIVERABLE(msg::Bj)
QEV_DELIVERABLE(msg::CrapsTables)
QEV_DELIVERABLE(msg::Craps)
QEV_DELIVERABLE(msg::BacTables)
QEV_DELIVERABLE(msg::Bac)
QEV_DELIVERABLE(msg::RlTables)
QEV_DELIVERABLE(msg::Rl)
QEV_DELIVERABLE(msg::DomTables)
QEV_DELIVERABLE(msg::Dom)
QEV_DELIVERABLE(msg::Bonfire)
QEV_DELIVERABLE(msg::BonfireLit)
QEV_DELIVERABLE(msg::CasinoChat)
QEV_DELIVERABLE(msg::CasinoChatGone)
QEV_DELIVERABLE(msg::GmCert)
QEV_DELIVERABLE(msg::GameEmote)
QEV_DELIVERABLE(msg::Record)
QEV_DELIVERABLE(msg::Leaderboard)
QEV_DELIVERABLE(msg::History)
QEV_DELIVERABLE(msg::Player)
QEV_DELIVERABLE(msg::Staff)
QEV_DELIVERABLE(msg::StaffLogAll)
QEV_DELIVERABLE(msg::Cms)
QEV_DELIVERABLE(msg::Announcement)
QEV_DELIVERABLE(msg::TableInvite)
QEV_DELIVERABLE(msg::Gifted)
QEV_DELIVERABLE(msg::PrizeWon)
QEV_DELIVERABLE(msg::Casino)
QEV_DELIVERABLE(msg::Closed)
QEV_DELIVERABLE(msg::Daily)
QEV_DELIVERABLE(msg::Tourneys)
QEV_DELIVERABLE(msg::Tourney)

#undef QEV_DELIVERABLE

}  // namespace qev::poker
