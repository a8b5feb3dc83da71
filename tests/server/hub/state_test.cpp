#include "server/hub/state.hpp"

#include <gtest/gtest.h>

#include <random>
#include <string>

namespace qev::hub {
namespace {

// Who is online, worked out afresh from the sessions.
OnlineMembers recount(const SessionTable& table) {
  OnlineMembers out;
  table.each_member([&](std::string_view member, std::span<const SessionId>) {
    out.emplace(std::string(member), *table.presence(member));
  });
  return out;
}

Session session_of(std::string user) {
  Session s;
  s.user_id = std::move(user);
  return s;
}

// Sessions come and go and change their flags at random; views are taken
// between the changes, some kept as logins keep theirs and some dropped, one
// kept only after later changes (a login that another overtook). Every view,
// put together or looked up in, must show who was online when it was taken.
TEST(SessionTableOnline, EveryViewShowsWhoWasOnlineWhenItWasTaken) {
  SessionTable table;
  std::mt19937 rng(7);
  std::uint64_t next_id = 1;
  std::vector<SessionId> live;
  std::optional<std::pair<OnlineView, OnlineMembers>> late;  // taken earlier, kept later
  for (int step = 0; step < 5000; ++step) {
    const unsigned roll = rng() % 10;
    if (roll < 4 || live.empty()) {
      const SessionId id{next_id++};
      table.emplace(id, session_of("m" + std::to_string(rng() % 40)));
      live.push_back(id);
    } else if (roll < 6) {
      const std::size_t at = rng() % live.size();
      table.erase(live[at]);
      live.erase(live.begin() + static_cast<std::ptrdiff_t>(at));
    } else if (roll < 8) {
      Session& s = table.at(live[rng() % live.size()]);
      const auto before = table.presence(s.user_id);
      (roll == 6 ? s.idle : s.dnd) = !(roll == 6 ? s.idle : s.dnd);
      if (table.presence(s.user_id) != before) table.presence_changed(s.user_id);
    } else {
      const OnlineView view = table.online();
      OnlineMembers seen = view.resolve();
      ASSERT_EQ(seen, recount(table)) << "step " << step;
      // Looked up without putting the list together: the same answers.
      const OnlineLookup lookup(view);
      for (int m = 0; m < 40; ++m) {
        const std::string member = "m" + std::to_string(m);
        const auto it = seen.find(member);
        const Presence* p = lookup.find(member);
        ASSERT_EQ(p != nullptr, it != seen.end()) << member << " at step " << step;
        if (p) {
          ASSERT_EQ(*p, it->second) << member << " at step " << step;
        }
      }
      if (roll == 8) table.keep_online(view, std::make_shared<const OnlineMembers>(seen));
      if (late) {
        table.keep_online(late->first, std::make_shared<const OnlineMembers>(late->second));
        late.reset();
      } else if (rng() % 4 == 0) {
        late.emplace(view, std::move(seen));
      }
    }
  }
  EXPECT_EQ(table.online().resolve(), recount(table));
  // With no view kept for a long time the log is folded, never unbounded.
  for (int i = 0; i < 10000; ++i) {
    Session& s = table.at(live.front());
    s.dnd = !s.dnd;
    table.presence_changed(s.user_id);
  }
  const OnlineView view = table.online();
  EXPECT_LE(view.changes.size(), 4 * table.members() + 256);
  EXPECT_EQ(view.resolve(), recount(table));
  table.clear();
  EXPECT_TRUE(table.online().resolve().empty());
}

}  // namespace
}  // namespace qev::hub
