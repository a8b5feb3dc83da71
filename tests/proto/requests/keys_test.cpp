// Bodies of the key and vouch requests, with the records they carry.
#include "proto/requests/keys.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using records::Vouch;
using sealed::KeyRef;
using sealed::MessageKey;
using sealed::NewShare;
using testing::Reads;
using testing::Refused;

// Unlike the inbox records, the key records have no optional fields in these rows: each is given
// whole, by name in whatever order or by position in declaration order.
TEST(KeyRequests, Read) {
  // WrappedKey and Vouch hold bytes, so their texts are decoded while reading: "AAE" gives {0, 1}
  // and "AAEC" gives {0, 1, 2}. Surrounding spaces and a trailing = are tolerated, so " AAEC= "
  // gives the same three bytes. The first wrapped key names `ct` before `nonce`, yet the nonce
  // lands second in the struct, as it does in the array form. An unknown member such as `note`
  // inside a KeyRef is skipped, and repeated names in get_vouches are kept.
  const Reads cases[] = {
      {R"({"op":"e2ee_keys","epoch":65535,"keys":[]})", E2eeKeys{65535, {}}},
      {R"(["e2ee_keys",1,[{"to":7,"ct":"","nonce":" AAEC= "},[0,"AAE","AAEC"]]])",
       E2eeKeys{1, {WrappedKey{7, {0, 1, 2}, {}}, WrappedKey{0, {0, 1}, {0, 1, 2}}}}},
      {R"({"op":"publish_message_key","key":{"sig":"s","user":"u","key":"k"}})",
       PublishMessageKey{MessageKey{"u", "k", "s"}}},
      {R"(["publish_message_key",["u","k","s"]])", PublishMessageKey{MessageKey{"u", "k", "s"}}},
      {R"({"op":"share_keys","channel_id":-5,"shares":[]})", ShareKeys{-5, {}}},
      // the share's texts are not decoded here
      {R"(["share_keys",1,[{"key":{"owner":"o","id":"i"},"to":"t","nonce":"?","ct":"+/"},[["p","j"],"u","",""]]])",
       ShareKeys{1, {NewShare{{"o", "i"}, "t", "?", "+/"}, NewShare{{"p", "j"}, "u", "", ""}}}},
      {R"({"op":"get_keys","channel_id":12,"keys":[{"owner":"A","id":"B","note":1},["C","D"]]})",
       GetKeys{12, {KeyRef{"A", "B"}, KeyRef{"C", "D"}}}},
      {R"(["get_keys",12,[["A","B"],{"id":"D","owner":"C"}]])", GetKeys{12, {KeyRef{"A", "B"}, KeyRef{"C", "D"}}}},
      {R"({"op":"set_vouches","vouches":[{"by":"a","for":"b","sig":""},["c","d","AAEC"]]})",
       SetVouches{{Vouch{"a", "b", {}}, Vouch{"c", "d", {0, 1, 2}}}}},
      {R"(["get_vouches",["x","x"]])", GetVouches{{"x", "x"}}},
      {R"({"op":"get_vouches_for_me","by":["x"]})", GetVouchesForMe{}},
      {R"(["get_vouches_for_me"])", GetVouchesForMe{}},
  };
  testing::expect_reads(cases);
}

// Missing or surplus parts are refused here at each level: in the request, in a record of its
// list, and in the KeyRef inside a share.
TEST(KeyRequests, Refused) {
  // The decoded fields reject the + sign, whose character code is 43, and the offset counts from
  // zero within the text: 1 for "a+b", 0 for "+". The same sign passes in a share, whose texts
  // stay undecoded. When several fields are absent, the first in declaration order is named, so a
  // vouch with only `sig` reports `by`. A repeated field is reported ahead of absent ones, as the
  // wrapped key with two nonces and no `ct` shows. get_vouches_for_me ignores an extra named
  // member but refuses an extra array element.
  const Refused cases[] = {
      {R"({"op":"e2ee_keys","keys":[]})", "missing field `epoch`"},
      {R"(["e2ee_keys",1])", "invalid length 1, expected struct variant Request::E2eeKeys with 2 elements"},
      {R"({"op":"e2ee_keys","epoch":65536,"keys":[]})", "invalid value: integer `65536`, expected u16"},
      {R"(["e2ee_keys",1,[[4294967296,"",""]]])", "invalid value: integer `4294967296`, expected u32"},
      {R"(["e2ee_keys",1,[[0,"AAE"]]])", "invalid length 2, expected struct WrappedKey with 3 elements"},
      {R"(["e2ee_keys",1,[[0,"","a+b"]]])", "Invalid symbol 43, offset 1."},
      {R"(["e2ee_keys",1,[5]])", "invalid type: integer `5`, expected struct WrappedKey"},
      {R"(["e2ee_keys",1,[{"to":0,"nonce":"","nonce":""}]])", "duplicate field `nonce`"},
      {R"({"op":"publish_message_key","key":"x"})", "invalid type: string \"x\", expected struct MessageKey"},
      {R"({"op":"publish_message_key","key":{"user":"u","key":"k"}})", "missing field `sig`"},
      {R"({"op":"publish_message_key","key":["u","k"]})", "invalid length 2, expected struct MessageKey with 3 elements"},
      {R"({"op":"share_keys","channel_id":1,"shares":{}})", "invalid type: map, expected a sequence"},
      {R"({"op":"share_keys","channel_id":12.0,"shares":[]})", "invalid type: floating point `12.0`, expected i64"},
      {R"({"op":"share_keys","channel_id":1,"shares":[],"shares":[]})", "duplicate field `shares`"},
      {R"(["share_keys",1,[[["a"],"t","n","c"]]])", "invalid length 1, expected struct KeyRef with 2 elements"},
      {R"(["share_keys",1,[[["o","i"],"t"]]])", "invalid length 2, expected struct NewShare with 4 elements"},
      {R"(["share_keys",1,[{"key":["o","i"],"from":"t","nonce":"n","ct":"c"}]])", "missing field `to`"},
      {R"({"op":"get_keys"})", "missing field `channel_id`"},
      {R"({"op":"get_keys","channel_id":1})", "missing field `keys`"},
      {R"(["get_keys",1,[{"owner":"a"}]])", "missing field `id`"},
      {R"(["get_keys",1,[{"id":"b"}]])", "missing field `owner`"},
      {R"(["get_keys",1,[{"owner":"a","owner":"a","id":"b"}]])", "duplicate field `owner`"},
      {R"(["get_keys",1,[5]])", "invalid type: integer `5`, expected struct KeyRef"},
      {R"(["set_vouches",[{"by":"a","for":"b"}]])", "missing field `sig`"},
      {R"(["set_vouches",[{"sig":"AA"}]])", "missing field `by`"},
      {R"(["set_vouches",[["a","b","+"]]])", "Invalid symbol 43, offset 0."},
      {R"(["set_vouches",[["a","b"]]])", "invalid length 2, expected struct Vouch with 3 elements"},
      {R"(["set_vouches"])", "invalid length 0, expected struct variant Request::SetVouches with 1 element"},
      {R"(["set_vouches",[],[]])", "invalid length 2, expected 1 element in sequence"},
      {R"(["get_vouches",["a",1]])", "invalid type: integer `1`, expected a string"},
      {R"(["get_vouches_for_me",[]])", "invalid length 1, expected 0 elements in sequence"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
