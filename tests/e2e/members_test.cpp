// The real qev-server on a temporary data folder and members joining it
// with its links: the files they move on file streams (an upload that comes
// back intact, one refused past its quota, the owner's backup of the
// database, which opens), and their direct messages and groups.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "support/file_client.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Each test runs against its own server process and folder, as googletest builds the fixture anew
// for each one. The helpers block: they drive a client's coroutine on rt_ until it has its result,
// so the steps of a test happen strictly in the order written.
class MembersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}, {"QEV_USER_DM_FILES_MB", "1"}}});
    // The port is read only after the end of the banner has appeared, so the output holds the
    // whole banner by then.
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
    // One client endpoint on a port the system picks; every member of a test connects through it.
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    // The clients leave before the server is interrupted, and a status other than 0 fails the
    // test, so each test also checks an orderly shutdown.
    clients_.close(0, "test over");
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  fs::path data() const { return dir_ / "qev-data"; }
  // The owner's link code and the invite code.
  std::pair<std::string, std::string> codes() const {
    // Opens the database beside the running server. If that fails, the check is recorded and two
    // empty codes are returned, since there is no handle to read from; otherwise the handle is
    // closed on return.
    auto db = db::open(data() / "qev.db");
    EXPECT_TRUE(db);
    if (!db) return {};
    return {db::invite_code_for_role(*db, records::MemberRole::owner, 0).value_or(""),
            db::meta_get(*db, db::key::default_invite).value_or("")};
  }

  // A member who joined with `code`.
  std::unique_ptr<test::QevClient> joined(const std::string& code) {
    // Greets, then logs in on the same client. A failure is recorded without ending the test, as
    // ASSERT cannot be used in a function that returns a value.
    auto c = std::make_unique<test::QevClient>();
    const Status greeted = rt_.run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.invite = code}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }
  // The body stays empty for requests that only fetch, such as downloads and backups.
  test::FileAnswer file(test::QevClient& c, std::string request, Bytes body = {}) {
    return rt_.run(test::file_op(c.connection(), std::move(request), std::move(body)));
  }

  test::TempDir dir_{"qev-files"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  // Must outlive clients_, which is bound on its context; members are destroyed in reverse order
  // of declaration.
  test::Runtime rt_;
  quic::Endpoint clients_;
};

TEST_F(MembersTest, UploadsDownloadsQuotasAndTheOwnersBackup) {
  const auto [owner_code, invite] = codes();
  // The roles matter below: ann comes in with the owner's code and may take the backup, bob with
  // the ordinary invite and may not.
  auto ann = joined(owner_code);
  auto bob = joined(invite);

  const Bytes body = test::pattern(300'000);
  const auto put = file(*ann, test::put_request("sealed", "notes", body.size()), body);
  ASSERT_TRUE(put.ok) << put.error;
  const auto got = file(*ann, test::get_request(put.id));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(got.bytes == body);
  EXPECT_EQ(file(*bob, test::get_request(put.id)).error, "That file is gone.");

  // One MiB of direct-message files each: the second of these does not fit.
  const Bytes part = test::pattern(600'000);
  // The first 600,000 bytes leave 448,576 of the 1,048,576 allowed, too few for the second file.
  const auto first = file(*bob, test::put_request("sealed", "dmfile", part.size()), part);
  EXPECT_TRUE(first.ok) << first.error;
  const auto second = file(*bob, test::put_request("sealed", "dmfile", part.size()), part);
  EXPECT_FALSE(second.ok);
  EXPECT_TRUE(second.error.starts_with("You've sent")) << second.error;

  EXPECT_EQ(file(*bob, test::backup_request("database")).error, "Only the server's owner can back it up.");
  const auto backup = file(*ann, test::backup_request("database"));
  ASSERT_TRUE(backup.ok) << backup.error;
  EXPECT_EQ(backup.bytes.size(), backup.size);
  const fs::path copy = dir_ / "copy.db";
  {
    // Binary mode keeps Windows from altering newline bytes, and the end of the block flushes and
    // closes the file before it is opened as a database.
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(backup.bytes.data()), static_cast<std::streamsize>(backup.bytes.size()));
  }
  auto opened = db::open(copy);
  ASSERT_TRUE(opened) << opened.error().chain();
  EXPECT_TRUE(db::is_active_member(*opened, ann->id()));
  EXPECT_TRUE(db::is_active_member(*opened, bob->id()));
  // Looks while the server is still running, so a leftover cannot be hidden by anything done at
  // shutdown.
  for (const auto& e : fs::directory_iterator(data())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("backup-")) << "a temporary copy was left behind";
  }
}

TEST_F(MembersTest, ADirectMessageAndAGroupThatIsCreatedAndLeft) {
  const auto [owner_code, invite] = codes();
  auto ann = joined(owner_code);
  auto bob = joined(invite);
  // Joins with the same code as bob: the default invite is not used up by one member.
  auto cat = joined(invite);

  const auto opened = rt_.run(ann->ask(2, R"({"op":"open_dm","user_id":")" + bob->id() + R"("})"));
  ASSERT_TRUE(opened && opened->type == "dm_opened") << (opened ? opened->body : "");
  const auto dm = test::number_at(opened->body, {"ev", "dm", "id"});
  ASSERT_TRUE(dm) << opened->body;
  // Filler of n bytes, all 5, in base64url: 12 bytes become 16 characters. Nothing is really
  // encrypted or signed, so the test shows that a sealed message is accepted and delivered, not
  // that it can be opened.
  const auto b64 = [](std::size_t n) { return encoding::base64url_encode(Bytes(n, 5)); };
  const std::string sealed = R"({"key":{"owner":")" + ann->id() + R"(","id":")" + b64(12) + R"("},"nonce":")" +
                             b64(12) + R"(","ct":")" + b64(32) + R"(","sig":")" + b64(64) + R"("})";
  // The readable content is empty and the message travels in the sealed part. The nonce beside it
  // is the sender's own label, by which bob's copy is recognized below.
  const auto sent = rt_.run(ann->ask(3, R"({"op":"send_message","channel_id":)" + std::to_string(*dm) +
                                           R"(,"content":"","nonce":"dm-1","sealed":)" + sealed + "}"));
  ASSERT_TRUE(sent && sent->type == "ok") << (sent ? sent->body : "");
  // Bob asked for nothing, so this frame is pushed to him by the server. It must name the channel
  // that ann's open_dm returned.
  const auto arrived = rt_.run(bob->next_of("message_created"));
  ASSERT_TRUE(arrived);
  EXPECT_EQ(test::text_at(arrived->body, {"ev", "nonce"}), "dm-1");
  EXPECT_EQ(test::number_at(arrived->body, {"ev", "message", "channel_id"}), dm);

  // Ann lists only the others, not herself. The answer to her request is the group event itself,
  // and cat must be pushed one with the same id.
  const auto created = rt_.run(ann->ask(4, R"({"op":"create_group","members":[")" + bob->id() + R"(",")" +
                                               cat->id() + R"("]})"));
  ASSERT_TRUE(created && created->type == "group_upserted") << (created ? created->body : "");
  const auto group = test::number_at(created->body, {"ev", "group", "id"});
  ASSERT_TRUE(group) << created->body;
  const auto told = rt_.run(cat->next_of("group_upserted"));
  ASSERT_TRUE(told);
  EXPECT_EQ(test::number_at(told->body, {"ev", "group", "id"}), group);

  const auto left = rt_.run(cat->ask(5, R"({"op":"leave_group","channel_id":)" + std::to_string(*group) + "}"));
  ASSERT_TRUE(left);
  // Either frame counts as the answer to leaving: a plain ok or the event that removes the group.
  EXPECT_TRUE(left->type == "ok" || left->type == "group_removed") << left->body;
  // The others hear of the group without cat.
  const auto without_cat = rt_.run(ann->until([&](const test::ServerFrame& f) {
    return f.type == "group_upserted" && f.body.find(cat->id()) == std::string::npos;
  }));
  EXPECT_TRUE(without_cat);
}

}  // namespace
}  // namespace qev::e2e
