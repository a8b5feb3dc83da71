/*
 * Writes an event as tagged JSON and reads its tag from the held alternative's static schema, so
 * the returned view outlives the event.
 */
#include "proto/events.hpp"

#include "proto/json/writer.hpp"

namespace qev::events {

Event::Event() = default;
Event::Event(const Event&) = default;
Event::Event(Event&&) noexcept = default;
Event& Event::operator=(const Event&) = default;
Event& Event::operator=(Event&&) noexcept = default;
Event::~Event() = default;

void write_json(json::Writer& w, const Event& event) { json::write_tagged(w, event); }

std::string_view tag_of(const Event& event) {
  // decltype(e) is a reference, which cannot be followed by ::schema.
  return visit([](const auto& e) { return std::string_view(std::remove_cvref_t<decltype(e)>::schema.tag); },
               event);
}

}  // namespace qev::events
