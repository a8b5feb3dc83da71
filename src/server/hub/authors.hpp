// Author names of the plugin and skin inbox. A name is known by its
// look-alike skeleton (control::name_skeleton), so names that only look
// alike are one name. The first signed sender who uses a name claims it;
// nobody with another author id may use it afterwards. Names of the maker
// and its products (any skeleton holding "Talwick", and "Qev", "Qev
// Library", "Qev Team", "Vorne", "Vorne Library", "Vorne Team") are for the
// community's owners alone.
//
// Thread safety: reads and writes the database only; two senders racing for
// one name are settled by the database, where the first claim wins.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "base/result.hpp"

namespace qev::hub {

class Hub;

// A name a signed sender uses and nobody holds yet.
struct AuthorClaim {
  std::string skeleton;
  std::string name;  // trimmed of white space
  bool operator==(const AuthorClaim&) const = default;
};

// Whether a skeleton is one of the maker's names.
bool reserved_author_skeleton(std::string_view skeleton);

// Checks the names a submission uses against the reserved ones and the
// claims made, and gives the claims still to be made (none for an unsigned
// sender, whose `author_id` is empty). Refusals:
//   "The author name “{name}” is Talwick Games' own. Use a name of your own."
//   "The author name “{name}” is taken: someone else sends plugins and skins in under it. Use a name of your own."
[[nodiscard]] Result<std::vector<AuthorClaim>, std::string> check_author_name(Hub& hub,
                                                                            std::span<const std::string> names,
                                                                            std::string_view author_id);

// Makes the claims for `author_id`. Refusals: the "is taken" text when
// another sender claimed a name in between; the database's error.
[[nodiscard]] Result<void, std::string> claim_author(Hub& hub, std::span<const AuthorClaim> claims,
                                                     std::string_view author_id);

}  // namespace qev::hub
