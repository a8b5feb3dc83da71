// The control-frame body: the envelope read straight from the text, its
// request buffered and read from the held value (or by a quick attempt that
// must agree with it), positions, depth.
#include "proto/requests/client_frame.hpp"

#include <gtest/gtest.h>

#include <string>

#include "proto/json/read.hpp"

namespace qev::requests {
namespace {

std::string error_of(std::string_view body) {
  auto f = read_client_frame(body);
  // Success gives the empty string, so a test can expect "" for a body that must read. text()
  // includes the position, which makes the columns part of what is compared.
  return f.ok() ? "" : f.error().text();
}

// Relies on the catch-all being the last alternative of Request, which the catalogue test asserts
// by number.
constexpr std::size_t kUnknown = alternative_count<Request> - 1;

TEST(ClientFrame, ObjectAndArrayFormsWithWhitespace) {
  // Each body is the same frame written differently: members in either order, white space around
  // tokens and at both ends, the array form, and unknown members in the envelope and the request.
  // The repeated "extra" shows that the duplicate check covers known fields and not skipped ones.
  const std::string_view bodies[] = {
      R"({"id": 7, "req": {"op": "voice_leave"}})",
      R"({"req": {"op": "voice_leave"}, "id": 7})",
      " \t\r\n{\"id\":7,\"req\":{\"op\":\"voice_leave\"}} \n",
      R"([7, ["voice_leave"]])",
      R"({"id":7,"req":{"op":"voice_leave"},"extra":[1,{"a":null}],"extra":"again"})",
      R"({"id":7,"req":{"x":{"y":[]},"op":"voice_leave","z":1}})",
  };
  for (std::string_view body : bodies) {
    SCOPED_TRACE(body);
    auto f = read_client_frame(body);
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->id, 7u);
    EXPECT_TRUE(qev::holds_alternative<VoiceLeave>(f->req));
  }
  // This is 2^64 - 1, the largest u64. It has to survive digit for digit, which a path through
  // double would not allow, since double would round it to 2^64.
  auto max = read_client_frame(R"({"id":18446744073709551615,"req":["ping",5]})");
  ASSERT_TRUE(max.ok());
  EXPECT_EQ(max->id, 18446744073709551615u);
  EXPECT_EQ(qev::get<Ping>(max->req).t, 5u);
}

TEST(ClientFrame, AnyOtherOpTextIsUnknown) {
  for (std::string_view op : {"nope", "unknown", "", "Login", "VoiceLeave", "voice_leave "}) {
    SCOPED_TRACE(op);
    // The op text is pasted in unescaped, so the list above must not hold quotes or backslashes.
    // The member before "op" makes the reader find the tag past a value it does not need.
    auto f = read_client_frame(R"({"id":1,"req":{"x":[1,2],"op":")" + std::string(op) + R"("}})");
    ASSERT_TRUE(f.ok()) << f.error().text();
    EXPECT_EQ(f->req.index(), kUnknown);
  }
  // In an object the extra members of an unknown request are ignored, but its array form allows no
  // values after the tag. Column 13 is the bracket that closes the request.
  EXPECT_EQ(error_of(R"([1,["nope",1]])"), "invalid length 1, expected 0 elements in sequence at line 1 column 13");
}

TEST(ClientFrame, RequestBodies) {
  auto login = read_client_frame(
      R"({"id":1,"req":{"op":"login","proto":1,"user_id":"u","sig":"AAEC","name":"n","caps":["a"]}})");
  ASSERT_TRUE(login.ok()) << login.error().text();
  const auto& l = qev::get<Login>(login->req);
  // The signature travels as base64: the letters AAEC stand for the values 0, 0, 4 and 2 of six
  // bits each, which regroup into the bytes 0, 1 and 2.
  EXPECT_EQ(l.sig, (std::vector<std::uint8_t>{0, 1, 2}));
  EXPECT_EQ(l.invite, std::nullopt);
  EXPECT_EQ(l.caps, std::vector<std::string>{"a"});

  // The four required values alone: the rest are cut off the array form.
  auto short_login = read_client_frame(R"([1,["login",1,"u","","n"]])");
  ASSERT_TRUE(short_login.ok()) << short_login.error().text();
  EXPECT_TRUE(qev::get<Login>(short_login->req).client.empty());

  // Nesting, with forms mixed and a nested tag given by its index.
  for (std::string_view body : {
           R"({"id":2,"req":{"op":"poker","msg":{"op":"act","table":3,"hand":12,"action":{"do":"raise","to":400}}}})",
           R"([2,["poker",["act",3,12,["raise",400]]]])",
           R"([2,{"msg":{"action":[3,400],"op":"act","hand":12,"table":3},"op":"poker"}])",
       }) {
    SCOPED_TRACE(body);
    auto f = read_client_frame(body);
    ASSERT_TRUE(f.ok()) << f.error().text();
    // Three variants are nested here: the request holds a poker message, which holds an action.
    // The third body puts the message's tag last and names raise by its index 3, which nested tags
    // allow although the request's own tag does not.
    const auto& act = qev::get<to_server::Act>(qev::get<Poker>(f->req).msg);
    EXPECT_EQ(act.table, 3u);
    EXPECT_EQ(act.hand, 12u);
    EXPECT_EQ(qev::get<action::Raise>(act.action).to, 400u);
  }
}

struct Case {
  // Built from a literal through its terminating zero, so a raw zero byte in a body would cut it
  // short.
  std::string_view body;
  std::string_view error;
};

TEST(ClientFrame, EnvelopeErrors) {
  // Columns count bytes from 1, and a scalar of the wrong type is reported at its last character:
  // -1 fills columns 7 and 8, so 8 is given. A sequence is reported one column before its bracket
  // and its contents are not looked at, so the unclosed brackets after "id" give a type error. A
  // repeated key is reported at its closing quote, before its value, so the x after the second
  // "req" is not reached. Skipped members must still be valid JSON and valid UTF-8.
  const Case cases[] = {
      {"", "EOF while parsing a value at line 1 column 0"},
      {std::string_view(), "EOF while parsing a value at line 1 column 0"},  // no data at all
      {"x", "expected value at line 1 column 1"},
      {"5", "invalid type: integer `5`, expected struct ClientFrame at line 1 column 1"},
      {R"({"id":-1,"req":{"op":"ping","t":1}})", "invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {R"({"id":1.0})", "invalid type: floating point `1.0`, expected u64 at line 1 column 9"},
      {R"({"id":1e3})", "invalid type: floating point `1000.0`, expected u64 at line 1 column 9"},
      {R"({"id":18446744073709551616})",
       "invalid type: floating point `1.8446744073709552e19`, expected u64 at line 1 column 26"},
      {R"({"id":"7"})", "invalid type: string \"7\", expected u64 at line 1 column 9"},
      {R"({"id":null})", "invalid type: null, expected u64 at line 1 column 10"},
      {R"({"id":[[[[)", "invalid type: sequence, expected u64 at line 1 column 6"},
      {R"({"req":{"op":"voice_leave"}})", "missing field `id` at line 1 column 28"},
      {R"({"id":7})", "missing field `req` at line 1 column 8"},
      {R"({})", "missing field `id` at line 1 column 2"},
      {R"({"id":1,"id":2,"req":["ping",1]})", "duplicate field `id` at line 1 column 12"},
      {R"({"id":1,"req":["ping",1],"req":x})", "duplicate field `req` at line 1 column 30"},
      {"[]", "invalid length 0, expected struct ClientFrame with 2 elements at line 1 column 2"},
      {"[7]", "invalid length 1, expected struct ClientFrame with 2 elements at line 1 column 3"},
      {R"([7,["voice_leave"],0])", "trailing characters at line 1 column 20"},
      {R"([7,["voice_leave"],])", "trailing comma at line 1 column 20"},
      {R"({"id":7,"req":{"op":"voice_leave"}} x)", "trailing characters at line 1 column 37"},
      {R"({"id":7,"req":{"op":"voice_leave"}}{})", "trailing characters at line 1 column 36"},
      {R"({"x":[1,],"id":7,"req":["voice_leave"]})", "trailing comma at line 1 column 9"},
      {"{\"x\":\"\xff\",\"id\":7,\"req\":[\"voice_leave\"]}", "invalid unicode code point at line 1 column 8"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    EXPECT_EQ(error_of(c.body), c.error);
  }
}

TEST(ClientFrame, RequestErrors) {
  // The numbers 34 and 50 are the indexes of ping and poker, so both would select a request if
  // indexes were taken. A repeated "op" is reported at the key, in column 31, while a repeated
  // "msg" is found when the body is read and so gets the place at the end of the request, column
  // 70.
  const Case cases[] = {
      // the tag, read from the text, is a string only
      {R"({"id":7,"req":{"op":34}})", "invalid type: integer `34`, expected variant identifier at line 1 column 22"},
      {R"({"id":7,"req":[50]})", "invalid type: integer `50`, expected variant identifier at line 1 column 17"},
      {R"({"id":7,"req":{"op":null}})", "invalid type: null, expected variant identifier at line 1 column 24"},
      {R"({"id":7,"req":{}})", "missing field `op` at line 1 column 16"},
      {R"({"id":7,"req":[]})", "missing field `op` at line 1 column 16"},
      {R"({"id":7,"req":{"op":"ping","op":"ping"}})", "duplicate field `op` at line 1 column 31"},
      {R"({"id":7,"req":null})", "invalid type: null, expected internally tagged enum Request at line 1 column 18"},
      {R"({"id":7,"req":"ping"})",
       "invalid type: string \"ping\", expected internally tagged enum Request at line 1 column 20"},
      // a syntax error anywhere in the request comes before its body is read
      {R"({"id":7,"req":{"op":"poker","x":[1,]}})", "trailing comma at line 1 column 36"},
      {R"({"id":7,"req":{"op":"ping","t":1,"x":tru}})", "expected ident at line 1 column 41"},
      // body errors carry the place just after the request value
      {R"({"id":7,"req":{"op":"poker"}})", "missing field `msg` at line 1 column 28"},
      {R"({"id":7,"req":{"op":"poker"}  ,"x":1})", "missing field `msg` at line 1 column 28"},
      {R"({"id":7,"req":{"op":"poker","msg":5}})",
       "invalid type: integer `5`, expected internally tagged enum ToServer at line 1 column 36"},
      {R"({"id":7,"req":{"op":"poker","msg":{"op":"lobby"},"msg":{"op":"lobby"}}})",
       "duplicate field `msg` at line 1 column 70"},
      {R"([7,["poker"]])", "invalid length 0, expected struct variant Request::Poker with 1 element at line 1 column 12"},
      {R"([7,["poker",["lobby"],1]])", "invalid length 2, expected 1 element in sequence at line 1 column 24"},
      {R"([7,["poker",[]]])", "missing field `op` at line 1 column 15"},
      {R"([7,["ping",1.5]])", "invalid type: floating point `1.5`, expected u64 at line 1 column 15"},
      {R"([7,["set_channel_access",5,true]])",
       "invalid length 3, expected struct variant Request::SetChannelAccess with 5 elements at line 1 column 32"},
      {R"({"id":7,"req":{"op":"login","proto":1,"user_id":"u","sig":"A+AA","name":"n"}})",
       "Invalid symbol 43, offset 1. at line 1 column 76"},
      {R"({"id":7,"req":{"op":"poker","msg":{"op":"seed","table":1,"hand":2,"seed":"00"}}})",
       "not 32 bytes of hex at line 1 column 79"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.body);
    // The position is compared as well, so a change in when an error is noticed shows here even if
    // its wording stays the same.
    EXPECT_EQ(error_of(c.body), c.error);
  }
}

// A request whose unknown member holds `levels` nested arrays.
std::string nested_in_request(int levels) {
  // The envelope is level 1 and the request level 2, so the arrays begin at level 3 and the
  // innermost one lies at level levels + 2.
  return R"({"id":1,"req":{"op":"ping","t":1,"x":)" + std::string(static_cast<std::size_t>(levels), '[') +
         std::string(static_cast<std::size_t>(levels), ']') + "}}";
}

TEST(ClientFrame, ValuesReadNestAtMost127LevelsWithTheEnvelopeAsLevel1) {
  EXPECT_EQ(error_of(nested_in_request(125)), "");  // levels 3 to 127
  // One array more puts the innermost at level 128, one past the limit.
  const std::string deep = nested_in_request(126);
  // find gives the offset of the first bracket from 0, and columns count from 1, so adding 126
  // gives the column of the 126th. The text before it is 37 bytes long, so the column is 163.
  const std::size_t at = deep.find('[') + 126;  // the column of the 126th bracket
  EXPECT_EQ(error_of(deep), "recursion limit exceeded at line 1 column " + std::to_string(at));
}

TEST(ClientFrame, SkippedEnvelopeMembersAreNotHeldToTheDepthLimit) {
  // Half a million brackets opened and closed again, one mebibyte in all and valid JSON, far
  // deeper than the limit that holds inside a request.
  const std::string bomb = std::string(1 << 19, '[') + std::string(1 << 19, ']');
  // The member belongs to the envelope and is unknown there, so it is skipped without counting
  // levels, and the frame around it still reads.
  EXPECT_EQ(error_of(R"({"x":)" + bomb + R"(,"id":1,"req":["ping",2]})"), "");

  // An open megabyte of brackets anywhere is refused without harm.
  const std::string open(1 << 20, '[');
  // The five bytes before the brackets plus 1048576 brackets give the column: the skip runs to the
  // end of the text and then misses the closing bracket.
  EXPECT_EQ(error_of(R"({"x":)" + open), "EOF while parsing a list at line 1 column 1048581");
  // The first bracket opens the request in array form and the second stands where the tag belongs,
  // so reading stops there, long before depth matters.
  EXPECT_EQ(error_of(R"({"id":1,"req":)" + open),
            "invalid type: sequence, expected variant identifier at line 1 column 15");
  // Here the brackets are a value inside the request, so the limit applies. The text before them
  // is 22 bytes long and the 126th bracket would open level 128, which gives column 148.
  EXPECT_EQ(error_of(R"({"id":1,"req":["ping",)" + open), "recursion limit exceeded at line 1 column 148");
  // The first bracket opens the envelope as an array, and the second stands where the id must be a
  // number.
  EXPECT_EQ(error_of(open), "invalid type: sequence, expected u64 at line 1 column 1");
}

// A quick attempt gives what the held reading gives, or gives up: the two
// agree on the value or on the error, text and place, for messages that the
// attempt reads and for those it must leave to the held reading.
TEST(ClientFrame, QuickAttemptsAgreeWithTheHeldReading) {
  // Level 128 again, this time in a request that takes no fields, so neither way of reading may
  // pass over the member without counting its depth.
  const std::string deep_unit = R"({"id":1,"req":{"op":"voice_leave","x":)" + std::string(126, '[') +
                                std::string(126, ']') + "}}";
  const std::string deep_body = R"({"id":1,"req":{"op":"poker","msg":{"op":"lobby","x":)" +
                                std::string(125, '{') + "}}";
  // The bodies marked "held only" are valid forms that the quick attempt has to hand over. Some
  // others probe key matching: an escaped key must equal its plain form, while "tt" and a key with
  // a zero character after the t must not be taken for "t". No result is written down, because the
  // test compares the two readings with each other.
  const std::string bodies[] = {
      R"({"id":1,"req":{"op":"ping","t":5}})",
      R"({"id":1,"req":{"t":5,"op":"ping"}})",                      // tag not first
      R"({"id":1,"req":{"op":"ping","t":5,"op":"ping"}})",          // tag twice
      R"({"id":1,"req":{"op":"ping","t":5,"t":6}})",                // field twice
      R"({"id":1,"req":{"op":"ping"}})",                            // field missing
      R"({"id":1,"req":{"op":"ping","t":5,"x":[1,{"y":null}]}})",   // unknown member
      R"({"id":1,"req":{"op":"nope","a":[[]]}})",                   // the catch-all
      R"({"id":1,"req":{"op":"voice_leave","x":{"op":1}}})",         // a unit's body
      R"({"id":1,"req":{"op":"create_channel","name":"c","kind":{"voice":null}}})",
      R"({"id":1,"req":{"op":"create_channel","name":"c","kind":{"voice":{}}}})",  // held only
      R"({"id":1,"req":{"op":"poker","msg":{"op":"act","table":1,"hand":2,"action":{"do":"raise","to":3}}}})",
      R"({"id":1,"req":{"op":"poker","msg":{"op":"act","table":1,"hand":2,"action":{"to":3,"do":"raise"}}}})",
      R"({"id":1,"req":{"op":"poker","msg":{"op":"act","table":1,"hand":2,"action":["raise",3]}}})",
      R"({"id":1,"req":{"op":"poker","msg":{"op":12,"table":1,"hand":2,"action":["fold"]}}})",  // held only
      R"({"id":1,"req":{"op":"poker","msg":{"op":"sit","table":1,"seat":2,"chips":3,"extra":[[],{}]}}})",
      R"({"id":1,"req":{"op":"poker","msg":{"op":"seed","table":1,"hand":2,"seed":"+1"}}})",
      R"({"id":1,"req":{"op":"ping","t":1.0}})",
      R"({"id":1,"req":{"op":"ping","t":18446744073709551616}})",
      R"({"id":1,"req":{"op":"ping","t":5},"req":{"op":"ping","t":5}})",
      R"({"id":1,"req":{"op":"send_message","channel_id":1,"content":"\u00e9\ud83d\ude00","nonce":"n"}})",
      R"({"id":1,"req":{"op":"send_message","channel_id":1,"content":"a\u0000"}})",
      // keys given with escapes, or longer than the field they begin with
      R"({"id":1,"req":{"op":"ping","\u0074":5}})",
      R"({"id":1,"req":{"\u006fp":"ping","t":5}})",
      R"({"id":1,"req":{"op":"ping","tt":5}})",
      R"({"id":1,"req":{"op":"ping","t":5,"t\u0000":6}})",
      R"({"id": 1, "req": {"op": "ping", "t": 5, "x": [1, 2, {"y": null}]}})",
      R"({"id":1,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play",)"
      R"("commit":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
      R"("seed":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",)"
      R"("bet":{"game":"roulette","chips":[{"spot":{"on":"split","a":17,"b":20},"chips":5}, )"
      R"({"chips":1,"spot":["red"]},{"spot":{"\u006fn":"dozen","d":1},"chips":20},{"spot":{"on":"odd"},"chips":9}]}}}}})",
      deep_unit,  // skipped members are held to the depth limit within a message
      deep_body,
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    // Both calls place body errors in the same way, so the attempt mode is the one difference
    // between them.
    auto quick = json::read_text<ClientFrame>(body, json::BodyErrors::after_text, json::Attempts::quick_first);
    auto held = json::read_text<ClientFrame>(body, json::BodyErrors::after_text, json::Attempts::held_only);
    // Must hold before going on, since the branches below take the value or the error from both
    // sides. On a mismatch the error printed comes from the reading that failed.
    ASSERT_EQ(quick.ok(), held.ok()) << (quick.ok() ? held.error().text() : quick.error().text());
    if (quick.ok()) {
      EXPECT_EQ(quick->id, held->id);
      EXPECT_TRUE(quick->req == held->req);
    } else {
      EXPECT_EQ(quick.error(), held.error());
    }
  }
}

}  // namespace
}  // namespace qev::requests
