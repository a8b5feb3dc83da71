#include "server/conn/session_services.hpp"

#include <array>

#include <asio/experimental/awaitable_operators.hpp>

#include "proto/media.hpp"
#include "quic/timeout.hpp"
#include "server/conn/file_stream.hpp"
#include "server/db/dms.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/voice.hpp"
#include "server_fixture.hpp"
#include "support/file_client.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::QevClient;
using test::FileAnswer;
using test::backup_request;
using test::file_op;
using test::get_request;
using test::pattern;
using test::put_request;

class ConnServicesTest : public ConnServerTest {
 protected:
  FileAnswer file(QevClient& c, std::string request, Bytes body = {}) {
    return run(file_op(c.connection(), std::move(request), std::move(body)));
  }

  // A member whose key the test holds, to sign voice session keys.
  struct Voiced {
    crypto::Block32 seed{};
    std::unique_ptr<QevClient> client;
  };
  Voiced voiced(std::uint8_t tag, MemberRole role = MemberRole::member) {
    Voiced v;
    v.seed.fill(tag);
    v.client = logged_in(role, &v.seed);
    return v;
  }
  // Joins the voice channel or call `channel_id` as a voice join does.
  std::uint32_t join(const Voiced& v, std::int64_t channel_id) {
    hub::SessionId session{};
    {
      auto state = hub().state.lock();
      for (const auto& [id, s] : state->sessions) {
        if (s.user_id == v.client->id()) session = id;
      }
    }
    crypto::PublicKey session_key{};
    session_key.fill(9);
    const auto sig = crypto::SigningKey(v.seed).sign(
        crypto::session_key_message(static_cast<std::uint64_t>(channel_id), session_key));
    auto ready = hub::voice_join(hub(), session, channel_id, encoding::base64url_encode(session_key),
                                 encoding::base64url_encode(sig), false, false);
    EXPECT_TRUE(ready) << (ready ? "" : ready.error().chain());
    return ready ? ready->session : 0;
  }
};

TEST_F(ConnServicesTest, AnUploadComesBackIntactToThoseWhoMayReadIt) {
  auto ann = logged_in();
  auto bob = logged_in();
  const Bytes body = pattern(300'000);
  const auto put = file(*ann, put_request("sealed", "notes.txt", body.size()), body);
  ASSERT_TRUE(put.replied && put.ok) << put.error;
  EXPECT_EQ(put.mime, "application/octet-stream") << "the declared type never reaches storage";
  EXPECT_EQ(put.size, body.size());
  EXPECT_TRUE(put.bytes.empty());
  EXPECT_FALSE(std::filesystem::exists(hub().files_dir / (put.id + ".part")));

  const auto got = file(*ann, get_request(put.id));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.size, body.size());
  EXPECT_TRUE(got.bytes == body);

  for (const auto& id : {put.id, std::string("../server-key.der"), std::string(32, 'f')}) {
    const auto refused = file(*bob, get_request(id));
    EXPECT_FALSE(refused.ok) << id;
    EXPECT_EQ(refused.error, "That file is gone.") << id;
    EXPECT_TRUE(refused.bytes.empty()) << id;
  }
}

TEST_F(ConnServicesTest, UploadsAreRefusedPastTheQuotaAndAFailedOneGivesItsShareBack) {
  set_env("QEV_USER_DM_FILES_MB", "1");
  auto ann = logged_in();
  const Bytes body = pattern(600'000);
  const auto request = put_request("sealed", "dmfile", body.size());

  const auto short_one = file(*ann, request, Bytes(body.begin(), body.end() - 1));
  EXPECT_EQ(short_one.error, "The upload was cut short.");
  const auto long_one = file(*ann, request, pattern(600'001));
  EXPECT_EQ(long_one.error, "The upload was cut short.");
  const auto far_too_long = file(*ann, request, pattern(600'002));
  EXPECT_FALSE(far_too_long.replied) << "more than one byte past the size ends the stream";

  // Had a failed upload kept its reservation, this one would not fit.
  const auto whole = file(*ann, request, body);
  ASSERT_TRUE(whole.ok) << whole.error;
  const auto over = file(*ann, request, body);
  EXPECT_FALSE(over.ok);
  EXPECT_TRUE(over.error.starts_with("You've sent")) << over.error;

  const auto too_big = file(*ann, put_request("sealed", "dmfile", 8'388'625), {});
  EXPECT_EQ(too_big.error, "Images can be up to 8 MB.");
  EXPECT_EQ(file(*ann, put_request("sound", "boom", 0), {}).error, "Sounds can be up to 384 KB.");
}

TEST_F(ConnServicesTest, AStreamWithoutTheFilePreambleGetsNoReply) {
  LogCapture log("qev_server::conn=debug");
  auto ann = logged_in();
  const auto answer = run(file_op(ann->connection(), get_request(std::string(32, 'a')), {}, test::kPreamble));
  EXPECT_FALSE(answer.replied);
  EXPECT_TRUE(file(*ann, get_request(std::string(32, 'a'))).replied) << "the connection serves on";
  EXPECT_TRUE(log.contains("file stream ended: not a file stream"));
}

TEST_F(ConnServicesTest, FiveUploadsAtOnceAreAllServed) {
  auto ann = logged_in();
  // Four are served at once, the fifth when one of them ends.
  auto five = [](quic::Connection c) -> asio::awaitable<int> {
    using namespace asio::experimental::awaitable_operators;
    auto one = [c] { return file_op(c, put_request("sealed", "", 50'000), pattern(50'000)); };
    const auto [a, b, d, e, f] = co_await (one() && one() && one() && one() && one());
    co_return a.ok + b.ok + d.ok + e.ok + f.ok;
  };
  EXPECT_EQ(run(five(ann->connection())), 5);
}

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
  const auto restored = hub().files_dir.parent_path() / "restored.db";
  ASSERT_TRUE(write_file(restored, copy.bytes));
  auto opened = db::open(restored);
  ASSERT_TRUE(opened) << opened.error().chain();
  EXPECT_TRUE(db::is_active_member(*opened, owner->id()));
  EXPECT_TRUE(log.contains("backup item served"));

  const auto unknown = file(*owner, backup_request("Database"));
  EXPECT_EQ(unknown.error, "The server couldn't read its Database: Unknown backup item.");
}

TEST_F(ConnServicesTest, AVoiceDatagramReachesTheOtherMemberStampedWithTheSender) {
  const auto lounge = add_channel("lounge", ChannelKind::voice).id;
  auto ann = voiced(1);
  auto bob = voiced(2);
  const std::uint32_t a = join(ann, lounge);
  join(bob, lounge);
  ASSERT_NE(a, 0u);

  Bytes d(60, 0x42);
  d[0] = media::kAudioMagic;
  d[1] = media::kMic;  // bytes 10 to 13 claim sender 0x42424242
  auto listen = [](quic::Connection from, quic::Connection to, Bytes d) -> asio::awaitable<Bytes> {
    // Datagrams may be lost: send until one arrives.
    for (int tries = 0; tries < 50; ++tries) {
      from.send_datagram(ByteView(d));
      auto reading = quic::timed(to.read_datagram(), 100ms);
      auto got = co_await std::move(reading);
      if (got && *got) co_return std::move(**got);
    }
    co_return Bytes();
  };
  const Bytes got = run(listen(ann.client->connection(), bob.client->connection(), d));
  ASSERT_EQ(got.size(), d.size());
  const std::uint32_t sender = std::uint32_t(got[10]) << 24 | std::uint32_t(got[11]) << 16 |
                               std::uint32_t(got[12]) << 8 | std::uint32_t(got[13]);
  EXPECT_EQ(sender, a);
  EXPECT_TRUE(std::equal(got.begin() + 14, got.end(), d.begin() + 14));
}

TEST_F(ConnServicesTest, ACallRingsTheOtherMember) {
  auto ann = voiced(3);
  auto bob = voiced(4);
  const auto dm = db::open_dm(hub().db, ann.client->id(), bob.client->id(), clock().unix_ms());
  ASSERT_TRUE(dm);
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
