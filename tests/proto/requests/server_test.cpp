// Bodies of the requests on the community's own settings.
#include "proto/requests/server.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using testing::Reads;
using testing::Refused;

// Checks the requests that change the community's settings, such as invites, the vanity code, the
// icon and the idle channel. The rows go through the shared helpers, which put the text into a
// frame with id 1 and read it with read_client_frame. Good rows must give the right variant with
// equal fields, bad rows the exact message. A row stands alone, and no state passes between them.
TEST(ServerRequests, Read) {
  // For the optional fields, an absent member, a null and a dropped last element mean the same:
  // the three set_vanity spellings equal SetVanity{}. Null also holds a place, so
  // ["update_server",null,"Weekly games"] sets the second field alone.
  const Reads cases[] = {
      {R"({"op":"create_invite"})", CreateInvite{}},
      {R"(["create_invite"])", CreateInvite{}},
      {R"(["create_invite",10,null,true])", CreateInvite{10, std::nullopt, true}},
      {R"({"op":"create_invite","max_uses":null,"expires_secs":3600})", CreateInvite{std::nullopt, 3600}},
      {R"({"op":"list_invites","page":2})", ListInvites{}},
      {R"(["list_invites"])", ListInvites{}},
      {R"({"op":"create_bot_invite","x":[1]})", CreateBotInvite{}},
      {R"({"op":"revoke_invite","code":"abc"})", RevokeInvite{"abc"}},
      {R"({"op":"set_vanity"})", SetVanity{}},
      {R"({"op":"set_vanity","code":null})", SetVanity{}},
      {R"(["set_vanity"])", SetVanity{}},
      {R"(["set_vanity","club-7"])", SetVanity{"club-7"}},
      {R"({"op":"set_short_links","on":false})", SetShortLinks{false}},
      {R"({"op":"update_server","description":"Weekly games"})", UpdateServer{std::nullopt, "Weekly games"}},
      {R"(["update_server",null,"Weekly games"])", UpdateServer{std::nullopt, "Weekly games"}},
      {R"(["update_server"])", UpdateServer{}},
      {R"({"op":"set_server_icon","file_id":null})", SetServerIcon{}},
      {R"(["set_server_icon","f"])", SetServerIcon{"f"}},
      {R"(["set_giphy_key","k"])", SetGiphyKey{"k"}},
      {R"({"op":"set_klipy_key","key":""})", SetKlipyKey{""}},
      {R"({"op":"set_afk","minutes":10})", SetAfk{std::nullopt, 10}},
      {R"({"op":"set_afk","channel_id":null,"minutes":10})", SetAfk{std::nullopt, 10}},
      {R"(["set_afk",null,10])", SetAfk{std::nullopt, 10}},
      {R"(["set_afk",5,0])", SetAfk{5, 0}},
      {R"(["set_bug_reports",true])", SetBugReports{true}},
      {R"({"op":"set_plugin_submissions","on":false})", SetPluginSubmissions{false}},
  };
  // The helper asserts that a row parses, so the first text that fails to parse ends the run and
  // the rows after it are not tried.
  testing::expect_reads(cases);
}

// Requests without fields skip unknown object members but refuse array elements, as list_invites
// shows with "page":2 above and [1] here.
TEST(ServerRequests, Refused) {
  // "reuse" may be absent but not null, unlike "max_uses", because it is a plain boolean. In
  // ["set_afk",10] the 10 takes the channel's place, which leaves the minutes out. 4294967296 is
  // 2^32, one past the largest u32.
  const Refused cases[] = {
      {R"(["create_invite",1,2,true,4])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"create_invite","reuse":null})", "invalid type: null, expected a boolean"},
      {R"({"op":"create_invite","max_uses":-1})", "invalid value: integer `-1`, expected u32"},
      {R"(["list_invites",1])", "invalid length 1, expected 0 elements in sequence"},
      {R"(["create_bot_invite",{},{}])", "invalid length 2, expected 0 elements in sequence"},
      {R"(["set_vanity","a","b"])", "invalid length 2, expected 1 element in sequence"},
      {R"(["update_server","a","b","c"])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"update_server","name":"A","name":"B"})", "duplicate field `name`"},
      {R"({"op":"set_short_links"})", "missing field `on`"},
      {R"({"op":"set_short_links","on":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"set_bug_reports","on":"true"})", "invalid type: string \"true\", expected a boolean"},
      {R"({"op":"revoke_invite","code":5})", "invalid type: integer `5`, expected a string"},
      {R"(["revoke_invite"])", "invalid length 0, expected struct variant Request::RevokeInvite with 1 element"},
      {R"(["set_afk",10])", "invalid length 1, expected struct variant Request::SetAfk with 2 elements"},
      {R"({"op":"set_afk","channel_id":5})", "missing field `minutes`"},
      {R"({"op":"set_afk","minutes":4294967296})", "invalid value: integer `4294967296`, expected u32"},
  };
  // Compares the bare message without its position, so the frame put around the text does not
  // matter.
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
