// What one chat message costs the database, counted with SQLite's own trace
// through the real handler: the conversation it goes to is read once,
// whatever its kind, by the check and the fan-out alike.
#include <algorithm>
#include <iostream>

#include "../fixture.hpp"
#include "db/dms.hpp"
#include "server/conn/arms/messages.hpp"
#include "support/statement_log.hpp"

namespace qev::conn {
namespace {

using namespace testing;

class ConnStatementsTest : public ConnTest {
 protected:
  std::vector<std::string> statements_of(Member& from, std::int64_t channel) {
    qev::testing::StatementLog log(hub().db);
    requests::SendMessage message{.channel_id = channel, .content = "", .nonce = "n", .sealed = seal_by(from.id)};
    EXPECT_EQ(said(from, std::move(message)), "ok");
    return log.statements();
  }
};

// A statement that reads what a conversation is or who is in it.
bool looks_up_conversation(std::string_view sql) {
  for (std::string_view table : {" dms", " groups", " group_members", "FROM channels c WHERE c.id"}) {
    if (sql.find(table) != std::string_view::npos) return true;
  }
  return false;
}

TEST_F(ConnStatementsTest, AChatMessageReadsItsConversationOnce) {
  Member& ann = member();
  Member& bob = member();
  Member& cid = member();
  const std::int64_t general = add_channel("general").id;
  const std::int64_t dm = db::open_dm(hub().db, ann.id, bob.id, 0)->channel_id;
  const std::vector<std::string> others{bob.id, cid.id};
  const std::int64_t group = *db::create_group(hub().db, ann.id, others, 0);

  const struct {
    const char* kind;
    std::int64_t channel;
  } cases[] = {{"public channel", general}, {"direct message", dm}, {"group", group}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.kind);
    const auto ran = statements_of(ann, c.channel);
    const auto lookups = std::count_if(ran.begin(), ran.end(), looks_up_conversation);
    std::cout << "statements for one message to a " << c.kind << ": " << ran.size() << " (" << lookups
              << " reading the conversation)\n";
    EXPECT_EQ(lookups, 1);
  }
}

}  // namespace
}  // namespace qev::conn
