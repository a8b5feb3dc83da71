/*
 * Logs a failed operation as a warning carrying the error's whole chain.
 */
#include "server/db/query.hpp"

#include "base/log.hpp"

namespace qev::db::query {

void log_folded(std::string_view what, const Error& error) {
  log::warn(kTarget, std::string(what) + " failed: " + error.chain());
}

}  // namespace qev::db::query
