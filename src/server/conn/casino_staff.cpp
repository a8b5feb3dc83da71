#include "server/conn/casino_staff.hpp"

#include "proto/stored/staff.hpp"
#include "server/db/settings.hpp"
#include "server/hub/hub.hpp"

namespace qev::conn {

bool on_casino_staff(hub::Hub& hub, std::string_view user) {
  const auto text = db::meta_get(hub.db, "poker_roles");
  if (!text) return false;
  const auto roles = stored::read_staff_roles(*text);
  return roles && roles->contains(std::string(user));
}

}  // namespace qev::conn
