/*
 * Serves files over their own streams, one request per stream: a download, an upload or a backup.
 * The accept loop starts a task for each stream, which waits for a permit, checks the preamble,
 * reads one request and hands it to get, put or send_backup. Database and disk work for downloads
 * and uploads runs on the request pool, and the coroutines only move bytes. A refusal is sent to
 * the client as a reply, while a returned error ends the stream and is merely logged. Membership
 * is checked again inside each pool job, since a member can be removed while bytes are still
 * travelling.
 */
#include "server/conn/file_stream.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <system_error>

#include <asio/co_spawn.hpp>
#include <asio/detached.hpp>
#include <asio/this_coro.hpp>

#include "base/log.hpp"
#include "base/write_alarm.hpp"
#include "db/assets.hpp"
#include "db/channels.hpp"
#include "db/dms.hpp"
#include "db/messages.hpp"
#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "proto/digest.hpp"
#include "proto/encoding.hpp"
#include "proto/frame_reader.hpp"
#include "proto/image.hpp"
#include "proto/random.hpp"
#include "proto/sound.hpp"
#include "proto/unicode.hpp"
#include "quic/timeout.hpp"
#include "server/conn/backup.hpp"
#include "server/conn/permits.hpp"
#include "server/conn/request_pool.hpp"
#include "server/conn/text.hpp"
#include "server/hub/audience.hpp"
#include "server/hub/conversation.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/login.hpp"
#include "server/hub/quota.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {
namespace {

using requests::FileKind;
using framing::FileReply;

// 25 MiB exactly, shown to the member as "25 MB".
constexpr std::uint64_t kAttachmentLimit = 26'214'400;
constexpr std::uint64_t kAvatarLimit = 1'048'576;
// 16 bytes more than 8 MiB. The refusal text shifts the limit right by 20 bits, which drops those
// 16 bytes and reads "8 MB". kSealedLimit is likewise 16 bytes over 25 MiB.
constexpr std::uint64_t kDmFileLimit = 8'388'624;
constexpr std::uint64_t kSealedLimit = 26'214'416;
// 384 times 1024. Being under 1 MiB, it would come out of images_up_to as 0 MB, so upload_limit
// spells out its own text.
constexpr std::uint64_t kSoundLimit = 393'216;
constexpr std::size_t kMaxStoredName = 100;
constexpr std::string_view kSealedMime = "application/octet-stream";

std::string images_up_to(std::uint64_t limit) {
  return "Images can be up to " + std::to_string(limit >> 20) + " MB.";
}

Error transport(const quic::Error& e) { return Error(e.text()); }

// A stored file ready to be written and recorded.
struct NewFile {
  // Filled in by examine_upload. Its size is later compared with the file on disk, so it must be
  // the count of bytes actually written.
  db::FileRow row;
  // When set, the row's name has not been filled in, so the row must not be saved. The upload is
  // then answered with the existing id.
  bool already_stored = false;  // the same sound is there: nothing to write or record
};

// Looks at an upload's bytes: its id, name, type and size as stored, or the
// error reply.
Result<NewFile, std::string> examine_upload(hub::Hub& hub, std::string_view user, const requests::file_request::Put& put,
                                            const Bytes& bytes) {
  NewFile out;
  db::FileRow& row = out.row;
  row.owner = std::string(user);
  row.kind = put.kind;
  row.size = bytes.size();
  switch (put.kind) {
    case FileKind::sealed:
      row.id = hex_string(crypto::random_bytes16());
      // Only the one agreed name survives. Any other name sent with a sealed file is dropped and
      // stored as empty.
      row.name = put.name == db::kDmFileName ? std::string(db::kDmFileName) : std::string();
      row.mime = std::string(kSealedMime);
      return out;
    case FileKind::attachment:
    case FileKind::avatar: {
      // The type is taken from the bytes, and that type is what later downloads report; the name
      // the client sent plays no part.
      const auto mime = control::sniff_image_mime(bytes);
      if (!mime) return fail(std::string("Only PNG, JPEG, GIF and WebP images can be sent."));
      // Missing dimensions are no reason to refuse here; the row then just goes without them.
      if (const auto size = control::image_info(bytes)) {
        row.width = size->width;
        row.height = size->height;
      }
      if (!control::animated_image_info(bytes)) {
        return fail(std::string("That image is too large (at most 8192 pixels across)."));
      }
      // One member's same picture keeps its id; anyone else's gets its own.
      row.id = put.kind == FileKind::avatar ? control::content_hash_hex(ByteView(user), bytes)
                                            : hex_string(crypto::random_bytes16());
      row.name = sanitize_file_name(put.name, kMaxStoredName);
      // Cleaning can leave nothing: a name of "///" loses every character and becomes "image".
      if (row.name.empty()) row.name = "image";
      row.mime = std::string(*mime);
      return out;
    }
    case FileKind::sound: {
      if (!sound::probe(bytes)) return fail(std::string("That isn't a sound Qev can play."));
      // The id is made from the bytes alone, so the same sound sent by two members is one stored
      // file, unlike an avatar, whose id also depends on the member.
      row.id = sound::sound_id(bytes);
      row.mime = std::string(sound::kMediaType);
      const auto stored = db::file_by_id(hub.db, row.id);
      const auto path = hub::file_path(hub, row.id);
      std::error_code ec;
      // The row alone is not enough: if its file has vanished from the disk, the upload goes on
      // and writes it again. Passing ec keeps the check from throwing, and a file system error
      // counts as not being there.
      if (stored && stored->kind == FileKind::sound && path && std::filesystem::is_regular_file(*path, ec)) {
        out.already_stored = true;
        return out;
      }
      row.name = sanitize_file_name(put.name, kMaxStoredName);
      if (row.name.empty()) row.name = "sound";
      return out;
    }
  }
  return fail(std::string("unknown kind"));
}

// The bytes of a stored file the member may read, or nothing. Blocks on
// the database and the disk.
std::optional<std::pair<db::FileRow, Bytes>> readable_file(hub::Hub& hub, std::string_view user,
                                                           const std::string& id) {
  auto row = db::file_by_id(hub.db, id);
  const auto path = hub::file_path(hub, id);
  // can_read_attachment answers true when the member must be refused, so true leads to nullopt
  // here. An unknown id, an id without a path and a file the member may not see all look the same
  // to the caller.
  if (!row || !path || can_read_attachment(hub, user, *row)) return std::nullopt;
  auto read = read_file(*path);
  // A file cut short on the disk is as gone as a missing one.
  if (!read || read->size() != row->size) return std::nullopt;
  return std::pair{std::move(*row), std::move(*read)};
}

// The refusal of a removed member's file request.
FileReply refused_removed() { return FileReply::refused(hub::not_a_member().message()); }

// The result has two layers: the outer optional is empty when the member has been removed, the
// inner one when there is no file for them. Each gets its own refusal.
asio::awaitable<Status> get(const FileService& s, quic::SendStream& send, const std::string& id) {
  using Read = std::optional<std::pair<db::FileRow, Bytes>>;
  auto reading = run_on_pool([hub = s.hub, user = s.user, id, standing = s.standing]() -> std::optional<Read> {
    // Held in a named local until the file has been read, so the membership check and the read
    // belong to one act.
    const hub::Standing::Act act = standing->act();
    if (!act) return std::nullopt;
    return readable_file(*hub, user, id);
  });
  const auto read = co_await std::move(reading);
  if (!read) co_return co_await send_file_reply(send, refused_removed(), {}, false, {});
  const Read& file = *read;
  if (!file) co_return co_await send_file_reply(send, FileReply::refused(std::string(kFileGone)), {}, false, {});
  const FileReply reply{true, id, file->first.mime, file->second.size(), {}};
  // The body is a view into the bytes held by read, which lives in this coroutine's frame and so
  // outlasts the send.
  co_return co_await send_file_reply(send, reply, file->second, true, s.limits.delivery);
}

// Checks, writes and records an upload whose bytes all arrived; the reply
// (error replies included) or the error that ends the stream. The
// reservation is recorded on success only: anywhere else it goes with the
// caller's handle, given back.
Result<Result<FileReply, std::string>> store_upload(hub::Hub& hub, std::string_view user,
                                                    const requests::file_request::Put& req, Bytes bytes,
                                                    hub::UploadReservation& reservation) {
  // A disk that refuses the file or its row is reported with this member.
  write_alarm::ActingFor acting(user);
  auto examined = examine_upload(hub, user, req, bytes);
  // Goes into the inner result, so the uploader is told why. The failures below use the outer
  // result and end the stream without a reply.
  if (!examined) return Result<FileReply, std::string>(fail(examined.error()));
  const NewFile& file = *examined;
  // For a sound that is already stored, nothing is written and the reservation stays unrecorded,
  // so a repeat takes up no quota.
  if (!file.already_stored) {
    const auto path = hub::file_path(hub, file.row.id);
    if (!path) return fail(Error("bad id"));
    if (auto written = write_file(*path, bytes); !written) return fail(std::move(written.error()));
    // The file is written before its row, so a reader who finds the row also finds the file. If
    // the row fails, the file is deleted again, or it would stay on the disk with nothing pointing
    // to it.
    if (auto stored = db::put_file(hub.db, file.row, hub.clock->unix_ms()); !stored) {
      hub::delete_file(*path);
      return fail(std::move(stored.error()));
    }
    hub::record_upload(reservation);
  }
  // The declared size can be sent back because put has already checked that it equals the number
  // of bytes received.
  return Result<FileReply, std::string>(FileReply{true, file.row.id, file.row.mime, req.size, {}});
}

asio::awaitable<Status> put(const FileService& s, quic::SendStream& send, quic::RecvStream& recv,
                            const requests::file_request::Put& req) {
  const UploadLimit limit = upload_limit(req.kind, req.name);
  // Decided from the declared size alone, before any quota is reserved or any of the body is read.
  if (req.size == 0 || req.size > limit.bytes) {
    co_return co_await send_file_reply(send, FileReply::refused(limit.too_big), {}, false, {});
  }
  // Held until the file is recorded; every other way out gives it back.
  auto reserving = run_on_pool([hub = s.hub, user = s.user, size = req.size, dm = limit.dm_file] {
    return dm ? hub::reserve_dm_file_upload(*hub, user, size) : hub::reserve_image_upload(*hub, user, size);
  });
  auto reserved = co_await std::move(reserving);
  if (!reserved) co_return co_await send_file_reply(send, FileReply::refused(reserved.error()), {}, false, {});
  hub::UploadReservation reservation = std::move(*reserved);

  // Sounds have their own time limit for the whole transfer. The clock covers only the receiving,
  // not the storing that follows.
  const auto limit_ms = req.kind == FileKind::sound ? s.limits.sound_upload : s.limits.upload;
  auto receiving = quic::timed(receive_upload(recv, req.size), limit_ms);
  auto received = co_await std::move(receiving);
  // The layers are unpacked from the outside in: no value at all means time ran out, an inner
  // error means the stream failed, and only then are there bytes.
  if (!received) co_return fail(Error("upload timed out"));
  if (!*received) co_return fail(transport(received->error()));
  Bytes bytes = std::move(**received);
  if (bytes.size() > req.size + 1) co_return fail(Error("upload longer than declared"));
  if (bytes.size() != req.size) {
    co_return co_await send_file_reply(send, FileReply::refused("The upload was cut short."), {}, false, {});
  }

  // The job borrows req and reservation by reference. Both outlive it because this coroutine stays
  // suspended at the await below until the job is done. The bytes are moved in, so a large upload
  // is not copied.
  auto storing = run_on_pool([hub = s.hub, user = s.user, standing = s.standing, &req, b = std::move(bytes),
                              &reservation]() mutable -> Result<Result<FileReply, std::string>> {
    // Stored in the act or not at all: a member removed while the bytes
    // came keeps nothing of them.
    const hub::Standing::Act act = standing->act();
    if (!act) return Result<FileReply, std::string>(fail(hub::not_a_member().message()));
    return store_upload(*hub, user, req, std::move(b), reservation);
  });
  auto stored = co_await std::move(storing);
  if (!stored) co_return fail(std::move(stored.error()));
  if (!*stored) co_return co_await send_file_reply(send, FileReply::refused(stored->error()), {}, false, {});
  co_return co_await send_file_reply(send, **stored, {}, true, s.limits.delivery);
}

// The parameters are taken by value because the task runs detached and may outlive the loop that
// started it. The permit stays in this frame until the stream has been served, which is what
// limits how many are served at once.
asio::awaitable<void> file_stream_task(FileService service, std::shared_ptr<Permits> permits, quic::BiStream stream) {
  auto waiting = permits->acquire();
  auto permit = co_await std::move(waiting);
  if (!permit) co_return;
  auto serving = file_stream(service, stream.send, stream.recv);
  if (auto served = co_await std::move(serving); !served) {
    log::debug(kTarget, "file stream ended: " + served.error().chain());
  }
}

}  // namespace

// The name matters for sealed files only: kDmFileName gets the smaller limit and sets the flag
// that makes put reserve from the direct message quota instead of the image quota.
UploadLimit upload_limit(FileKind kind, std::string_view name) {
  switch (kind) {
    case FileKind::attachment:
      return {kAttachmentLimit, images_up_to(kAttachmentLimit)};
    case FileKind::avatar:
      return {kAvatarLimit, images_up_to(kAvatarLimit)};
    case FileKind::sealed:
      if (name == db::kDmFileName) return {kDmFileLimit, images_up_to(kDmFileLimit), true};
      return {kSealedLimit, images_up_to(kSealedLimit)};
    case FileKind::sound:
      return {kSoundLimit, "Sounds can be up to 384 KB."};
  }
  // For a value outside the enum: with a limit of 0, put refuses every size.
  return {0, images_up_to(0)};
}

std::string hex_string(ByteView bytes) { return encoding::hex_lower(bytes); }

// Drops control characters and both slashes, then keeps at most n characters. The limit counts
// code points and not bytes, so 100 kept characters can take up to 400 bytes of UTF-8. Dropped
// characters do not count: "a/b\c" with n = 2 gives "ab".
std::string sanitize_file_name(std::string_view text, std::size_t n) {
  std::string out;
  std::size_t kept = 0;
  for (char32_t c : unicode::decode(text)) {
    if (kept == n) break;
    if (is_control(c) || c == '/' || c == '\\') continue;
    unicode::append_utf8(out, c);
    ++kept;
  }
  return out;
}

// Returns true when the member must NOT read the file and false when they may. Each case that
// cannot be settled, such as a missing message or an unknown kind, therefore returns true.
bool can_read_attachment(hub::Hub& hub, std::string_view member, const db::FileRow& row) {
  // Once a file belongs to a message, only the conversation decides: the uploader too loses access
  // when they can no longer see the channel or are no longer listed in the conversation.
  if (row.message_id) {
    const auto message = db::message_by_id(hub.db, *row.message_id);
    if (!message) return true;
    // A file whose conversation is gone, or cannot be read, is gone for
    // everyone.
    const auto conversation = hub::resolve_conversation(hub.db, message->channel_id);
    if (!conversation) return true;
    if (const records::ChannelInfo* channel = conversation->channel()) return !hub::viewer(hub, member, *channel);
    return !conversation->lists(member);
  }
  // Files without a message: avatars and sounds are open to any member, while attachments and
  // sealed files are for their owner, unless the id is one of the server's gifs.
  switch (row.kind) {
    case FileKind::avatar:
    case FileKind::sound:
      return false;
    case FileKind::attachment:
    case FileKind::sealed:
      return row.owner != member && !db::gif_exists(hub.db, row.id);
  }
  return true;
}

Result<Bytes, std::string> read_file(const std::filesystem::path& path) {
  auto bytes = platform::read_whole<Bytes>(path);
  if (!bytes) return fail(platform::error_text(bytes.error()));
  return std::move(*bytes);
}

namespace {

// The error of a failed write of `file`; the write alarm hears of it when
// the disk is to blame.
Error write_error(std::string_view doing, const std::filesystem::path& file, const std::error_code& ec) {
  // Not every failure counts as a storage fault; without a cause, the error is returned but no
  // alarm is raised.
  if (auto cause = write_alarm::storage_cause(ec)) {
    write_alarm::report(write_alarm::Store::stored_file, *cause, platform::utf8_text(file));
  }
  return Error(std::string(doing) + " " + platform::utf8_text(file.filename()) + ": " + platform::error_text(ec));
}

}  // namespace

// Writes to a neighbour named with ".part" and then swaps it into place, so a reader of path does
// not meet a half-written file. On failure the partial file is removed and whatever was at path
// before is left alone.
Status write_file(const std::filesystem::path& path, ByteView bytes) {
  std::filesystem::path part = path;
  part += ".part";
  auto file = platform::File::overwrite(part);  // a leftover of an upload cut short goes
  std::error_code ec = file ? file->write(bytes) : file.error();
  // Closing can report a write error that write() did not, so the file counts as written only
  // after a clean close.
  if (!ec) ec = file->close();
  if (ec) {
    // The result is ignored so that ec keeps the first error, which is the one worth reporting.
    if (file) (void)file->close();
    (void)platform::remove(part);
    return fail(write_error("writing", part, ec));
  }
  if ((ec = platform::replace(part, path))) {
    (void)platform::remove(part);
    return fail(write_error("storing", path, ec));
  }
  return {};
}

// Sends the header, then the body if there is one, then ends the stream. Refusals and upload
// confirmations pass no bytes and are a header alone. The limit is used only when wait is true,
// which is why refusals pass an empty one.
asio::awaitable<Status> send_file_reply(quic::SendStream& send, const FileReply& reply, ByteView bytes, bool wait,
                                        std::chrono::milliseconds limit) {
  const std::string header = framing::encode_reply(reply);
  auto writing = send.write_all(ByteView(header));
  if (auto written = co_await std::move(writing); !written) co_return fail(transport(written.error()));
  if (!bytes.empty()) {
    auto body = send.write_all(bytes);
    if (auto written = co_await std::move(body); !written) co_return fail(transport(written.error()));
  }
  send.finish();
  if (wait) {
    // The outcome is dropped on purpose: everything has been handed over by now, and a slow or
    // absent confirmation does not turn the reply into a failure.
    auto delivering = send.wait_delivered(limit);
    co_await std::move(delivering);
  }
  co_return Status{};
}

asio::awaitable<Status> file_stream(const FileService& service, quic::SendStream& send, quic::RecvStream& recv) {
  std::array<std::uint8_t, 4> preamble{};
  // The preamble and the request have separate time limits, so a client that opens a stream and
  // stays silent cannot hold its permit for long.
  auto reading = quic::timed(recv.read_exact(preamble), service.limits.preamble);
  auto read = co_await std::move(reading);
  if (!read) co_return fail(Error("no preamble in time"));
  if (!*read) co_return fail(transport(read->error()));
  if (ByteView(preamble.data(), preamble.size()) != ByteView(kFilePreamble)) {
    co_return fail(Error("not a file stream"));
  }

  auto requesting = quic::timed(framing::read_frame(recv, requests::read_file_request), service.limits.request);
  auto requested = co_await std::move(requesting);
  if (!requested) co_return fail(Error("no request in time"));
  // A frame that could not be read comes in two forms, a bad frame or a failed stream, and each
  // brings its own message. A stream that ends without a request is a third case, handled after
  // this one.
  if (!*requested) {
    const auto& error = requested->error();
    if (const auto* frame = std::get_if<framing::FrameError>(&error)) co_return fail(Error(frame->message()));
    co_return fail(Error(std::get<framing::StreamError<quic::Error>>(error).message()));
  }
  if (!**requested) co_return fail(Error("no request"));
  const requests::FileRequest request = std::move(***requested);

  // An early answer that spares a removed member's request the pool and the upload. It does not
  // replace the checks inside the pool jobs, because removal can still come after this line.
  if (service.standing->removed()) co_return co_await send_file_reply(send, refused_removed(), {}, false, {});
  if (const auto* g = qev::get_if<requests::file_request::Get>(&request)) {
    co_return co_await get(service, send, g->id);
  }
  if (const auto* p = qev::get_if<requests::file_request::Put>(&request)) {
    co_return co_await put(service, send, recv, *p);
  }
  // Backup is what remains once Get and Put are ruled out. A further kind of request would need
  // its own test above this line.
  const auto& backup = qev::get<requests::file_request::Backup>(request);
  co_return co_await send_backup(service, backup.item, send);
}

asio::awaitable<void> accept_file_streams(FileService service, quic::Connection connection) {
  auto permits = Permits::create(kFileStreamPermits);
  const auto executor = co_await asio::this_coro::executor;
  for (;;) {
    // Streams are accepted even when all permits are taken; the surplus waits inside its own tasks
    // and is not turned away.
    auto accepting = connection.accept_bi();
    auto accepted = co_await std::move(accepting);
    if (!accepted) break;
    asio::co_spawn(executor, file_stream_task(service, permits, std::move(*accepted)), asio::detached);
  }
  // Reached when the connection accepts no more streams. Tasks still waiting for a permit then
  // come away without one and end unserved.
  permits->close();
}

}  // namespace qev::conn
