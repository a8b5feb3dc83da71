#include "server/hub/join.hpp"

#include <algorithm>
#include <string>

#include "base/log.hpp"
#include "db/hub_extra.hpp"
#include "db/invites.hpp"
#include "db/members.hpp"
#include "server/directory/loop.hpp"
#include "server/hub/admission.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/hub.hpp"
#include "server/log_targets.hpp"

namespace qev::hub {
namespace {

using records::MemberRole;

Error refusal(Code code, std::string_view sentence) { return Error(code, std::string(sentence)); }

Error internal(const Error& why, std::string_view what) {
  log::warn(kTarget, std::string(what), {{"error", why.chain()}});
  return Error(Code::internal, why.chain());
}

bool window_over(const WrongInvites& w, Instant now) { return now - w.window_start >= kWrongInviteWindow; }

// Whether the address has used up its wrong guesses; forgets a window that
// is over.
bool too_many_wrong_invites(Hub& hub, const AddrKey& key, Instant now) {
  auto gate = hub.gate.lock();
  const auto it = gate->wrong_invites.find(key);
  if (it == gate->wrong_invites.end()) return false;
  if (window_over(it->second, now)) {
    gate->wrong_invites.erase(it);
    return false;
  }
  return it->second.count >= kWrongInviteLimit;
}

void count_wrong_invite(Hub& hub, const AddrKey& key, Instant now) {
  auto gate = hub.gate.lock();
  if (gate->wrong_invites.size() > kWrongInviteSweepAt) {
    std::erase_if(gate->wrong_invites, [&](const auto& e) { return window_over(e.second, now); });
  }
  auto [it, fresh] = gate->wrong_invites.try_emplace(key, WrongInvites{0, now});
  if (window_over(it->second, now)) it->second = {1, now};
  else ++it->second.count;
}

// Refills the join bucket and takes one join from it; false (and nothing
// taken) when less than one is left.
bool take_join(Hub& hub, Instant now) {
  auto gate = hub.gate.lock();
  double tokens = kJoinBurst;
  if (gate->join_refilled) {
    const double elapsed = std::max(0.0, std::chrono::duration<double>(now - *gate->join_refilled).count());
    tokens = std::min(kJoinBurst, gate->join_tokens + elapsed * kJoinsPerHour / 3600.0);
  }
  gate->join_refilled = now;
  if (tokens < 1) {
    gate->join_tokens = tokens;
    return false;
  }
  gate->join_tokens = tokens - 1;
  return true;
}

void give_back_join(Hub& hub) {
  auto gate = hub.gate.lock();
  gate->join_tokens = std::min(kJoinBurst, gate->join_tokens + 1);
}

std::string_view redeem_sentence(db::RedeemError e) {
  switch (e) {
    case db::RedeemError::expired: return "That invite has expired.";
    case db::RedeemError::used_up: return "That invite has already been used.";
    default: return "That invite doesn't exist.";
  }
}

// A member's role raised by the invite she logs in with, if it grants more.
void raise_role(Hub& hub, std::string_view user, const db::UserRow& row, std::string_view invite,
                std::int64_t now_ms) {
  // An invite that grants no more than the member has is not used up.
  const auto grant = db::invite_grant_role(hub.db, invite, now_ms);
  if (!grant || *grant <= row.role) return;
  const auto redeemed = db::redeem_invite(hub.db, invite, now_ms);
  if (redeemed && *redeemed > row.role) (void)db::set_role(hub.db, user, *redeemed);
}

Status join_existing(Hub& hub, std::string_view user, const db::UserRow& row, std::string_view name,
                     std::optional<std::string_view> invite, std::int64_t now_ms) {
  if (row.banned) return fail(refusal(Code::banned, "You are banned from this server."));
  (void)db::touch_user(hub.db, user, name, now_ms);
  if (invite) raise_role(hub, user, row, *invite, now_ms);
  // The login's name, and a role the invite raised, reach the sessions she
  // has open (the new one reads its own once it is registered).
  refresh_facts(hub, user);
  return {};
}

}  // namespace

Status join(Hub& hub, std::string_view user, std::string_view name, std::optional<std::string_view> invite,
            const asio::ip::address& ip) {
  const std::int64_t now_ms = hub.clock->unix_ms();
  const auto row = db::user(hub.db, user);
  if (row) return join_existing(hub, user, *row, name, invite, now_ms);
  // A row that cannot be read is not a missing one: storing the member anew
  // would overwrite its role and join date.
  if (!row.error().is(Code::not_found)) return fail(internal(row.error(), "couldn't read a joining member"));
  if (!invite) return fail(refusal(Code::invite_invalid, "You need an invite link to join this server."));

  const std::string code(*invite);
  const AddrKey key = addr_key(ip, 64);
  if (too_many_wrong_invites(hub, key, hub.clock->now())) {
    return fail(refusal(Code::rate_limited,
                        "Too many wrong invite links from your address. Try again in a few minutes."));
  }

  const bool bot = db::invite_is_bot(hub.db, code);
  // The bucket is asked before the invite is redeemed, so that a join it
  // refuses leaves the invite's uses as they were.
  const auto bucket_refusal = [] {
    return fail(refusal(Code::rate_limited, "Lots of people are joining right now. Try again in a few minutes."));
  };
  bool took_join = false;
  if (const auto grant = db::invite_grant_role(hub.db, code, now_ms);
      grant && *grant != MemberRole::owner && !bot) {
    if (!take_join(hub, hub.clock->now())) return bucket_refusal();
    took_join = true;
  }

  const auto redeemed = db::redeem_invite(hub.db, code, now_ms);
  if (!redeemed) {
    if (took_join) give_back_join(hub);
    if (redeemed.error() == db::RedeemError::failed) {
      return fail(internal(Error("the invite could not be read"), "couldn't redeem an invite"));
    }
    count_wrong_invite(hub, key, hub.clock->now());
    return fail(refusal(Code::invite_invalid, redeem_sentence(redeemed.error())));
  }
  const MemberRole granted = *redeemed;
  // The invite turned live between the look and the redemption (it expires
  // this very millisecond): the bucket still has its say.
  if (!took_join && granted != MemberRole::owner && !bot) {
    if (!take_join(hub, hub.clock->now())) {
      (void)db::give_back_invite_use(hub.db, code);
      return bucket_refusal();
    }
    took_join = true;
  }
  const auto undo = [&] {
    (void)db::give_back_invite_use(hub.db, code);
    if (took_join) give_back_join(hub);
  };

  const MemberRole role = bot ? MemberRole::member : granted;
  const auto stored = db::upsert_member(hub.db, user, name, role, bot, now_ms);
  if (!stored) {
    undo();
    return fail(internal(stored.error(), "couldn't store a new member"));
  }
  if (!*stored) {
    // A banned row of this id appeared since it was read: bans are never undone by an invite.
    undo();
    return fail(refusal(Code::banned, "You are banned from this server."));
  }

  // A row can appear after the read above (the same member joining from
  // two places at once): its sessions see what this join stored.
  refresh_facts(hub, user);
  (void)db::set_joined_with(hub.db, user, code);
  log::info(kTarget, "new member joined",
            {{"uid", user}, {"name", name}, {"role", records::wire_names(role)[static_cast<std::size_t>(role)]},
             {"bot", bot}});
  if (const auto* dir = directory(hub)) qev::directory::notify(*dir);
  return {};
}

}  // namespace qev::hub

