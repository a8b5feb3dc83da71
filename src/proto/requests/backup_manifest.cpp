/*
 * Renders a backup manifest as JSON text at the end of a caller's string.
 */
#include "proto/requests/backup_manifest.hpp"

#include <utility>

namespace qev::requests {

void write_json(json::Writer& w, const BackupFile& f) {
  w.begin_array();
  w.string(f.id);
  w.integer(f.size);
  w.end_array();
}

void BackupManifest::serialize(std::string& out) const {
  json::Writer w(std::move(out));
  json::write(w, *this);
  // Until this line `out` is moved-from; without it the caller's earlier text would be lost.
  out = std::move(w).take();
}

}  // namespace qev::requests
