// The control stream's frames as the session reads and writes them: one
// client frame at a time from the stream's receive half, and the encoded
// replies and errors the session queues.
//
// Thread safety: read_frame is driven by the one task that owns the stream;
// the encoders are pure.
#pragma once

#include <chrono>
#include <cstdint>
#include <string>

#include <asio/awaitable.hpp>

#include "proto/framing.hpp"
#include "proto/requests/client_frame.hpp"
#include "quic/stream.hpp"
#include "server/conn/reply.hpp"
#include "server/hub/frame.hpp"

namespace qev::conn {

using FrameRead = framing::ReadResult<requests::ClientFrame, quic::Error>;
using FrameReadError = framing::ReadError<quic::Error>;

// One client frame: a 4-byte big-endian length (above 1 MiB refused before
// any body byte is read), the body, read as a ClientFrame (an unknown op
// reads as the request `unknown`). Nothing when the stream ends cleanly
// between frames or inside the length; an error when it fails or ends
// inside a body, or when the body does not read.
asio::awaitable<FrameRead> read_frame(quic::RecvStream& stream);

// The text a read error is logged with: "control frame too large (N
// bytes)", "malformed control frame: " and the reader's message, or the
// transport's text.
std::string read_error_text(const FrameReadError& error);

// The frame {"re": re, "ev": error {code, message}}.
hub::Frame error_frame(std::uint64_t re, events::ErrorCode code, std::string message);

// The frame of a reply with "re" `re`: the event, or a refusal as the event
// `error`. A frame longer than 1 MiB with its length is replaced by the
// error `internal` "That reply was too big to send.".
hub::Frame reply_frame(std::uint64_t re, const Reply& reply);

// Writes one frame on the control stream (before the session's writer
// exists, or in its place).
asio::awaitable<Status> write_frame(quic::SendStream& send, hub::Frame frame);

// An orderly last answer: the frame, the end of the send half, then `pause`
// for it to arrive before the connection is closed. The write's error, if
// it fails.
asio::awaitable<Status> answer_and_end(quic::SendStream& send, hub::Frame frame, std::chrono::milliseconds pause);

}  // namespace qev::conn
