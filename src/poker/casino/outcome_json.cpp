// The wire form of an Outcome and of the records inside it whose form is not
// their tables' (outcome.hpp): the steps of the bonus games, the fires of
// the dragon and the two bonus enums. Everything else is written from the
// schemas in outcome.hpp.
#include <string_view>
#include <variant>

#include "poker/casino/outcome.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker::casino {

namespace {

// {"is": tag} and nothing else.
void tag_only(json::Writer& w, std::string_view tag) {
  w.begin_object();
  w.key("is");
  w.string(tag);
  w.end_object();
}

// {"is": tag, key: value}.
template <class V>
void tag_with(json::Writer& w, std::string_view tag, std::string_view key, const V& value) {
  w.begin_object();
  w.key("is");
  w.string(tag);
  w.key(key);
  json::write(w, value);
  w.end_object();
}

// A find of a search or grab game: a prize of a band, an extra life, or
// danger with or without a life spent.
void prize_find(json::Writer& w, std::uint8_t kind, std::uint64_t chips) {
  w.begin_object();
  w.key("is");
  w.string("prize");
  w.key("kind");
  w.integer(kind);
  w.key("chips");
  w.integer(chips);
  w.end_object();
}

}  // namespace

void write_json(json::Writer& w, const PickTile& tile) {
  switch (tile.kind) {
    case PickTile::Kind::chips: return tag_with(w, "chips", "chips", tile.prize);
    case PickTile::Kind::gold: return tag_with(w, "gold", "chips", tile.prize);
    case PickTile::Kind::life: return tag_only(w, "life");
    case PickTile::Kind::saved: return tag_only(w, "saved");
    case PickTile::Kind::busted: return tag_only(w, "busted");
  }
  tag_only(w, "busted");
}

void write_json(json::Writer& w, const ReelBonus& bonus) {
  std::visit([&w](const auto& b) { json::write_variant(w, "kind", b); }, bonus);
}

void write_json(json::Writer& w, const Fireball& fire) {
  w.begin_array();
  w.integer(fire.cell);
  if (const auto* tier = std::get_if<JackpotTier>(&fire.prize)) {
    tag_with(w, "jackpot", "which", *tier);
  } else {
    tag_with(w, "prize", "x", std::get<std::uint64_t>(fire.prize));
  }
  w.end_array();
}

void write_json(json::Writer& w, const Outcome& outcome) { json::write_tagged(w, outcome); }

namespace rowgame {

void write_json(json::Writer& w, const Rung& rung) {
  if (rung.cleared) {
    w.begin_object();
    w.key("is");
    w.string("cleared");
    w.key("chips");
    w.integer(rung.prize);
    w.key("milk");
    w.boolean(rung.life_found);
    w.end_object();
  } else {
    tag_with(w, "hot", "saved", rung.saved);
  }
}

void write_json(json::Writer& w, const Door& door) {
  w.begin_object();
  w.key("found");
  switch (door.met) {
    case DoorTile::prize: prize_find(w, 0, door.prize); break;
    case DoorTile::life: tag_only(w, "extra"); break;
    case DoorTile::danger: tag_with(w, "danger", "saved", door.saved); break;
  }
  w.key("others");
  w.begin_array();
  for (const DoorTile t : door.others) w.integer(static_cast<std::uint8_t>(t));
  w.end_array();
  w.end_object();
}

void write_json(json::Writer& w, const Grab& grab) {
  if (grab.extra) {
    tag_only(w, "extra");
  } else {
    prize_find(w, grab.band, grab.prize);
  }
}

void write_json(json::Writer& w, const Cast& cast) {
  switch (cast.kind) {
    case Cast::Kind::catch_: return prize_find(w, cast.band, cast.prize);
    case Cast::Kind::life: return tag_only(w, "extra");
    case Cast::Kind::crack: return tag_with(w, "danger", "saved", cast.saved);
  }
}

void write_json(json::Writer& w, const Cup& cup) {
  if (cup.poured) {
    tag_with(w, "found", "chips", cup.prize);
    return;
  }
  w.begin_object();
  w.key("is");
  w.string("missed");
  w.key("saved");
  w.boolean(cup.saved);
  w.key("other");
  w.integer(cup.side);
  w.end_object();
}

void write_json(json::Writer& w, const TowerTier& tier) {
  if (!tier.cleared) {
    tag_with(w, "toppled", "saved", tier.saved);
    return;
  }
  w.begin_object();
  w.key("is");
  w.string("poured");
  w.key("tower");
  w.integer(tier.multiplier);
  w.key("encore");
  w.boolean(tier.life_found);
  w.end_object();
}

void write_json(json::Writer& w, const RowGame& game) {
  std::visit([&w](const auto& g) { json::write_variant(w, "game", g); }, game);
}

}  // namespace rowgame
}  // namespace qev::poker::casino
