// Frame: one encoded control-stream frame (a 4-byte length and the JSON
// body), made once and shared read-only by every session it goes to, so a
// fan-out to a thousand sessions copies a pointer a thousand times and the
// bytes never.
//
// Every use goes through the few functions below, so that the frame can
// become the project's shared byte buffer by changing this file alone.
//
// Thread safety: a Frame is immutable once made; copies may travel to any
// thread.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "base/shared_bytes.hpp"

namespace qev::hub {

using Frame = SharedBytes;

inline Frame make_frame(std::string&& bytes) { return SharedBytes(std::move(bytes)); }

// The frame's length in bytes; 0 for an empty handle.
inline std::size_t frame_size(const Frame& frame) { return frame.size(); }

inline std::string_view frame_bytes(const Frame& frame) { return frame.text(); }

// True when both hold the same bytes object: the test that a fan-out did
// not copy.
inline bool same_buffer(const Frame& a, const Frame& b) {
  return a.data() == b.data() && a.size() == b.size() && a.shares_buffer_with(b);
}

}  // namespace qev::hub
