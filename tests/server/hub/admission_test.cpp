/*
 * Tests the gate that decides whether a new connection is admitted, refused or told to retry.
 * admit() weighs the shared counters in the hub's gate against a total limit, limits per network
 * and a limit on running handshakes. An admitted connection gets a slot that owns its share of
 * those counters and gives it back in steps, as the handshake ends, the login succeeds and the
 * connection closes. Tests must therefore keep the slots alive for as long as the connections
 * should count.
 */
#include "server/hub/admission.hpp"

#include "fixture.hpp"

namespace qev::hub {
namespace {

using namespace testing;

TEST(HubAddrKey, CutsAddressesToTheirNetworks) {
  struct Case {
    const char* a;
    const char* b;
    unsigned prefix;
    bool same;
  } cases[] = {
      {"192.0.2.1", "::ffff:192.0.2.1", 64, true},
      {"192.0.2.1", "::ffff:192.0.2.1", 48, true},
      {"192.0.2.1", "192.0.2.2", 48, false},
      {"2001:db8:1:2:aaaa::1", "2001:db8:1:2:bbbb::2", 64, true},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", 64, false},
      {"2001:db8:1:2::1", "2001:db8:1:3::1", 48, true},
      {"2001:db8:1::1", "2001:db8:2::1", 48, false},
      // An IPv4 key is never an IPv6 key, even with the same leading bytes.
      {"192.0.2.1", "c000:0201::", 64, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b + " /" + std::to_string(c.prefix));
    EXPECT_EQ(addr_key(ip(c.a), c.prefix) == addr_key(ip(c.b), c.prefix), c.same);
  }
}

class HubAdmissionTest : public HubTest {
 protected:
  Admission admit_from(const char* address, bool validated = false) {
    return admit(hub_, ip(address), validated);
  }
  // Returns a copy, so the lock is held for this statement alone. Keeping the guard in a test
  // would block the admissions and releases that follow.
  Gate gate_copy() { return *hub().gate.lock(); }
};

// A leading plus sign is accepted. A negative number, trailing letters or an empty value are
// ignored in favour of the default, which is above the 12 tries made here, while "0" is a real
// limit that admits nobody.
TEST_F(HubAdmissionTest, TheTotalLimitComesFromTheEnvironment) {
  struct Case {
    std::optional<std::string> value;
    std::size_t admitted;  // out of 12 tries from distinct addresses, all logged in
  } cases[] = {
      {std::nullopt, 12}, {"2", 2}, {"+10", 10}, {"-1", 12}, {"10a", 12}, {"", 12}, {"0", 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.value.value_or("unset"));
    if (c.value) set_env("QEV_MAX_CONNECTIONS", *c.value);
    else env_->erase("QEV_MAX_CONNECTIONS");
    // Holds the slots until the end of the case. A dropped slot would give its count back and the
    // limit would never be reached; leaving the scope resets the counts for the next case.
    std::vector<ConnectionSlot> slots;
    for (int i = 0; i < 12; ++i) {
      auto a = admit_from(("10.0.0." + std::to_string(i)).c_str());
      if (a.verdict == Verdict::admitted) slots.push_back(std::move(a.slot));
    }
    EXPECT_EQ(slots.size(), c.admitted);
  }
}

TEST_F(HubAdmissionTest, AnEndedConnectionMakesRoomForTheNext) {
  set_env("VORNE_MAX_CONNECTIONS", "2");
  auto a = admit_from("10.0.0.1");
  auto b = admit_from("10.0.0.2");
  EXPECT_EQ(admit_from("10.0.0.3").verdict, Verdict::refused);
  a.slot.release();
  EXPECT_EQ(admit_from("10.0.0.3").verdict, Verdict::admitted);
}

TEST_F(HubAdmissionTest, PerAddressLimits) {
  // 32 from one IPv4 address once each logs in; the 33rd is refused.
  std::vector<ConnectionSlot> v4;
  for (int i = 0; i < 32; ++i) {
    // Alternates the two spellings of one address, so the limit holds only if both share a key.
    auto a = admit_from(i % 2 ? "192.0.2.1" : "::ffff:192.0.2.1");
    ASSERT_EQ(a.verdict, Verdict::admitted) << i;
    // Ending the handshake and logging in takes the connection out of the waiting counts, whose
    // limit of 8 would otherwise stop this loop long before 32.
    a.slot.handshake_done();
    a.slot.logged_in();
    v4.push_back(std::move(a.slot));
  }
  EXPECT_EQ(admit_from("192.0.2.1").verdict, Verdict::refused);

  // 8 waiting to log in from one /64: the 9th is refused, another /64 of the
  // same /48 is not, until the /48 has 16 waiting.
  std::vector<ConnectionSlot> v6;
  for (int i = 0; i < 8; ++i) v6.push_back(admit_from("2001:db8:1:1::1").slot);
  EXPECT_EQ(admit_from("2001:db8:1:1::99").verdict, Verdict::refused);
  // Adds eight more from a second /64. Together with the first eight that makes 16 waiting in the
  // /48, so a third /64 is refused although it has none itself.
  for (int i = 0; i < 8; ++i) {
    auto a = admit_from(("2001:db8:1:2::" + std::to_string(i + 1)).c_str());
    ASSERT_EQ(a.verdict, Verdict::admitted) << i;
    v6.push_back(std::move(a.slot));
  }
  EXPECT_EQ(admit_from("2001:db8:1:3::1").verdict, Verdict::refused) << "16 waiting in the /48";
  EXPECT_EQ(admit_from("2001:db8:2:3::1").verdict, Verdict::admitted);
}

// Distinct addresses keep the per-network limits out of play, so the 32 unfinished handshakes
// alone cause the retry. The same client is let in once its address is validated.
TEST_F(HubAdmissionTest, ManyHandshakesAskUnprovenClientsToRetry) {
  std::vector<ConnectionSlot> slots;
  for (int i = 0; i < 32; ++i) slots.push_back(admit_from(("10.1.0." + std::to_string(i)).c_str()).slot);
  EXPECT_EQ(admit_from("10.2.0.1").verdict, Verdict::retry);
  EXPECT_EQ(gate_copy().total, 32u) << "a retry counts nothing";
  EXPECT_EQ(admit_from("10.2.0.1", true).verdict, Verdict::admitted);
}

// Both addresses lie in one /64, so they share a single map entry with a count of 2, while the
// login removes just one of them from the waiting counts.
TEST_F(HubAdmissionTest, TheSlotGivesItsCountsBackStepByStep) {
  auto failed = admit_from("2001:db8::1");
  auto logged = admit_from("2001:db8::2");
  logged.slot.handshake_done();
  logged.slot.logged_in();
  logged.slot.logged_in();  // a second call changes nothing
  Gate g = gate_copy();
  EXPECT_EQ(g.total, 2u);
  EXPECT_EQ(g.handshaking, 1u);
  EXPECT_EQ(g.not_logged_in, 1u);
  EXPECT_EQ(g.pending_64.size(), 1u);
  EXPECT_EQ(g.conns_64.begin()->second, 2u);

  failed.slot.release();  // failed during the handshake: everything goes back
  g = gate_copy();
  EXPECT_EQ(g.total, 1u);
  EXPECT_EQ(g.handshaking, 0u);
  EXPECT_EQ(g.not_logged_in, 0u);
  // Entries are erased when they reach zero, so the maps do not keep growing with networks that
  // have long since gone.
  EXPECT_TRUE(g.pending_64.empty());
  EXPECT_TRUE(g.pending_48.empty());
  EXPECT_EQ(g.conns_48.begin()->second, 1u);

  { ConnectionSlot moved = std::move(logged.slot); }  // the task ends
  g = gate_copy();
  EXPECT_EQ(g.total, 0u);
  EXPECT_TRUE(g.conns_64.empty());
  EXPECT_TRUE(g.conns_48.empty());
}

}  // namespace
}  // namespace qev::hub
