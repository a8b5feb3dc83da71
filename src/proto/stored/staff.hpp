// The casino staff's records: the staff log (the `meta` key
// "poker_staff_log", a JSON array of StaffLog, newest first), the body of a
// Game Master certificate (GmCert, the JSON text that a SignedGm carries as
// its payload and the home server signs), and the home server's staff roles
// (the `meta` key "poker_roles", one object from member id to GmRole).
//
// Every number is an unsigned 64-bit integer; member ids are taken as plain
// text. Reading and writing follow proto/stored/codecs.hpp; the written
// GmCert is exactly the text whose bytes a certificate's signature covers.
//
// Thread safety: plain data and pure functions.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/casino_enums.hpp"
#include "base/result.hpp"
#include "proto/stored/codecs.hpp"

namespace qev::stored {

// One entry of the staff log.
struct StaffLog {
  std::uint64_t at_ms = 0;
  std::string by;    // display name of the staff member ("Someone" when not found)
  std::string what;  // one sentence telling what was done

  bool operator==(const StaffLog&) const = default;

  static constexpr auto schema = json::record("StaffLog",
      json::field<&StaffLog::at_ms>("at_ms"),
      json::field<&StaffLog::by>("by"),
      json::field<&StaffLog::what>("what"));
};

// The body of a Game Master certificate. "role" has a default but stands
// before two required fields, so the array form always needs all five.
struct GmCert {
  std::string uid;          // member id of the holder
  bool home_owner = false;  // the holder owns the issuing community
  records::GmRole role = records::GmRole::game_master;
  std::uint64_t issued_ms = 0;
  std::uint64_t expires_ms = 0;

  bool operator==(const GmCert&) const = default;

  static constexpr auto schema = json::record("GmCert",
      json::field<&GmCert::uid>("uid"),
      json::field<&GmCert::home_owner>("home_owner"),
      json::field<&GmCert::role>("role", json::Default),
      json::field<&GmCert::issued_ms>("issued_ms"),
      json::field<&GmCert::expires_ms>("expires_ms"));
};

// Member id to staff role.
using StaffRoles = std::map<std::string, records::GmRole>;

// "poker_staff_log": an array of StaffLog; the first element that fails
// fails the list.
[[nodiscard]] Result<std::vector<StaffLog>, json::Error> read_staff_log(std::string_view text);
// A certificate's payload, one whole JSON text. REQUIRES: its signature has
// been verified; this reads, it does not check.
[[nodiscard]] Result<GmCert, json::Error> read_gm_cert(std::string_view text);
// "poker_roles": an object from member id to role name; a member id given
// twice keeps its last role.
[[nodiscard]] Result<StaffRoles, json::Error> read_staff_roles(std::string_view text);

}  // namespace qev::stored
