// The casino's staff against the real qev-server binary over QUIC. One
// server is the Game Masters' home server (its operator points the trust
// anchor at its own certificate): there the community's owner is the Owner
// of the Game, runs the control room, names a Game Master, and both are
// given certificates. A second server, which trusts the first, accepts
// those certificates and treats their holders as staff.
#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <iterator>

#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {
namespace {

namespace fs = std::filesystem;
using test::number_at;
using test::QevClient;
using test::ServerFrame;
using test::text_at;

// The base64url SHA-256 fingerprint of the certificate in `data`.
std::string fingerprint_of(const fs::path& data) {
  std::ifstream in(data / "server-cert.der", std::ios::binary);
  const std::vector<std::uint8_t> der((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  EXPECT_FALSE(der.empty());
  return encoding::base64url_encode(crypto::sha256(der));
}

// One community: made with `links` (which makes its certificate), then run
// with the trust anchor `anchor`, or its own fingerprint when that is empty.
struct Community {
  Community(const char* name, std::string anchor = {}) : dir(name) {
    const auto made = test::run_to_end({{"links"}, dir.path(), {{"QEV_DIRECTORY", "off"}}});
    EXPECT_EQ(made.status, 0) << made.err;
    fingerprint = fingerprint_of(dir / "qev-data");
    server = std::make_unique<test::ServerProcess>(test::Launch{
        {"--bind", "127.0.0.1:0"},
        dir.path(),
        {{"QEV_DIRECTORY", "off"}, {"QEV_GM_HOME", anchor.empty() ? fingerprint : anchor}}});
    EXPECT_TRUE(server->wait_for_output(test::kBannerEnd)) << server->err();
    address = {asio::ip::make_address("127.0.0.1"), test::banner_port(server->out())};
    auto db = db::open(dir / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    owner_code = db::invite_code_for_role(*db, records::MemberRole::owner, 0).value_or("");
    invite_code = db::meta_get(*db, db::key::default_invite).value_or("");
  }
  ~Community() {
    server->signal(SIGINT);
    EXPECT_EQ(server->wait(), 0) << server->err();
  }

  test::TempDir dir;
  std::string fingerprint, owner_code, invite_code;
  std::unique_ptr<test::ServerProcess> server;
  asio::ip::udp::endpoint address;
};

// The caps of a current app (casino level 15) and of an app at level 12.
const std::vector<std::string> kCurrent = {"groups", "move", "casino_0_13_11"};
const std::vector<std::string> kLevel12 = {"groups", "move", "casino_0_12"};

class StaffTest : public ::testing::Test {
 protected:
  void SetUp() override {
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override { clients_.close(0, "test over"); }

  // A member with the key of `seed` logged in to `at` with `invite`.
  std::unique_ptr<QevClient> joined(const Community& at, const std::string& invite, std::string name,
                                    std::uint8_t seed, std::vector<std::string> caps = kCurrent) {
    crypto::Block32 key{};
    key.fill(seed);
    auto c = std::make_unique<QevClient>(key);
    const Status greeted = rt_.run(c->greet(clients_, at.address));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.name = std::move(name), .invite = invite, .caps = std::move(caps)}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  // The answer to the poker request `msg`.
  ServerFrame poker(QevClient& c, const std::string& msg) {
    auto reply = rt_.run(c.ask(++id_, R"({"op":"poker","msg":)" + msg + "}"));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().chain());
    return reply ? *reply : ServerFrame{};
  }
  ServerFrame cms(QevClient& c, const std::string& req) { return poker(c, R"({"op":"cms","req":)" + req + "}"); }

  // The next `poker` event whose message has the op `op`.
  ServerFrame next_poker(QevClient& c, std::string_view op) {
    auto frame = rt_.run(c.until([op](const ServerFrame& f) {
      return f.type == "poker" && text_at(f.body, {"ev", "msg", "op"}) == op;
    }));
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().chain());
    return frame ? *frame : ServerFrame{};
  }

  // The frames `c` receives before the answer to a ping.
  std::vector<ServerFrame> pending(QevClient& c) {
    const std::uint64_t id = ++id_;
    EXPECT_TRUE(rt_.run(c.send(id, R"({"op":"ping"})")));
    std::vector<ServerFrame> before;
    for (;;) {
      auto frame = rt_.run(c.read());
      if (!frame || frame->re == id) break;
      before.push_back(*frame);
    }
    return before;
  }

  static std::string refusal(const ServerFrame& f) {
    return f.type == "error" ? text_at(f.body, {"ev", "message"}).value_or("") : "(" + f.type + ")";
  }
  static std::string op_of(const ServerFrame& f) { return text_at(f.body, {"ev", "msg", "op"}).value_or(""); }

  // The "signed" certificate of a gm_cert reply, as a request writes it.
  static std::string signed_of(const ServerFrame& f) {
    std::string out = "{";
    for (const char* key : {"cert", "scheme", "payload", "sig"}) {
      if (out.size() > 1) out += ",";
      out += test::json_string(key) + ":" + test::json_string(text_at(f.body, {"ev", "msg", "signed", key}).value_or(""));
    }
    return out + "}";
  }

  test::Runtime rt_;
  quic::Endpoint clients_;
  std::uint64_t id_ = 10;
};

TEST_F(StaffTest, TheOwnerOfTheGameRunsTheControlRoom) {
  Community home("qev-home");
  auto olive = joined(home, home.owner_code, "Olive", 1);
  auto rook = joined(home, home.invite_code, "Rook", 2);
  auto old = joined(home, home.invite_code, "Old", 3, kLevel12);

  // A member who was not let in is shut out.
  EXPECT_EQ(refusal(cms(*rook, R"({"op":"overview"})")),
            "the control room is the Owner of the Game's (and whoever they let in)");
  const ServerFrame overview = cms(*olive, R"({"op":"overview"})");
  ASSERT_EQ(text_at(overview.body, {"ev", "msg", "res", "op"}), "overview") << overview.body;

  // Chips for Rook: the record reaches Rook, the words come back to Olive.
  const ServerFrame gave = cms(*olive, R"({"op":"adjust","uid":")" + rook->id() + R"(","delta":5000,"note":"welcome"})");
  EXPECT_EQ(text_at(gave.body, {"ev", "msg", "res", "what"}),
            "gave 5,000 chips to Rook (control room) (“welcome”) · 100,000 → 105,000")
      << gave.body;
  const ServerFrame record = next_poker(*rook, "record");
  EXPECT_EQ(number_at(record.body, {"ev", "msg", "me", "chips"}), 105'000u);
  // A member cannot pay themselves.
  EXPECT_EQ(refusal(cms(*olive, R"({"op":"adjust","uid":")" + olive->id() + R"(","delta":5,"note":""})")),
            "staff can't give or take their own chips");

  // The search finds Rook by a part of the name in any case.
  const ServerFrame found = cms(*olive, R"({"op":"players","query":"  rOO "})");
  EXPECT_NE(found.body.find("\"name\":\"Rook\""), std::string::npos) << found.body;
  EXPECT_EQ(found.body.find("\"name\":\"Olive\""), std::string::npos) << found.body;

  // An announcement reaches apps of casino level 13 and up.
  EXPECT_EQ(text_at(cms(*olive, R"({"op":"announce","text":"Doors open"})").body, {"ev", "msg", "res", "what"}),
            "Said to everyone in the casino");
  const ServerFrame said = next_poker(*rook, "announcement");
  EXPECT_EQ(text_at(said.body, {"ev", "msg", "from"}), "Olive");
  EXPECT_EQ(text_at(said.body, {"ev", "msg", "text"}), "Doors open");
  for (const ServerFrame& f : pending(*old)) EXPECT_NE(op_of(f), "announcement") << f.body;

  // Rook is let in, uses the room, and may not let others in.
  const ServerFrame access = cms(*olive, R"({"op":"set_access","uid":")" + rook->id() + R"(","on":true})");
  EXPECT_NE(access.body.find("[\"" + rook->id() + "\",\"Rook\"]"), std::string::npos) << access.body;
  EXPECT_EQ(text_at(cms(*rook, R"({"op":"overview"})").body, {"ev", "msg", "res", "op"}), "overview");
  EXPECT_EQ(refusal(cms(*rook, R"({"op":"set_access","uid":")" + old->id() + R"(","on":true})")),
            "only the Owner of the Game lets people into the control room");

  // Every act is in the staff log, newest first, by its actor's name.
  const ServerFrame log = poker(*rook, R"({"op":"staff_log_all"})");
  EXPECT_EQ(text_at(log.body, {"ev", "msg", "op"}), "staff_log_all") << log.body;
  const auto first = log.body.find("let Rook into the control room");
  const auto second = log.body.find("announced: “Doors open”");
  const auto third = log.body.find("gave 5,000 chips to Rook");
  EXPECT_TRUE(first < second && second < third) << log.body;
  EXPECT_NE(log.body.find("\"by\":\"Olive\""), std::string::npos);
}

TEST_F(StaffTest, AGameMastersCertificateIsIssuedAtHomeAndAcceptedElsewhere) {
  Community home("qev-home");
  auto olive = joined(home, home.owner_code, "Olive", 1);
  auto gwen = joined(home, home.invite_code, "Gwen", 2);
  // Gwen is named a Game Master at home; nobody is staff without a role.
  EXPECT_EQ(text_at(poker(*gwen, R"({"op":"gm_cert_ask"})").body, {"ev", "msg", "op"}), "gm_cert");
  EXPECT_NE(poker(*gwen, R"({"op":"gm_cert_ask"})").body.find("\"signed\":null"), std::string::npos);
  const ServerFrame named =
      poker(*olive, R"({"op":"set_role","uid":")" + gwen->id() + R"(","role":"game_master"})");
  EXPECT_EQ(op_of(named), "staff") << named.body;
  EXPECT_EQ(text_at(next_poker(*gwen, "record").body, {"ev", "msg", "me", "role"}), "game_master");

  const ServerFrame olive_cert = poker(*olive, R"({"op":"gm_cert_ask"})");
  const ServerFrame gwen_cert = poker(*gwen, R"({"op":"gm_cert_ask"})");
  ASSERT_EQ(text_at(gwen_cert.body, {"ev", "msg", "signed", "scheme"}).has_value(), true) << gwen_cert.body;
  const std::string payload = text_at(gwen_cert.body, {"ev", "msg", "signed", "payload"}).value_or("");
  EXPECT_EQ(text_at(payload, {"uid"}), gwen->id());
  EXPECT_EQ(text_at(payload, {"role"}), "game_master");
  EXPECT_EQ(number_at(payload, {"expires_ms"}).value_or(0) - number_at(payload, {"issued_ms"}).value_or(0),
            1'209'600'000u);
  EXPECT_NE(text_at(olive_cert.body, {"ev", "msg", "signed", "payload"}).value_or("").find("\"home_owner\":true"),
            std::string::npos);
  // At home a certificate is nothing to show.
  EXPECT_EQ(poker(*gwen, R"({"op":"gm_proof","signed":)" + signed_of(gwen_cert) + "}").type, "ok");

  // A community that trusts the home server.
  Community away("qev-away", home.fingerprint);
  auto olive_away = joined(away, away.invite_code, "Olive", 1);
  auto gwen_away = joined(away, away.invite_code, "Gwen", 2);
  EXPECT_EQ(refusal(poker(*gwen_away, R"({"op":"gm_cert_ask"})")), "this isn't the Game Masters' home server");
  EXPECT_EQ(refusal(cms(*olive_away, R"({"op":"overview"})")),
            "the control room is the Owner of the Game's (and whoever they let in)");
  EXPECT_EQ(refusal(poker(*gwen_away, R"({"op":"gift","uid":")" + olive_away->id() +
                                          R"(","chips":100,"item":null,"note":""})")),
            "only Game Masters and the Owner of the Game give gifts");
  // Someone else's certificate is refused; one's own is believed.
  EXPECT_EQ(refusal(poker(*olive_away, R"({"op":"gm_proof","signed":)" + signed_of(gwen_cert) + "}")),
            "that Game Master certificate is someone else's");
  const ServerFrame shown = poker(*gwen_away, R"({"op":"gm_proof","signed":)" + signed_of(gwen_cert) + "}");
  EXPECT_EQ(op_of(shown), "record") << shown.body;
  EXPECT_EQ(text_at(shown.body, {"ev", "msg", "me", "role"}), "game_master");
  const ServerFrame owner = poker(*olive_away, R"({"op":"gm_proof","signed":)" + signed_of(olive_cert) + "}");
  EXPECT_EQ(op_of(owner), "record") << owner.body;
  // Now they are staff here: the Owner of the Game enters the control room,
  // the Game Master gives a gift.
  EXPECT_EQ(text_at(cms(*olive_away, R"({"op":"overview"})").body, {"ev", "msg", "res", "op"}), "overview");
  const ServerFrame gift = poker(*gwen_away, R"({"op":"gift","uid":")" + olive_away->id() +
                                                 R"(","chips":100,"item":null,"note":"hello"})");
  EXPECT_EQ(op_of(gift), "staff") << gift.body;
  const ServerFrame gifted = next_poker(*olive_away, "gifted");
  EXPECT_EQ(text_at(gifted.body, {"ev", "msg", "from"}), "Gwen");
  EXPECT_EQ(number_at(gifted.body, {"ev", "msg", "chips"}), 100u);
  // A certificate tampered with does not pass.
  std::string forged = signed_of(gwen_cert);
  forged.replace(forged.find("game_master"), 11, "game_mastex");
  EXPECT_EQ(refusal(poker(*gwen_away, R"({"op":"gm_proof","signed":)" + forged + "}")),
            "that Game Master certificate's signature doesn't match");
}

}  // namespace
}  // namespace qev::e2e
