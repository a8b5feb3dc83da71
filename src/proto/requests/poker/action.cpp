#include "proto/requests/poker/action.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

bool read_action(json::ValueReader& r, Action& out) { return json::detail::read_tagged_value(r, out); }

}  // namespace qev::requests
