#include "server/hub/casino_hooks.hpp"

namespace qev::hub {

void member_gone(Hub&, std::string_view) {}

void tick(Hub&) {}

}  // namespace qev::hub
