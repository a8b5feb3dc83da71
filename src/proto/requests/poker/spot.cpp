/*
 * Compiles Spot's copying, comparing and reading, and words a spot for refusals. Both readers pass
 * straight to the tagged-message engine. For the text, spot_detail_text visits the held variant
 * with DetailText, which returns a bare word or lets numbers() add the fields; no range is
 * checked, so Straight with n 40 gives "Straight { n: 40 }".
 */
#include "proto/requests/poker/spot.hpp"

#include <initializer_list>
#include <string_view>
#include <utility>

#include "proto/json/read.hpp"

namespace qev::requests {

Spot::Spot() = default;
Spot::Spot(const Spot&) = default;
Spot::Spot(Spot&&) noexcept = default;
Spot& Spot::operator=(const Spot&) = default;
Spot& Spot::operator=(Spot&&) noexcept = default;
Spot::~Spot() = default;
// The casts pick OneOf's comparison; comparing the two Spots directly would call this operator
// again without end.
bool Spot::operator==(const Spot& other) const {
  return static_cast<const OneOf&>(*this) == static_cast<const OneOf&>(other);
}

bool read_spot(json::ValueReader& r, Spot& out) { return json::read_tagged(r, out); }
bool read_spot_quick(json::TextReader& r, Spot& out) { return json::read_tagged_quick(r, out); }

namespace {

// The separator starts as a space and becomes ", " after the first field, so a=1, b=2 gives "Split
// { a: 1, b: 2 }". Values arrive widened to unsigned, so a u8 prints as a number, not a character.
std::string numbers(std::string_view name, std::initializer_list<std::pair<std::string_view, unsigned>> fields) {
  std::string out(name);
  out += " {";
  const char* sep = " ";
  for (const auto& [field, value] : fields) {
    out += sep;
    out += field;
    out += ": ";
    out += std::to_string(value);
    sep = ", ";
  }
  out += " }";
  return out;
}

// One overload for each alternative of Spot; a variant added there needs one here.
struct DetailText {
  std::string operator()(const spot::Straight& s) const { return numbers("Straight", {{"n", s.n}}); }
  std::string operator()(const spot::Split& s) const { return numbers("Split", {{"a", s.a}, {"b", s.b}}); }
  std::string operator()(const spot::Street& s) const { return numbers("Street", {{"row", s.row}}); }
  std::string operator()(const spot::Corner& s) const { return numbers("Corner", {{"a", s.a}}); }
  std::string operator()(const spot::Line& s) const { return numbers("Line", {{"row", s.row}}); }
  std::string operator()(const spot::Column& s) const { return numbers("Column", {{"c", s.c}}); }
  std::string operator()(const spot::Dozen& s) const { return numbers("Dozen", {{"d", s.d}}); }
  std::string operator()(const spot::Red&) const { return "Red"; }
  std::string operator()(const spot::Black&) const { return "Black"; }
  std::string operator()(const spot::Odd&) const { return "Odd"; }
  std::string operator()(const spot::Even&) const { return "Even"; }
  std::string operator()(const spot::Low&) const { return "Low"; }
  std::string operator()(const spot::High&) const { return "High"; }
};

}  // namespace

std::string spot_detail_text(const Spot& s) {
  return visit(DetailText{}, s);
}

}  // namespace qev::requests
