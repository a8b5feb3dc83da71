/*
 * Turns one item name into bytes in memory and sends them behind a header that states their
 * length. send_backup first asks the pool for the member's right, and only then has backup_item
 * read a file, build the manifest or copy the database. Producing the item completely before
 * replying means that a failure can still be answered with a refusal instead of a broken-off
 * transfer.
 */
#include "server/conn/backup.hpp"

#include <filesystem>
#include <system_error>

#include "base/log.hpp"
#include "db/files.hpp"
#include "db/open.hpp"
#include "proto/encoding.hpp"
#include "proto/random.hpp"
#include "proto/requests/backup_manifest.hpp"
#include "server/conn/file_stream.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/files.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/views.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {
namespace {

// The key, the certificate and the temporary database copy sit beside the files folder: for
// files_dir "data/files" this gives "data". A trailing slash would change the result, since
// parent_path of "data/files/" is "data/files".
std::filesystem::path data_folder(const hub::Hub& hub) { return hub.files_dir.parent_path(); }

Result<Bytes, std::string> manifest(hub::Hub& hub) {
  requests::BackupManifest m;
  m.made_at = hub.clock->unix_ms();
  m.name = hub::server_info(hub).name;
  for (auto& file : db::files_by_age(hub.db)) {
    const auto path = hub::file_path(hub, file.id);
    std::error_code ec;
    // A row whose file is missing, or can't be examined, is left out without failing the manifest;
    // passing `ec` keeps such an error from throwing. The size listed comes from the database row,
    // not from the disk.
    if (path && std::filesystem::is_regular_file(*path, ec)) m.files.push_back({std::move(file.id), file.size});
  }
  std::string text;
  m.serialize(text);
  return Bytes(text.begin(), text.end());
}

Result<Bytes, std::string> database_copy(hub::Hub& hub) {
  // The random part gives each copy its own name, so two backups running at once don't write to or
  // delete each other's file.
  const auto copy = data_folder(hub) / ("backup-" + encoding::hex_lower(crypto::random_array<8>()) + ".db");
  // Result has to start with some value; both branches below replace it.
  Result<Bytes, std::string> out = fail(std::string());
  if (auto copied = db::backup_to(hub.db, copy); !copied) {
    out = fail(copied.error().chain());
  } else {
    out = read_file(copy);
  }
  // Reached after success and after either failure, so a partial copy goes too. It must follow
  // read_file, which needs the copy on disk.
  hub::delete_file(copy);
  return out;
}

}  // namespace

bool may_back_up(hub::Hub& hub, std::string_view user) {
  const auto me = hub::current_member_view(hub, user);
  return me && me->role == records::MemberRole::owner;
}

Result<Bytes, std::string> backup_item(hub::Hub& hub, std::string_view item) {
  // Only these two exact names are joined to the data folder; other item text never becomes part
  // of this path.
  if (item == "server-key.der" || item == "server-cert.der") return read_file(data_folder(hub) / item);
  if (item == "manifest") return manifest(hub);
  if (item == "database") return database_copy(hub);
  if (item.starts_with("file:")) {
    // The id is what follows the five characters of "file:". When file_path gives no path, control
    // falls through to the unknown item refusal, while a path that can't be read is answered with
    // kFileGone.
    if (const auto path = hub::file_path(hub, item.substr(5))) {
      auto bytes = read_file(*path);
      if (!bytes) return fail(std::string(kFileGone));
      return bytes;
    }
  }
  return fail(std::string(kUnknownBackupItem));
}

// GCC 12 inlines Asio's frame allocator into the coroutine below and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

asio::awaitable<Status> send_backup(const FileService& service, std::string_view item_view, quic::SendStream& send) {
  // The view's text may not outlive a suspension, so the coroutine keeps its own copy for the pool
  // work, the log and the reply.
  const std::string item(item_view);
  auto checking = run_on_pool([&service] { return may_back_up(*service.hub, service.user); });
  if (!co_await std::move(checking)) {
    co_return co_await send_file_reply(send, framing::FileReply::refused(std::string(kBackupOwnerOnly)), {}, true,
                                       service.limits.delivery);
  }
  auto producing = run_on_pool([hub = service.hub, item] { return backup_item(*hub, item); });
  auto bytes = co_await std::move(producing);
  if (!bytes) {
    log::event(kTarget, log::Level::warn, {}, "backup of {} failed: {}", log::client_text(item), bytes.error());
    const std::string error = "The server couldn't read its " + item + ": " + bytes.error();
    co_return co_await send_file_reply(send, framing::FileReply::refused(error), {}, true, service.limits.delivery);
  }
  log::info(kTarget, "backup item served", {{"user", service.user}, {"item", item}, {"bytes", bytes->size()}});
  const framing::FileReply reply{true, item, {}, bytes->size(), {}};
  co_return co_await send_file_reply(send, reply, *bytes, true, service.limits.delivery);
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
