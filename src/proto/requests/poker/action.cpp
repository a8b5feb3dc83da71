#include "proto/requests/poker/action.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

Action::Action() = default;
Action::Action(const Action&) = default;
Action::Action(Action&&) noexcept = default;
Action& Action::operator=(const Action&) = default;
Action& Action::operator=(Action&&) noexcept = default;
Action::~Action() = default;
bool Action::operator==(const Action& other) const {
  return static_cast<const variant&>(*this) == static_cast<const variant&>(other);
}

bool read_action(json::ValueReader& r, Action& out) { return json::read_tagged(r, out); }

}  // namespace qev::requests
