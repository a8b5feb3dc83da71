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
#include <memory>
#include <string>
#include <string_view>

namespace qev::hub {

using Frame = std::shared_ptr<const std::string>;

inline Frame make_frame(std::string&& bytes) {
  return std::make_shared<const std::string>(std::move(bytes));
}

// The frame's length in bytes; 0 for an empty handle.
inline std::size_t frame_size(const Frame& frame) { return frame ? frame->size() : 0; }

inline std::string_view frame_bytes(const Frame& frame) {
  return frame ? std::string_view(*frame) : std::string_view();
}

// True when both hold the same bytes object: the test that a fan-out did
// not copy.
inline bool same_buffer(const Frame& a, const Frame& b) { return a.get() == b.get(); }

}  // namespace qev::hub
