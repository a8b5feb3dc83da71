/*
 * Checks the services beside the control stream from the receiving end: a backup is opened as a
 * database, a voice datagram is read by the other member, and a call is heard by the member it
 * rings. The voice and call tests log members in with known seeds, because join() signs a session
 * key with the member's own key. Who may do what is settled by the stored role and by the channel
 * joined beforehand.
 */
#include "server/conn/session_services.hpp"

#include "services_fixture.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST_F(ConnServicesTest, TheOwnerDownloadsABackupThatOpens) {
  auto owner = logged_in(MemberRole::owner);
  auto admin = logged_in(MemberRole::admin);
  LogCapture log("qev_server::conn=info");
  const auto refused = file(*admin, backup_request("database"));
  EXPECT_EQ(refused.error, "Only the server's owner can back it up.");

  const auto copy = file(*owner, backup_request("database"));
  ASSERT_TRUE(copy.ok) << copy.error;
  EXPECT_EQ(copy.id, "database");
  EXPECT_EQ(copy.bytes.size(), copy.size);
  // Written beside the files directory under a new name, so the hub's own database is left alone.
  const auto restored = hub().files_dir.parent_path() / "restored.db";
  ASSERT_TRUE(write_file(restored, copy.bytes));
  auto opened = db::open(restored);
  ASSERT_TRUE(opened) << opened.error().chain();
  EXPECT_TRUE(db::is_active_member(*opened, owner->id()));
  EXPECT_TRUE(log.contains("backup item served"));

  // Item names are case-sensitive, and the refusal repeats the name as it was asked for.
  const auto unknown = file(*owner, backup_request("Database"));
  EXPECT_EQ(unknown.error, "The server couldn't read its Database: Unknown backup item.");
}

TEST_F(ConnServicesTest, AVoiceDatagramReachesTheOtherMemberStampedWithTheSender) {
  const auto lounge = add_channel("lounge", ChannelKind::voice).id;
  auto ann = voiced(1);
  auto bob = voiced(2);
  const std::uint32_t a = join(ann, lounge);
  join(bob, lounge);
  // join() returns 0 when it fails, so a real session number is needed before stamps can be
  // compared.
  ASSERT_NE(a, 0u);

  Bytes d(60, 0x42);
  d[0] = media::kAudioMagic;
  d[1] = media::kMic;  // bytes 10 to 13 claim sender 0x42424242
  auto listen = [](quic::Connection from, quic::Connection to, Bytes d) -> asio::awaitable<Bytes> {
    // Datagrams may be lost: send until one arrives.
    const auto until = std::chrono::steady_clock::now() + test::patience();
    while (std::chrono::steady_clock::now() < until) {
      from.send_datagram(ByteView(d));
      // Each try waits at most 100 ms before the datagram is sent again.
      auto reading = quic::timed(to.read_datagram(), 100ms);
      auto got = co_await std::move(reading);
      if (got && *got) co_return std::move(**got);
    }
    co_return Bytes();
  };
  const Bytes got = run(listen(ann.client->connection(), bob.client->connection(), d));
  ASSERT_EQ(got.size(), d.size());
  // The sender is big-endian in bytes 10 to 13; ann's session number must have replaced the
  // claimed one.
  const std::uint32_t sender = std::uint32_t(got[10]) << 24 | std::uint32_t(got[11]) << 16 |
                               std::uint32_t(got[12]) << 8 | std::uint32_t(got[13]);
  EXPECT_EQ(sender, a);
  // From byte 14 on, the payload must pass through unchanged.
  EXPECT_TRUE(std::equal(got.begin() + 14, got.end(), d.begin() + 14));
}

TEST_F(ConnServicesTest, ACallRingsTheOtherMember) {
  auto ann = voiced(3);
  auto bob = voiced(4);
  const auto dm = db::open_dm(hub().db, ann.client->id(), bob.client->id(), clock().unix_ms());
  ASSERT_TRUE(dm);
  // Ann is in the call before she rings; bob is logged in but has not joined.
  join(ann, dm->channel_id);
  const auto answer = run(ann.client->ask(7, fmt::format(R"({{"op":"ring","channel_id":{}}})", dm->channel_id)));
  ASSERT_TRUE(answer);
  EXPECT_NE(answer->type, "error") << answer->body;
  const auto ringing = run(bob.client->next_of("ringing"));
  ASSERT_TRUE(ringing) << ringing.error().chain();
  EXPECT_EQ(test::number_at(ringing->body, {"ev", "channel_id"}), static_cast<std::uint64_t>(dm->channel_id));
}

}  // namespace
}  // namespace qev::conn
