/*
 * Asks the open casino's service when there is one and the stored setting otherwise. The first
 * branch returns its answer either way, so the two sources are never combined.
 */
#include "server/conn/casino_staff.hpp"

#include "casino/service.hpp"
#include "casino/staff.hpp"
#include "db/settings.hpp"
#include "proto/stored/staff.hpp"
#include "server/hub/hub.hpp"

namespace qev::conn {

bool on_casino_staff(hub::Hub& hub, std::string_view user) {
  if (const casino::Service* service = hub::casino(hub)) {
    const std::int64_t now = hub.clock->unix_ms();
    // A negative clock reading is raised to 0, because the unsigned cast would turn -1 into the
    // largest 64-bit value, a time in the far future.
    return casino::role_of(*service->staff(), static_cast<db::Db&>(hub.db), user, now < 0 ? 0 : static_cast<std::uint64_t>(now))
        .has_value();
  }
  // Before the casino is open only the roles this community keeps count.
  const auto text = db::meta_get(hub.db, "poker_roles");
  if (!text) return false;
  const auto roles = stored::read_staff_roles(*text);
  return roles && roles->contains(std::string(user));
}

}  // namespace qev::conn
