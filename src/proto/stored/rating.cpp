#include "proto/stored/rating.hpp"

#include "proto/stored/read.hpp"

namespace qev::stored {

Result<std::map<std::string, BotRating>, json::Error> read_bot_ratings(std::string_view text) {
  return read<std::map<std::string, BotRating>>(text);
}

}  // namespace qev::stored
