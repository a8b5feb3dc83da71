// A voice join and a change of what admits it, ordered at the two edges of
// the join's hold on the voice admission: a change applied just before the
// join takes it (the join must read after it, not before), and a block
// applied while the join holds it past its reads (the block must wait for
// the join's presence and take it out). Every wait is bounded: an order the
// hub does not keep fails an expectation, it never hangs the test.
#include <chrono>
#include <functional>
#include <thread>

#include "db/channels.hpp"
#include "db/relations.hpp"
#include "server/hub/visibility.hpp"
#include "support/signal.hpp"
#include "voice_fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;
using namespace std::chrono_literals;

// Longer than any of these steps takes on a busy machine; reached only when
// the step never comes.
constexpr auto kStepBound = 10s;


class HubVoiceOrderTest : public ThreeInVoiceTest {
 protected:
  void SetUp() override {
    ThreeInVoiceTest::SetUp();
    lounge = add_channel("lounge", records::ChannelKind::voice).id;
  }
  void TearDown() override {
    hub().voice_admission.pauses = {};
    clock().on_now = nullptr;
  }
  bool in_voice_anywhere(FakeSession& s) {
    return s.voice_cell->load() != 0 || voice_channel_of(hub(), s.id).has_value();
  }

  std::int64_t lounge = 0;
};

// The change is stored and applied whole while the join waits for the
// admission that another step holds: the join, once admitted, reads the
// place as the change left it. A join that read the place before it took
// the admission would enter a channel that is gone or hidden from it.
TEST_F(HubVoiceOrderTest, AJoinReadsThePlaceOnlyOnceItHoldsTheAdmission) {
  const std::int64_t crew = add_role("crew");
  give_roles(bob_id, {crew});
  struct Case {
    const char* name;
    std::function<void(std::int64_t)> store;  // the change as its request stores it
    std::function<void(std::int64_t)> apply;  // and applies it to the presences
  };
  const Case cases[] = {
      {"deleted",
       [&](std::int64_t channel) {
         const auto deleted = db::delete_channel(hub().db, channel);
         EXPECT_TRUE(deleted && deleted->deleted);
       },
       [&](std::int64_t channel) { channel_deleted(hub(), channel); }},
      {"made private to a role ann lacks",
       [&](std::int64_t) {},
       [&](std::int64_t channel) {
         const std::vector<std::int64_t> roles{crew};
         auto made = db::set_channel_access(hub().db, channel, true, roles, false, {});
         ASSERT_TRUE(made && *made);
         broadcast_channel(hub(), **made);
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int64_t channel = add_channel(std::string("room ") + c.name, records::ChannelKind::voice).id;
    test::Signal join_waits, change_applied;
    // Until the change is applied, the join is the one step that can find
    // the admission held.
    hub().voice_admission.pauses.waiting = [&] {
      if (join_waits.is_set()) return;
      join_waits.set();
      EXPECT_TRUE(change_applied.wait(kStepBound)) << "the change was never applied";
    };
    Result<events::VoiceReady> ready = fail(Error("the join never ran"));
    std::thread joining;
    {
      VoiceAdmission::Hold other_step(hub().voice_admission);
      joining = std::thread([&] { ready = join(*ann, channel); });
      const bool waits = join_waits.wait(kStepBound);
      EXPECT_TRUE(waits) << "the join never waited for the admission";
      c.store(channel);
    }
    // The admission is free and the join still inside its pause: the
    // change takes the admission first, and applies itself whole.
    c.apply(channel);
    change_applied.set();
    joining.join();
    hub().voice_admission.pauses = {};

    EXPECT_FALSE(ready) << "the join read the place before the change";
    if (!ready) {
      EXPECT_EQ(ready.error(), Error(Code::not_found, "No such voice channel."));
    }
    EXPECT_FALSE(in_voice_anywhere(*ann));
    EXPECT_TRUE(voice_members_of(hub(), channel).empty());
  }
}

// A block stored after the join has found the two members unblocked, while
// the join still holds the admission: the block waits for the join's
// presence to go in, then ends the call for both. A block applied at once
// finds nobody new to take out, and the join then puts the blocked member
// in the call.
TEST_F(HubVoiceOrderTest, ABlockWaitsForTheJoinThatHoldsTheAdmissionAndEndsItsCall) {
  const std::int64_t call = dm(ann_id, bob_id);
  joined(*bob, call);
  drain();

  test::Signal block_waits, block_applied;
  std::thread blocking;
  bool stepped_in = false;
  const std::thread::id joiner = std::this_thread::get_id();
  hub().voice_admission.pauses.waiting = [&] { block_waits.set(); };
  // The join reads the time once it has checked the blocks and before its
  // presence goes in: that is where the block lands.
  clock().on_now = [&] {
    if (std::this_thread::get_id() != joiner || stepped_in) return;
    stepped_in = true;
    EXPECT_TRUE(db::add_relation(hub().db, bob_id, ann_id, db::StoredRelation::blocked, clock().unix_ms()));
    blocking = std::thread([&] {
      after_block(hub(), bob_id, ann_id);
      block_applied.set();
    });
    // Either the block waits for the admission, or it was applied at once.
    const auto deadline = std::chrono::steady_clock::now() + kStepBound;
    while (!block_waits.is_set() && !block_applied.is_set() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(1ms);
    EXPECT_FALSE(block_applied.is_set()) << "the block was applied while the join held the admission";
  };
  const auto ready = join(*ann, call);
  EXPECT_TRUE(stepped_in) << "the join never read the time between its reads and its presence";
  EXPECT_TRUE(ready) << (ready ? "" : ready.error().chain()) << ": the block was stored after the join's reads";
  EXPECT_TRUE(block_applied.wait(kStepBound)) << "the block never ended";
  if (blocking.joinable()) blocking.join();
  // The block's own read of the time ran it; cleared once it has ended.
  clock().on_now = nullptr;
  hub().voice_admission.pauses = {};

  EXPECT_FALSE(in_voice_anywhere(*ann)) << "the blocked member stayed in the direct-message call";
  EXPECT_FALSE(in_voice_anywhere(*bob));
}

}  // namespace
}  // namespace qev::hub
