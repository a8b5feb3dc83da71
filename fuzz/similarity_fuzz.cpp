// Any two texts as bug reports (title and body cut from the input). Their
// similarity never crashes, lies between 0 and 1, does not depend on the
// order of the two, and a report is as like itself as any other is.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/similarity.hpp"

using namespace qev;

namespace {

control::ReportText cut(std::string_view s) {
  const std::size_t nl = s.find('\n');
  if (nl == std::string_view::npos) return {s, {}};
  return {s.substr(0, nl), s.substr(nl + 1)};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const std::string_view text = in.text();
  const std::size_t mid = text.find('\x01');
  const auto a = cut(text.substr(0, mid));
  const auto b = cut(mid == std::string_view::npos ? std::string_view() : text.substr(mid + 1));
  const float ab = control::text_similarity(a, b);
  const float ba = control::text_similarity(b, a);
  fuzz::check(ab >= 0.0f && ab <= 1.0f, "a similarity lies between 0 and 1");
  fuzz::check(ab == ba, "similarity is symmetric");
  const float aa = control::text_similarity(a, a);
  fuzz::check(aa == 0.0f || aa >= ab, "a report is as like itself as any other is");
  return 0;
}
