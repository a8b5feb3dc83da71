// CmsReq: a request of the casino's control room (tag "op"), carried by
// ToServer::Cms as its "req". Who may use the control room, and whether a
// member id exists, is the control room's test; the reader takes any text.
//
// Plain data; reading is a pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string>

#include "proto/json/schema.hpp"
#include "proto/one_of.hpp"
#include "proto/json/held_codec.hpp"

namespace qev::requests {

namespace cms_req {
struct Overview {
  static constexpr auto schema = json::unit_variant("overview");
  bool operator==(const Overview&) const = default;
};
// The players that match the search text.
struct Players {
  std::string query;
  static constexpr auto schema = json::struct_variant("players", json::field<&Players::query>("query"));
  bool operator==(const Players&) const = default;
};
// Gives (positive delta) or takes (negative) chips; the note goes into the staff log.
struct Adjust {
  std::string uid;
  std::int64_t delta = 0;
  std::string note;
  static constexpr auto schema = json::struct_variant("adjust",
      json::field<&Adjust::uid>("uid"),
      json::field<&Adjust::delta>("delta"),
      json::field<&Adjust::note>("note"));
  bool operator==(const Adjust&) const = default;
};
// Says `text` to everyone in the casino.
struct Announce {
  std::string text;
  static constexpr auto schema = json::struct_variant("announce", json::field<&Announce::text>("text"));
  bool operator==(const Announce&) const = default;
};
struct Access {
  static constexpr auto schema = json::unit_variant("access");
  bool operator==(const Access&) const = default;
};
// Lets a member into the control room, or takes that access away.
struct SetAccess {
  std::string uid;
  bool on = false;
  static constexpr auto schema =
      json::struct_variant("set_access", json::field<&SetAccess::uid>("uid"), json::field<&SetAccess::on>("on"));
  bool operator==(const SetAccess&) const = default;
};
}  // namespace cms_req

struct CmsReq;
// Reads a CmsReq from a held value (the error texts are the engine's), or as
// the quick attempt straight from the text (proto/json/read.hpp).
[[nodiscard]] bool read_cms_req(json::ValueReader& r, CmsReq& out);
[[nodiscard]] bool read_cms_req_quick(json::TextReader& r, CmsReq& out);

struct CmsReq : OneOf<cms_req::Overview, cms_req::Players, cms_req::Adjust, cms_req::Announce,
                             cms_req::Access, cms_req::SetAccess> {
  using OneOf::OneOf;
  // Copied, moved, compared and destroyed by functions compiled once, beside
  // the reader, rather than in every file that handles the message.
  CmsReq();
  CmsReq(const CmsReq&);
  CmsReq(CmsReq&&) noexcept;
  CmsReq& operator=(const CmsReq&);
  CmsReq& operator=(CmsReq&&) noexcept;
  ~CmsReq();
  bool operator==(const CmsReq&) const;

  static constexpr auto schema =
      json::tagged("CmsReq", "op");
  using json_codec = json::HeldCodec<CmsReq, &read_cms_req, &read_cms_req_quick>;
};

}  // namespace qev::requests
