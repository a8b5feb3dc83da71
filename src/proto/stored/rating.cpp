/*
 * Hands the two rating records to json::write and the bot ratings text to the shared read
 * template.
 */
#include "proto/stored/rating.hpp"

#include "proto/json/writer.hpp"
#include "proto/stored/read.hpp"

namespace qev::stored {

void Rating::write(json::Writer& w, std::string_view key, const Rating& r) {
  // The name goes out before its value.
  w.key(key);
  json::write(w, r);
}

void BotRating::write(json::Writer& w, const BotRating& b) { json::write(w, b); }

Result<std::map<std::string, BotRating>, json::Error> read_bot_ratings(std::string_view text) {
  return read<std::map<std::string, BotRating>>(text);
}

}  // namespace qev::stored
