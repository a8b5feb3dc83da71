// A kick or ban over QUIC against the real server, its casino open: every
// kind of thing a member can ask for, sent in the moment after the notice
// or already on its way when the removal lands, is refused or lands before
// the others hear of the removal, never after; her file streams are
// refused alike and an upload refused keeps nothing; she hears nothing
// more of a private voice channel; and once back by an invite with no
// roles she sees none of it.
#include <gtest/gtest.h>

#include <algorithm>
#include <future>
#include <memory>
#include <string>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "community_fixture.hpp"
#include "db/files.hpp"
#include "db/invites.hpp"
#include "db/members.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "quic/udp.hpp"
#include "support/file_client.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_scale.hpp"

namespace qev::e2e {
namespace {

using test::QevClient;
using test::ServerFrame;

constexpr std::string_view kNotAMember = "You are not a member of this server.";

std::string b64(std::size_t n, std::uint8_t fill = 5) {
  return encoding::base64url_encode(std::vector<std::uint8_t>(n, fill));
}

std::string sealed_by(const QevClient& from, std::size_t ct) {
  return R"({"key":{"owner":")" + from.id() + R"(","id":")" + b64(12) + R"("},"nonce":")" + b64(12) +
         R"(","ct":")" + b64(ct) + R"(","sig":")" + b64(64) + R"("})";
}

class RemovalTest : public CommunityServer {
 protected:
  RemovalTest() : CommunityServer("qev-removal") {}

  // A casino-level client that logged in with `invite`; its `ready`.
  std::unique_ptr<QevClient> joined(const std::string& invite, const std::string& name, const crypto::Block32& seed,
                                    ServerFrame* ready = nullptr) {
    auto c = std::make_unique<QevClient>(seed);
    const Status greeted = run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto answer = run(c->login({.name = name, .invite = invite, .caps = {"groups", "move", "casino_0_13_11"}}));
    EXPECT_TRUE(answer && answer->type == "ready") << (answer ? answer->body : answer.error().chain());
    if (ready != nullptr && answer) *ready = *answer;
    return c;
  }

  ServerFrame ask(QevClient& c, const std::string& request) {
    const auto answer = run(c.ask(++id_, request));
    EXPECT_TRUE(answer) << request;
    return answer ? *answer : ServerFrame{};
  }
  // The request's event's number at `path`, read from the event that answers it.
  std::uint64_t made(QevClient& c, const std::string& request, const std::string& event,
                     std::initializer_list<std::string_view> path) {
    EXPECT_TRUE(run(c.send(++id_, request)));
    const auto got = run(c.next_of(event));
    EXPECT_TRUE(got) << request;
    return got ? test::number_at(got->body, path).value_or(0) : 0;
  }

  std::future<test::FileAnswer> file(QevClient& c, std::string request, Bytes body = {}) {
    return asio::co_spawn(rt_.strand(), test::file_op(c.connection(), std::move(request), std::move(body)),
                          asio::use_future);
  }
  static test::FileAnswer got(std::future<test::FileAnswer>& f) {
    EXPECT_EQ(f.wait_for(test::scaled(std::chrono::milliseconds(30'000))), std::future_status::ready);
    return f.get();
  }

  // A voice join signed by the member's key.
  static std::string voice_join(std::uint64_t channel, const crypto::Block32& seed) {
    crypto::PublicKey session_key{};
    session_key.fill(7);
    const auto sig = crypto::SigningKey(seed).sign(crypto::session_key_message(channel, session_key));
    return R"({"op":"voice_join","channel_id":)" + std::to_string(channel) + R"(,"e2ee_pub":")" +
           encoding::base64url_encode(session_key) + R"(","e2ee_sig":")" + encoding::base64url_encode(sig) +
           R"(","self_mute":false,"self_deaf":false})";
  }
  // Reads the member's frames until the answer to `ping`, which it sends.
  std::vector<ServerFrame> until_ping(QevClient& c) {
    const std::uint64_t ping = ++id_;
    EXPECT_TRUE(run(c.send(ping, R"({"op":"ping","t":1})")));
    std::vector<ServerFrame> seen;
    EXPECT_TRUE(run(c.until([&](const ServerFrame& f) {
      if (f.re != ping) seen.push_back(f);
      return f.re == ping;
    })));
    return seen;
  }

  std::uint64_t id_ = 100;
};

// Every effect, for a kick and a ban, each sent in the moment after the
// notice ("window") or on its way when the removal lands ("in flight").
TEST_F(RemovalTest, NothingOfARemovedMembersLandsAfterTheRemoval) {
  const crypto::Block32 owner_seed{1}, bob_seed{2};
  auto owner = joined(owner_code_, "Olive", owner_seed);
  auto bob = joined(invite_code_, "Bob", bob_seed);
  const std::uint64_t crew =
      made(*owner, R"({"op":"create_role","name":"crew","color":0,"perms":0,"hoist":false})", "role_upserted",
           {"ev", "role", "id"});
  const std::uint64_t den = made(*owner, R"({"op":"create_channel","name":"den","kind":"text"})",
                                 "channel_upserted", {"ev", "channel", "id"});
  const std::uint64_t hideout =
      made(*owner,
           R"({"op":"create_channel","name":"hideout","kind":"voice","private":true,"view_roles":[)" +
               std::to_string(crew) + "]}",
           "channel_upserted", {"ev", "channel", "id"});
  const auto crew_of = [&](const QevClient& m) {
    return R"({"op":"set_member_roles","user_id":")" + m.id() + R"(","roles":[)" + std::to_string(crew) + "]}";
  };
  ASSERT_EQ(ask(*owner, crew_of(*bob)).type, "ok");
  const std::uint64_t bob_voice = [&] {
    const ServerFrame ready = ask(*bob, voice_join(hideout, bob_seed));
    EXPECT_EQ(ready.type, "voice_ready") << ready.body;
    return test::number_at(ready.body, {"ev", "session"}).value_or(0);
  }();

  struct Case {
    const char* removal;
    bool in_flight;
  };
  std::uint8_t seed_byte = 10;
  for (const Case c : {Case{"kick", false}, Case{"ban", false}, Case{"kick", true}, Case{"ban", true}}) {
    const std::string name = std::string(c.removal) + (c.in_flight ? "-in-flight" : "-window");
    SCOPED_TRACE(name);
    const crypto::Block32 seed{++seed_byte};
    auto carol = joined(invite_code_, "Carol", seed);
    ASSERT_EQ(ask(*owner, crew_of(*carol)).type, "ok");
    // What her requests work on: her message, her file, her presence in the
    // private voice channel.
    const std::uint64_t message =
        made(*carol,
             R"({"op":"send_message","channel_id":)" + std::to_string(den) + R"(,"content":"","nonce":"before","sealed":)" +
                 sealed_by(*carol, 32) + "}",
             "message_created", {"ev", "message", "id"});
    const Bytes kept = test::pattern(64);
    auto first = file(*carol, test::put_request("sealed", "notes", kept.size()), kept);
    const test::FileAnswer put_before = got(first);
    ASSERT_TRUE(put_before.ok) << put_before.error;
    ASSERT_EQ(ask(*carol, voice_join(hideout, seed)).type, "voice_ready");
    until_ping(*bob);

    const std::vector<std::pair<const char*, std::string>> asked{
        {"post", R"({"op":"send_message","channel_id":)" + std::to_string(den) + R"(,"content":"","nonce":"late-)" +
                     name + R"(","sealed":)" + sealed_by(*carol, 32) + "}"},
        {"edit", R"({"op":"edit_message","message_id":)" + std::to_string(message) + R"(,"content":"","sealed":)" +
                     sealed_by(*carol, 48) + "}"},
        {"reaction", R"({"op":"react","message_id":)" + std::to_string(message) + R"(,"emoji":"🎉","add":true})"},
        {"vanity", R"({"op":"set_vanity","code":"carols-den"})"},
        {"poker", R"({"op":"poker","msg":{"op":"casino_chat","text":"late line"}})"},
        {"casino", R"({"op":"poker","msg":{"op":"casino","req":{"do":"open"}}})"},
        {"voice join", voice_join(hideout, seed)},
        {"call key", R"({"op":"e2ee_keys","epoch":1,"keys":[{"to":)" + std::to_string(bob_voice) +
                         R"(,"nonce":"AQ","ct":"Ag"}]})"},
    };
    std::string batch;
    const std::uint64_t first_id = id_ + 1;
    for (const auto& [what, request] : asked) batch += QevClient::frame(++id_, request);
    const std::uint64_t removal_id = ++id_;
    const std::string removal =
        std::string(R"({"op":")") + c.removal + R"(","user_id":")" + carol->id() + R"("})";
    const Bytes late = test::pattern(2'000);

    std::future<test::FileAnswer> upload, download;
    const auto send_hers = [&] {
      upload = file(*carol, test::put_request("sealed", "late", late.size()), late);
      download = file(*carol, test::get_request(put_before.id));
      ASSERT_TRUE(run(carol->send_raw(batch)));
    };
    // The removal is answered once it has landed: the owner hears
    // member_removed first.
    const auto removed = [&] {
      ASSERT_TRUE(run(owner->send(removal_id, removal)));
      bool told = false;
      const auto answer = run(owner->until([&](const ServerFrame& f) {
        told = told || (f.type == "member_removed" && test::text_at(f.body, {"ev", "user_id"}) == carol->id());
        return f.re == removal_id;
      }));
      ASSERT_TRUE(answer);
      EXPECT_EQ(answer->type, "ok") << answer->body;
      EXPECT_TRUE(told) << "answered before the removal landed";
    };
    if (c.in_flight) {
      send_hers();
      removed();
    } else {
      removed();
      ASSERT_TRUE(run(carol->next_of("kicked")));
      send_hers();
    }
    // bob mutes: the private channel's roster changes after the removal.
    // What bob reads up to his answer, then up to a ping.
    const std::uint64_t mute = ++id_;
    ASSERT_TRUE(run(bob->send(mute, R"({"op":"voice_state","self_mute":true,"self_deaf":false})")));
    std::vector<ServerFrame> bobs;
    ASSERT_TRUE(run(bob->until([&](const ServerFrame& f) {
      if (f.re != mute) bobs.push_back(f);
      return f.re == mute;
    })));
    for (const ServerFrame& f : until_ping(*bob)) bobs.push_back(f);

    // Each of her requests is refused as a non-member's, or answered in
    // flight, before the removal was told.
    std::vector<ServerFrame> hers;
    std::size_t answered = 0;
    bool kicked = !c.in_flight;  // read already in the window
    ASSERT_TRUE(run(carol->until([&](const ServerFrame& f) {
      hers.push_back(f);
      if (f.re >= first_id && f.re < first_id + asked.size()) ++answered;
      kicked = kicked || f.type == "kicked";
      return kicked && answered == asked.size();
    }))) << [&] {
      std::string seen;
      for (const ServerFrame& f : hers) seen += f.body + "\n";
      return seen;
    }();
    std::vector<bool> landed(asked.size(), false);
    bool after_notice = kicked;
    for (const ServerFrame& f : hers) {
      if (f.type == "kicked") after_notice = true;
      if (f.re >= first_id && f.re < first_id + asked.size()) {
        const auto i = static_cast<std::size_t>(f.re - first_id);
        const bool refused = f.type == "error" && test::text_at(f.body, {"ev", "code"}) == "banned";
        if (refused) {
          EXPECT_EQ(test::text_at(f.body, {"ev", "message"}), kNotAMember);
        }
        // In flight, a request may land before the removal and its answer
        // still follow the notice: what it did is judged by bob's frames.
        EXPECT_TRUE(refused || c.in_flight) << asked[i].first << ": " << f.body;
        landed[i] = !refused && f.type != "error";
      } else if (after_notice) {
        EXPECT_NE(f.type, "voice_upserted") << "a private roster after the notice: " << f.body;
        EXPECT_NE(f.type, "e2ee_key") << f.body;
      }
    }
    const quic::Error closed = run(carol->closed());
    EXPECT_EQ(closed.code, 4u);

    // Her file streams: refused alike, and a refused upload left nothing.
    const test::FileAnswer up = got(upload), down = got(download);
    for (const test::FileAnswer* a : {&up, &down}) {
      EXPECT_TRUE(!a->replied || a->ok || a->error == kNotAMember) << a->error;
      if (!c.in_flight) {
        EXPECT_EQ(a->error, kNotAMember) << (a == &up ? "upload" : "download");
      }
    }
    if (!c.in_flight) {
      EXPECT_TRUE(down.bytes.empty());
    }
    {
      auto db = db::open(db_path());
      ASSERT_TRUE(db);
      const auto bytes = db::user_file_bytes(*db, carol->id());
      ASSERT_TRUE(bytes);
      EXPECT_EQ(*bytes, kept.size() + (up.ok ? late.size() : 0)) << "a refused upload kept nothing";
      if (up.ok) {
        EXPECT_TRUE(db::file_by_id(*db, up.id));
      }
    }

    // bob heard of her requests that landed before he heard of the removal,
    // and of nothing of hers after it.
    const auto told = std::find_if(bobs.begin(), bobs.end(), [](const ServerFrame& f) { return f.type == "member_removed"; });
    ASSERT_NE(told, bobs.end());
    for (auto f = told + 1; f != bobs.end(); ++f) {
      const bool hers_now = f->body.find(carol->id()) != std::string::npos && f->type != "member_upserted";
      EXPECT_FALSE(hers_now || f->type == "message_created" || f->type == "message_updated" || f->type == "e2ee_key")
          << "after member_removed: " << f->body;
    }
    bobs.erase(told, bobs.end());
    const auto heard = [&](const char* type) {
      return std::any_of(bobs.begin(), bobs.end(), [&](const ServerFrame& f) { return f.type == type; });
    };
    EXPECT_EQ(heard("message_created"), static_cast<bool>(landed[0]));
    EXPECT_EQ(heard("e2ee_key"), static_cast<bool>(landed[7]));

    // Her post is stored exactly when it was answered (her first is there too).
    const ServerFrame page =
        ask(*owner, R"({"op":"fetch_history","channel_id":)" + std::to_string(den) + R"(,"limit":50})");
    ASSERT_EQ(page.type, "history") << page.body;
    const std::string author = R"("author":")" + carol->id() + '"';
    std::size_t posts = 0;
    for (auto at = page.body.find(author); at != std::string::npos; at = page.body.find(author, at + 1)) ++posts;
    EXPECT_EQ(posts, landed[0] ? 2u : 1u) << page.body;
  }
}

// Two moderators at once: the owner bans her while an admin kicks her, the
// two requests sent together from two connections, in either order, round
// after round. Whichever lands first, she stays banned: no invite lets her
// back.
TEST_F(RemovalTest, ABanAndAKickAtOnceLeaveHerBanned) {
  const crypto::Block32 owner_seed{1}, admin_seed{2};
  auto owner = joined(owner_code_, "Olive", owner_seed);
  auto admin = joined(invite_code_, "Adam", admin_seed);
  ASSERT_EQ(ask(*owner, R"({"op":"set_role","user_id":")" + admin->id() + R"(","role":"admin"})").type, "ok");
  auto db = db::open(db_path());
  ASSERT_TRUE(db);
  constexpr int kRounds = 20;
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE("round " + std::to_string(round));
    crypto::Block32 seed{};
    seed[0] = 50;
    seed[1] = static_cast<std::uint8_t>(round);
    auto carol = joined(invite_code_, "Carol", seed);
    const std::uint64_t ban = ++id_, kick = ++id_;
    const std::string ban_request = R"({"op":"ban","user_id":")" + carol->id() + R"("})";
    const std::string kick_request = R"({"op":"kick","user_id":")" + carol->id() + R"("})";
    // Each on its own connection, written before either is read.
    if (round % 2 == 0) {
      ASSERT_TRUE(run(owner->send(ban, ban_request)));
      ASSERT_TRUE(run(admin->send(kick, kick_request)));
    } else {
      ASSERT_TRUE(run(admin->send(kick, kick_request)));
      ASSERT_TRUE(run(owner->send(ban, ban_request)));
    }
    const auto banned = run(owner->reply_to(ban));
    const auto kicked = run(admin->reply_to(kick));
    ASSERT_TRUE(banned && kicked);
    EXPECT_EQ(banned->type, "ok") << banned->body;
    EXPECT_EQ(kicked->type, "ok") << kicked->body;

    const auto row = db::user(*db, carol->id());
    EXPECT_TRUE(row && row->banned) << "the kick lifted the ban";
    // Her invite does not let her back. (In every fifth round only: a
    // refused login holds one of the address's few places for connections
    // not logged in until the server closes it.)
    if (round % 5 == 4) {
      QevClient again(seed);
      ASSERT_TRUE(run(again.greet(clients_, address_)));
      const auto back = run(again.login({.name = "Carol", .invite = invite_code_, .caps = {"groups"}}));
      ASSERT_TRUE(back);
      EXPECT_EQ(back->type, "error") << "the kick lifted the ban";
      EXPECT_EQ(test::text_at(back->body, {"ev", "code"}), "banned") << back->body;
      EXPECT_EQ(test::text_at(back->body, {"ev", "message"}), "You are banned from this server.");
    }
  }
}

// A kicked member who comes back by an invite has no roles: her `ready`
// shows no one in the private voice channel she saw before, and she hears
// nothing of it after.
TEST_F(RemovalTest, AKickedMemberBackWithNoRolesSeesNoPrivateVoice) {
  const crypto::Block32 owner_seed{1}, bob_seed{2}, carol_seed{3};
  auto owner = joined(owner_code_, "Olive", owner_seed);
  auto bob = joined(invite_code_, "Bob", bob_seed);
  const std::uint64_t crew =
      made(*owner, R"({"op":"create_role","name":"crew","color":0,"perms":0,"hoist":false})", "role_upserted",
           {"ev", "role", "id"});
  const std::uint64_t hideout =
      made(*owner,
           R"({"op":"create_channel","name":"hideout","kind":"voice","private":true,"view_roles":[)" +
               std::to_string(crew) + "]}",
           "channel_upserted", {"ev", "channel", "id"});
  auto carol = joined(invite_code_, "Carol", carol_seed);
  for (const QevClient* m : {bob.get(), carol.get()}) {
    ASSERT_EQ(ask(*owner, R"({"op":"set_member_roles","user_id":")" + m->id() + R"(","roles":[)" +
                              std::to_string(crew) + "]}")
                  .type,
              "ok");
  }
  ASSERT_EQ(ask(*bob, voice_join(hideout, bob_seed)).type, "voice_ready");
  ASSERT_EQ(ask(*owner, R"({"op":"kick","user_id":")" + carol->id() + R"("})").type, "ok");
  EXPECT_EQ(run(carol->closed()).code, 4u);

  ServerFrame ready;
  auto back = joined(invite_code_, "Carol", carol_seed, &ready);
  EXPECT_EQ(ready.body.find("hideout"), std::string::npos) << "no private channel: " << ready.body;
  EXPECT_EQ(ready.body.find(R"("channel_id":)" + std::to_string(hideout)), std::string::npos)
      << "bob's presence there: " << ready.body;

  ASSERT_EQ(ask(*bob, R"({"op":"voice_state","self_mute":true,"self_deaf":false})").type, "ok");
  for (const ServerFrame& f : until_ping(*back)) EXPECT_NE(f.type, "voice_upserted") << f.body;
}

}  // namespace
}  // namespace qev::e2e
