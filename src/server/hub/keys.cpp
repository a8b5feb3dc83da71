/*
 * Turns missing conversation keys into `keys_wanted` events for members who can supply them. Both
 * entry points read the database before taking the hub state lock. A request fans out from one
 * asker to the online holders, with keys grouped by holder. A publishing member gets the reverse:
 * stored requests are grouped by conversation and waiting member, checked against the
 * conversation's readers, encoded, and queued to one session.
 */
#include "server/hub/keys.hpp"

#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_set>
#include <vector>

#include "db/keys.hpp"
#include "db/members.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/send.hpp"

namespace qev::hub {
namespace {

using ReaderSet = std::unordered_set<std::string>;

// Who may read the conversation; nobody when it names nothing or cannot be read.
ReaderSet conversation_readers(Hub& hub, std::int64_t channel_id) {
  auto conversation = resolve_conversation(hub.db, channel_id);
  if (!conversation) return {};
  auto ids = reader_ids(hub.db, *conversation);
  // A failed read gives the empty set too. offer_pending_keys tests `user` against it first and
  // skips the ask, so a failure never clears anyone's waiting requests.
  if (!ids) return {};
  return ReaderSet(ids->begin(), ids->end());
}

// Each key's holders as stored, read before the hub state lock.
using Holders = std::vector<std::vector<std::string>>;

// Up to kHoldersAsked holders of each key who are online, other than the
// asker, each with the keys to ask of them.
std::map<std::string, std::vector<sealed::KeyRef>> online_holders(const HubState& state, const sealed::MessageKey& by,
                                                                  std::span<const sealed::KeyRef> keys,
                                                                  Holders& holders) QEV_REQUIRES(hub_state_held) {
  std::map<std::string, std::vector<sealed::KeyRef>> asks;
  for (std::size_t k = 0; k < keys.size(); ++k) {
    std::size_t asked = 0;
    for (auto& holder : holders[k]) {
      // The cap counts per key, and skipped holders don't use it up: with the asker, one offline
      // member and then four online ones, the first three online are asked.
      if (asked == kHoldersAsked) break;
      if (holder == by.user || !has_session(state, holder)) continue;
      // The move may empty this entry, so it comes after the checks that read the name.
      asks[std::move(holder)].push_back(keys[k]);
      ++asked;
    }
  }
  return asks;
}

}  // namespace

void ask_for_keys(Hub& hub, std::int64_t channel_id, const sealed::MessageKey& by,
                  std::span<const sealed::KeyRef> keys) {
  Holders holders;
  holders.reserve(keys.size());
  // One entry per key, even an empty one: online_holders pairs holders[k] with keys[k].
  for (const auto& key : keys) holders.push_back(db::key_share_recipients(hub.db, channel_id, key));
  std::map<std::string, std::vector<sealed::KeyRef>> asks;
  {
    StateLock state(hub.state);
    asks = online_holders(*state, by, keys, holders);
  }
  for (auto& [member, list] : asks) {
    send_to_user(hub, member, events::KeysWanted{channel_id, by, std::move(list)});
  }
}

void offer_pending_keys(Hub& hub, std::string_view user, SessionId session) {
  const auto wants = db::answerable_key_wants(hub.db, user, kWantsOffered);
  if (wants.empty()) return;

  // One ask per conversation and waiting member, keys in the order read.
  struct Ask {
    std::int64_t channel_id = 0;
    std::string member;
    std::vector<sealed::KeyRef> keys;
  };
  std::vector<Ask> asks;
  std::map<std::pair<std::int64_t, std::string>, std::size_t> index;
  for (const auto& w : wants) {
    // The stored value is a position, which stays valid as `asks` grows. Wants (5, A, k1), (5, B,
    // k2), (5, A, k3) give asks[0] k1 and k3, and asks[1] k2.
    auto [it, fresh] = index.try_emplace({w.channel_id, w.user}, asks.size());
    if (fresh) asks.push_back({w.channel_id, w.user, {}});
    asks[it->second].keys.push_back(w.key);
  }

  std::map<std::int64_t, ReaderSet> readers;
  std::vector<Frame> frames;
  for (auto& ask : asks) {
    auto [known, fresh] = readers.try_emplace(ask.channel_id);
    if (fresh) known->second = conversation_readers(hub, ask.channel_id);
    const ReaderSet& r = known->second;
    if (!r.contains(std::string(user))) continue;
    if (!r.contains(ask.member)) {
      (void)db::clear_key_wants(hub.db, ask.channel_id, ask.member);
      continue;
    }
    const std::string member[] = {ask.member};
    auto published = db::message_key(hub.db, member);
    const auto key = published.find(ask.member);
    if (key == published.end()) continue;
    // The event carries the waiting member's message key, not that of `user`.
    frames.push_back(encode_event(events::KeysWanted{ask.channel_id, key->second, std::move(ask.keys)}));
  }
  if (frames.empty()) return;

  StateLock state(hub.state);
  // The session may have ended during the database work, so it is looked up again by id.
  const auto it = state->sessions.find(session);
  if (it == state->sessions.end()) return;
  for (const Frame& f : frames) send_frame(it->second.outbox, f);
}

}  // namespace qev::hub
