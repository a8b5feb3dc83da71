// FileRequest: the one request that opens a file stream, read from the
// stream's first frame: fetch a stored file, upload one, or fetch an item of
// the community's backup. Tagged by "op" ("get", "put", "backup"); unlike a
// control frame's Request it has no catch-all, and its tag must be a JSON
// string.
//
// Readers check kinds only: ids, names, media types, sizes and backup items
// reach the file stream as sent, which makes its own checks.
//
// Plain data; read_file_request is a pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "base/result.hpp"
#include "proto/one_of.hpp"

namespace qev::requests {

// What an uploaded file is for.
enum class FileKind : std::uint8_t { attachment, avatar, sound, sealed };
constexpr auto wire_names(FileKind) {
  using enum FileKind;
  return json::names<FileKind>({{attachment, "attachment"},
                                {avatar, "avatar"},
                                {sound, "sound"},
                                {sealed, "sealed"}});
}

namespace file_request {

struct Get {
  std::string id{};  // the stored file to send back
  bool operator==(const Get&) const = default;
  static constexpr auto schema = json::struct_variant("get", json::field<&Get::id>("id"));
};

// The uploader then sends "size" bytes on the stream.
struct Put {
  FileKind kind = FileKind::attachment;
  std::string name{};  // as the uploader gives it
  std::string mime{};  // as the uploader gives it
  std::uint64_t size = 0;
  bool operator==(const Put&) const = default;
  static constexpr auto schema = json::struct_variant("put",
      json::field<&Put::kind>("kind"),
      json::field<&Put::name>("name"),
      json::field<&Put::mime>("mime"),
      json::field<&Put::size>("size"));
};

// One backup item: "server-key.der", "server-cert.der", "database",
// "manifest" or "file:" and a stored file's id. Any text reads; the file
// stream refuses unknown items and members other than the owner.
struct Backup {
  std::string item{};
  bool operator==(const Backup&) const = default;
  static constexpr auto schema = json::struct_variant("backup", json::field<&Backup::item>("item"));
};

}  // namespace file_request

struct FileRequest : OneOf<file_request::Get, file_request::Put, file_request::Backup> {
  using OneOf::OneOf;
  static constexpr auto schema = json::tagged("FileRequest", "op");
};

// Reads the JSON text of a file stream's first frame. `text` is tainted peer
// input, bounded by the frame limit. Errors of the text and of the tag carry
// " at line L column C" (json::Error::text()); an error of the variant's
// body, read once the text has been taken in, has no position.
[[nodiscard]] Result<FileRequest, json::Error> read_file_request(std::string_view text);

}  // namespace qev::requests
