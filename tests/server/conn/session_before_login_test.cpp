// Requests answered before a login, over a real session: bug reports,
// submissions in parts and an author's own submissions.
#include "server/conn/session.hpp"

#include "db/settings.hpp"
#include "proto/digest.hpp"
#include "server/conn/before_login.hpp"
#include "server_fixture.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using namespace std::chrono_literals;
using test::QevClient;
using test::ServerFrame;
using ConnSessionTest = ConnServerTest;

// Neither connection logs in. The first meets a closed inbox and is refused, the second is
// answered `ok` after the setting is turned on; both then end with the ordinary "bye" close.
TEST_F(ConnSessionTest, ABugReportIsAnsweredOnceAndTheConnectionEnds) {
  const std::string report = R"({"op":"report_bug","report":{"title":"Crash","body":"on start","kind":"bug"}})";
  {
    auto c = greeted();  // the inbox is closed
    EXPECT_EQ(error_of(run(c->ask(5, report))), "rate_limited: This server doesn't collect bug reports.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  // Written straight to the hub's database while the server runs; the next connection must already
  // go by it.
  ASSERT_TRUE(db::meta_set(hub().db, db::key::bug_reports, "1"));
  auto c = greeted();
  const auto answer = run(c->ask(6, report));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "ok");
  EXPECT_EQ(answer->re, 6u);
  EXPECT_FALSE(run(c->read()));  // the stream ends after the one answer
  EXPECT_EQ(close_of(*c), kBye);
  // Answering a report must leave no session registered in the hub.
  EXPECT_TRUE(hub().state.lock()->sessions.empty());
}

TEST_F(ConnSessionTest, MySubmissionsNeedsTheAuthorsProof) {
  {
    auto c = greeted();
    // The author id comes from a real client, so it is well formed and the refusal rests on the
    // signature alone.
    auto other = std::make_unique<QevClient>();
    EXPECT_EQ(error_of(run(c->ask(2, R"({"op":"my_submissions","author_id":")" + other->id() + R"(","sig":")" +
                                         b64(64) + R"("})"))),
              "unauthorized: That signature doesn't check out.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  auto c = greeted();
  // The signed digest is the SHA-256 of a fixed label, not of the request's own fields.
  const auto sig = run(c->submission_sig(crypto::sha256(ByteView(kMySubmissionsLabel))));
  ASSERT_TRUE(sig);
  const auto answer =
      run(c->ask(3, R"({"op":"my_submissions","author_id":")" + c->id() + R"(","sig":")" + *sig + R"("})"));
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "my_submissions") << answer->body;
  EXPECT_EQ(close_of(*c), kBye);
}

class ConnSubmissionTest : public ConnSessionTest {
 protected:
  // Submissions are switched on before each test; a failed assertion here makes gtest skip the
  // test's body.
  void SetUp() override { ASSERT_TRUE(db::meta_set(hub().db, db::key::plugin_submissions, "1")); }

  static std::string files_json(const std::vector<records::SourceFile>& files) {
    std::string out = "[";
    for (const auto& f : files) {
      // `out` holds just "[" before the first file, so its length is 1 and no comma is written; an
      // empty list gives "[]".
      if (out.size() > 1) out += ",";
      out += R"({"path":)" + test::json_string(f.path) + R"(,"data":)" + test::json_string(f.data) + "}";
    }
    return out + "]";
  }
  // Kind and version are constants here, whatever `s` holds. A record that is to be signed must
  // therefore carry "program" and "1.0", or its digest would not match what is sent.
  static std::string submission_json(const records::PluginSubmission& s) {
    return R"({"op":"submit_plugin","submission":{"name":)" + test::json_string(s.name) + R"(,"kind":"program",)" +
           R"("version":"1.0","files":)" + files_json(s.files) + R"(,"author_id":)" + test::json_string(s.author_id) +
           R"(,"sig":)" + test::json_string(s.sig) + R"(,"parts":)" + std::to_string(s.parts) + "}}";
  }
  // A part names neither an id nor the submission it belongs to: it counts as the next part by its
  // place in the stream.
  static std::string part_json(const std::vector<records::SourceFile>& files) {
    return R"({"op":"submission_part","files":)" + files_json(files) + "}";
  }
  static std::string b64_text(std::string_view text) { return encoding::base64url_encode(ByteView(text)); }
};

TEST_F(ConnSubmissionTest, ASignedSubmissionInPartsIsJoinedCheckedAndAnsweredWithItsId) {
  auto c = greeted();
  const records::SourceFile cargo{"Cargo.toml", b64_text("[package]\nname = \"x\"\n")};
  // Both pieces carry the same path, which marks them as one file. The first is 10 bytes long, not
  // a multiple of 3, so chaining the two base64 texts would not give the encoding of the whole:
  // the decoded bytes have to be joined.
  const records::SourceFile main_a{"src/main.rs", b64_text("fn main() ")}, main_b{"src/main.rs", b64_text("{}")};
  // The author signs the whole submission, its chunked file joined.
  records::PluginSubmission whole{.name = "Tool", .kind = "program", .version = "1.0",
                                  .files = {cargo, {"src/main.rs", b64_text("fn main() {}")}}, .author_id = c->id()};
  const auto sig = run(c->submission_sig(control::submission_digest(whole)));
  ASSERT_TRUE(sig);
  records::PluginSubmission first = whole;
  first.files = {cargo, main_a};
  first.sig = *sig;
  // `parts` counts the frames that follow, not this one: 1 means that a single submission_part
  // comes after it. The signature was made before this field was set.
  first.parts = 1;
  ASSERT_TRUE(run(c->send(8, submission_json(first))));
  ASSERT_TRUE(run(c->send(9, part_json({main_b}))));
  const auto answer = run(c->reply_to(8));  // the parts are not answered one by one
  ASSERT_TRUE(answer);
  EXPECT_EQ(answer->type, "submitted") << answer->body;
  EXPECT_EQ(answer->re, 8u);
  // A missing id reads as 0 and fails here too.
  EXPECT_GT(test::number_at(answer->body, {"ev", "id"}).value_or(0), 0u);
  EXPECT_EQ(close_of(*c), kBye);
}

// A refusal ends its connection, so each case greets a new client.
TEST_F(ConnSubmissionTest, Refusals) {
  LogCapture log("qev_server::conn=debug");
  const records::PluginSubmission plain{.name = "Tool", .files = {{"Cargo.toml", b64_text("[package]")}}};
  {
    auto c = greeted();
    auto too_many = plain;
    // 201 is the first count past the limit of 200; the refusal comes on the opening frame, with
    // no part sent.
    too_many.parts = 201;
    EXPECT_EQ(error_of(run(c->ask(1, submission_json(too_many)))), "rate_limited: It comes in 201 parts: 200 at most.");
    EXPECT_EQ(close_of(*c), kBye);
    EXPECT_TRUE(log.contains("submission refused: It comes in 201 parts: 200 at most."));
  }
  {
    auto c = greeted();
    auto in_parts = plain;
    // Two parts are promised and one is sent. The ping arrives where the second is due, and the
    // refusal answers request 1, the submission, not the ping's 3.
    in_parts.parts = 2;
    ASSERT_TRUE(run(c->send(1, submission_json(in_parts))));
    ASSERT_TRUE(run(c->send(2, part_json({{"a.rs", b64_text("a")}}))));
    ASSERT_TRUE(run(c->send(3, R"({"op":"ping","t":1})")));
    EXPECT_EQ(error_of(run(c->reply_to(1))), "rate_limited: Expected the rest of its files.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();  // a signature by someone else
    auto forged = plain;
    forged.author_id = std::make_unique<QevClient>()->id();
    forged.sig = b64(64);
    EXPECT_EQ(error_of(run(c->ask(1, submission_json(forged)))), "rate_limited: Its signature doesn't check out.");
    EXPECT_EQ(close_of(*c), kBye);
  }
  {
    auto c = greeted();  // unsigned and taken: answered ok
    // With no author and no signature the answer is a plain `ok`, where the signed submission
    // above gets `submitted` and an id.
    const auto answer = run(c->ask(1, submission_json(plain)));
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->type, "ok") << answer->body;
  }
}

}  // namespace
}  // namespace qev::conn
