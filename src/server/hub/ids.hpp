// The two numbers that name a member's presence, kept apart by type because
// both get called "session" somewhere:
//   - SessionId names one registered connection in the hub. Handed out from
//     1 and never reused while the process runs; it never reaches a client.
//   - VoiceNumber names one presence in a voice channel or call. Clients see
//     it as "session" in the voice events; 0 means "not in voice".
//
// Thread safety: plain values.
#pragma once

#include <cstdint>

namespace qev::hub {

enum class SessionId : std::uint64_t {};
enum class VoiceNumber : std::uint32_t {};

constexpr std::uint64_t value(SessionId id) { return static_cast<std::uint64_t>(id); }
constexpr std::uint32_t value(VoiceNumber n) { return static_cast<std::uint32_t>(n); }

}  // namespace qev::hub
