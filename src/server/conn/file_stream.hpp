// File streams: every bidirectional stream a logged-in client opens beside
// its control stream carries one file request. It begins with "VRNF", then
// one frame holding a FileRequest ("get" a stored file, "put" an upload, or
// the owner's "backup" items), and is answered with one FileReply header
// frame, followed by the bytes when bytes go back. At most kFileStreamPermits
// streams of one connection are served at once; the others wait.
//
// Stored files are named by their 32-hexadecimal-digit ids only
// (hub::file_path), so no request can name a path outside the files folder.
// A removed member's session (hub/standing.hpp) is refused every file
// request with "You are not a member of this server.": a read, or an
// upload's store, that would begin after the removal's mark is refused
// there, and nothing of such an upload is kept.
//
// An upload is written to "<id>.part" and renamed onto its name, so a file
// is either whole or absent. Its quota reservation is held while it runs and
// given back on every way out but success. File reads and writes run on the
// request pool, never on the connection's thread.
//
// Log: debug "file stream ended: " with the error's causes, target
// "qev_server::conn".
//
// Thread safety: each stream is one task; shared state is reached through
// the hub and the database, each behind its own lock.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <string_view>

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "db/files.hpp"
#include "proto/frame_reader.hpp"
#include "proto/framing.hpp"
#include "proto/requests/file_request.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"
#include "server/hub/standing.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

inline constexpr std::size_t kFileStreamPermits = 4;
inline constexpr std::string_view kFilePreamble = "VRNF";
inline constexpr std::string_view kFileGone = "That file is gone.";

// How long each step of a file stream may take.
struct FileLimits {
  std::chrono::milliseconds preamble{10'000};
  std::chrono::milliseconds request{10'000};
  std::chrono::milliseconds upload{300'000};
  std::chrono::milliseconds sound_upload{120'000};
  std::chrono::milliseconds delivery{10'000};
};

// What the file streams of one connection share.
struct FileService {
  std::shared_ptr<hub::Hub> hub;
  std::string user;               // the logged-in member
  // The session's: a file's read and an upload's store are its acts.
  std::shared_ptr<hub::Standing> standing = std::make_shared<hub::Standing>();
  FileLimits limits{};
};

// The upload limit of a kind, and the error when a declared size is 0 or
// above it ("dmfile" compared with the name as sent).
struct UploadLimit {
  std::uint64_t bytes = 0;
  std::string too_big;  // the error reply
  bool dm_file = false;  // counted against the direct-message file quota
};
UploadLimit upload_limit(requests::FileKind kind, std::string_view name);

// Each byte as two lowercase hexadecimal digits.
std::string hex_string(ByteView bytes);

// The characters of `text` in order without controls (below U+0020, U+007F
// to U+009F), "/" and "\", stopping once `n` are kept.
std::string sanitize_file_name(std::string_view text, std::size_t n);

// Whether the member is refused the stored file (true: refused). A file in
// a message follows the message: a conversation's members, or whoever can
// see the public channel; a message or channel that is gone refuses. A file
// in no message: pictures and sounds for everyone, attachments and sealed
// files for their uploader, or for anyone when they are a GIF of the
// community. A database failure refuses.
bool can_read_attachment(hub::Hub& hub, std::string_view member, const db::FileRow& row);

// The whole file; its error text otherwise.
Result<Bytes, std::string> read_file(const std::filesystem::path& path);

// Writes `bytes` to "<path>.part", then renames it onto `path`. A failure
// leaves no file at `path` it did not find there; when the disk is to blame
// (full, read-only, failing) the write alarm hears of it, naming the member
// of the calling thread's write_alarm::ActingFor scope.
Status write_file(const std::filesystem::path& path, ByteView bytes);

// Receives the body of an upload declared as `size` bytes: what the client
// sends up to the end of its stream, but never more than size + 2 bytes (one
// byte past the size still earns the "cut short" reply, a second ends the
// stream unanswered). Peer input: the declared size is only a bound, and the
// buffer grows with the bytes that arrive (framing::read_up_to), so an
// upload that announces 25 MiB and sends little holds little. The source's
// error when it fails. `source` must outlive the returned awaitable.
template <framing::ByteSource S>
asio::awaitable<Result<Bytes, framing::source_error_t<S>>> receive_upload(S& source, std::uint64_t size) {
  Bytes bytes;
  auto got = co_await framing::read_up_to(source, bytes, static_cast<std::size_t>(size) + 2);
  if (!got) co_return fail(std::move(got).error());
  co_return bytes;
}

// Serves the client's file streams until accepting one fails (the
// connection closed) or the task is cancelled. Streams already started run
// on to their end.
asio::awaitable<void> accept_file_streams(FileService service, quic::Connection connection);

// One stream from its preamble to its last reply. Success: a reply was
// written (error replies included). Error: the stream ended without one, or
// writing it failed.
asio::awaitable<Status> file_stream(const FileService& service, quic::SendStream& send, quic::RecvStream& recv);

// Writes the reply header (and the bytes of a success that carries them),
// finishes the stream and, when `wait` is set, gives the client at most
// `limit` to take it all.
asio::awaitable<Status> send_file_reply(quic::SendStream& send, const framing::FileReply& reply, ByteView bytes,
                                        bool wait, std::chrono::milliseconds limit);

}  // namespace qev::conn
