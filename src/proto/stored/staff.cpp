/*
 * Instantiates the shared read template for three staff shapes, a list, a single record and a map,
 * passing its errors on unchanged.
 */
#include "proto/stored/staff.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<std::vector<StaffLog>, json::Error> read_staff_log(std::string_view text) {
  return read<std::vector<StaffLog>>(text);
}

Result<GmCert, json::Error> read_gm_cert(std::string_view text) { return read<GmCert>(text); }

Result<StaffRoles, json::Error> read_staff_roles(std::string_view text) { return read<StaffRoles>(text); }

}  // namespace qev::stored
