// BackupManifest: the backup item "manifest", a short JSON text describing a
// backup of the community: the server's version, when it was made, the
// community's name and every stored file with its size, oldest first. Each
// id listed is one that the backup item "file:<id>" fetches.
//
// The text is compact, members in the order below:
//   {"version":"0.13.18","made_at":1700000000000,"name":"Den","files":[["<id>",2048]]}
//
// Plain data; serialize() is a pure function, safe on any thread.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/writer.hpp"
#include "proto/version.hpp"

namespace qev::requests {

// One stored file of the backup, written as the pair [id, size].
struct BackupFile {
  std::string id{};
  std::uint64_t size = 0;  // bytes
  bool operator==(const BackupFile&) const = default;
};

void write_json(json::Writer& w, const BackupFile& f);

struct BackupManifest {
  std::string version{kVersion};  // the server's version
  std::int64_t made_at = 0;         // ms since the Unix epoch
  std::string name{};               // the community's name as clients see it
  std::vector<BackupFile> files{};  // in the order they were stored
  bool operator==(const BackupManifest&) const = default;
  static constexpr auto schema = json::record("BackupManifest",
      json::field<&BackupManifest::version>("version"),
      json::field<&BackupManifest::made_at>("made_at"),
      json::field<&BackupManifest::name>("name"),
      json::field<&BackupManifest::files>("files"));

  // Appends the manifest's JSON text to `out`. Writing to memory cannot fail.
  void serialize(std::string& out) const;
};

}  // namespace qev::requests
