// The quick attempt at tagged messages against the held reading that
// defines them (proto/json/read.hpp): on any control-frame body or file
// request the two give the same value, or the same error with the same place.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/requests/client_frame.hpp"
#include "proto/requests/file_request.hpp"

using namespace qev;

namespace {

template <class T, class Same>
void compare(std::string_view text, json::BodyErrors body_errors, Same&& same) {
  auto quick = json::read_text<T>(text, body_errors, json::Attempts::quick_first);
  auto held = json::read_text<T>(text, body_errors, json::Attempts::held_only);
  fuzz::check(quick.ok() == held.ok(), "both read or both refuse");
  if (quick.ok()) {
    fuzz::check(same(*quick, *held), "both read the same value");
  } else {
    fuzz::check(quick.error() == held.error(), "both refuse with the same error at the same place");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  if (in.head() & 1) {
    compare<requests::FileRequest>(in.tail().text(), json::BodyErrors::unplaced,
                                   [](const auto& a, const auto& b) { return a == b; });
  } else {
    compare<requests::ClientFrame>(in.tail().text(), json::BodyErrors::after_text,
                                   [](const auto& a, const auto& b) { return a.id == b.id && a.req == b.req; });
  }
  return 0;
}
