/*
 * Sends key requests as logged-in members and checks the answer to the sender, the events that
 * reach other sessions, and what the database holds afterwards. The fixture's said turns an answer
 * into one string such as "ok" or "bad_request: bad keys", while ask keeps the whole reply for a
 * closer look. Members who must sign come from signer, the others from member. Where setup has
 * already caused events, a test calls drain first, so that it counts just those of the step under
 * test.
 */
#include "server/conn/arms/keys.hpp"

#include "../fixture.hpp"
#include "db/dms.hpp"
#include "db/keys.hpp"
#include "db/relations.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;
using namespace std::chrono_literals;

class ConnKeysTest : public ConnTest {
 protected:
  // A member whose identity key the test holds, so that it can sign.
  struct Signer {
    crypto::SigningKey key = crypto::SigningKey::generate();
    Member* member = nullptr;
  };
  // The member's id is the encoded public key, so a signature made with key can be checked against
  // the id itself.
  Signer& signer() {
    auto& s = *signers_.emplace_back(std::make_unique<Signer>());
    const std::string id = encoding::base64url_encode(s.key.public_key());
    EXPECT_TRUE(db::upsert_member(hub().db, id, "signer", MemberRole::member, false, clock().unix_ms()));
    s.member = &log_in_member(id);
    return s;
  }
  // Only the public half of the fresh key is kept, as no test here decrypts anything. The identity
  // key signs the bytes that message_key_message builds from the raw key, not the encoded text.
  static sealed::MessageKey message_key(const Signer& s) {
    const auto key = crypto::SigningKey::generate().public_key();
    return {s.member->id, encoding::base64url_encode(key),
            encoding::base64url_encode(s.key.sign(crypto::message_key_message(key)))};
  }
  // The same owner and n give an equal reference, so a test can name one key again later.
  static sealed::KeyRef key_ref(const std::string& owner, std::uint8_t n = 1) { return {owner, b64(12, n)}; }
  static sealed::NewShare share(const sealed::KeyRef& key, const std::string& to) {
    return {key, to, b64(12), b64(48)};
  }
  std::int64_t dm_between(const Member& a, const Member& b) {
    auto dm = db::open_dm(hub().db, a.id, b.id, clock().unix_ms());
    EXPECT_TRUE(dm);
    return dm->channel_id;
  }
  // Held by pointer so that the references signer returns stay valid when the vector grows and
  // moves its elements.
  std::vector<std::unique_ptr<Signer>> signers_;
};

TEST_F(ConnKeysTest, HandshakeRules) {
  Member& ann = member();
  Member& bob = member();
  const std::string offline = new_member_id();
  // Stored but never logged in: the server knows this id, so the answer differs from the one for
  // "nobody".
  ASSERT_TRUE(db::upsert_member(hub().db, offline, "off", MemberRole::member, false, 0));

  EXPECT_EQ(said(ann, Handshake{bob.id, std::string(2049, 'x')}), "bad_request: that's too long");
  EXPECT_EQ(said(ann, Handshake{"nobody", "x"}), "not_found: No such member.");
  EXPECT_EQ(said(ann, Handshake{ann.id, "x"}), "bad_request: that's you");
  EXPECT_EQ(said(ann, Handshake{offline, "x"}), "not_found: They aren't online here right now.");
  drain();
  EXPECT_EQ(said(ann, Handshake{bob.id, std::string(2048, 'x')}), "ok");
  // Reading the bodies also takes them out of the session, which the empty check after the block
  // relies on.
  const auto got = bob.session->bodies();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(Json::at(Json(got[0]).root(), "ev", "from").as_string(), ann.id);

  // A block is not revealed: `ok`, and nothing arrives.
  ASSERT_TRUE(db::add_relation(hub().db, bob.id, ann.id, db::StoredRelation::blocked, 0));
  EXPECT_EQ(said(ann, Handshake{bob.id, "x"}), "ok");
  EXPECT_TRUE(bob.session->types().empty());
}

TEST_F(ConnKeysTest, TheHandshakeBucketTakesTwentyThenOneEveryTwoSeconds) {
  Member& ann = member();
  Member& bob = member();
  for (int i = 0; i < 17; ++i) ASSERT_EQ(said(ann, Handshake{bob.id, "x"}), "ok") << i;  // 20 with the 3 below
  // Refused requests spend the bucket too: 17 accepted and 3 overlong ones make 20, so the next is
  // turned away although it is well formed.
  for (int i = 0; i < 3; ++i) ASSERT_EQ(said(ann, Handshake{bob.id, std::string(3000, 'x')}), "bad_request: that's too long");
  EXPECT_EQ(said(ann, Handshake{bob.id, "x"}), "rate_limited: Slow down a little.");
  // Two seconds give back one handshake and no more: the first send passes and the second is
  // refused.
  clock().advance(2s);
  EXPECT_EQ(said(ann, Handshake{bob.id, "x"}), "ok");
  EXPECT_EQ(said(ann, Handshake{bob.id, "x"}), "rate_limited: Slow down a little.");
}

TEST_F(ConnKeysTest, PublishingAMessageKeyNeedsTheSendersOwnSignature) {
  Signer& ann = signer();
  Signer& bob = signer();
  auto key = message_key(ann);
  // The signature is genuine, but bob is sending ann's key: the user named in the key must be the
  // sender.
  EXPECT_EQ(said(*bob.member, PublishMessageKey{key}), "bad_request: that isn't your message key");
  auto forged = message_key(bob);
  // Now the named user is the sender, but the signature was made with bob's key, so the check has
  // to go beyond comparing ids.
  forged.user = ann.member->id;
  EXPECT_EQ(said(*ann.member, PublishMessageKey{forged}), "bad_request: that isn't your message key");
  EXPECT_EQ(said(*ann.member, PublishMessageKey{key}), "ok");
  const std::vector<std::string> ids{ann.member->id};
  EXPECT_EQ(db::message_key(hub().db, ids).at(ann.member->id), key);
}

TEST_F(ConnKeysTest, SharingKeys) {
  Signer& ann = signer();
  Member& bob = member();
  Member& eve = member();
  const auto dm = dm_between(*ann.member, bob);
  const auto mine = key_ref(ann.member->id);
  const auto not_held = key_ref(eve.id);

  EXPECT_EQ(said(*ann.member, ShareKeys{dm, {share(mine, bob.id)}}), "bad_request: publish your message key first");
  EXPECT_EQ(said(eve, ShareKeys{dm, {}}), "not_found: No such channel.");
  auto bad = share(mine, bob.id);
  bad.ct = b64(47);
  // Ann has still not published a message key, yet the answer is about the shares: their shape and
  // number are checked before the published key is looked for.
  EXPECT_EQ(said(*ann.member, ShareKeys{dm, {bad}}), "bad_request: bad key shares");
  EXPECT_EQ(said(*ann.member, ShareKeys{dm, std::vector<sealed::NewShare>(501, share(mine, bob.id))}),
            "bad_request: bad key shares");

  const auto published = message_key(ann);
  ASSERT_EQ(said(*ann.member, PublishMessageKey{published}), "ok");
  drain();
  // Eve reads nothing here, and ann holds no share of eve's key: both dropped.
  EXPECT_EQ(said(*ann.member, ShareKeys{dm, {share(mine, bob.id), share(mine, eve.id), share(not_held, bob.id)}}),
            "ok");
  EXPECT_TRUE(eve.session->types().empty());
  const auto got = bob.session->bodies();
  ASSERT_EQ(got.size(), 1u);
  const Json event(got[0]);
  const auto shares = Json::at(event.root(), "ev", "shares").as_array();
  ASSERT_EQ(shares.size(), 1u);
  EXPECT_EQ(Json::at(Json::at(shares[0], "from"), "user").as_string(), ann.member->id);
  EXPECT_TRUE(db::has_key_share(hub().db, dm, mine, bob.id));
}

TEST_F(ConnKeysTest, AskingForKeys) {
  Member& ann = member();
  Member& bob = member();
  const auto dm = dm_between(ann, bob);
  auto short_id = key_ref(bob.id);
  // One character short, so the id no longer has the length of a key id.
  short_id.id.pop_back();
  EXPECT_EQ(said(ann, GetKeys{dm, {short_id}}), "bad_request: bad keys");
  EXPECT_EQ(said(ann, GetKeys{dm, {key_ref("not a key")}}), "bad_request: bad keys");
  EXPECT_EQ(said(ann, GetKeys{dm, std::vector<sealed::KeyRef>(101, key_ref(bob.id))}), "bad_request: bad keys");

  // Bob gets a share of his own key, which makes him a holder who can answer the want recorded
  // below.
  const std::vector<sealed::NewShare> own{share(key_ref(bob.id), bob.id)};
  ASSERT_TRUE(db::give_key_share(hub().db, dm, bob.id, own, clock().unix_ms()));
  // The same key is asked for twice in one request. Ann has no share of it, so the reply is empty
  // and the want is left for a holder.
  const auto reply = ask(ann, GetKeys{dm, {key_ref(bob.id), key_ref(bob.id)}});
  ASSERT_TRUE(reply);
  EXPECT_TRUE(qev::get<events::KeyShares>(*reply).shares.empty());
  // The want is recorded once: bob, who holds a share of his own key, can
  // answer it.
  const auto wants = db::answerable_key_wants(hub().db, bob.id, 10);
  ASSERT_EQ(wants.size(), 1u);
  EXPECT_EQ(wants[0].user, ann.id);
}

TEST_F(ConnKeysTest, ReadersComeInSortedPagesWithTheKeylessApart) {
  Signer& ann = signer();
  ASSERT_EQ(said(*ann.member, PublishMessageKey{message_key(ann)}), "ok");
  const auto channel = add_channel("general");
  // These members publish no message key, so they belong in keyless; ann is the one reader with a
  // key.
  for (int i = 0; i < 2000; ++i) add_member(new_member_id());  // 2,001 readers with ann

  const auto first = ask(*ann.member, ChannelReaders{channel.id});
  ASSERT_TRUE(first);
  const auto& page = qev::get<events::Readers>(*first);
  EXPECT_TRUE(page.more);
  // The page size covers both lists together: 2,000 of the 2,001 readers, however they divide.
  ASSERT_EQ(page.readers.size() + page.keyless.size(), 2000u);
  EXPECT_TRUE(std::is_sorted(page.keyless.begin(), page.keyless.end()));
  // With one key published, at least 1,999 entries are keyless, so back is valid.
  std::string last = page.keyless.back();
  // The next page starts after the greatest id in either list. With the last keyless id alone, ann
  // would come again if her id sorted after it.
  if (!page.readers.empty()) last = std::max(last, page.readers.back().user);

  const auto second = ask(*ann.member, ChannelReaders{channel.id, last});
  ASSERT_TRUE(second);
  const auto& rest = qev::get<events::Readers>(*second);
  EXPECT_FALSE(rest.more);
  EXPECT_EQ(rest.readers.size() + rest.keyless.size(), 1u);
  // Ann published: she is among the readers with her key, never keyless.
  for (const auto* p : {&page, &rest}) {
    EXPECT_EQ(std::count(p->keyless.begin(), p->keyless.end(), ann.member->id), 0);
  }
  EXPECT_EQ(said(*ann.member, ChannelReaders{999'999}), "not_found: No such channel.");
}

TEST_F(ConnKeysTest, WrappedVoiceKeys) {
  Member& ann = member();
  EXPECT_EQ(said(ann, E2eeKeys{1, std::vector<WrappedKey>(257)}), "bad_request: too many keys");
  // 256 keys pass the size check and meet the next one, which shows both the limit and that size
  // is checked before voice membership.
  EXPECT_EQ(said(ann, E2eeKeys{1, std::vector<WrappedKey>(256)}), "bad_request: not in voice");
}

}  // namespace
}  // namespace qev::conn
