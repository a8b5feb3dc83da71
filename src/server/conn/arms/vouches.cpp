/*
 * Checks each list's size before any signature or database work. A list of vouches is accepted or
 * refused as a whole, and the two queries cap the number of rows they ask for.
 */
#include "server/conn/arms/vouches.hpp"

#include <algorithm>

#include "db/keys.hpp"
#include "db/members.hpp"
#include "proto/vouch.hpp"
#include "server/hub/hub.hpp"

namespace qev::conn {

Reply set_vouches(Context& cx, const requests::SetVouches& r) {
  if (r.vouches.size() > kMaxVouchList) return bad_request("that's more vouches than a server keeps");
  const bool all_good = std::all_of(r.vouches.begin(), r.vouches.end(), [&](const records::Vouch& v) {
    // The tests run from left to right and stop at the first failure, so the database is asked
    // only about a correctly signed vouch by the member for someone else. An empty list passes and
    // reaches replace_vouches as an empty list.
    return v.by == cx.user() && v.for_ != v.by && control::verify_pair_signature(v) &&
           db::is_active_member(cx.hub.db, v.for_);
  });
  if (!all_good) return bad_request("a vouch that isn't yours, isn't signed, or isn't for a member here");
  if (auto s = db::replace_vouches(cx.hub.db, cx.user(), r.vouches, cx.now_ms()); !s) return internal_error(s.error());
  return ok();
}

Reply get_vouches(Context& cx, const requests::GetVouches& r) {
  if (r.by.size() > kMaxVouchersAsked) return bad_request("that's too many people at once");
  return events::Event(events::Vouches{db::vouches_by(cx.hub.db, r.by, kMaxVouchesAnswered)});
}

Reply get_vouches_for_me(Context& cx, const requests::GetVouchesForMe&) {
  return events::Event(events::Vouches{db::vouches_for(cx.hub.db, cx.user(), kMaxVouchesAnswered)});
}

}  // namespace qev::conn
