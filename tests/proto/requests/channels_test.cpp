// Bodies of the channel requests.
#include "proto/requests/channels.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using records::ChannelKind;
using testing::Reads;
using testing::Refused;

TEST(ChannelRequests, Read) {
  // The kind reads as a bare string or as a map with one key whose value is empty. An optional
  // such as topic, before or after may be null or left out with the same result. Role lists are
  // kept as sent, so [3,3] stays two entries, and ids may be negative.
  const Reads cases[] = {
      {R"({"op":"create_channel","name":"general","kind":"text"})", CreateChannel{"general", ChannelKind::text}},
      {R"(["create_channel","v","voice",true,[1,-2]])", CreateChannel{"v", ChannelKind::voice, true, {1, -2}}},
      {R"({"op":"create_channel","name":"v","kind":{"voice":{}}})", CreateChannel{"v", ChannelKind::voice}},
      {R"({"op":"update_channel","channel_id":4,"topic":null})", UpdateChannel{4}},
      {R"(["update_channel",4,null,"t"])", UpdateChannel{4, std::nullopt, "t"}},
      {R"(["delete_channel",1])", DeleteChannel{1}},
      {R"({"op":"move_channel","channel_id":3,"before":null})", MoveChannel{3}},
      {R"(["move_channel",3,-1])", MoveChannel{3, -1}},
      {R"({"op":"set_channel_access","channel_id":1,"private":true,"read_only":false})",
       SetChannelAccess{1, true, {}, false}},
      {R"(["set_channel_access",1,true,[2],true,[3,3]])", SetChannelAccess{1, true, {2}, true, {3, 3}}},
      {R"(["channel_readers",4])", ChannelReaders{4}},
      {R"({"op":"channel_readers","channel_id":4,"after":null})", ChannelReaders{4}},
      {R"({"op":"channel_readers","channel_id":4,"after":"m"})", ChannelReaders{4, "m"}},
  };
  // The expected values are whole structs, so the members not named in a case are checked at their
  // defaults too.
  testing::expect_reads(cases);
}

TEST(ChannelRequests, Refused) {
  // Having a default does not make a field nullable: "private" may be left out, but null is
  // refused. Too few values name the variant, too many give the shorter "in sequence" text. In
  // ["set_channel_access",5,true] the list at position 2 takes its default and the required
  // read_only at position 3 is what fails, hence length 3 with two values sent. A field given
  // twice is refused even if the first value was null.
  const Refused cases[] = {
      {R"({"op":"create_channel","name":"s","kind":"stage"})", "unknown variant `stage`, expected `text` or `voice`"},
      {R"({"op":"create_channel","name":"s","kind":"Text"})", "unknown variant `Text`, expected `text` or `voice`"},
      {R"({"op":"create_channel","name":"s","kind":0})", "invalid type: integer `0`, expected string or map"},
      {R"({"op":"create_channel","name":"s","kind":{}})", "invalid value: map, expected map with a single key"},
      {R"({"op":"create_channel","name":"s","kind":{"text":1}})", "invalid type: integer `1`, expected unit"},
      {R"({"op":"create_channel","name":"s","kind":"text","private":null})",
       "invalid type: null, expected a boolean"},
      {R"(["create_channel","s"])", "invalid length 1, expected struct variant Request::CreateChannel with 4 elements"},
      {R"({"op":"set_channel_access","channel_id":1,"private":true})", "missing field `read_only`"},
      {R"(["set_channel_access",5,true])",
       "invalid length 3, expected struct variant Request::SetChannelAccess with 5 elements"},
      {R"(["set_channel_access",5,true,[1,"2"],true])", "invalid type: string \"2\", expected i64"},
      {R"({"op":"delete_channel"})", "missing field `channel_id`"},
      {R"(["delete_channel"])", "invalid length 0, expected struct variant Request::DeleteChannel with 1 element"},
      {R"(["update_channel",4,null,null,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"channel_readers","channel_id":4,"after":null,"after":"m"})", "duplicate field `after`"},
  };
  // The texts hold no line or column; where errors point is checked with the client frame and file
  // request tests.
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
