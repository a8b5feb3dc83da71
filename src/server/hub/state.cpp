#include "server/hub/state.hpp"

#include <algorithm>

namespace qev::hub {

// ---- SessionTable ----

void SessionTable::index(SessionId id, const Session& s) {
  by_user_[s.user_id].push_back(id);
  if (s.level < levels_.size()) ++levels_[s.level];
}

void SessionTable::unindex(SessionId id, const Session& s) {
  if (auto it = by_user_.find(std::string_view(s.user_id)); it != by_user_.end()) {
    std::erase(it->second, id);
    if (it->second.empty()) by_user_.erase(it);
  }
  if (s.level < levels_.size()) --levels_[s.level];
}

std::pair<SessionTable::iterator, bool> SessionTable::insert_or_assign(SessionId id, Session session) {
  if (auto it = by_id_.find(id); it != by_id_.end()) {
    unindex(id, it->second);
    it->second = std::move(session);
    index(id, it->second);
    return {it, false};
  }
  return emplace(id, std::move(session));
}

std::pair<SessionTable::iterator, bool> SessionTable::emplace(SessionId id, Session session) {
  auto [it, added] = by_id_.emplace(id, std::move(session));
  if (added) index(id, it->second);
  return {it, added};
}

SessionTable::iterator SessionTable::erase(const_iterator it) {
  unindex(it->first, it->second);
  return by_id_.erase(it);
}

std::size_t SessionTable::erase(SessionId id) {
  const auto it = by_id_.find(id);
  if (it == by_id_.end()) return 0;
  erase(const_iterator(it));
  return 1;
}

void SessionTable::clear() {
  by_id_.clear();
  by_user_.clear();
  levels_ = {};
}

std::span<const SessionId> SessionTable::of(std::string_view user) const {
  const auto it = by_user_.find(user);
  if (it == by_user_.end()) return {};
  return it->second;
}

// ---- presence over the table ----

bool has_session(const HubState& state, std::string_view user) { return !state.sessions.of(user).empty(); }

std::size_t session_count(const HubState& state, std::string_view user) { return state.sessions.of(user).size(); }

bool all_sessions_idle(const HubState& state, std::string_view user) {
  const auto ids = state.sessions.of(user);
  if (ids.empty()) return false;
  return std::all_of(ids.begin(), ids.end(), [&](SessionId id) { return state.sessions.at(id).idle; });
}

bool any_session_dnd(const HubState& state, std::string_view user) {
  const auto ids = state.sessions.of(user);
  return std::any_of(ids.begin(), ids.end(), [&](SessionId id) { return state.sessions.at(id).dnd; });
}

}  // namespace qev::hub
