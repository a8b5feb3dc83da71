// The named writers of stored records; every other record is written by
// stored::write_json from its table.
#include "proto/stored/write.hpp"

#include "proto/stored/rating.hpp"

namespace qev::stored {

void Rating::write(json::Writer& w, std::string_view key, const Rating& r) {
  w.key(key);
  write_json(w, r);
}

void BotRating::write(json::Writer& w, const BotRating& b) { write_json(w, b); }

}  // namespace qev::stored
