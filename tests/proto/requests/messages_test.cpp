// Bodies of the message requests.
#include "proto/requests/messages.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using testing::Reads;
using testing::Refused;

// Expected value for both spellings of the sealed body: owner and id of the key, then nonce, ct
// and sig. The object form lists these members in another order, so comparing both with one
// constant shows that names, not places, decide there.
const sealed::Sealed kSealed{{"o", "k"}, "n", "c", "s"};

TEST(MessageRequests, Read) {
  // A null stands for an absent value in `reply_to`, `before` and `sealed`. In an array it also
  // holds the place: ["fetch_history",5,null,50] puts 50 in `limit`, whereas the object form can
  // simply leave `before` out. edit_message needs only its id, so content and sealed body may both
  // be missing. Repeated attachments are kept, and a limit of 0 reads as given.
  const Reads cases[] = {
      {R"({"op":"send_message","channel_id":7,"content":"hi"})", SendMessage{7, "hi"}},
      {R"(["send_message",7,"hi"])", SendMessage{7, "hi"}},
      {R"({"op":"send_message","channel_id":-3,"content":"","reply_to":null,"nonce":"n1",)"
       R"("attachments":["a","a"],"sealed":{"ct":"c","key":{"id":"k","owner":"o"},"nonce":"n","sig":"s"}})",
       SendMessage{-3, "", std::nullopt, "n1", {"a", "a"}, kSealed}},
      {R"(["send_message",7,"",5,"",[],[["o","k"],"n","c","s"]])", SendMessage{7, "", 5, "", {}, kSealed}},
      {R"({"op":"edit_message","message_id":9})", EditMessage{9}},
      {R"(["edit_message",9,"new",null])", EditMessage{9, "new"}},
      {R"({"op":"delete_message","message_id":-1})", DeleteMessage{-1}},
      {R"(["react",3,"x",false])", React{3, "x", false}},
      {R"(["fetch_history",5,null,50])", FetchHistory{5, std::nullopt, 50}},
      {R"({"op":"fetch_history","channel_id":5,"limit":50})", FetchHistory{5, std::nullopt, 50}},
      {R"({"op":"fetch_history","limit":0,"before":100,"channel_id":5})", FetchHistory{5, 100, 0}},
      {R"({"op":"typing","channel_id":1,"who":"me"})", Typing{1}},
  };
  testing::expect_reads(cases);
}

// Besides the fields of the requests, these rows follow errors up from the sealed body and the
// KeyRef within it; the innermost message is expected unchanged.
TEST(MessageRequests, Refused) {
  // A sealed body doesn't replace `content`, which send_message still requires, though it may be
  // empty. `nonce` and `attachments` may be left out but not null. In ["fetch_history",5,50] the
  // 50 takes the place of `before`, which leaves `limit` without a value, so the array is too
  // short at length 2. The repeated `nonce` is reported although `key`, `ct` and `sig` are absent
  // too.
  const Refused cases[] = {
      {R"({"op":"send_message","channel_id":7,"sealed":{"key":["o","k"],"nonce":"n","ct":"c","sig":"s"}})",
       "missing field `content`"},
      {R"({"op":"send_message","channel_id":7,"content":null})", "invalid type: null, expected a string"},
      {R"({"op":"send_message","channel_id":7,"content":"","nonce":null})",
       "invalid type: null, expected a string"},
      {R"({"op":"send_message","channel_id":7,"content":"","attachments":null})",
       "invalid type: null, expected a sequence"},
      {R"({"op":"send_message","channel_id":7,"content":"","attachments":["a",1]})",
       "invalid type: integer `1`, expected a string"},
      {R"(["send_message",7])", "invalid length 1, expected struct variant Request::SendMessage with 6 elements"},
      {R"(["send_message",7,"",null,"",[],null,0])", "invalid length 7, expected 6 elements in sequence"},
      {R"({"op":"send_message","channel_id":9223372036854775808,"content":""})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"send_message","channel_id":7.0,"content":""})",
       "invalid type: floating point `7.0`, expected i64"},
      // the sealed body is read by its own record rules
      {R"({"op":"send_message","channel_id":7,"content":"","sealed":{"key":["o","k"],"nonce":"n","ct":"c"}})",
       "missing field `sig`"},
      {R"({"op":"edit_message","message_id":1,"sealed":[["o"],"n","c","s"]})",
       "invalid length 1, expected struct KeyRef with 2 elements"},
      {R"({"op":"edit_message","message_id":1,"sealed":[["o","k"],"n"]})",
       "invalid length 2, expected struct Sealed with 4 elements"},
      {R"({"op":"edit_message","message_id":1,"sealed":{"nonce":"a","nonce":"b"}})", "duplicate field `nonce`"},
      {R"({"op":"edit_message","message_id":1,"sealed":"x"})",
       "invalid type: string \"x\", expected struct Sealed"},
      {R"({"op":"react","emoji":"x"})", "missing field `message_id`"},
      {R"({"op":"react","message_id":3,"emoji":"x","add":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"fetch_history","channel_id":5,"limit":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"fetch_history","channel_id":5,"limit":4294967296})",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["fetch_history",5,50])",
       "invalid length 2, expected struct variant Request::FetchHistory with 3 elements"},
      {R"({"op":"typing","channel_id":1,"channel_id":2})", "duplicate field `channel_id`"},
      {R"({"op":"delete_message"})", "missing field `message_id`"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
