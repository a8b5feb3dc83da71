// The name the casino shows for a member is the one her sessions hold,
// which every change of her name reaches before it is answered: what the
// next round of any session of hers shows, through the request loop over
// real QUIC. Two places show it after a round: the Bonfire, which keeps the
// name of the round's asker as the request brought it, and the profile
// pushed to her sessions, which names her as her sessions hold her.
#include <future>
#include <ostream>
#include <vector>

#include "casino_fixture.hpp"
#include "poker/fair.hpp"
#include "proto/encoding.hpp"

namespace qev::conn {
namespace {

using namespace testing;
using test::text_at;

class ConnCasinoNamesTest : public ConnCasinoTest {
 protected:
  // What a round showed of its player.
  struct Shown {
    std::string profile;  // her profile's name, pushed once the round landed
    std::string bonfire;  // the Bonfire's name for her, asked after it
    bool operator==(const Shown&) const = default;
    friend std::ostream& operator<<(std::ostream& out, const Shown& s) {
      return out << "{profile " << s.profile << ", bonfire " << s.bonfire << "}";
    }
  };
  static Shown both(const std::string& name) { return {name, name}; }

  // A member stored as `name`, and a session of hers that logged in with
  // it from a client of the newest casino level.
  std::unique_ptr<test::QevClient> session(const crypto::Block32& key, const std::string& name) {
    auto app = greeted(&key);
    EXPECT_TRUE(db::upsert_member(hub().db, app->id(), name, MemberRole::member, false, clock().unix_ms()));
    const auto ready =
        run(app->login({.name = name, .caps = {"groups", "move", "casino_0_13_11"}}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return app;
  }

  static std::string poker(std::string_view msg) { return R"({"op":"poker","msg":)" + std::string(msg) + "}"; }
  static std::string casino(std::string_view req) { return poker(R"({"op":"casino","req":)" + std::string(req) + "}"); }
  static std::string dice(const std::string& commit, std::uint64_t seed) {
    return casino(R"({"do":"play","commit":")" + commit + R"(","seed":")" +
                  encoding::hex_lower(poker::fair::test_seed(seed)) +
                  R"(","bet":{"game":"dice","chips":100,"chance":5000,"over":true}})");
  }

  // The commit of the member's next round.
  std::string commit_of(test::QevClient& app) {
    const auto opened = run(app.ask(next_id_++, casino(R"({"do":"open"})")));
    const auto commit = opened ? text_at(opened->body, {"ev", "msg", "res", "view", "commit"}) : std::nullopt;
    EXPECT_TRUE(commit) << (opened ? opened->body : opened.error().chain());
    return commit.value_or("");
  }

  // The answer to the request `id` sent before, and the name of the profile
  // pushed to this session before it.
  std::pair<Result<test::ServerFrame>, std::string> answer_and_profile(test::QevClient& app, std::uint64_t id) {
    std::string profile = "(no profile)";
    auto answer = run(app.until([&](const test::ServerFrame& f) {
      if (f.re == 0 && f.type == "poker") {
        if (auto name = text_at(f.body, {"ev", "msg", "me", "name"})) profile = *name;
      }
      return f.re == id;
    }));
    return {std::move(answer), profile};
  }

  // The Bonfire's name for the one member who has fed it.
  std::string bonfire_name(test::QevClient& app) {
    const auto view = run(app.ask(next_id_++, poker(R"({"op":"bonfire"})")));
    const auto top = view ? text_at(view->body, {"ev", "msg", "view", "top", "0", "0"}) : std::nullopt;
    EXPECT_TRUE(top) << (view ? view->body : view.error().chain());
    return top.value_or("(none)");
  }

  // One dice round of the session's, answered, and what it showed.
  Shown round(test::QevClient& app) {
    const std::uint64_t id = next_id_++;
    EXPECT_TRUE(run(app.send(id, dice(commit_of(app), id))));
    auto [answer, profile] = answer_and_profile(app, id);
    EXPECT_TRUE(answer && answer->type == "poker") << (answer ? answer->body : answer.error().chain());
    return {profile, bonfire_name(app)};
  }

  // Renames her through the profile, from `app`; the rename is answered.
  void rename(test::QevClient& app, const std::string& name) {
    const auto renamed = run(app.ask(next_id_++, R"({"op":"update_profile","name":)" + test::json_string(name) + "}"));
    ASSERT_TRUE(renamed && renamed->type == "ok") << (renamed ? renamed->body : renamed.error().chain());
  }

  const crypto::Block32 ann_key_{7};
  std::uint64_t next_id_ = 10;
  const std::chrono::milliseconds limit_ = test::scaled(std::chrono::milliseconds(20'000));
};

TEST_F(ConnCasinoNamesTest, ANewNameIsWhatTheNextRoundOfEachOfHerSessionsShows) {
  auto first = session(ann_key_, "Ann");
  auto second = session(ann_key_, "Ann");
  ASSERT_EQ(round(*first), both("Ann"));
  rename(*second, "Annie");
  for (test::QevClient* app : {first.get(), second.get()}) EXPECT_EQ(round(*app), both("Annie"));
}

// The casino reads her facts when it takes her request up, not when she
// sent it: a round that waited behind the casino while a rename was
// answered shows the new name.
TEST_F(ConnCasinoNamesTest, ARoundThatWaitedWhileARenameWasAnsweredShowsTheNewName) {
  auto first = session(ann_key_, "Ann");
  auto second = session(ann_key_, "Ann");
  const std::string commit = commit_of(*first);
  std::promise<void> release;
  auto holding = hold_casino(release.get_future().share());
  ASSERT_EQ(holding.wait_for(limit_), std::future_status::ready);
  const std::uint64_t id = next_id_++;
  ASSERT_TRUE(run(first->send(id, dice(commit, id))));
  ASSERT_TRUE(casino_waits_for(1)) << "her round never reached the casino";
  rename(*second, "Annie");
  release.set_value();
  auto [answer, profile] = answer_and_profile(*first, id);
  ASSERT_TRUE(answer && answer->type == "poker") << (answer ? answer->body : answer.error().chain());
  EXPECT_EQ((Shown{profile, bonfire_name(*first)}), both("Annie"));
}

// Her users row changed behind the server's back, with nothing refreshed:
// the round shows the name her sessions hold, for it reads no row of hers.
TEST_F(ConnCasinoNamesTest, ARoundShowsTheNameHerSessionsHoldNotHerRow) {
  auto app = session(ann_key_, "Ann");
  sql(("UPDATE users SET name = 'Mallory' WHERE id = '" + app->id() + "'").c_str());
  EXPECT_EQ(round(*app), both("Ann"));
}

}  // namespace
}  // namespace qev::conn
