// Who is online, as a login's `ready` shows it: each member with a session
// and its presence over them.
//
// OnlineView is how a login learns it without copying the list under the
// hub state lock: the session table keeps a list shared with earlier
// readers and the presence changes made since (state.hpp), and a view is a
// pointer to the one and a copy of the other, put together after the lock.
//
// Thread safety: a view is a value; its shared list never changes.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

namespace qev::hub {

// A member's presence over its sessions; a member without one is offline.
struct Presence {
  bool idle = false;  // every session idle
  bool dnd = false;   // some session on do-not-disturb
  bool operator==(const Presence&) const = default;
};

struct TextHash {
  using is_transparent = void;
  std::size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
};

// Online members by id.
using OnlineMembers = std::unordered_map<std::string, Presence, TextHash, std::equal_to<>>;

// A member's presence as it became, or none when it went offline.
using PresenceChange = std::pair<std::string, std::optional<Presence>>;

struct OnlineView {
  std::shared_ptr<const OnlineMembers> base;  // never null
  std::vector<PresenceChange> changes;        // made after `base`, in order
  std::uint64_t upto = 0;                     // the change log's position after `changes`

  // `base` with `changes` applied.
  OnlineMembers resolve() const;
  // Whether the changes are many enough, beside the list, that the next
  // views should start from a list with them applied.
  bool worth_resolving() const { return changes.size() > 64 + base->size() / 8; }
};

// A member's presence looked up in a list, or in a view without putting its
// list together: its changes over its shared list.
class OnlineLookup {
 public:
  OnlineLookup() = default;
  OnlineLookup(const OnlineMembers& list) : base_(&list) {}  // NOLINT: a list is a lookup
  explicit OnlineLookup(const OnlineView& view);

  // The member's presence; null when offline. Valid while the list or view
  // it came from lives.
  const Presence* find(std::string_view user) const;

 private:
  const OnlineMembers* base_ = nullptr;
  // The last change of each member the view's changes name.
  std::unordered_map<std::string_view, std::optional<Presence>> overlay_;
};

}  // namespace qev::hub
