/*
 * Keeps the sessions by id, the index by member, the level counts and the log of who is online in
 * step, under the caller's lock. Adding, replacing or erasing a session goes through index() or
 * unindex(), which also log the member's new presence. A view from online() can be resolved to a
 * full list and handed to keep_online(), so that later views start from it; OnlineLookup answers
 * for single members from a view without building that list.
 */
#include "server/hub/state.hpp"

#include <algorithm>

namespace qev::hub {

// ---- SessionTable ----

void SessionTable::index(SessionId id, const Session& s) {
  // The session must be in by_id_ already: presence_changed() looks up each id listed here with
  // at(), which throws for a missing one.
  by_user_[s.user_id].push_back(id);
  if (s.level < levels_.size()) ++levels_[s.level];
  presence_changed(s.user_id);
}

void SessionTable::unindex(SessionId id, const Session& s) {
  if (auto it = by_user_.find(std::string_view(s.user_id)); it != by_user_.end()) {
    std::erase(it->second, id);
    // The keys of by_user_ are the members online, so an emptied entry goes; presence() then finds
    // none and the member is logged as gone.
    if (it->second.empty()) by_user_.erase(it);
  }
  if (s.level < levels_.size()) --levels_[s.level];
  presence_changed(s.user_id);
}

std::optional<Presence> SessionTable::presence(std::string_view user) const {
  const auto ids = of(user);
  if (ids.empty()) return std::nullopt;
  // Two sessions, one idle and one active with dnd on, give idle false and dnd true.
  Presence p{.idle = true, .dnd = false};
  for (SessionId id : ids) {
    const Session& s = at(id);
    p.idle = p.idle && s.idle;
    p.dnd = p.dnd || s.dnd;
  }
  return p;
}

void SessionTable::presence_changed(std::string_view user) {
  online_changes_.emplace_back(std::string(user), presence(user));
  // Without logins to fold it, the log would only grow: past a few entries
  // per member online it is folded here, which costs a copy of the list once
  // per that many changes.
  if (online_changes_.size() <= 4 * by_user_.size() + 256) return;
  // With 10 members online, 296 entries are kept and the 297th folds the log.
  auto list = std::make_shared<OnlineMembers>();
  list->reserve(by_user_.size());
  for (const auto& [member, ids] : by_user_) list->emplace(member, *presence(member));
  online_from_ += online_changes_.size();
  online_changes_.clear();
  online_base_ = std::move(list);
}

OnlineView SessionTable::online() const {
  return OnlineView{.base = online_base_, .changes = online_changes_, .upto = online_from_ + online_changes_.size()};
}

void SessionTable::keep_online(const OnlineView& view, std::shared_ptr<const OnlineMembers> list) {
  // Refuses a view whose list or log position no longer fits. With online_from_ 100 and 8 changes,
  // a view with upto 105 drops 5 and leaves 3, starting at 105.
  if (view.base != online_base_ || view.upto < online_from_ || view.upto > online_from_ + online_changes_.size()) return;
  online_changes_.erase(online_changes_.begin(), online_changes_.begin() + static_cast<std::ptrdiff_t>(view.upto - online_from_));
  online_from_ = view.upto;
  online_base_ = std::move(list);
}

OnlineMembers OnlineView::resolve() const {
  OnlineMembers out = *base;
  for (const auto& [member, presence] : changes) {
    if (presence) out.insert_or_assign(member, *presence);
    else if (auto it = out.find(std::string_view(member)); it != out.end()) out.erase(it);
  }
  return out;
}

std::pair<SessionTable::iterator, bool> SessionTable::insert_or_assign(SessionId id, Session session) {
  if (auto it = by_id_.find(id); it != by_id_.end()) {
    // Reads the old user_id and level, so it must run before the assignment overwrites them.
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
  // A new list object, though empty, makes keep_online() refuse views taken before the clear.
  online_base_ = std::make_shared<const OnlineMembers>();
  online_from_ += online_changes_.size();
  online_changes_.clear();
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
  // all_of is true for an empty range, so a member without sessions is ruled out first.
  if (ids.empty()) return false;
  return std::all_of(ids.begin(), ids.end(), [&](SessionId id) { return state.sessions.at(id).idle; });
}

bool any_session_dnd(const HubState& state, std::string_view user) {
  const auto ids = state.sessions.of(user);
  return std::any_of(ids.begin(), ids.end(), [&](SessionId id) { return state.sessions.at(id).dnd; });
}

}  // namespace qev::hub

namespace qev::hub {

// Keeps a raw pointer to the list and string_views into view.changes, so the view must outlive
// this lookup.
OnlineLookup::OnlineLookup(const OnlineView& view) : base_(view.base.get()) {
  overlay_.reserve(view.changes.size());
  for (const auto& [member, presence] : view.changes) overlay_.insert_or_assign(std::string_view(member), presence);
}

const Presence* OnlineLookup::find(std::string_view user) const {
  // A logged departure is an entry without a value: it answers null here instead of falling
  // through to the older list.
  if (const auto it = overlay_.find(user); it != overlay_.end()) return it->second ? &*it->second : nullptr;
  if (!base_) return nullptr;
  const auto it = base_->find(user);
  return it == base_->end() ? nullptr : &it->second;
}

}  // namespace qev::hub
