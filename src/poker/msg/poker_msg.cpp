#include "poker/msg/poker_msg.hpp"

#include <string>
#include <type_traits>

#include "proto/json/writer.hpp"

namespace qev::poker {

static_assert(alternative_count<PokerMsg> == 43, "PokerMsg has its 43 variants");

PokerMsg::PokerMsg() = default;
PokerMsg::PokerMsg(const PokerMsg&) = default;
PokerMsg::PokerMsg(PokerMsg&&) noexcept = default;
PokerMsg& PokerMsg::operator=(const PokerMsg&) = default;
PokerMsg& PokerMsg::operator=(PokerMsg&&) noexcept = default;
PokerMsg::~PokerMsg() = default;
bool PokerMsg::operator==(const PokerMsg& other) const { return OneOf::operator==(other); }

void write_json(json::Writer& w, const PokerMsg& m) { json::write_tagged(w, m); }

std::string to_json(const PokerMsg& m) {
  // Views run to a few kilobytes: start from one, not from the writer's
  // usual 128 bytes, to spare the buffer most of its regrowths.
  std::string buffer;
  buffer.reserve(1024);
  json::Writer w(std::move(buffer));
  write_json(w, m);
  return std::move(w).take();
}

std::string_view tag_of(const PokerMsg& m) {
  return visit([](const auto& v) { return std::string_view(std::remove_cvref_t<decltype(v)>::schema.tag); }, m);
}

}  // namespace qev::poker
