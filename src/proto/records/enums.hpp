// The community's unit enums and their written names (declaration order is
// the wire order: the first name is value 0). Each enum has a `wire_names`
// found by argument-dependent lookup, pairing each enumerator with its name
// (proto/json/schema.hpp), by which the JSON engine reads and writes it.
//
// Thread safety: constants only.
#pragma once

#include <array>
#include <cstdint>
#include <string_view>

#include "proto/json/schema.hpp"

namespace qev::records {

enum class MemberRole : std::uint8_t { member, admin, owner };
enum class ChannelKind : std::uint8_t { text, voice };
// The number is also the kind byte of the media packet headers.
enum class TrackKind : std::uint8_t { mic, camera, screen, screen_audio };
enum class RelationKind : std::uint8_t { friend_, incoming, outgoing, blocked };
enum class BugStatus : std::uint8_t { new_, approved, rejected, fixed };
enum class ReportKind : std::uint8_t { bug, idea };
enum class SubmissionStatus : std::uint8_t { new_, approved, rejected, listed };

constexpr auto wire_names(MemberRole) {
  using enum MemberRole;
  return json::names<MemberRole>({{member, "member"}, {admin, "admin"}, {owner, "owner"}});
}
constexpr auto wire_names(ChannelKind) {
  using enum ChannelKind;
  return json::names<ChannelKind>({{text, "text"}, {voice, "voice"}});
}
constexpr auto wire_names(TrackKind) {
  using enum TrackKind;
  return json::names<TrackKind>({{mic, "mic"},
                                 {camera, "camera"},
                                 {screen, "screen"},
                                 {screen_audio, "screen_audio"}});
}
constexpr auto wire_names(RelationKind) {
  using enum RelationKind;
  return json::names<RelationKind>({{friend_, "friend"},
                                    {incoming, "incoming"},
                                    {outgoing, "outgoing"},
                                    {blocked, "blocked"}});
}
constexpr auto wire_names(BugStatus) {
  using enum BugStatus;
  return json::names<BugStatus>({{new_, "new"},
                                 {approved, "approved"},
                                 {rejected, "rejected"},
                                 {fixed, "fixed"}});
}
constexpr auto wire_names(ReportKind) {
  using enum ReportKind;
  return json::names<ReportKind>({{bug, "bug"}, {idea, "idea"}});
}
constexpr auto wire_names(SubmissionStatus) {
  using enum SubmissionStatus;
  return json::names<SubmissionStatus>({{new_, "new"},
                                        {approved, "approved"},
                                        {rejected, "rejected"},
                                        {listed, "listed"}});
}

}  // namespace qev::records
