// Any bytes as a name or a text that members show each other. The rules
// never crash and give well-formed UTF-8 within their limits; normalising a
// normalised text again changes nothing (but a space the cut kept at its
// end); a skeleton is its own skeleton.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "check.hpp"
#include "proto/names.hpp"
#include "proto/unicode.hpp"
#include "proto/vanity.hpp"

using namespace qev;

namespace {

void settled(const std::optional<std::string>& once, std::size_t limit,
             std::optional<std::string> (*rule)(std::string_view, std::size_t)) {
  if (!once) return;
  fuzz::check(unicode::valid_utf8(*once), "a normalised text is UTF-8");
  fuzz::check(unicode::length(*once) <= limit, "a normalised text is within its limit");
  std::string expected = *once;
  if (!expected.empty() && expected.back() == ' ') expected.pop_back();
  const auto twice = rule(*once, limit);
  fuzz::check(twice.value_or("") == expected, "normalising twice changes nothing");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const std::size_t limit = in.head() % 70;
  const std::string_view text = in.tail().text();
  settled(control::normalize_text(text, limit), limit, control::normalize_text);
  settled(control::normalize_words(text, limit), limit, control::normalize_words);
  if (const auto name = control::clean_name(text)) {
    fuzz::check(unicode::valid_utf8(*name) && unicode::length(*name) <= 32, "a display name is short UTF-8");
    fuzz::check(*name != "here" && *name != "everyone", "a display name pings no one");
  }
  const std::string skeleton = control::name_skeleton(text);
  fuzz::check(control::name_skeleton(skeleton) == skeleton, "a skeleton is its own skeleton");
  if (control::valid_short_name(text)) fuzz::check(text.size() >= 2 && text.size() <= 32, "a short name is short");
  static_cast<void>(directory::vanity_problem(text));
  return 0;
}
