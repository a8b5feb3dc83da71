/*
 * Follows published tracks from the check of their description to the members who receive them.
 * The fixture puts three members in one voice channel; tests then publish, subscribe and ask for
 * keyframes through the hub's functions, and look both at the shared state and at the events each
 * session got. A subscription shows up in the publisher's subscriber map and, for a screen, also
 * in the viewers announced to the channel, so the tests compare the two. Frames left over from
 * setting up are drained before what a step sends is checked.
 */
#include "server/hub/tracks.hpp"

#include "server/hub/roster.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using Strings = std::vector<std::string>;
using records::TrackKind;

records::TrackInfo track(std::uint8_t id, TrackKind kind, std::uint32_t width = 1280, std::uint32_t height = 720,
                         std::uint32_t fps = 30) {
  return {id, kind, width, height, fps, {}};
}

TEST(HubTrackCheck, IdKindSizeAndRate) {
  // Each id belongs to one kind: 1 is the camera, 2 the screen and 3 the screen's audio, while the
  // microphone is never published as a track. Audio may leave its size and rate at 0. The last
  // four rows stand on the upper limits and then go past each of them by one.
  const std::pair<records::TrackInfo, bool> cases[] = {
      {track(1, TrackKind::camera), true},
      {track(2, TrackKind::screen), true},
      {track(3, TrackKind::screen_audio, 0, 0, 0), true},
      {track(2, TrackKind::camera), false},
      {track(0, TrackKind::mic), false},
      {track(4, TrackKind::screen), false},
      {track(2, TrackKind::screen, 7680, 4320, 240), true},
      {track(2, TrackKind::screen, 7681, 4320, 240), false},
      {track(2, TrackKind::screen, 7680, 4321, 240), false},
      {track(2, TrackKind::screen, 7680, 4320, 241), false},
  };
  for (const auto& [t, valid] : cases) {
    // The casts make the id print as a number, as a std::uint8_t would be written as a character.
    SCOPED_TRACE(::testing::Message() << int(t.id) << " " << int(t.kind) << " " << t.width << "x" << t.height << "@"
                                      << t.fps);
    EXPECT_EQ(valid_track(t), valid);
  }
}

class HubTracksTest : public VoiceTest {
 protected:
  void SetUp() override {
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
    for (const char* name : {"ann", "bob", "cid"}) {
      FakeSession& s = login_quiet(member(name));
      sessions[name] = &s;
      numbers[name] = joined(s, lounge);
    }
    ann = sessions["ann"];
    bob = sessions["bob"];
    cid = sessions["cid"];
    // Throws away the events of the three joins, so each test sees only what its own steps cause.
    drain();
  }
  // Gives a copy made under the state lock, so the caller can compare it after the lock is
  // released. A participant without a screen gives an empty list, the same as a screen nobody
  // watches.
  std::vector<std::uint32_t> screen_viewers(VoiceNumber n) {
    auto state = hub().state.lock();
    for (const auto& t : state->participants.at(n).tracks) {
      if (t.id == 2) return t.viewers;
    }
    return {};
  }
  // Reads the subscriber map and not the track's announced viewers, so a test can notice when only
  // one of the two was updated. No entry and an empty entry both count as 0.
  std::size_t subscriptions(VoiceNumber publisher, std::uint8_t track) {
    auto state = hub().state.lock();
    const auto& subs = state->participants.at(publisher).subscribers;
    const auto it = subs.find(track);
    return it == subs.end() ? 0 : it->second.size();
  }
  std::vector<Link*> receivers(VoiceNumber sender, std::uint8_t kind) {
    // Starts with a link that belongs to nobody: if media_receivers only appended, it would turn
    // up in every result.
    std::vector<std::shared_ptr<Link>> out{std::make_shared<FakeLink>()};  // emptied first
    media_receivers(hub(), sender, kind, out);
    std::vector<Link*> links;
    for (const auto& l : out) links.push_back(l.get());
    // Sorted by address here and in links_of, so the comparison doesn't depend on the order in
    // which receivers are collected.
    std::sort(links.begin(), links.end());
    return links;
  }
  std::vector<Link*> links_of(std::initializer_list<FakeSession*> of) {
    std::vector<Link*> links;
    for (FakeSession* s : of) links.push_back(s->link.get());
    std::sort(links.begin(), links.end());
    return links;
  }
  // Writes the flag straight into the state, so a test of who receives audio needs no permissions
  // or events. The lock lasts until the end of the statement.
  void set(const char* who, bool Participant::*flag, bool on) {
    hub().state.lock()->participants.at(numbers[who]).*flag = on;
  }

  std::int64_t lounge = 0;
  std::map<std::string, FakeSession*> sessions;
  std::map<std::string, VoiceNumber> numbers;
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr;
};

TEST_F(HubTracksTest, PublishingAgainReplacesTheTrackAndKeepsItsViewers) {
  records::TrackInfo screen = track(2, TrackKind::screen);
  screen.viewers = {77};  // a client's own list is ignored
  ASSERT_TRUE(publish_track(hub(), ann->id, screen));
  EXPECT_TRUE(screen_viewers(numbers["ann"]).empty());
  EXPECT_EQ(cid->types(), Strings{"voice_upserted"});

  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 2, true));
  ASSERT_TRUE(publish_track(hub(), ann->id, track(1, TrackKind::camera)));
  // Publishing track 2 again with another size must replace the entry and not add a second one.
  // The camera went in after the screen, so the order by id checked below can't come from the
  // order of publishing.
  ASSERT_TRUE(publish_track(hub(), ann->id, track(2, TrackKind::screen, 1920, 1080)));
  EXPECT_EQ(screen_viewers(numbers["ann"]), std::vector<std::uint32_t>{value(numbers["bob"])});
  {
    auto state = hub().state.lock();
    const auto& tracks = state->participants.at(numbers["ann"]).tracks;
    ASSERT_EQ(tracks.size(), 2u);
    EXPECT_EQ(tracks[0].id, 1) << "ordered by id";
    EXPECT_EQ(tracks[1].width, 1920u);
  }

  drain();
  ASSERT_TRUE(unpublish_track(hub(), ann->id, 2));
  EXPECT_EQ(cid->types(), Strings{"voice_upserted"});
  // Ending a track drops its subscriptions too; otherwise a later track with the same id would
  // start with old viewers.
  EXPECT_EQ(subscriptions(numbers["ann"], 2), 0u);
  ASSERT_TRUE(unpublish_track(hub(), ann->id, 2));
  EXPECT_TRUE(cid->frames().empty()) << "no such track: nothing to announce";
}

TEST_F(HubTracksTest, RefusalsNameWhatIsMissing) {
  const std::int64_t other = add_channel("other", records::ChannelKind::voice).id;
  FakeSession& dan = login_quiet(member("dan"));
  const VoiceNumber d = joined(dan, other);
  FakeSession& eve = login_quiet(member("eve"));
  // Ann has only her screen's audio and no track 1, and dan does have a track 1 but in the other
  // channel. Each refusal below can thus have only the cause its case names.
  ASSERT_TRUE(publish_track(hub(), ann->id, track(3, TrackKind::screen_audio)));
  ASSERT_TRUE(publish_track(hub(), dan.id, track(1, TrackKind::camera)));

  struct Case {
    const char* name;
    Status status;
    Error error;
  };
  // The calls run from top to bottom while the array is built, before the loop looks at any
  // result. As each should be refused, none changes what the next one finds.
  const Case cases[] = {
      {"publish an invalid track", publish_track(hub(), ann->id, track(2, TrackKind::camera)),
       Error(Code::bad_request, "invalid track")},
      {"publish outside voice", publish_track(hub(), eve.id, track(1, TrackKind::camera)),
       Error(Code::bad_request, "not in a voice channel")},
      {"unpublish outside voice", unpublish_track(hub(), eve.id, 1), Error(Code::bad_request, "not in a voice channel")},
      {"subscribe outside voice", subscribe_track(hub(), eve.id, numbers["ann"], 1, true),
       Error(Code::bad_request, "join the voice channel first")},
      {"a publisher who left", subscribe_track(hub(), bob->id, VoiceNumber{4242}, 1, true),
       Error(Code::not_found, "that person left")},
      {"a publisher elsewhere", subscribe_track(hub(), bob->id, d, 1, true),
       Error(Code::forbidden, "not in the same voice channel")},
      {"unsubscribe from elsewhere", subscribe_track(hub(), bob->id, d, 1, false),
       Error(Code::forbidden, "not in the same voice channel")},
      {"screen audio", subscribe_track(hub(), bob->id, numbers["ann"], 3, true),
       Error(Code::bad_request, "only video tracks can be subscribed")},
      {"a track that ended", subscribe_track(hub(), bob->id, numbers["ann"], 1, true),
       Error(Code::not_found, "that stream has ended")},
      {"a keyframe outside voice", request_keyframe(hub(), eve.id, numbers["ann"], 1),
       Error(Code::bad_request, "not in voice")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ASSERT_FALSE(c.status);
    EXPECT_EQ(c.status.error(), c.error);
  }
  EXPECT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 1, false)) << "unsubscribing checks no track";
  EXPECT_TRUE(request_keyframe(hub(), bob->id, numbers["ann"], 1)) << "nothing watched: ignored";
}

TEST_F(HubTracksTest, ANewViewerGetsAKeyframeAskedForAndAScreenShowsIt) {
  ASSERT_TRUE(publish_track(hub(), ann->id, track(1, TrackKind::camera)));
  ASSERT_TRUE(publish_track(hub(), ann->id, track(2, TrackKind::screen)));
  drain();

  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 1, true));
  EXPECT_EQ(ann->bodies(), Strings{body_of(events::KeyframeRequested{1})});
  EXPECT_TRUE(cid->frames().empty()) << "a camera's viewers are nobody's business";

  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 2, true));
  ASSERT_TRUE(subscribe_track(hub(), cid->id, numbers["ann"], 2, true));
  EXPECT_EQ(screen_viewers(numbers["ann"]),
            (std::vector<std::uint32_t>{value(numbers["bob"]), value(numbers["cid"])}));
  // Each new viewer of the screen causes two events for ann: the request for a keyframe, then the
  // new viewer list that goes to the whole channel.
  EXPECT_EQ(ann->types(), (Strings{"keyframe_requested", "voice_upserted", "keyframe_requested", "voice_upserted"}));

  drain();
  // The clock hasn't been moved since bob's first subscription, so the request that comes with
  // subscribing isn't held back by the 400 ms limit on plain keyframe requests.
  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 2, true));
  EXPECT_EQ(ann->types(), Strings{"keyframe_requested"}) << "subscribing again asks again, and changes nothing else";
  EXPECT_EQ(subscriptions(numbers["ann"], 2), 2u);

  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 2, false));
  EXPECT_EQ(screen_viewers(numbers["ann"]), std::vector<std::uint32_t>{value(numbers["cid"])});
  drain();
  voice_leave(hub(), cid->id);
  EXPECT_TRUE(screen_viewers(numbers["ann"]).empty()) << "a leaver watches nothing";
  EXPECT_EQ(subscriptions(numbers["ann"], 2), 0u);
  // The shortened viewer list of ann's screen goes out before the news that cid has left, so no
  // list names someone already removed.
  EXPECT_EQ(bob->types(), (Strings{"voice_upserted", "voice_removed"}));
}

TEST_F(HubTracksTest, AViewersKeyframeRequestsGoOutEveryFourHundredMillisecondsAtMost) {
  ASSERT_TRUE(publish_track(hub(), ann->id, track(1, TrackKind::camera)));
  ASSERT_TRUE(subscribe_track(hub(), bob->id, numbers["ann"], 1, true));
  drain();
  std::size_t asked = 0;
  for (int i = 0; i < 12; ++i) {
    // Requests at 100, 200 and 300 ms are dropped yet still return success, and one exactly 400 ms
    // after the last goes out. Reading the frames empties them, so the sum counts each request
    // once.
    clock().advance(100ms);
    ASSERT_TRUE(request_keyframe(hub(), bob->id, numbers["ann"], 1));
    asked += ann->frames().size();
  }
  EXPECT_EQ(asked, 3u) << "at 400, 800 and 1200 ms after the subscription's own ask";
  EXPECT_TRUE(request_keyframe(hub(), cid->id, numbers["ann"], 1)) << "cid watches nothing";
  EXPECT_TRUE(ann->frames().empty());
}

TEST_F(HubTracksTest, AudioGoesWhereItsKindAndTheFlagsSay) {
  ASSERT_TRUE(publish_track(hub(), ann->id, track(2, TrackKind::screen)));
  ASSERT_TRUE(publish_track(hub(), ann->id, track(3, TrackKind::screen_audio)));
  // Only cid watches the screen, track 2. That subscription also decides who gets the audio of
  // track 3, which can't be subscribed to by itself.
  ASSERT_TRUE(subscribe_track(hub(), cid->id, numbers["ann"], 2, true));
  const VoiceNumber a = numbers["ann"];
  FakeSession& dan = login_quiet(member("dan"));
  // Dan sits in another channel, so he would appear in the lists below if receivers weren't kept
  // to the sender's channel.
  joined(dan, add_channel("other", records::ChannelKind::voice).id);

  EXPECT_EQ(receivers(a, 0), links_of({bob, cid})) << "the microphone, to the others of the channel";
  EXPECT_EQ(receivers(a, 3), links_of({cid})) << "the screen's audio, to its viewers";
  EXPECT_TRUE(receivers(a, 1).empty()) << "video never travels as datagrams";
  EXPECT_TRUE(receivers(a, 2).empty());
  EXPECT_TRUE(receivers(VoiceNumber{4242}, 0).empty());

  set("ann", &Participant::self_mute, true);
  // Each flag is set back before the next is tried, so every result has a single cause.
  EXPECT_TRUE(receivers(a, 0).empty()) << "self-muted";
  EXPECT_EQ(receivers(a, 3), links_of({cid})) << "a shared screen's audio ignores one's own mute";
  set("ann", &Participant::self_mute, false);

  set("cid", &Participant::self_deaf, true);
  EXPECT_EQ(receivers(a, 0), links_of({bob}));
  EXPECT_TRUE(receivers(a, 3).empty()) << "a deafened viewer hears no screen either";
  set("cid", &Participant::self_deaf, false);
  set("bob", &Participant::server_deaf, true);
  EXPECT_EQ(receivers(a, 0), links_of({cid}));
  set("bob", &Participant::server_deaf, false);

  set("ann", &Participant::server_deaf, true);
  EXPECT_TRUE(receivers(a, 0).empty()) << "a server-deafened member's microphone goes nowhere";
  // Being deafened by the server stops only the microphone, while the mute below stops the
  // screen's audio as well.
  EXPECT_EQ(receivers(a, 3), links_of({cid}));
  set("ann", &Participant::server_deaf, false);
  set("ann", &Participant::server_mute, true);
  EXPECT_TRUE(receivers(a, 0).empty());
  EXPECT_TRUE(receivers(a, 3).empty()) << "server-muted: nothing of any kind";
}

}  // namespace
}  // namespace qev::hub
