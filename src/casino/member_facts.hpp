// MemberFacts: what the casino needs to know of a member who asks or plays
// (a bot or not, the community's owner or not, whether she may manage the
// server, the name the casino shows for her), and MemberFactsSource, where
// it finds them for the members who have a session. The server keeps the
// facts of those members in memory, current with every change of them
// before the change is answered (server/hub/facts.hpp), so that the
// casino's thread, the server's limit on rounds, reads none of them from
// the database. Start-up wires the source; a casino without one (tests
// driving it directly) reads every member from the database.
//
// Thread safety: a MemberFacts is immutable once published and may be read
// from any thread; a source may be asked from any thread.
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace qev::casino {

// The name shown for a member without a users row.
inline constexpr std::string_view kSomeone = "Someone";

struct MemberFacts {
  bool bot = false;
  bool server_owner = false;  // her community role is owner
  bool may_manage = false;    // she holds the right to manage the server
  // Her users row's name as stored (empty when it is empty), kSomeone
  // without a row: what display_name (staff.hpp) gives.
  std::string name{kSomeone};
  bool operator==(const MemberFacts&) const = default;
};

class MemberFactsSource {
 public:
  virtual ~MemberFactsSource() = default;
  // The member's facts as her sessions hold them; null when she has no
  // session, and then only the database knows them.
  virtual std::shared_ptr<const MemberFacts> find(std::string_view uid) const = 0;
};

}  // namespace qev::casino
