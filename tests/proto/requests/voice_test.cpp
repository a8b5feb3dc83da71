// Bodies of the voice, track and call requests, with the published track.
#include "proto/requests/voice.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using records::TrackInfo;
using records::TrackKind;
using testing::Reads;
using testing::Refused;

// Checks the requests for voice channels, published tracks, moderation of members and calls.
// Publish carries a TrackInfo record, which is read by its own rules in object or array form
// inside either form of the request. The rows pass through the shared helpers, which compare the
// variant first and then the field values. Channel ids are signed 64-bit numbers, while sessions
// are u32 and track ids u8, and the rows sit at the edges of these ranges.
TEST(VoiceRequests, Read) {
  // A track needs its id and kind; the rest default to zero or empty, so the row without "width"
  // expects 0 there. Repeated viewers are kept. "not base64!" passes because the key is taken as
  // plain text at this stage. For ring, ["ring",5], ["ring",5,false,null] and the object with just
  // the channel give the same value.
  const Reads cases[] = {
      {R"({"op":"voice_join","channel_id":5,"e2ee_pub":"not base64!","e2ee_sig":"","self_mute":true,)"
       R"("self_deaf":false})",
       VoiceJoin{5, "not base64!", "", true, false}},
      {R"(["voice_leave"])", VoiceLeave{}},
      {R"({"op":"voice_leave","channel_id":[1,{"x":null}]})", VoiceLeave{}},
      {R"(["voice_state",true,false])", VoiceState{true, false}},
      {R"({"op":"publish","track":{"id":1,"kind":"camera"}})", Publish{TrackInfo{1, TrackKind::camera}}},
      {R"(["publish",[1,"camera",1280]])", Publish{TrackInfo{1, TrackKind::camera, 1280}}},
      {R"(["publish",{"viewers":[7,7],"fps":30,"kind":{"screen_audio":null},"id":255,"height":1080}])",
       Publish{TrackInfo{255, TrackKind::screen_audio, 0, 1080, 30, {7, 7}}}},
      {R"(["unpublish",255])", Unpublish{255}},
      {R"({"op":"subscribe","session":7,"track":2})", Subscribe{7, 2}},
      {R"(["subscribe",7,2])", Subscribe{7, 2}},
      {R"(["unsubscribe",7,2])", Unsubscribe{7, 2}},
      {R"(["request_keyframe",4294967295,0])", RequestKeyframe{4294967295, 0}},
      {R"({"op":"server_mute","user_id":"x","muted":true})", ServerMute{"x", true}},
      {R"(["server_mute","x",true])", ServerMute{"x", true}},
      {R"(["server_deafen","x",false])", ServerDeafen{"x", false}},
      {R"(["move_member","u",-1])", MoveMember{"u", -1}},
      {R"({"op":"ring","channel_id":5})", Ring{5}},
      {R"(["ring",5])", Ring{5}},
      {R"(["ring",5,false,null])", Ring{5}},
      {R"({"op":"ring","channel_id":-5,"moved_from":null})", Ring{-5}},
      {R"({"op":"ring","channel_id":5,"video":true,"moved_from":3})", Ring{5, true, 3}},
      {R"(["invite_to_voice","u",5])", InviteToVoice{"u", 5}},
      {R"({"op":"decline_call","channel_id":5,"video":true})", DeclineCall{5}},
  };
  // Compares the variant's index before its fields, so a text read as the wrong request shows up
  // apart from one with wrong values.
  testing::expect_reads(cases);
}

// Errors inside a track come out unchanged, without the name of the request that holds it.
TEST(VoiceRequests, Refused) {
  // An element count tells which level failed: ["publish",[1]] is one of the track's 6 elements,
  // not one of the request's. Default is not the same as nullable: "width" and "video" may be
  // absent but refuse null, while "moved_from" takes it. A null still counts as given, so a second
  // "moved_from" after it is a duplicate. 9223372036854775808 is 2^63, one past the largest i64,
  // and 256 is one past u8.
  const Refused cases[] = {
      {R"(["voice_join",5,"p","s",true])",
       "invalid length 4, expected struct variant Request::VoiceJoin with 5 elements"},
      {R"(["voice_leave",1])", "invalid length 1, expected 0 elements in sequence"},
      // the track is read by its record's rules
      {R"({"op":"publish","track":{"id":1}})", "missing field `kind`"},
      {R"({"op":"publish","track":{"kind":"camera"}})", "missing field `id`"},
      {R"(["publish",[1]])", "invalid length 1, expected struct TrackInfo with 6 elements"},
      {R"(["publish",[1,"mic",0,0,0,[],0]])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["publish","x"])", "invalid type: string \"x\", expected struct TrackInfo"},
      {R"(["publish",{"id":256,"kind":"camera"}])", "invalid value: integer `256`, expected u8"},
      {R"(["publish",{"id":1,"kind":"camera","fps":-1}])", "invalid value: integer `-1`, expected u32"},
      {R"(["publish",{"id":1,"kind":"camera","width":null}])", "invalid type: null, expected u32"},
      {R"(["publish",{"id":1,"kind":"camera","viewers":[1,4294967296]}])",
       "invalid value: integer `4294967296`, expected u32"},
      {R"(["publish",{"id":1,"kind":"Camera"}])",
       "unknown variant `Camera`, expected one of `mic`, `camera`, `screen`, `screen_audio`"},
      {R"({"op":"publish"})", "missing field `track`"},
      {R"({"op":"unpublish","track":256})", "invalid value: integer `256`, expected u8"},
      {R"({"op":"unpublish","track":-1})", "invalid value: integer `-1`, expected u8"},
      {R"({"op":"unpublish","track":"2"})", "invalid type: string \"2\", expected u8"},
      {R"(["unpublish",2,3])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"subscribe","session":4294967296,"track":1})", "invalid value: integer `4294967296`, expected u32"},
      {R"({"op":"subscribe"})", "missing field `session`"},
      {R"({"op":"unsubscribe","session":1})", "missing field `track`"},
      {R"(["subscribe",7])", "invalid length 1, expected struct variant Request::Subscribe with 2 elements"},
      {R"({"op":"ring","video":true})", "missing field `channel_id`"},
      {R"({"op":"ring","channel_id":5,"video":null})", "invalid type: null, expected a boolean"},
      {R"(["ring",5,null])", "invalid type: null, expected a boolean"},
      {R"(["ring"])", "invalid length 0, expected struct variant Request::Ring with 3 elements"},
      {R"(["ring",5,false,3,1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"ring","channel_id":5,"moved_from":null,"moved_from":3})", "duplicate field `moved_from`"},
      {R"({"op":"ring","channel_id":9223372036854775808})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"invite_to_voice","channel_id":5})", "missing field `user_id`"},
      {R"({"op":"invite_to_voice","user_id":"x"})", "missing field `channel_id`"},
      {R"({"op":"server_deafen","user_id":"x","deafened":1})", "invalid type: integer `1`, expected a boolean"},
  };
  // Stops at the first text that reads without an error and names the variant it was read as.
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
