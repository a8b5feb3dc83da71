// Bodies of the emoji, GIF and soundboard requests.
#include "proto/requests/assets.hpp"

#include <gtest/gtest.h>

#include <limits>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using testing::Reads;
using testing::Refused;

// 1e39 is past the float range, so the volumes of plus and minus 1e39 below read as infinities
// instead of being refused.
constexpr float kInf = std::numeric_limits<float>::infinity();

TEST(AssetRequests, Read) {
  // A request may be an array, with its name first and members in declared order, or an object in
  // which order is free: the rename_emoji row gives name before id. Trailing array members with a
  // default can be left off, so ["add_sound","f","n"] gets an empty emoji and volume 1. For
  // edit_sound, null and absence both mean unset, which lets an array skip the name and still give
  // the emoji. Volumes such as -0.5 are accepted, so reading sets no bounds on them.
  const Reads cases[] = {
      {R"(["add_emoji","n","f"])", AddEmoji{"n", "f", false}},
      {R"({"op":"add_emoji","name":"n","file_id":"f","animated":true})", AddEmoji{"n", "f", true}},
      {R"(["remove_emoji","e"])", RemoveEmoji{"e"}},
      {R"({"op":"rename_emoji","name":"n","id":"e"})", RenameEmoji{"e", "n"}},
      {R"(["add_gif","n","f"])", AddGif{"n", "f"}},
      {R"(["remove_gif","g"])", RemoveGif{"g"}},
      {R"(["rename_gif","g","n"])", RenameGif{"g", "n"}},
      {R"({"op":"add_sound","file_id":"f","name":"n"})", AddSound{"f", "n", "", 1.0f}},
      {R"(["add_sound","f","n"])", AddSound{"f", "n", "", 1.0f}},
      {R"(["add_sound","f","n","x",2])", AddSound{"f", "n", "x", 2.0f}},
      {R"({"op":"add_sound","file_id":"f","name":"n","volume":-0.5})", AddSound{"f", "n", "", -0.5f}},
      {R"({"op":"add_sound","file_id":"f","name":"n","volume":100000000000})", AddSound{"f", "n", "", 1e11f}},
      {R"({"op":"edit_sound","id":"s"})", EditSound{"s"}},
      {R"(["edit_sound","s",null,"e"])", EditSound{"s", std::nullopt, "e"}},
      {R"({"op":"edit_sound","id":"s","volume":0.5,"name":null})", EditSound{"s", std::nullopt, std::nullopt, 0.5f}},
      {R"(["remove_sound","s"])", RemoveSound{"s"}},
      {R"({"op":"play_sound","sound":"s"})", PlaySound{"s"}},
      {R"(["play_sound","s"])", PlaySound{"s"}},
      {R"({"op":"play_sound","sound":"s","name":"","emoji":"","volume":1})", PlaySound{"s"}},
      {R"({"op":"play_sound","sound":"s","volume":0.1})", PlaySound{"s", "", "", 0.1f}},
      {R"({"op":"play_sound","sound":"s","volume":1e39})", PlaySound{"s", "", "", kInf}},
      {R"({"op":"play_sound","sound":"s","volume":-1e39})", PlaySound{"s", "", "", -kInf}},
  };
  testing::expect_reads(cases);
}

TEST(AssetRequests, Refused) {
  // Lengths leave out the request name: ["add_emoji","n"] has length 1. The expected count
  // includes members with defaults, hence 3 elements although two would do. Among several missing
  // members the first in declared order is named, so an empty add_gif complains about name. A
  // default covers absence, not null, so animated, emoji and volume refuse null in the add
  // requests. A repeated member is refused even when its first value was null, unlike a repeated
  // key in a map.
  const Refused cases[] = {
      {R"({"op":"add_emoji","name":"n","file_id":"f","animated":1})",
       "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"add_emoji","name":"n","file_id":"f","animated":null})", "invalid type: null, expected a boolean"},
      {R"(["add_emoji","n"])", "invalid length 1, expected struct variant Request::AddEmoji with 3 elements"},
      {R"({"op":"add_gif"})", "missing field `name`"},
      {R"({"op":"add_gif","name":"n"})", "missing field `file_id`"},
      {R"({"op":"rename_emoji"})", "missing field `id`"},
      {R"(["remove_gif","g",1])", "invalid length 2, expected 1 element in sequence"},
      {R"({"op":"add_sound","file_id":"f"})", "missing field `name`"},
      {R"({"op":"add_sound","file_id":"f","name":"n","emoji":null})", "invalid type: null, expected a string"},
      {R"({"op":"add_sound","file_id":"f","name":"n","volume":null})", "invalid type: null, expected f32"},
      {R"({"op":"add_sound","file_id":"f","name":"n","volume":"1"})", "invalid type: string \"1\", expected f32"},
      {R"(["add_sound","f"])", "invalid length 1, expected struct variant Request::AddSound with 4 elements"},
      {R"(["edit_sound"])", "invalid length 0, expected struct variant Request::EditSound with 4 elements"},
      {R"({"op":"edit_sound","id":"s","volume":null,"volume":0.5})", "duplicate field `volume`"},
      {R"({"op":"edit_sound","id":"s","volume":true})", "invalid type: boolean `true`, expected f32"},
      {R"({"op":"play_sound","name":"n"})", "missing field `sound`"},
      {R"(["play_sound","s",null])", "invalid type: null, expected a string"},
      {R"(["play_sound"])", "invalid length 0, expected struct variant Request::PlaySound with 4 elements"},
      {R"(["play_sound","s","","",1,1])", "invalid length 5, expected 4 elements in sequence"},
      {R"({"op":"play_sound","sound":"s","volume":[]})", "invalid type: sequence, expected f32"},
      {R"({"op":"play_sound","sound":"s","volume":{}})", "invalid type: map, expected f32"},
  };
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
