// The real qev-server on a temporary data folder, two members joining it
// with its links, and the files they move on file streams: an upload that
// comes back intact, one refused past its quota, and the owner's backup of
// the database, which opens.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>

#include "quic/udp.hpp"
#include "server/db/invites.hpp"
#include "server/db/members.hpp"
#include "server/db/open.hpp"
#include "server/db/settings.hpp"
#include "support/file_client.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The text SetUp waits for before it searches the server's output for the port.
constexpr std::string_view kReady = "  Press Ctrl+C to stop.\n";

// Googletest builds a new fixture for each test, so a test has its own server process, data folder
// and client endpoint.
class FileStreamsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Port 0 lets the system pick a free port, so the real one has to be read from the output
    // below. The limit of 1 for direct-message files is what the quota part of the test counts on.
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}, {"QEV_USER_DM_FILES_MB", "1"}}});
    ASSERT_TRUE(server_->wait_for_output(kReady)) << server_->err();
    const std::string& out = server_->out();
    // Finds the address line, then the last colon before its end, and takes what lies between as
    // the port: from a line ending in ":50123" the five characters after the colon become 50123.
    const auto at = out.find("is running on UDP ");
    const auto line_end = out.find('\n', at);
    const auto colon = out.rfind(':', line_end);
    address_ = {asio::ip::make_address("127.0.0.1"),
                static_cast<std::uint16_t>(std::stoi(out.substr(colon + 1, line_end - colon - 1)))};
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    // The clients close first, then the server is interrupted; an exit status other than 0 fails
    // the test even if its body passed.
    clients_.close(0, "test over");
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  fs::path data() const { return dir_ / "qev-data"; }

  // A member who joined with `code`.
  std::unique_ptr<test::QevClient> joined(const std::string& code) {
    // The greeting comes before the login on the same connection. The checks are EXPECT because
    // ASSERT needs a function returning void, so the client is returned even after a failure.
    auto c = std::make_unique<test::QevClient>();
    const Status greeted = rt_.run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.invite = code}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }
  test::FileAnswer file(test::QevClient& c, std::string request, Bytes body = {}) {
    return rt_.run(test::file_op(c.connection(), std::move(request), std::move(body)));
  }

  test::TempDir dir_{"qev-files"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  // Declared before clients_, so it is destroyed after the endpoint that was bound on its context.
  test::Runtime rt_;
  quic::Endpoint clients_;
};

TEST_F(FileStreamsTest, UploadsDownloadsQuotasAndTheOwnersBackup) {
  std::string owner_code, invite;
  {
    // The codes are read straight from the running server's database; the block ends the handle's
    // life before anyone joins.
    auto db = db::open(data() / "qev.db");
    ASSERT_TRUE(db);
    owner_code = db::invite_code_for_role(*db, records::MemberRole::owner, 0).value_or("");
    invite = db::meta_get(*db, db::key::default_invite).value_or("");
  }
  auto ann = joined(owner_code);
  auto bob = joined(invite);

  // The same bytes must come back to ann, while bob, who did not upload them, is told the file is
  // gone.
  const Bytes body = test::pattern(300'000);
  const auto put = file(*ann, test::put_request("sealed", "notes", body.size()), body);
  ASSERT_TRUE(put.ok) << put.error;
  const auto got = file(*ann, test::get_request(put.id));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_TRUE(got.bytes == body);
  EXPECT_EQ(file(*bob, test::get_request(put.id)).error, "That file is gone.");

  // One MiB of direct-message files each: the second of these does not fit.
  const Bytes part = test::pattern(600'000);
  // 600,000 bytes fit in 1,048,576, but two such files make 1,200,000.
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
    // The block closes the stream, so every byte is written out before the copy is opened.
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(backup.bytes.data()), static_cast<std::streamsize>(backup.bytes.size()));
  }
  auto opened = db::open(copy);
  ASSERT_TRUE(opened) << opened.error().chain();
  // Opening proves little about the content; finding both members shows that the copy holds what
  // was stored while the server ran.
  EXPECT_TRUE(db::is_active_member(*opened, ann->id()));
  EXPECT_TRUE(db::is_active_member(*opened, bob->id()));
  for (const auto& e : fs::directory_iterator(data())) {
    EXPECT_FALSE(e.path().filename().string().starts_with("backup-")) << "a temporary copy was left behind";
  }
}

}  // namespace
}  // namespace qev::e2e
