/*
 * Sends voice requests as logged-in members and compares the text of each reply with the one
 * expected. keyed() makes a member and keeps her signing key, join_of() signs a join with that
 * key, and joined() sends it and hands back the session number that others need to subscribe to
 * her tracks. The steps of a test build on each other: a reply depends on who has joined,
 * published or left by then.
 */
#include "server/conn/arms/voice.hpp"

#include <map>

#include "../fixture.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnVoiceTest : public ConnTest {
 protected:
  // A logged-in member whose id is a key it holds, so it can sign the
  // end-to-end session key a voice join checks.
  Member& keyed(bool bot = false) {
    auto key = std::make_unique<crypto::SigningKey>(crypto::SigningKey::generate());
    const std::string id = encoding::base64url_encode(key->public_key());
    // The id is taken from the key before the move, which leaves `key` null. The map then lets
    // join_of() find the key by member id.
    keys_[id] = std::move(key);
    EXPECT_TRUE(db::upsert_member(hub().db, id, "voice " + id.substr(0, 4), MemberRole::member, bot,
                                  clock().unix_ms()));
    return log_in_member(id);
  }
  VoiceJoin join_of(const Member& m, std::int64_t channel_id) {
    crypto::PublicKey session_key{};
    session_key.fill(9);
    // The signature covers the channel id together with the session key. at() throws for a member
    // that keyed() did not make.
    const auto sig = keys_.at(m.id)->sign(crypto::session_key_message(static_cast<std::uint64_t>(channel_id), session_key));
    return {.channel_id = channel_id,
            .e2ee_pub = encoding::base64url_encode(session_key),
            .e2ee_sig = encoding::base64url_encode(sig),
            .self_mute = false,
            .self_deaf = false};
  }
  std::uint32_t joined(Member& m, std::int64_t channel_id) {
    const Reply ready = ask(m, join_of(m, channel_id));
    EXPECT_EQ(outcome(ready), "voice_ready");
    // EXPECT_EQ does not stop the test, so a missing reply gives 0 here instead of reading an
    // empty result.
    return ready ? qev::get<events::VoiceReady>(*ready).session : 0;
  }

  std::map<std::string, std::unique_ptr<crypto::SigningKey>> keys_;
};

TEST_F(ConnVoiceTest, EachRequestIsAnsweredByItsHubOperation) {
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  Member& ann = keyed();
  Member& bob = keyed();
  EXPECT_EQ(said(ann, VoiceLeave{}), "ok");  // not in voice: still ok
  EXPECT_EQ(said(ann, VoiceState{.self_mute = true}), "bad_request: not in a voice channel");
  // This join carries no key or signature, yet the answer is about the channel.
  EXPECT_EQ(said(ann, VoiceJoin{.channel_id = lounge.id + 100}), "not_found: No such voice channel.");

  const std::uint32_t ann_voice = joined(ann, lounge.id);
  joined(bob, lounge.id);
  EXPECT_EQ(said(ann, VoiceState{.self_mute = true, .self_deaf = false}), "ok");
  EXPECT_EQ(said(ann, Publish{.track = {.id = 1, .kind = records::TrackKind::camera, .width = 640, .height = 480,
                                        .fps = 30}}),
            "ok");
  EXPECT_EQ(said(ann, Publish{.track = {.id = 9}}), "bad_request: invalid track");

  EXPECT_EQ(said(bob, Subscribe{.session = ann_voice, .track = 1}), "ok");
  EXPECT_EQ(said(bob, RequestKeyframe{.session = ann_voice, .track = 1}), "ok");
  EXPECT_EQ(said(bob, Unsubscribe{.session = ann_voice, .track = 1}), "ok");
  // Track 3 was never published, but the refusal is about its kind, not about a stream that has
  // ended.
  EXPECT_EQ(said(bob, Subscribe{.session = ann_voice, .track = 3}), "bad_request: only video tracks can be subscribed");
  EXPECT_EQ(said(bob, Subscribe{.session = ann_voice + 50, .track = 1}), "not_found: that person left");

  EXPECT_EQ(said(ann, Unpublish{.track = 1}), "ok");
  EXPECT_EQ(said(bob, Subscribe{.session = ann_voice, .track = 1}), "not_found: that stream has ended");
  EXPECT_EQ(said(ann, VoiceLeave{}), "ok");
  EXPECT_EQ(said(ann, Publish{.track = {.id = 1, .kind = records::TrackKind::camera}}),
            "bad_request: not in a voice channel");
}

TEST_F(ConnVoiceTest, ABotIsRefusedTheJoinButItsOtherRequestsReachTheHub) {
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  Member& bot = keyed(/*bot=*/true);
  // The join is properly signed, so being a bot is what gets it refused.
  EXPECT_EQ(said(bot, join_of(bot, lounge.id)), "forbidden: Bots can't do that.");
  EXPECT_EQ(said(bot, VoiceState{.self_mute = true}), "bad_request: not in a voice channel");
  EXPECT_EQ(said(bot, VoiceLeave{}), "ok");
}

}  // namespace
}  // namespace qev::conn
