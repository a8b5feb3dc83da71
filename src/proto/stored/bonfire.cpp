/*
 * Reads the burning fire and the list of past draws, each through the shared reader and its
 * schemas.
 */
#include "proto/stored/bonfire.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<Fire, json::Error> read_fire(std::string_view text) { return read<Fire>(text); }

Result<std::vector<BonfireDraw>, json::Error> read_bonfire_draws(std::string_view text) {
  return read<std::vector<BonfireDraw>>(text);
}

}  // namespace qev::stored
