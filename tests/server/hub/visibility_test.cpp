/*
 * Checks who is told about a channel, and who may stay in its voice room, when its privacy or a
 * member's roles change. Each test stores the change first and then has the hub act on it, with
 * broadcast_channel for a changed channel or refresh_channels for a changed member. The results
 * are read from the frames of four fake sessions and from the voice participants in the hub's
 * state. Where whole lists are compared, the order of the events is checked too.
 */
#include "server/hub/visibility.hpp"

#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using records::ChannelKind;
using records::MemberRole;

// ann holds role R; bob holds nothing; cid is an admin; dan the owner.
class HubVisibilityTest : public HubTest {
 protected:
  void SetUp() override {
    add_member("ann");
    add_member("bob");
    add_member("cid", MemberRole::admin);
    add_member("dan", MemberRole::owner);
    role_r = add_role("R");
    give_roles("ann", {role_r});
    ann = &login_quiet("ann");
    bob = &login_quiet("bob");
    cid = &login_quiet("cid");
    dan = &login_quiet("dan");
  }
  // Stores the channel as private without telling any session; the caller passes the returned
  // record on. An empty view_roles leaves the channel to staff.
  records::ChannelInfo make_private(records::ChannelInfo c, std::vector<std::int64_t> view_roles) {
    auto changed = db::set_channel_access(hub().db, c.id, true, view_roles, false, {});
    EXPECT_TRUE(changed && *changed);
    return **changed;
  }
  std::optional<std::vector<std::string>> audience_of(VoiceNumber n) {
    return hub().state.lock()->participants.at(n).audience;
  }

  std::int64_t role_r = 0;
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr, *dan = nullptr;
};

using Types = std::vector<std::string>;

TEST_F(HubVisibilityTest, AChannelMadePrivateDisappearsForThoseWhoCannotSeeIt) {
  const auto general = make_private(add_channel("general"), {role_r});
  broadcast_channel(hub(), general);
  // ann sees the channel through role R, cid and dan as staff without it. bob is told of a
  // deletion although the channel still exists.
  for (FakeSession* s : {ann, cid, dan}) {
    EXPECT_EQ(s->bodies(), std::vector<std::string>{body_of(events::ChannelUpserted{general})}) << s->user;
  }
  EXPECT_EQ(bob->bodies(), std::vector<std::string>{body_of(events::ChannelDeleted{general.id})});
}

TEST_F(HubVisibilityTest, AVoiceChannelMadePrivateTakesOutWhoCannotSeeIt) {
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  const VoiceNumber a = put_in_voice(*ann, lounge.id);
  const VoiceNumber b = put_in_voice(*bob, lounge.id);
  const auto hidden = make_private(lounge, {role_r});
  broadcast_channel(hub(), hidden);

  EXPECT_FALSE(in_voice(b));
  EXPECT_TRUE(in_voice(a));
  EXPECT_EQ(bob->voice_cell->load(), 0u);
  for (FakeSession* s : {ann, cid, dan}) {
    EXPECT_EQ(s->types(), (Types{"voice_removed", "channel_upserted", "voice_upserted"})) << s->user;
  }
  // bob hears of his own removal while he still knows the channel, then loses the channel. The
  // last removal only hides ann from him, as she is still in voice.
  EXPECT_EQ(bob->bodies(), (std::vector<std::string>{body_of(events::VoiceRemoved{value(b), "bob", lounge.id}),
                                                     body_of(events::ChannelDeleted{lounge.id}),
                                                     body_of(events::VoiceRemoved{value(a), "ann", lounge.id})}));
  auto audience = audience_of(a).value();
  std::sort(audience.begin(), audience.end());
  EXPECT_EQ(audience, (std::vector<std::string>{"ann", "cid", "dan"}));
}

TEST_F(HubVisibilityTest, RenamingAPublicVoiceChannelResendsItsRoster) {
  auto lounge = add_channel("lounge", ChannelKind::voice);
  put_in_voice(*ann, lounge.id);
  put_in_voice(*bob, lounge.id);
  // The new name is in this local record alone; nothing stores it before the broadcast.
  lounge.name = "living room";
  broadcast_channel(hub(), lounge);
  for (FakeSession* s : {ann, bob, cid, dan}) {
    // One voice entry each for ann and bob, and no removal, since a public channel shuts nobody
    // out.
    EXPECT_EQ(s->types(), (Types{"channel_upserted", "voice_upserted", "voice_upserted"})) << s->user;
  }
}

TEST_F(HubVisibilityTest, AChannelWithoutViewRolesIsStaffsWhateverRolesAMemberGets) {
  const auto staff = make_private(add_channel("staff"), {});
  give_roles("bob", {role_r});
  refresh_channels(hub(), "bob");
  // A refresh states the verdict on a channel instead of a difference, so bob gets a deletion for
  // one he was not told of before.
  EXPECT_EQ(bob->bodies(), std::vector<std::string>{body_of(events::ChannelDeleted{staff.id})});
  refresh_channels(hub(), "cid");
  EXPECT_EQ(cid->bodies(), std::vector<std::string>{body_of(events::ChannelUpserted{staff})});
}

TEST_F(HubVisibilityTest, LosingTheLastMatchingRoleTakesTheMemberOutOfThePrivateVoiceChannel) {
  const auto text = add_channel("chat");
  const auto room = make_private(add_channel("room", ChannelKind::voice), {role_r});
  // The room is already private, so the audience is given by hand: ann by her role, cid and dan as
  // staff.
  const VoiceNumber a = put_in_voice(*ann, room.id, std::vector<std::string>{"ann", "cid", "dan"});
  const VoiceNumber c = put_in_voice(*cid, room.id, std::vector<std::string>{"ann", "cid", "dan"});
  give_roles("ann", {});
  refresh_channels(hub(), "ann");

  EXPECT_FALSE(in_voice(a));
  EXPECT_TRUE(in_voice(c));
  // ann's own removal comes first, then a verdict per channel, chat kept and room gone. Last comes
  // cid's removal, which hides cid from her although cid stays in voice.
  EXPECT_EQ(ann->bodies(), (std::vector<std::string>{body_of(events::VoiceRemoved{value(a), "ann", room.id}),
                                                     body_of(events::ChannelUpserted{text}),
                                                     body_of(events::ChannelDeleted{room.id}),
                                                     body_of(events::VoiceRemoved{value(c), "cid", room.id})}));
  EXPECT_EQ(cid->types(), Types{"voice_removed"}) << "others see only the removal";
  EXPECT_TRUE(bob->frames().empty()) << "bob never saw the room";
  auto audience = audience_of(c).value();
  std::sort(audience.begin(), audience.end());
  EXPECT_EQ(audience, (std::vector<std::string>{"cid", "dan"}));
}

TEST_F(HubVisibilityTest, StaffAndCallsAreNeverTakenOut) {
  const auto room = make_private(add_channel("room", ChannelKind::voice), {});
  const VoiceNumber c = put_in_voice(*cid, room.id);
  // The id matches no channel added here and the last argument marks a call, so refreshing bob
  // must not take the absent channel as a reason to remove him.
  const VoiceNumber call = put_in_voice(*bob, room.id + 1000, std::vector<std::string>{"bob", "ann"}, true);
  refresh_channels(hub(), "cid");
  refresh_channels(hub(), "bob");
  broadcast_channel(hub(), room);
  EXPECT_TRUE(in_voice(c));
  EXPECT_TRUE(in_voice(call));
  EXPECT_EQ(audience_of(call), (std::vector<std::string>{"bob", "ann"})) << "a call keeps its members";
}

TEST_F(HubVisibilityTest, UnknownViewersChangeNothing) {
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  const VoiceNumber b = put_in_voice(*bob, lounge.id);
  const auto hidden = make_private(lounge, {role_r});
  LogCapture log;
  // With this table gone the roles cannot be read, so who may see the channel is unknown. bob
  // would be taken out if it were known, but here the hub leaves him in place and sends nothing,
  // even to staff.
  sql("DROP TABLE member_roles");
  broadcast_channel(hub(), hidden);
  EXPECT_TRUE(in_voice(b));
  for (FakeSession* s : {ann, bob, cid, dan}) EXPECT_TRUE(s->frames().empty()) << s->user;
  EXPECT_TRUE(log.contains("not announcing a channel change"));

  // A refresh hides the roster of a private channel whose viewers are unknown.
  std::vector<records::ChannelInfo> channels{hidden};
  const auto audiences = voice_audiences(hub(), channels);
  set_voice_audiences(*hub().state.lock(), audiences);
  // An empty list rather than no list: the roster reaches nobody, while bob himself stays in
  // voice.
  EXPECT_EQ(audience_of(b), std::vector<std::string>{});
}

}  // namespace
}  // namespace qev::hub
