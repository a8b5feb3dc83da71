/*
 * Logs failures folded into defaults and counts them per thread, so a caller's before-and-after
 * comparison sees only its own.
 */
#include "db/query.hpp"

#include "base/log.hpp"

namespace qev::db::query {

namespace {
thread_local std::uint64_t folded = 0;
}  // namespace

void log_folded(std::string_view what, const Error& error) {
  ++folded;
  log::warn(kTarget, std::string(what) + " failed: " + error.chain());
}

std::uint64_t folded_on_this_thread() { return folded; }

}  // namespace qev::db::query
