#include "server/hub/state.hpp"

namespace qev::hub {

bool has_session(const HubState& state, std::string_view user) {
  for (const auto& [id, s] : state.sessions) {
    if (s.user_id == user) return true;
  }
  return false;
}

std::size_t session_count(const HubState& state, std::string_view user) {
  std::size_t n = 0;
  for (const auto& [id, s] : state.sessions) n += s.user_id == user;
  return n;
}

bool all_sessions_idle(const HubState& state, std::string_view user) {
  bool any = false;
  for (const auto& [id, s] : state.sessions) {
    if (s.user_id != user) continue;
    if (!s.idle) return false;
    any = true;
  }
  return any;
}

bool any_session_dnd(const HubState& state, std::string_view user) {
  for (const auto& [id, s] : state.sessions) {
    if (s.user_id == user && s.dnd) return true;
  }
  return false;
}

}  // namespace qev::hub
