// The community's unit enums and their written names (declaration order is
// the wire order: the first name is value 0). Each enum has a `wire_names`
// found by argument-dependent lookup, which the JSON writer uses to write a
// value as its name.
//
// Thread safety: constants only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

namespace qev::records {

enum class MemberRole : std::uint8_t { member, admin, owner };
enum class ChannelKind : std::uint8_t { text, voice };
// The number is also the kind byte of the media packet headers.
enum class TrackKind : std::uint8_t { mic, camera, screen, screen_audio };
enum class RelationKind : std::uint8_t { friend_, incoming, outgoing, blocked };
enum class BugStatus : std::uint8_t { new_, approved, rejected, fixed };
enum class ReportKind : std::uint8_t { bug, idea };
enum class SubmissionStatus : std::uint8_t { new_, approved, rejected, listed };

constexpr std::array<std::string_view, 3> wire_names(MemberRole) {
  return {"member", "admin", "owner"};
}
constexpr std::array<std::string_view, 2> wire_names(ChannelKind) { return {"text", "voice"}; }
constexpr std::array<std::string_view, 4> wire_names(TrackKind) {
  return {"mic", "camera", "screen", "screen_audio"};
}
constexpr std::array<std::string_view, 4> wire_names(RelationKind) {
  return {"friend", "incoming", "outgoing", "blocked"};
}
constexpr std::array<std::string_view, 4> wire_names(BugStatus) {
  return {"new", "approved", "rejected", "fixed"};
}
constexpr std::array<std::string_view, 2> wire_names(ReportKind) { return {"bug", "idea"}; }
constexpr std::array<std::string_view, 4> wire_names(SubmissionStatus) {
  return {"new", "approved", "rejected", "listed"};
}

}  // namespace qev::records
