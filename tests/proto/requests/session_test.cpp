// Bodies of the session and presence requests.
#include "proto/requests/session.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using testing::Reads;
using testing::Refused;

// Checks login, presence, profile, ping and handshake requests. Login has the richest rules: its
// signature is base64 text decoded to bytes during the read, and its last three fields may be left
// out. The rows run through the shared helpers, so decoding errors come back by the same path as
// errors in the JSON shape.
TEST(SessionRequests, Read) {
  // "AAEC" decodes to 0, 1, 2, and " AAE= " to 0, 1, with the spaces around it dropped. Repeated
  // caps are kept in order. Handshake data stays a string, even when its content is JSON itself.
  const Reads cases[] = {
      {R"({"op":"login","proto":1,"user_id":"u","sig":"AAEC","name":"n"})", Login{1, "u", {0, 1, 2}, "n"}},
      {R"({"name":"n","sig":" AAE= ","op":"login","user_id":"u","proto":4294967295,"invite":null,)"
       R"("client":"app 1.0","caps":["a","a"]})",
       Login{4294967295, "u", {0, 1}, "n", std::nullopt, "app 1.0", {"a", "a"}}},
      {R"(["login",1,"u","","n","inv"])", Login{1, "u", {}, "n", "inv"}},
      {R"({"op":"set_idle","idle":true})", SetIdle{true}},
      {R"(["set_dnd",false])", SetDnd{false}},
      {R"({"op":"update_profile","name":""})", UpdateProfile{""}},
      {R"(["ping",0])", Ping{0}},
      {R"({"op":"ping","x":1,"x":[],"t":18446744073709551615})", Ping{18446744073709551615u}},
      {R"({"op":"handshake","to":"x","data":"{\"a\":1}"})", Handshake{"x", R"({"a":1})"}},
  };
  testing::expect_reads(cases);
}

// Base64 errors carry the decoder's own wording, with the symbol given as its character code and
// the offset counted from 0.
TEST(SessionRequests, Refused) {
  // Code 43 is '+', which the accepted alphabet lacks. Five characters leave one over, whose 6
  // bits cannot fill a byte. In "AAF" three characters carry 18 bits for 2 bytes, and F (5, binary
  // 000101) leaves a 1 in the two spare bits; E (000100) does not. "client" and "caps" may be
  // absent but not null.
  const Refused cases[] = {
      {R"({"op":"login"})", "missing field `proto`"},
      {R"({"op":"login","proto":1,"user_id":"u","sig":""})", "missing field `name`"},
      {R"({"op":"login","proto":-1})", "invalid value: integer `-1`, expected u32"},
      {R"({"op":"login","proto":4294967296})", "invalid value: integer `4294967296`, expected u32"},
      {R"(["login",1,"u","A+AA","n"])", "Invalid symbol 43, offset 1."},
      {R"(["login",1,"u","AAAAA","n"])", "Invalid input length: 5"},
      {R"(["login",1,"u","AAF","n"])", "Invalid last symbol 70, offset 2."},
      {R"(["login",1,"u",5,"n"])", "invalid type: integer `5`, expected a string"},
      {R"({"op":"login","proto":1,"user_id":"u","sig":"","name":"n","client":null})",
       "invalid type: null, expected a string"},
      {R"({"op":"login","proto":1,"user_id":"u","sig":"","name":"n","caps":null})",
       "invalid type: null, expected a sequence"},
      {R"(["login",1,"u",""])", "invalid length 3, expected struct variant Request::Login with 7 elements"},
      {R"(["login",1,"u","","n",null,"c",[],1])", "invalid length 8, expected 7 elements in sequence"},
      {R"({"op":"set_idle","idle":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"ping","t":-1})", "invalid value: integer `-1`, expected u64"},
      {R"({"op":"ping","t":1.0})", "invalid type: floating point `1.0`, expected u64"},
      {R"({"op":"ping","t":1,"t":2})", "duplicate field `t`"},
      {R"(["ping"])", "invalid length 0, expected struct variant Request::Ping with 1 element"},
      {R"(["ping",5,6])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"handshake","to":"x","data":null})", "invalid type: null, expected a string"},
      {R"(["handshake","x"])", "invalid length 1, expected struct variant Request::Handshake with 2 elements"},
      {R"(["handshake","x","y",1])", "invalid length 3, expected 2 elements in sequence"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
