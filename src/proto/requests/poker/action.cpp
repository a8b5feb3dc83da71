/*
 * Defines Action's special members, its comparison and its two reader entry points, which hand
 * over to the engine's tagged-read templates.
 */
#include "proto/requests/poker/action.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Action::Action() = default;
Action::Action(const Action&) = default;
Action::Action(Action&&) noexcept = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept = default;
Action::~Action() = default;
// The casts pick the base's comparison; plain *this == other would call this operator again
// without end.
bool Action::operator==(const Action& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_action(json::ValueReader& r, Action& out) { return json::read_tagged(r, out); }
bool read_action_quick(json::TextReader& r, Action& out) { return json::read_tagged_quick(r, out); }

}  // namespace qev::requests
