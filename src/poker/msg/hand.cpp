// The wire form of a hand's events (poker/hand_log.hpp).
#include <variant>

#include "poker/hand_log.hpp"
#include "proto/json/writer.hpp"

namespace qev::poker {

namespace {

// The engine keeps an all-in as the call or raise it was; clients get the
// Action they would have sent for it.
void write_action(json::Writer& w, ActionKind kind, std::uint64_t to) {
  constexpr std::string_view kNames[] = {"fold", "check", "call", "raise"};
  w.begin_object();
  w.key("do");
  w.string(kNames[static_cast<std::size_t>(kind)]);
  if (kind == ActionKind::raise) {
    w.key("to");
    w.integer(to);
  }
  w.end_object();
}

}  // namespace

void write_json(json::Writer& w, const GameEvent& event) {
  std::visit(
      [&w](const auto& e) {
        using E = std::remove_cvref_t<decltype(e)>;
        if constexpr (std::is_same_v<E, event::Acted>) {
          w.begin_object();
          w.key("event");
          w.string(E::tag);
          w.key("seat");
          w.integer(e.seat);
          w.key("action");
          write_action(w, e.action, e.to);
          w.key("amount");
          w.integer(e.amount);
          w.key("stack");
          w.integer(e.stack);
          w.end_object();
        } else {
          json::write_variant(w, "event", e);
        }
      },
      static_cast<const GameEvent::variant&>(event));
}

}  // namespace qev::poker
