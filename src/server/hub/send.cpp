#include "server/hub/send.hpp"

#include <map>
#include <unordered_set>

#include "proto/server_frame.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

// Queues `frame` to every session that `admit` lets through.
template <class Admit>
void send_where(HubState& state, const Frame& frame, Admit&& admit) {
  for (const auto& [id, session] : state.sessions) {
    if (admit(id, session)) send_frame(session.outbox, frame);
  }
}

template <class Admit>
void fan_out(Hub& hub, const events::Event& event, Admit&& admit) {
  const Frame frame = encode_event(event);
  auto state = hub.state.lock();
  send_where(*state, frame, admit);
}

}  // namespace

Frame encode_event(const events::Event& event, std::uint64_t re) {
  return make_frame(framing::encode(re, event));
}

void send_to_user(Hub& hub, std::string_view user, events::Event event) {
  fan_out(hub, event, [&](SessionId, const Session& s) { return s.user_id == user; });
}

void send_to_user_locked(HubState& state, std::string_view user, const Frame& frame) {
  send_where(state, frame, [&](SessionId, const Session& s) { return s.user_id == user; });
}

void send_to_user_from_level(Hub& hub, std::string_view user, events::Event event) {
  fan_out(hub, event, [&](SessionId, const Session& s) {
    return s.user_id == user && s.level >= kCasinoLevel;
  });
}

void send_to_user_except(Hub& hub, std::string_view user, SessionId except, events::Event event) {
  fan_out(hub, event, [&](SessionId id, const Session& s) {
    return id != except && s.user_id == user && s.cap_groups;
  });
}

void broadcast(Hub& hub, events::Event event) {
  fan_out(hub, event, [](SessionId, const Session&) { return true; });
}

void broadcast_locked(HubState& state, const events::Event& event) {
  broadcast_locked(state, encode_event(event));
}

void broadcast_locked(HubState& state, const Frame& frame) {
  send_where(state, frame, [](SessionId, const Session&) { return true; });
}

void broadcast_from_level(Hub& hub, std::uint8_t level, events::Event event) {
  fan_out(hub, event, [&](SessionId, const Session& s) { return s.level >= level; });
}

void broadcast_casino_clients(Hub& hub, events::Event event) {
  broadcast_from_level(hub, kCasinoLevel, std::move(event));
}

void send_to_group_clients(Hub& hub, std::span<const std::string> members, events::Event event) {
  const std::unordered_set<std::string_view> listed(members.begin(), members.end());
  fan_out(hub, event, [&](SessionId, const Session& s) {
    return s.cap_groups && listed.contains(s.user_id);
  });
}

void send_poker_to_user(Hub& hub, std::string_view user, const PokerForm& form_for_level) {
  auto state = hub.state.lock();
  std::map<std::uint8_t, Frame> by_level;  // an empty frame: that level gets nothing
  for (const auto& [id, session] : state->sessions) {
    if (session.user_id != user) continue;
    auto [it, fresh] = by_level.try_emplace(session.level);
    if (fresh) {
      if (auto form = form_for_level(session.level)) {
        it->second = encode_event(events::Poker{std::move(*form)});
      }
    }
    if (it->second) send_frame(session.outbox, it->second);
  }
}

}  // namespace qev::hub
