/*
 * Plays sounds through the hub and checks who gets the event, or which error comes back when the
 * player may not play. Players are named by their session, and the event carries the voice number
 * that joining gave them. Joining queues frames of its own, so the tests drain them before
 * playing; what is read afterwards comes from the sound alone.
 */
#include "server/hub/soundboard.hpp"

#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;

using HubSoundboardTest = ThreeInVoiceTest;

TEST_F(HubSoundboardTest, ASoundPlaysToEveryoneInTheCallAndNobodyElse) {
  const std::int64_t call = dm(ann_id, bob_id);
  const VoiceNumber a = joined(*ann, call);
  joined(*bob, call);
  joined(*cid, add_channel("lounge", records::ChannelKind::voice).id);
  drain();
  ASSERT_TRUE(play_sound(hub(), ann->id, "f00d", "honk", "🦆", 0.5f));
  const Strings played{body_of(events::SoundPlayed{value(a), call, "f00d", "honk", "🦆", 0.5f})};
  EXPECT_EQ(ann->bodies(), played);
  EXPECT_EQ(bob->bodies(), played);
  EXPECT_TRUE(cid->frames().empty());
}

TEST_F(HubSoundboardTest, OnlyMembersInVoiceWhomNoModeratorMutedPlaySounds) {
  // ann has not joined anything yet, so this is refused for want of a voice channel, with a
  // different code from the moderator's case below.
  auto refused = play_sound(hub(), ann->id, "f00d", "honk", "", 1.0f);
  ASSERT_FALSE(refused);
  EXPECT_EQ(refused.error(), Error(Code::bad_request, "Join a voice channel to play sounds."));

  for (const bool deafen : {false, true}) {
    SCOPED_TRACE(deafen ? "server-deafened" : "server-muted");
    const VoiceNumber a = joined(*ann, add_channel("lounge", records::ChannelKind::voice).id);
    {
      // The block releases the state lock before play_sound runs. The flag is set on the
      // participant this round's join returned, and either flag alone must bring the same refusal.
      auto state = hub().state.lock();
      Participant& p = state->participants.at(a);
      (deafen ? p.server_deaf : p.server_mute) = true;
    }
    drain();
    refused = play_sound(hub(), ann->id, "f00d", "honk", "", 1.0f);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(), Error(Code::forbidden, "A moderator muted you here, so your sounds don't play."));
    EXPECT_TRUE(ann->frames().empty());
  }
}

}  // namespace
}  // namespace qev::hub
