/*
 * Sends the channel requests (create, update, delete, move, set access) through a member's session
 * and checks the reply text, the stored row and the events that reach sessions. The fixture adds a
 * member whose role may manage channels, since the requests are refused without that right.
 * Reading a session's types() also empties it, so tests call drain() before a step whose events
 * they compare. One test runs a deletion on a second thread to pin down the order in which the row
 * and the channel's voice go.
 */
#include "server/conn/arms/channels.hpp"

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <thread>

#include "../fixture.hpp"
#include "db/channels.hpp"
#include "server/conn/perms.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace requests;

class ConnChannelsTest : public ConnTest {
 protected:
  // A member whose one role may manage channels.
  Member& manager() {
    Member& m = member();
    const auto role = add_role("managers");
    // add_role takes a name alone, so the permission comes from this second write, which has to
    // give the name again.
    EXPECT_TRUE(db::update_role(hub().db, {.id = role, .name = "managers", .position = 1, .perms = perm::manage_channels}));
    give_roles(m.id, {role});
    return m;
  }
  // Dereferences the lookup unchecked, so the channel must exist. Tests of a deleted channel call
  // db::channel themselves.
  records::ChannelInfo stored(std::int64_t id) { return *db::channel(hub().db, id); }
};

// The channel exists and the new names are usable, so the refusals can come from nothing but the
// missing permission.
TEST_F(ConnChannelsTest, EveryArmNeedsTheRight) {
  Member& ann = member();
  const auto general = add_channel("general");
  const std::string refusal = "forbidden: You don't have permission to manage channels.";
  EXPECT_EQ(said(ann, CreateChannel{.name = "x"}), refusal);
  EXPECT_EQ(said(ann, UpdateChannel{.channel_id = general.id, .name = "y"}), refusal);
  EXPECT_EQ(said(ann, DeleteChannel{general.id}), refusal);
  EXPECT_EQ(said(ann, MoveChannel{general.id}), refusal);
  EXPECT_EQ(said(ann, SetChannelAccess{.channel_id = general.id}), refusal);
}

TEST_F(ConnChannelsTest, CreatingCleansTheNameAndKeepsKnownRolesOnly) {
  Member& m = manager();
  Member& other = member();
  const auto r = add_role("r");
  EXPECT_EQ(said(m, CreateChannel{.name = "   "}), "bad_request: channel name is empty");
  // Three parts of this request need cleaning: a 100-character name, which is cut to 64, a role 99
  // that was never created, and a role listed twice. They are put right silently rather than
  // refused.
  EXPECT_EQ(said(m, (CreateChannel{.name = std::string(100, 'c'), .kind = ChannelKind::voice, .private_ = true,
                                   .view_roles = {r, 99, r}})),
            "ok");
  auto all = db::channels(hub().db);
  ASSERT_TRUE(all);
  // The "ok" reply carries no id, so the new channel is found as the last in the list. The
  // reference points into `all`, which must stay alive while it is used.
  const auto& made = all->back();
  EXPECT_EQ(made.name, std::string(64, 'c'));
  EXPECT_EQ(made.view_roles, std::vector<std::int64_t>{r});
  // A private channel the member cannot see reaches its sessions as deleted.
  EXPECT_EQ(other.session->types(), std::vector<std::string>{"channel_deleted"});
}

TEST_F(ConnChannelsTest, UpdatingCleansNameAndTopic) {
  Member& m = manager();
  const auto general = add_channel("general");
  EXPECT_EQ(said(m, UpdateChannel{.channel_id = general.id, .name = "  "}), "bad_request: empty name");
  EXPECT_EQ(said(m, UpdateChannel{.channel_id = 999, .name = "x"}), "not_found: No such channel.");
  // Leaving out both name and topic is accepted and changes nothing: the name is still "general"
  // below.
  EXPECT_EQ(said(m, UpdateChannel{.channel_id = general.id}), "ok");
  // The newline is dropped, not turned into a space, and the rest is cut to 300 characters: the 6
  // of "onetwo" and 294 of the 400 t's.
  EXPECT_EQ(said(m, UpdateChannel{.channel_id = general.id, .topic = "one\ntwo" + std::string(400, 't')}), "ok");
  const auto after = stored(general.id);
  EXPECT_EQ(after.name, "general");
  EXPECT_EQ(after.topic, "onetwo" + std::string(294, 't'));
}

TEST_F(ConnChannelsTest, AFailedUpdateIsReportedNotCalledASuccess) {
  Member& m = manager();
  const auto general = add_channel("general");
  // The trigger fails the write but not the reads, so the request still finds its channel and
  // passes its checks, and the error arises at the update itself.
  sql("CREATE TRIGGER no_edits BEFORE UPDATE ON channels BEGIN SELECT RAISE(ABORT, 'boom'); END");
  const auto reply = ask(m, UpdateChannel{.channel_id = general.id, .name = "renamed"});
  ASSERT_FALSE(reply);
  EXPECT_EQ(reply.error().code, events::ErrorCode::internal);
}

// Managing channels is no key to the private ones: a manager who cannot see
// a channel can neither change it nor open it to a role of their own.
TEST_F(ConnChannelsTest, AManagerCannotTouchAPrivateChannelHiddenFromThem) {
  Member& m = manager();
  Member& admin = member(MemberRole::admin);
  const auto staff_room = add_channel("staff", ChannelKind::text, true);
  // The manager's own roles: if the access request below went through, it would open the channel
  // to the very member asking.
  const auto mine = db::member_role_ids(hub().db, m.id);
  // The same words answer an id that does not exist, so the reply does not give away that a hidden
  // channel is there.
  const std::string no_such = "not_found: No such channel.";
  EXPECT_EQ(said(m, (SetChannelAccess{.channel_id = staff_room.id, .private_ = true, .view_roles = mine})), no_such);
  EXPECT_EQ(said(m, UpdateChannel{.channel_id = staff_room.id, .topic = "mine now"}), no_such);
  EXPECT_EQ(said(m, DeleteChannel{staff_room.id}), no_such);
  // Comparing the whole record covers access, topic and existence at once, so a partial change
  // would show too.
  EXPECT_EQ(stored(staff_room.id), staff_room);
  EXPECT_EQ(said(admin, UpdateChannel{.channel_id = staff_room.id, .topic = "staff only"}), "ok");
}

TEST_F(ConnChannelsTest, DeletingEndsItsVoiceAndTellsEveryone) {
  Member& m = manager();
  Member& ann = member();
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  const auto number = put_in_voice(*ann.session, lounge.id);
  // Deleting an unknown channel counts as done, unlike updating or moving one, which answers
  // not_found.
  EXPECT_EQ(said(m, DeleteChannel{999}), "ok");
  drain();
  EXPECT_EQ(said(m, DeleteChannel{lounge.id}), "ok");
  EXPECT_FALSE(in_voice(number));
  // The order matters here: the member is told they left the voice before the channel itself
  // disappears.
  EXPECT_EQ(ann.session->types(), (std::vector<std::string>{"voice_removed", "channel_deleted"}));
  EXPECT_FALSE(db::channel(hub().db, lounge.id));
}

TEST_F(ConnChannelsTest, ADeletionIsStoredBeforeItEmptiesTheVoice) {
  // While a voice join holds the admission, the deletion waits to empty the
  // channel's voice with its row already gone: a join admitted next reads
  // no channel, and one admitted before is taken out once the wait ends.
  Member& m = manager();
  Member& ann = member();
  const auto lounge = add_channel("lounge", ChannelKind::voice);
  const auto number = put_in_voice(*ann.session, lounge.id);
  std::mutex mutex;
  std::condition_variable cv;
  bool waiting = false;
  bool ended = false;
  // Set before the second thread starts, so the wait cannot begin unnoticed. The flag changes
  // under the mutex because the test's own thread reads it.
  hub().voice_admission.pauses.waiting = [&] {
    std::lock_guard lock(mutex);
    waiting = true;
    cv.notify_all();
  };
  // Declared outside the block because it must be joined after the hold is released: joining
  // inside would wait for a deletion that is itself waiting for the hold.
  std::thread deleting;
  {
    // Taken before the thread is started, so the deletion cannot get to the admission first.
    hub::VoiceAdmission::Hold admitting(hub().voice_admission);
    deleting = std::thread([&] {
      EXPECT_EQ(said(m, DeleteChannel{lounge.id}), "ok");
      std::lock_guard lock(mutex);
      ended = true;
      cv.notify_all();
    });
    // A deletion that empties the voice without the admission ends without
    // waiting: it fails here rather than hangs.
    std::unique_lock lock(mutex);
    cv.wait_for(lock, std::chrono::seconds(10), [&] { return waiting || ended; });
    EXPECT_TRUE(waiting) << "the deletion did not wait for the admission the join holds";
    if (waiting) {
      EXPECT_FALSE(db::channel(hub().db, lounge.id));
      EXPECT_TRUE(in_voice(number));
    }
  }
  // Nothing holds the admission any more: the deletion ends. One that never
  // does ends the program, which is a failure, rather than hangs it.
  {
    std::unique_lock lock(mutex);
    if (!cv.wait_for(lock, std::chrono::seconds(10), [&] { return ended; })) {
      ADD_FAILURE() << "the deletion never ended";
      std::abort();
    }
  }
  deleting.join();
  // The hook captures locals of this test by reference, so it is removed before they go out of
  // scope, and after the join, when the deletion can no longer call it.
  hub().voice_admission.pauses = {};
  EXPECT_FALSE(in_voice(number));
  EXPECT_EQ(ann.session->types(), (std::vector<std::string>{"voice_removed", "channel_deleted"}));
}

TEST_F(ConnChannelsTest, MovingRenumbersOneKind) {
  Member& m = manager();
  const auto a = add_channel("a");
  const auto b = add_channel("b");
  const auto c = add_channel("c");
  const auto v = add_channel("v", ChannelKind::voice);
  // The second id is the channel to be placed before. It must be of the same kind: a text channel
  // is no place for a voice channel, and is answered as if it were missing.
  EXPECT_EQ(said(m, MoveChannel{v.id, a.id}), "not_found: No such channel.");
  EXPECT_EQ(said(m, MoveChannel{999}), "not_found: No such channel.");
  EXPECT_EQ(said(m, MoveChannel{b.id, b.id}), "ok");
  drain();
  // a, b and c stand at 0, 1 and 2. Putting c before a gives c 0, a 1 and b 2, so all three text
  // channels move and the voice channel keeps its place.
  EXPECT_EQ(said(m, MoveChannel{c.id, a.id}), "ok");
  EXPECT_EQ(stored(c.id).position, 0);
  EXPECT_EQ(stored(a.id).position, 1);
  EXPECT_EQ(stored(b.id).position, 2);
  EXPECT_EQ(m.session->types().size(), 3u);  // every channel whose place changed
}

TEST_F(ConnChannelsTest, AccessKeepsKnownRolesSortedOnce) {
  Member& m = manager();
  const auto general = add_channel("general");
  const auto r3 = add_role("three");
  const auto r5 = add_role("five");
  // The unknown role 99 is dropped from both lists. That leaves no role that may post, and the
  // channel stays read-only all the same.
  EXPECT_EQ(said(m, (SetChannelAccess{.channel_id = general.id, .private_ = true, .view_roles = {r5, r3, r5, 99},
                                      .read_only = true, .post_roles = {99}})),
            "ok");
  const auto after = stored(general.id);
  // min and max spell out ascending order without relying on which of the two roles got the lower
  // id.
  EXPECT_EQ(after.view_roles, (std::vector<std::int64_t>{std::min(r3, r5), std::max(r3, r5)}));
  EXPECT_TRUE(after.read_only);
  EXPECT_TRUE(after.post_roles.empty());
}

}  // namespace
}  // namespace qev::conn
