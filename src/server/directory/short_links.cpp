/*
 * Claims or gives up the community's own short code, and gets a new invite listed at the home
 * service. Both ask the home-service task through worker(), which announces what is stored at that
 * moment. A claim is therefore written in full before the question and undone if the answer is a
 * failure or a refusal, with hub.vanity_lock held throughout so that two claims can't mix. The two
 * task coroutines run these and send the result to the asker's outbox.
 */
#include "server/directory/short_links.hpp"

#include <algorithm>

#include "db/invites.hpp"
#include "db/settings.hpp"
#include "proto/unicode.hpp"
#include "proto/vanity.hpp"
#include "server/directory/loop.hpp"
#include "server/hub/async_lock.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/invites.hpp"
#include "server/hub/login.hpp"
#include "server/hub/send.hpp"

namespace qev::directory {
namespace {

const std::string kHome(kHomeHost);

events::Event refusal(events::ErrorCode code, std::string message) {
  return events::Error{code, std::move(message)};
}

events::Event invites_for(hub::Hub& hub, const std::string& user) {
  return hub::invites_event(hub, user, true);
}

// The code as asked: trimmed, A-Z as a-z; none when nothing is left.
std::optional<std::string> requested_code(const std::optional<std::string>& code) {
  // Absent and blank both give none, which claim_vanity takes as giving the code up; " MyCafe "
  // gives "mycafe".
  if (!code) return std::nullopt;
  std::string out(unicode::trim(*code));
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  if (out.empty()) return std::nullopt;
  return out;
}

std::optional<std::string> current_vanity(hub::Hub& hub) {
  auto vanity = db::meta_get(hub.db, db::key::vanity);
  // Giving the code up stores an empty string, so empty counts as none.
  if (vanity && vanity->empty()) return std::nullopt;
  return vanity;
}

// Puts the vanity back as it was before a claim that failed: the new
// code's invite gone, the setting as it was. Errors are passed over: there
// is nothing better to do with them.
void restore(hub::Hub& hub, const std::string& claimed, const std::optional<std::string>& current) {
  (void)db::delete_invite(hub.db, claimed);
  (void)db::meta_set(hub.db, db::key::vanity, current.value_or(""));
}

// Makes `code` the vanity: its invite, listed, and the setting. The first
// failure's error.
Status make_vanity(hub::Hub& hub, const std::string& user, const std::string& code) {
  if (auto s = db::create_invite(hub.db, {code, user, std::nullopt, std::nullopt, records::MemberRole::member},
                                 hub.clock->unix_ms());
      !s)
    return s;
  if (auto s = db::set_invite_listed(hub.db, code, true); !s) return s;
  // Written last, so the setting doesn't name the code before its invite exists.
  return db::meta_set(hub.db, db::key::vanity, code);
}

void reply(hub::Outbox& outbox, std::uint64_t request_id, const events::Event& event) {
  if (request_id == 0) return;
  (void)hub::send_reply(outbox, hub::encode_event(event, request_id));
}

}  // namespace

// GCC 12 inlines Asio's frame allocator into this coroutine and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
asio::awaitable<events::Event> claim_vanity(std::shared_ptr<hub::Hub> hub_handle, std::string user,
                                            std::optional<std::string> code,
                                            std::shared_ptr<hub::Standing> standing) {
  hub::Hub& hub = *hub_handle;
  // Held across the wait for the home service: another claim in between would change the code that
  // this one may have to put back.
  auto locking = hub.vanity_lock->lock();
  hub::AsyncLock::Guard guard = co_await std::move(locking);
  // The claim's stores are the member's acts, never held across a wait: a
  // removal marked before one refuses it, and one marked while the home
  // service is asked takes the claim back.
  const auto not_a_member = [] { return refusal(events::ErrorCode::banned, hub::not_a_member().message()); };
  hub::Standing::Act act = standing->act();
  if (!act) co_return not_a_member();

  const DirectoryHandle* directory = hub::directory(hub);
  if (!directory)
    co_return refusal(events::ErrorCode::bad_request,
                      hub::short_links_problem(hub).value_or("Short links are off for this server."));
  // While they are off, the listing leaves the vanity out, so an announcement would settle nothing
  // about the code.
  if (!db::short_links_on(db::meta_get(hub.db, db::key::short_links)))
    co_return refusal(events::ErrorCode::bad_request, "Turn short links on first.");

  const std::optional<std::string> requested = requested_code(code);
  const std::optional<std::string> current = current_vanity(hub);
  // Covers both the same code and none on either side. Past this line, a missing request therefore
  // means that current has a value, which the removal below relies on.
  if (requested == current) co_return invites_for(hub, user);

  if (!requested) {
    (void)db::delete_invite(hub.db, *current);
    (void)db::meta_set(hub.db, db::key::vanity, "");
    // Giving a code up needs no verdict, so this doesn't wait for the announcement.
    notify(*directory);
    co_return invites_for(hub, user);
  }

  if (auto problem = vanity_problem(*requested))
    co_return refusal(events::ErrorCode::bad_request, std::move(*problem));
  // restore() deletes the invite that carries the requested code, so a code already in use has to
  // be turned away before anything is written.
  if (db::invite(hub.db, *requested))
    co_return refusal(events::ErrorCode::bad_request,
                      "That's one of this server's invites already. Pick another.");

  if (auto made = make_vanity(hub, user, *requested); !made) {
    restore(hub, *requested, current);
    co_return refusal(events::ErrorCode::internal, made.error().chain());
  }
  // The old invite is only unlisted, so that a refusal can bring it back. Going from "cafe" to
  // "bistro", both exist during the question; success deletes "cafe", a refusal deletes "bistro"
  // and lists "cafe" again. Left listed, "cafe" would go out among the ordinary codes, since the
  // setting no longer names it.
  if (current) (void)db::set_invite_listed(hub.db, *current, false);
  act.end();

  auto asking = worker(*directory);
  const AnnounceOutcome outcome = co_await std::move(asking);
  act = standing->act();
  std::optional<events::Event> refused;
  // Membership is checked before the outcome: a claim that the home service accepted is still
  // undone when the member was removed meanwhile.
  if (!act) refused = not_a_member();
  else if (!outcome)
    refused = refusal(events::ErrorCode::bad_request,
                      "Couldn't reach " + kHome + ": " + outcome.error() + ". Try again in a moment.");
  else if (outcome->vanity_refused)
    refused = refusal(events::ErrorCode::bad_request, *outcome->vanity_refused);
  if (refused) {
    restore(hub, *requested, current);
    if (current) (void)db::set_invite_listed(hub.db, *current, true);
    // A failure may be just a late answer to a code that was accepted, so the restored state has
    // to be announced too.
    notify(*directory);
    co_return std::move(*refused);
  }

  if (current) (void)db::delete_invite(hub.db, *current);
  co_return invites_for(hub, user);
}
#pragma GCC diagnostic pop

asio::awaitable<void> claim_vanity_task(std::string user, std::optional<std::string> code,
                                        std::shared_ptr<hub::Hub> hub, hub::Outbox outbox,
                                        std::uint64_t request_id, std::shared_ptr<hub::Standing> standing) {
  // claim_vanity has let go of the lock by the time it returns.
  auto claiming = claim_vanity(std::move(hub), std::move(user), std::move(code), std::move(standing));
  const events::Event event = co_await std::move(claiming);
  reply(outbox, request_id, event);
}

asio::awaitable<events::InviteCreated> list_invite(std::shared_ptr<hub::Hub> hub_handle,
                                                   events::InviteCreated event) {
  hub::Hub& hub = *hub_handle;
  event.short_.reset();
  event.short_problem.reset();
  event.vanity.reset();
  event.vanity_link.reset();

  const std::optional<db::InviteRow> row = db::invite(hub.db, event.code);
  const DirectoryHandle* directory = hub::directory(hub);
  if (row && row->listed && directory && db::short_links_on(db::meta_get(hub.db, db::key::short_links))) {
    auto asking = worker(*directory);
    const AnnounceOutcome outcome = co_await std::move(asking);
    // A failure here doesn't undo the invite: the event still goes out, with the problem in place
    // of the short link.
    if (!outcome)
      event.short_problem =
          "Couldn't list it at " + kHome + " (" + outcome.error() + "): this invite works as a full link.";
    else if (std::ranges::find(outcome->taken, event.code) != outcome->taken.end())
      event.short_problem =
          kHome + " has that code for another community already (very rare): this invite works as a full link.";
    else
      event.short_ = short_link(event.code);
  }

  // Both the setting and its invite are needed, so no link is given to a code without an invite.
  if (const auto vanity = current_vanity(hub); vanity && db::invite(hub.db, *vanity)) {
    event.vanity = short_link(*vanity);
    event.vanity_link = hub::invite_link_for(hub, *vanity);
  }
  co_return event;
}

asio::awaitable<void> list_invite_task(events::InviteCreated event, std::shared_ptr<hub::Hub> hub,
                                       hub::Outbox outbox, std::uint64_t request_id) {
  auto listing = list_invite(std::move(hub), std::move(event));
  const events::InviteCreated created = co_await std::move(listing);
  reply(outbox, request_id, created);
}

}  // namespace qev::directory
