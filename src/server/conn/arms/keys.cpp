/*
 * Moves encryption keys between members: each arm checks the request, reads or writes through the
 * database, and lets the hub carry events to other sessions. share_keys and get_keys are two
 * halves of one exchange. get_keys answers with the shares it finds, records the keys it lacks and
 * asks for them, while share_keys stores what a member offers and sends it to the receivers. A
 * message key should be published first: share_keys refuses without one, and get_keys then records
 * the want but asks nobody.
 */
#include "server/conn/arms/keys.hpp"

#include <algorithm>
#include <map>
#include <set>
#include <string>
#include <tuple>
#include <vector>

#include "db/keys.hpp"
#include "db/members.hpp"
#include "db/relations.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/hub_reply.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/keys.hpp"
#include "server/hub/send.hpp"
#include "server/hub/views.hpp"
#include "server/hub/voice.hpp"

namespace qev::conn {
namespace {

// Orders by owner, then id. The cache in share_keys and the removal of duplicates in get_keys both
// rely on it.
bool key_ref_less(const sealed::KeyRef& a, const sealed::KeyRef& b) {
  return std::tie(a.owner, a.id) < std::tie(b.owner, b.id);
}

// A key's id: 16 characters of unpadded base64url naming 12 bytes.
bool valid_key_id(std::string_view id) { return id.size() == 16 && encoding::key_bytes<12>(id).has_value(); }

bool valid_key_ref(const sealed::KeyRef& key) {
  return crypto::valid_public_key(key.owner) && valid_key_id(key.id);
}

// The member's own published message key, if any.
std::optional<sealed::MessageKey> own_message_key(Context& cx) {
  // Held in a named local because the span below points at it while the batch lookup runs with
  // this single id.
  const std::string me = cx.user();
  auto keys = db::message_key(cx.hub.db, std::span<const std::string>(&me, 1));
  const auto it = keys.find(me);
  if (it == keys.end()) return std::nullopt;
  return it->second;
}

}  // namespace

// Only the number of keys is checked here, so 256 pass and 257 are refused; the epoch goes to the
// hub unexamined, and the hub's result becomes the reply.
Reply e2ee_keys(Context& cx, const requests::E2eeKeys& r) {
  if (r.keys.size() > kMaxWrappedKeys) return bad_request("too many keys");
  return passed_on(hub::voice_e2ee_keys(cx.hub, cx.session.session, r.epoch, r.keys));
}

// The rate token is taken before anything else, so a malformed request costs one too. The receiver
// sees the sender's id as the session knows it, not as a field of the request.
Reply handshake(Context& cx, const requests::Handshake& r) {
  if (!cx.session.take(cx.session.buckets.handshake)) return rate_limited("Slow down a little.");
  if (r.data.size() > kMaxHandshakeData) return bad_request("that's too long");
  if (auto c = parse_user_id(r.to); !c) return fail(std::move(c).error());
  if (r.to == cx.user()) return bad_request("that's you");
  // Being no active member and being offline get the same answer, so the sender can't tell which
  // it was.
  if (!db::is_active_member(cx.hub.db, r.to) || !hub::is_online(cx.hub, r.to)) {
    return not_found("They aren't online here right now.");
  }
  auto blocked = db::blocked_either(cx.hub.db, cx.user(), r.to);
  if (!blocked) return internal_error(blocked.error());
  // A block is not revealed: the sender hears `ok` and the text goes nowhere.
  if (!*blocked) hub::send_to_user(cx.hub, r.to, events::Handshake{cx.user(), r.data});
  return ok();
}

Reply publish_message_key(Context& cx, const requests::PublishMessageKey& r) {
  if (r.key.user != cx.user() || !sealed::verify_message_key(r.key)) {
    return bad_request("that isn't your message key");
  }
  if (auto set = db::set_message_key(cx.hub.db, r.key); !set) return internal_error(set.error());
  // Comes after the store, so that a key that failed to be saved sets nothing off.
  hub::offer_pending_keys(cx.hub, cx.user(), cx.session.session);
  return ok();
}

Reply channel_readers(Context& cx, const requests::ChannelReaders& r) {
  auto conversation = visible_conversation(cx, r.channel_id);
  if (!conversation) return fail(std::move(conversation).error());
  auto readers = hub::reader_ids(cx.hub.db, *conversation);
  if (!readers) return internal_error(readers.error());
  std::vector<std::string> ids = std::move(*readers);
  // The cursor needs one fixed order without repeats, or pages would overlap or skip readers.
  std::sort(ids.begin(), ids.end());
  ids.erase(std::unique(ids.begin(), ids.end()), ids.end());
  // Drops everything up to and including the cursor, which need not be a reader any more: of a, b,
  // d, both b and c as cursor leave d.
  if (r.after) ids.erase(ids.begin(), std::upper_bound(ids.begin(), ids.end(), *r.after));
  // Taken before the cut: 2001 ids left give a page of 2000 and `more`, exactly 2000 give the last
  // page.
  const bool more = ids.size() > kReadersPage;
  if (more) ids.resize(kReadersPage);

  const auto keys = db::message_key(cx.hub.db, ids);
  events::Readers reply{.channel_id = r.channel_id, .more = more};
  // Each id of the page lands in one of two lists, so the cursor for the next page is the greatest
  // id across both.
  for (auto& id : ids) {
    const auto it = keys.find(id);
    if (it == keys.end()) {
      reply.keyless.push_back(std::move(id));
    } else {
      reply.readers.push_back(it->second);
    }
  }
  return events::Event(std::move(reply));
}

Reply share_keys(Context& cx, const requests::ShareKeys& r) {
  auto conversation = visible_conversation(cx, r.channel_id);
  if (!conversation) return fail(std::move(conversation).error());
  // One malformed share refuses the whole request, whereas a well-formed one that may not be
  // passed on is merely dropped further down.
  if (r.shares.size() > kMaxShares ||
      !std::all_of(r.shares.begin(), r.shares.end(), [](const auto& s) { return sealed::valid_new_share(s); })) {
    return bad_request("bad key shares");
  }
  // Every share sent out carries the sender's message key, so there must be one before anything is
  // stored.
  const auto mine = own_message_key(cx);
  if (!mine) return bad_request("publish your message key first");
  auto readers = hub::reader_ids(cx.hub.db, *conversation);
  if (!readers) return internal_error(readers.error());
  const std::set<std::string> reader_set(readers->begin(), readers->end());

  // Whether the sender holds each key, looked up once per distinct key.
  std::map<sealed::KeyRef, bool, decltype(&key_ref_less)> holds(&key_ref_less);
  auto sender_holds = [&](const sealed::KeyRef& key) {
    if (key.owner == cx.user()) return true;
    // The placeholder false is inserted first; only a fresh entry is looked up and overwritten, so
    // 500 shares of one key cost one query.
    auto [it, fresh] = holds.try_emplace(key, false);
    if (fresh) it->second = db::has_key_share(cx.hub.db, r.channel_id, key, cx.user());
    return it->second;
  };
  std::vector<sealed::NewShare> kept;
  for (const auto& share : r.shares) {
    // Shares for someone who doesn't read the conversation, or of a key the sender lacks, are left
    // out silently and the reply is still `ok`.
    if (reader_set.contains(share.to) && sender_holds(share.key)) kept.push_back(share);
  }

  auto stored = db::give_key_share(cx.hub.db, r.channel_id, cx.user(), kept, cx.now_ms());
  if (!stored) return internal_error(stored.error());

  // One `key_shares` per receiver, receivers in the order they first appear.
  std::vector<std::pair<std::string, std::vector<sealed::KeyShare>>> by_receiver;
  // Only what the store hands back is sent on. Shares for B, A, B become two events: B's with two
  // shares, then A's with one.
  for (auto& share : *stored) {
    auto it = std::find_if(by_receiver.begin(), by_receiver.end(), [&](const auto& g) { return g.first == share.to; });
    if (it == by_receiver.end()) it = by_receiver.insert(by_receiver.end(), {share.to, {}});
    it->second.push_back({std::move(share.key), *mine, std::move(share.nonce), std::move(share.ct)});
  }
  for (auto& [receiver, shares] : by_receiver) {
    hub::send_to_user(cx.hub, receiver, events::KeyShares{r.channel_id, std::move(shares)});
  }
  return ok();
}

Reply get_keys(Context& cx, const requests::GetKeys& r) {
  if (auto c = visible_channel(cx, r.channel_id); !c) return fail(std::move(c).error());
  if (r.keys.size() > kMaxAskedKeys || !std::all_of(r.keys.begin(), r.keys.end(), valid_key_ref)) {
    return bad_request("bad keys");
  }
  auto found = db::key_shares_for(cx.hub.db, r.channel_id, cx.user(), r.keys);

  // Asked keys without a share. Sorting brings repeats together for `unique`: asking K2, K1, K2
  // with only K1 found leaves K2 once.
  std::vector<sealed::KeyRef> missing;
  for (const auto& key : r.keys) {
    const bool have = std::any_of(found.begin(), found.end(), [&](const auto& s) { return s.key == key; });
    if (!have) missing.push_back(key);
  }
  std::sort(missing.begin(), missing.end(), key_ref_less);
  missing.erase(std::unique(missing.begin(), missing.end()), missing.end());
  if (!missing.empty()) {
    if (auto wanted = db::want_key(cx.hub.db, r.channel_id, cx.user(), missing, cx.now_ms()); !wanted) {
      return internal_error(wanted.error());
    }
    if (const auto mine = own_message_key(cx)) hub::ask_for_keys(cx.hub, r.channel_id, *mine, missing);
  }
  // Missing keys are no error: the reply holds what was found, possibly nothing.
  return events::Event(events::KeyShares{r.channel_id, std::move(found)});
}

}  // namespace qev::conn
