#include "proto/events.hpp"

namespace qev::events {

void write_json(json::Writer& w, const Event& event) {
  std::visit(
      [&w](const auto& e) {
        w.begin_object();
        w.key("type");
        w.string(e.tag);
        json::write_members(w, e);
        w.end_object();
      },
      event);
}

std::string_view tag_of(const Event& event) {
  return std::visit([](const auto& e) { return std::string_view(e.tag); }, event);
}

}  // namespace qev::events
