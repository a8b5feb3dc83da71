/*
 * Takes chat requests from check to store to event: the arms that change a message refuse first,
 * write next, and tell the conversation's readers only once the write has succeeded. Sending and
 * editing share the message rate limit and check_sealed, while reactions spend a bucket of their
 * own. Access is judged on the conversation the stored message belongs to, so editing, reacting
 * and a moderator's deletion load the message before looking at the channel. Paging through
 * history only reads, and typing passes a hint to the hub.
 */
#include "server/conn/arms/messages.hpp"

#include <algorithm>

#include "db/assets.hpp"
#include "db/files.hpp"
#include "db/messages.hpp"
#include "proto/unicode.hpp"
#include "server/conn/checks.hpp"
#include "server/conn/text.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/presence.hpp"

namespace qev::conn {
namespace {

constexpr std::string_view kGone = "gone";
// One text for every unusable file, so the sender doesn't learn whether an id is unknown, someone
// else's or already used.
constexpr std::string_view kMissingAttachment = "an attachment is missing; try sending it again";

// The message, `not_found` "gone" when there is none.
Result<records::MessageInfo, Refusal> stored_message(Context& cx, std::int64_t id) {
  auto message = db::message_by_id(cx.hub.db, id);
  if (message) return std::move(*message);
  // Only a missing row reads as gone; other database errors stay internal, so a client doesn't
  // take a passing failure for a deletion.
  if (message.error().is(Code::not_found)) return not_found(std::string(kGone));
  return internal_error(message.error());
}

// Whether the conversation is a direct message or a group.
Result<bool, Refusal> is_conversation(const Result<hub::Conversation>& found) {
  if (found) return !found->channel();
  // An unknown id counts as no conversation here; send_message still passes the same lookup result
  // to `writable` afterwards.
  if (found.error().is(Code::not_found)) return false;
  return internal_error(found.error());
}

// Checks the attachments one by one, in order, and counts the ordinary ones.
Check check_attachments(Context& cx, const requests::SendMessage& r, const Result<hub::Conversation>& found) {
  std::optional<bool> conversation;  // looked at from the first direct-message file
  std::size_t ordinary = 0;
  for (const std::string& id : r.attachments) {
    const auto file = db::file_by_id(cx.hub.db, id);
    // A usable file exists, hangs on no message yet, was uploaded by the sender and is of the
    // sealed kind.
    if (!file || file->message_id || file->owner != cx.user() || file->kind != requests::FileKind::sealed) {
      return bad_request(std::string(kMissingAttachment));
    }
    // This stored name marks a direct-message file. Such files don't count towards the ten
    // ordinary ones, which is why the entry limit is far higher.
    if (file->name == db::kDmFileName) {
      if (!conversation) {
        auto is = is_conversation(found);
        if (!is) return fail(std::move(is).error());
        conversation = *is;
      }
      if (!*conversation) return bad_request("files can only be sent in direct messages");
    } else {
      ++ordinary;
    }
  }
  // Judged after the loop, so an unusable file is reported before an excess of them.
  if (ordinary > kMaxOrdinaryAttachments) return bad_request("too many attachments");
  return {};
}

// The reply target when it is a message of the same conversation.
std::optional<std::int64_t> reply_target(Context& cx, const requests::SendMessage& r) {
  if (!r.reply_to) return std::nullopt;
  const auto target = db::message_by_id(cx.hub.db, *r.reply_to);
  // A target that is missing or belongs elsewhere doesn't refuse the message: it is sent as one
  // that replies to nothing.
  if (!target || target->channel_id != r.channel_id) return std::nullopt;
  return r.reply_to;
}

// The text a reaction is stored under.
Result<std::string, Refusal> reaction_text(Context& cx, std::string_view sent) {
  const std::string_view emoji = unicode::trim(sent);
  if (const auto id = custom_emoji_id(emoji)) {
    for (const auto& e : db::emojis(cx.hub.db)) {
      // Rebuilt from the stored emoji rather than copied from the request, so the name and
      // animation flag are the server's own.
      if (e.id == *id) return custom_emoji_text(e.name, e.id, e.animated);
    }
    return bad_request("not an emoji on this server");
  }
  if (!is_unicode_emoji(emoji)) return bad_request("not an emoji");
  return std::string(emoji);
}

}  // namespace

// Shared by sending and editing. A missing body gets its own text, since an outdated client can
// act on it; a key owned by anyone but the sender counts as malformed.
Result<sealed::Sealed, Refusal> check_sealed(const std::optional<sealed::Sealed>& seal, std::string_view sender) {
  if (!seal) return bad_request("Messages here are end-to-end encrypted: update Qev to send them.");
  if (!sealed::valid_sealed(*seal) || seal->key.owner != sender) {
    return bad_request("that encrypted message isn't well formed");
  }
  return *seal;
}

// Adds fixed allowances to the lengths of the variable texts without serialising anything. With no
// content, a 1000-byte `ct` and one 4-byte emoji from two users of 43 bytes each, it gives 400 +
// 1300 + 28 + 92 = 1820.
std::size_t message_size_estimate(const records::MessageInfo& m) {
  std::size_t size = 400 + m.content.size();
  if (m.sealed) size += 300 + m.sealed->ct.size();
  for (const auto& a : m.attachments) size += 160 + a.name.size();
  for (const auto& r : m.reactions) {
    size += 24 + r.emoji.size();
    for (const auto& u : r.users) size += 3 + u.size();
  }
  return size;
}

bool trim_history(std::vector<records::MessageInfo>& messages) {
  std::size_t total = 0;
  for (const auto& m : messages) total += message_size_estimate(m);
  std::size_t drop = 0;
  // Relies on the page being oldest first. Three messages of 300,000 make 900,000, so one is
  // dropped and 600,000 stays. The last message is kept even when it alone is over the limit, so a
  // page with messages never becomes empty.
  while (total > kMaxHistoryBytes && messages.size() - drop >= 2) {
    total -= message_size_estimate(messages[drop]);
    ++drop;
  }
  // One erase at the end, so the kept messages are shifted once rather than once per drop.
  messages.erase(messages.begin(), messages.begin() + static_cast<std::ptrdiff_t>(drop));
  return drop > 0;
}

Reply send_message(Context& cx, const requests::SendMessage& r) {
  if (auto c = message_rate_limit(cx); !c) return fail(std::move(c).error());
  if (r.nonce.size() > kMaxNonce) return bad_request("bad message nonce");
  if (r.attachments.size() > kMaxAttachmentEntries) return bad_request("too many attachments");
  // Needs no database, so it comes before the lookups.
  auto seal = check_sealed(r.sealed, cx.user());
  if (!seal) return fail(std::move(seal).error());
  // The conversation is read once, here; the attachments' check comes
  // before its visibility, as it always has.
  auto found = hub::resolve_conversation(cx.hub.db, r.channel_id);
  if (auto c = check_attachments(cx, r, found); !c) return fail(std::move(c).error());
  auto conversation = writable(cx, std::move(found));
  if (!conversation) return fail(std::move(conversation).error());

  // `content` stays empty because the body lives in `sealed`.
  db::NewMessage message{.channel_id = r.channel_id,
                         .author = cx.user(),
                         .content = {},
                         .reply_to = reply_target(cx, r),
                         .file_ids = r.attachments,
                         .sealed = std::move(*seal)};
  // An optional hook that runs when every check has passed and nothing is written yet.
  if (cx.hub.before_post_stored) cx.hub.before_post_stored();
  auto stored = db::insert_message(cx.hub.db, message, cx.now_ms());
  if (!stored) return internal_error(stored.error());
  // The nonce is not part of the stored message; it travels in this event only.
  hub::send_to_readers(cx.hub, *conversation, events::MessageCreated{std::move(*stored), r.nonce});
  return ok();
}

Reply edit_message(Context& cx, const requests::EditMessage& r) {
  if (auto c = message_rate_limit(cx); !c) return fail(std::move(c).error());
  auto seal = check_sealed(r.sealed, cx.user());
  if (!seal) return fail(std::move(seal).error());
  auto message = stored_message(cx, r.message_id);
  if (!message) return fail(std::move(message).error());
  if (message->author != cx.user()) return forbidden("You can only edit your own messages.");
  // Authorship isn't enough: an author who can no longer see the conversation or write in it can't
  // edit there either.
  auto conversation = visible_conversation(cx, message->channel_id);
  if (!conversation) return fail(std::move(conversation).error());
  if (auto c = check_can_message(cx, *conversation); !c) return fail(std::move(c).error());

  auto edited = db::edit_message(cx.hub.db, r.message_id, "", *seal, cx.now_ms());
  // A failed write is the server's failure, not a success to report.
  if (!edited) return internal_error(edited.error());
  // An empty inner value means there is no edited message to announce; the reply is `ok` all the
  // same.
  if (*edited) hub::send_to_readers(cx.hub, *conversation, events::MessageUpdated{std::move(**edited)});
  return ok();
}

Reply delete_message(Context& cx, const requests::DeleteMessage& r) {
  auto message = db::message_by_id(cx.hub.db, r.message_id);
  if (!message) {
    // Deleting what is already gone succeeds, so a repeated request does no harm.
    if (message.error().is(Code::not_found)) return ok();
    return internal_error(message.error());
  }
  // Filled only on the moderator's path. Authors skip the visibility check and may remove their
  // own messages even after losing sight of the channel.
  std::optional<hub::Conversation> conversation;
  if (message->author != cx.user()) {
    // Moderators delete others' messages in public channels they can see,
    // never in a direct message or group.
    if (!cx.actor.holds(perm::manage_messages)) return forbidden("You can't delete that message.");
    auto seen = visible_conversation(cx, message->channel_id);
    if (!seen && seen.error().code == events::ErrorCode::internal) return fail(std::move(seen).error());
    // Same words as for a missing permission, so a moderator doesn't learn that the message sits
    // somewhere hidden from them.
    if (!seen || !seen->channel()) return forbidden("You can't delete that message.");
    conversation = std::move(*seen);
  }
  auto files = db::delete_message(cx.hub.db, r.message_id);
  if (!files) return internal_error(files.error());
  // The ids come from the deletion itself, so the files go only after the message has.
  hub::delete_files(cx.hub, *files);
  const events::MessageDeleted deleted{message->channel_id, r.message_id};
  if (conversation) hub::send_to_readers(cx.hub, *conversation, deleted);
  else hub::send_to_readers(cx.hub, message->channel_id, deleted);
  return ok();
}

Reply react(Context& cx, const requests::React& r) {
  if (!cx.session.take(cx.session.buckets.reaction)) return rate_limited("You're reacting too fast.");
  auto emoji = reaction_text(cx, r.emoji);
  if (!emoji) return fail(std::move(emoji).error());
  auto message = stored_message(cx, r.message_id);
  if (!message) return fail(std::move(message).error());
  auto conversation = visible_conversation(cx, message->channel_id);
  if (!conversation) return fail(std::move(conversation).error());
  // Taking a reaction back needs only sight of the conversation; the right to write and the limit
  // apply to adding.
  if (r.add) {
    if (auto c = check_can_message(cx, *conversation); !c) return fail(std::move(c).error());
    auto distinct = db::count_reaction_emojis(cx.hub.db, r.message_id);
    if (!distinct) return internal_error(distinct.error());
    // Counts different emoji, not reactions: with 19 on the message an add passes, with 20 it is
    // refused.
    if (*distinct >= kMaxReactionEmoji) return bad_request("too many different reactions");
  }
  if (auto set = db::set_reaction(cx.hub.db, r.message_id, *emoji, cx.user(), r.add, cx.now_ms()); !set) {
    return internal_error(set.error());
  }
  // Read again so that the event shows the reactions as stored now. If the message can't be read
  // any more, no event goes out and the reply is still `ok`.
  if (auto updated = db::message_by_id(cx.hub.db, r.message_id)) {
    // A message never moves to another conversation.
    hub::send_to_readers(cx.hub, *conversation, events::MessageUpdated{std::move(*updated)});
  }
  return ok();
}

Reply fetch_history(Context& cx, const requests::FetchHistory& r) {
  if (auto c = visible_channel(cx, r.channel_id); !c) return fail(std::move(c).error());
  auto page = db::messages_before(cx.hub.db, r.channel_id, r.before, r.limit);
  if (!page) return internal_error(page.error());
  const bool trimmed = trim_history(page->messages);
  // Trimming removes the oldest end, so older messages remain to be fetched and the page can't be
  // called complete, even if the database had reached the start.
  return events::Event(events::History{r.channel_id, std::move(page->messages), page->complete && !trimmed});
}

Reply typing(Context& cx, const requests::Typing& r) {
  // Typing is a hint: a conversation the member may not write to gets the
  // same answer and no event.
  auto conversation = writable(cx, hub::resolve_conversation(cx.hub.db, r.channel_id));
  // Every failure ends here, a database error included.
  if (!conversation) return ok();
  hub::typing(cx.hub, cx.session.session, cx.user(), *conversation);
  return ok();
}

}  // namespace qev::conn
