/*
 * Follows uploads and downloads from a member's request to what the server keeps in its files
 * directory, its database and its quota accounts. Each file operation runs on a stream of its own
 * beside the logged-in control stream. `replied` tells whether the server answered at all and `ok`
 * whether it agreed, so a refusal and a stream dropped without an answer are told apart. Uploads
 * that fail must leave neither a stored file nor a share of the quota behind.
 */
#include "server/conn/session_services.hpp"

#include "services_fixture.hpp"

#include "base/write_alarm.hpp"
#include "db/files.hpp"
#include "proto/sound.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;

TEST_F(ConnServicesTest, AnUploadComesBackIntactToThoseWhoMayReadIt) {
  auto ann = logged_in();
  auto bob = logged_in();
  const Bytes body = pattern(300'000);
  const auto put = file(*ann, put_request("sealed", "notes.txt", body.size()), body);
  ASSERT_TRUE(put.replied && put.ok) << put.error;
  EXPECT_EQ(put.mime, "application/octet-stream") << "the declared type never reaches storage";
  EXPECT_EQ(put.size, body.size());
  EXPECT_TRUE(put.bytes.empty());
  // The bytes arrive in a ".part" file, which must be gone once the upload is answered.
  EXPECT_FALSE(std::filesystem::exists(hub().files_dir / (put.id + ".part")));

  const auto got = file(*ann, get_request(put.id));
  ASSERT_TRUE(got.ok) << got.error;
  EXPECT_EQ(got.size, body.size());
  EXPECT_TRUE(got.bytes == body);

  // A file bob may not read, a path that climbs out of the directory and an id that names nothing
  // get the same words, so the answer does not give away which ids exist.
  for (const auto& id : {put.id, std::string("../server-key.der"), std::string(32, 'f')}) {
    const auto refused = file(*bob, get_request(id));
    EXPECT_FALSE(refused.ok) << id;
    EXPECT_EQ(refused.error, "That file is gone.") << id;
    EXPECT_TRUE(refused.bytes.empty()) << id;
  }
}

TEST_F(ConnServicesTest, UploadsAreRefusedPastTheQuotaAndAFailedOneGivesItsShareBack) {
  // One upload of 600,000 bytes fits in 1 MB, but two make 1,200,000 and do not. So the order
  // counts: the failed uploads come first, then the one that fits, then the one over the quota.
  set_env("QEV_USER_DM_FILES_MB", "1");
  auto ann = logged_in();
  const Bytes body = pattern(600'000);
  const auto request = put_request("sealed", "dmfile", body.size());

  // One byte short, and below one byte long: both are answered, unlike the upload that is two
  // bytes too long.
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

  // The declared size is 17 bytes above 8 MiB (8,388,608). The body is empty, so the refusal rests
  // on the declaration alone.
  const auto too_big = file(*ann, put_request("sealed", "dmfile", 8'388'625), {});
  EXPECT_EQ(too_big.error, "Images can be up to 8 MB.");
  // A declared size of zero gets the size-limit message as well.
  EXPECT_EQ(file(*ann, put_request("sound", "boom", 0), {}).error, "Sounds can be up to 384 KB.");
}

TEST_F(ConnServicesTest, AnUploadTheDiskRefusesEndsUnansweredAndWarnsTheOperator) {
#ifdef _WIN32
  GTEST_SKIP() << "Windows has no device that is always full to link the partial file to";
#endif
  auto ann = logged_in();
  // A sound's id comes from its bytes: its partial file can be put on a
  // device that is always full beforehand.
  Bytes sound{'V', 'R', 'N', 'S', 1, 1, 1, 0, 1, 0, 0x7F};
  const std::string id = sound::sound_id(sound);
  std::filesystem::create_directories(hub().files_dir);
  const auto part = hub().files_dir / (id + ".part");
  // Writes to the partial file follow this link to /dev/full, where they fail for want of space.
  // The directory has to exist before the link can be made.
  std::filesystem::create_symlink("/dev/full", part);
  // The alarm is shared by the whole process. It is reset here so that the log line can say
  // failures=1, and again at the end so that later tests do not inherit the count.
  write_alarm::process_alarm().reset();
  LogCapture log("warn");

  const auto put = file(*ann, put_request("sound", "boom", sound.size()), sound);
  EXPECT_FALSE(put.replied) << "the protocol has no reply for a file that could not be stored";
  EXPECT_TRUE(log.contains("qev_server::conn: a stored file can't be written: disk full file=" + part.string() +
                           " member=" + ann->id() + " failures=1"));
  EXPECT_FALSE(std::filesystem::exists(hub().files_dir / id));
  EXPECT_FALSE(db::file_by_id(hub().db, id));
  write_alarm::process_alarm().reset();
}

TEST_F(ConnServicesTest, AStreamWithoutTheFilePreambleGetsNoReply) {
  LogCapture log("qev_server::conn=debug");
  auto ann = logged_in();
  const auto answer = run(file_op(ann->connection(), get_request(std::string(32, 'a')), {}, test::kPreamble));
  EXPECT_FALSE(answer.replied);
  // The id names no file, so `replied` is what counts here, not `ok`: a refusal still shows that
  // the connection works.
  EXPECT_TRUE(file(*ann, get_request(std::string(32, 'a'))).replied) << "the connection serves on";
  EXPECT_TRUE(log.contains("file stream ended: not a file stream"));
}

TEST_F(ConnServicesTest, FiveUploadsAtOnceAreAllServed) {
  auto ann = logged_in();
  // Four are served at once, the fifth when one of them ends.
  std::vector<std::future<FileAnswer>> uploads;
  for (int i = 0; i < 5; ++i) {
    // run() would wait for each upload in turn. Spawned with a future apiece, the five overlap on
    // the runtime's threads.
    uploads.push_back(asio::co_spawn(rt_.context(),
                                     file_op(ann->connection(), put_request("sealed", "", 50'000), pattern(50'000)),
                                     asio::use_future));
  }
  int served = 0;
  for (auto& upload : uploads) {
    // The bounded wait makes a stuck upload fail the test; get() alone would hang.
    ASSERT_EQ(upload.wait_for(30s), std::future_status::ready);
    served += upload.get().ok;
  }
  EXPECT_EQ(served, 5);
}

// A member removed while her upload's bytes arrive: no act of hers is under
// way meanwhile, so the kick lands at once, and the remover hears
// member_removed before her own answer. The upload, checked in the act of
// its store once its last byte is in, is refused with an answer and keeps
// nothing: no file, no row, no share of her quota.
TEST_F(ConnServicesTest, AnUploadWhoseMemberIsRemovedWhileItArrivesIsAnsweredAndKeepsNothing) {
  auto owner = logged_in(MemberRole::owner);
  auto ann = logged_in();
  const Bytes body = pattern(20'000);
  // Sends 10,000 of the 20,000 declared bytes and leaves the stream open, which holds the upload
  // halfway while the kick is carried out.
  auto begun = run(test::begin_file_op(ann->connection(), put_request("sealed", "late", body.size()),
                                       Bytes(body.begin(), body.begin() + 10'000)));
  ASSERT_TRUE(begun);
  // Past the checks, its share reserved: the server takes its bytes.
  const auto pending = [&] {
    auto uploads = hub().uploads.lock();
    const auto it = uploads->find(ann->id());
    return it == uploads->end() ? 0 : it->second.pending;
  };
  const auto until = std::chrono::steady_clock::now() + test::patience();
  while (pending() == 0 && std::chrono::steady_clock::now() < until) std::this_thread::sleep_for(1ms);
  // The whole declared size is reserved up front, not just the 10,000 bytes sent so far.
  ASSERT_EQ(pending(), body.size());

  // Sent without waiting for the reply, so that the frames that come before it can be recorded.
  ASSERT_TRUE(run(owner->send(2, R"({"op":"kick","user_id":")" + ann->id() + R"("})")));
  std::vector<std::string> heard;
  ASSERT_TRUE(run(owner->until([&](const test::ServerFrame& f) {
    heard.push_back(f.type);
    return f.re == 2;
  })));
  ASSERT_GE(heard.size(), 2u);
  // Other events may reach the owner earlier; the last two frames are the ones whose order
  // matters.
  EXPECT_EQ(std::vector<std::string>(heard.end() - 2, heard.end()), (std::vector<std::string>{"member_removed", "ok"}));

  const FileAnswer up = run(test::end_file_op(std::move(*begun), Bytes(body.begin() + 10'000, body.end())));
  EXPECT_TRUE(up.replied) << "a store refused is answered";
  EXPECT_FALSE(up.ok);
  EXPECT_EQ(up.error, "You are not a member of this server.");
  const auto kept = db::user_file_bytes(hub().db, ann->id());
  ASSERT_TRUE(kept);
  EXPECT_EQ(*kept, 0u);
  EXPECT_EQ(pending(), 0u);
  std::size_t files = 0;
  std::error_code ec;
  // With the error code, a directory that was never created leaves the count at 0 instead of
  // throwing.
  for (auto it = std::filesystem::directory_iterator(hub().files_dir, ec); !ec && it != decltype(it)(); ++it) ++files;
  EXPECT_EQ(files, 0u);
}

}  // namespace
}  // namespace qev::conn
