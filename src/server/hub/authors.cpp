/*
 * Decides whether a submission may use its author names, and records the names its sender is first
 * to use. Checking and claiming are separate steps: check_author_name only reads and returns the
 * claims still open, and claim_author later writes them. Because another sender can get in
 * between, the second step tests ownership again. Both compare skeletons, while refusals quote the
 * trimmed name.
 */
#include "server/hub/authors.hpp"

#include <algorithm>
#include <array>

#include "db/inbox.hpp"
#include "db/members.hpp"
#include "proto/names.hpp"
#include "proto/unicode.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

std::string reserved_refusal(std::string_view name) {
  return "The author name “" + std::string(name) + "” is Talwick Games' own. Use a name of your own.";
}

std::string taken_refusal(std::string_view name) {
  return "The author name “" + std::string(name) +
         "” is taken: someone else sends plugins and skins in under it. Use a name of your own.";
}

}  // namespace

// The maker's skeleton matches anywhere inside the given one, a product's only as a whole, so a
// longer name that merely contains a product's name is not reserved. The statics are built on the
// first call and reused.
bool reserved_author_skeleton(std::string_view skeleton) {
  static const std::string maker = control::name_skeleton("Talwick");
  static const std::array<std::string, 6> products = {
      control::name_skeleton("Qev"),   control::name_skeleton("Qev Library"),   control::name_skeleton("Qev Team"),
      control::name_skeleton("Vorne"), control::name_skeleton("Vorne Library"), control::name_skeleton("Vorne Team")};
  return skeleton.find(maker) != std::string_view::npos ||
         std::find(products.begin(), products.end(), skeleton) != products.end();
}

Result<std::vector<AuthorClaim>, std::string> check_author_name(Hub& hub, std::span<const std::string> names,
                                                              std::string_view author_id) {
  bool owner = false;
  // An empty id skips the owner lookup, so an unsigned sender is held to the reserved names.
  if (!author_id.empty()) {
    const auto owners = db::owner_ids(hub.db);
    owner = std::find(owners.begin(), owners.end(), author_id) != owners.end();
  }
  std::vector<AuthorClaim> claims;
  for (const std::string& name : names) {
    std::string skeleton = control::name_skeleton(name);
    // Two names of one submission with the same skeleton make one claim, which keeps the first
    // spelling.
    if (skeleton.empty() || std::any_of(claims.begin(), claims.end(),
                                        [&](const AuthorClaim& c) { return c.skeleton == skeleton; })) {
      continue;
    }
    const std::string_view trimmed = unicode::trim(name);
    if (!owner && reserved_author_skeleton(skeleton)) return fail(reserved_refusal(trimmed));
    if (const auto held = db::author_name(hub.db, skeleton)) {
      // A name already held by this same id passes and needs no new claim.
      if (held->author_id != author_id) return fail(taken_refusal(trimmed));
      continue;
    }
    if (!author_id.empty()) claims.push_back({std::move(skeleton), std::string(trimmed)});
  }
  return claims;
}

Result<void, std::string> claim_author(Hub& hub, std::span<const AuthorClaim> claims, std::string_view author_id) {
  for (const AuthorClaim& claim : claims) {
    // Two layers of result: an outer error is the database's, an inner false means someone else
    // holds the name. Claims made earlier in the loop are not undone here.
    auto held = db::claim_author_name(hub.db, claim.skeleton, claim.name, author_id, hub.clock->unix_ms());
    if (!held) return fail(held.error().chain());
    if (!*held) return fail(taken_refusal(claim.name));
  }
  return {};
}

}  // namespace qev::hub
