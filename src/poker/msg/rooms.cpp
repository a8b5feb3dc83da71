// The wire form of the domino pieces that the rooms' views carry in the
// games' own shapes (poker/casino/domino.hpp).
#include "poker/msg/rooms.hpp"

#include "proto/json/writer.hpp"

namespace qev::poker::casino::domino {

// A move goes out in the shape of the request that to_request builds from it, so the two JSON
// forms cannot drift apart.
void write_json(json::Writer& w, const DomMove& move) { json::write(w, to_request(move)); }

// Seat 2 going out with capicua alone gives
// {"by":"domino","player":2,"capicua":true,"chiva":false}.
void write_json(json::Writer& w, const DomOver& over) {
  struct Writer {
    json::Writer& w;
    // Leaves the object open: the caller adds its own fields, then must call end_object.
    void open(std::string_view by) {
      w.begin_object();
      w.key("by");
      w.string(by);
    }
    // Skips open(), so there is no object to close.
    void operator()(const Playing&) { w.null(); }
    void operator()(const SeatBlocked& b) {
      open("blocked");
      w.key("winners");
      json::write(w, b.winners);
      w.key("pips");
      json::write(w, b.pips);
      w.end_object();
    }
    void operator()(const SeatWentOut& d) {
      open("domino");
      w.key("player");
      w.integer(d.player);
      w.key("capicua");
      w.boolean(d.capicua);
      w.key("chiva");
      w.boolean(d.chiva);
      w.end_object();
    }
    void operator()(const SeatFolded& f) {
      open("fold");
      w.key("winner");
      w.integer(f.winner);
      w.end_object();
    }
  };
  // An alternative of DomOver that no overload accepts stops the build here.
  std::visit(Writer{w}, over);
}

}  // namespace qev::poker::casino::domino
