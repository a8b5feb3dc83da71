// Any bytes as a control-frame body. Reading must never crash; every refusal
// says what and where; what reads straight from the text reads the same
// parsed whole first (bar the depth limit of held values) and, where a
// parsed document reads at all, the same there.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/requests/client_frame.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  auto frame = requests::read_client_frame(in.text());
  if (!frame.ok()) {
    fuzz::check_error(frame.error(), true);
    return 0;
  }
  auto buffered = json::read_buffered<requests::ClientFrame>(in.text());
  if (buffered.ok()) {
    fuzz::check(buffered->id == frame->id && buffered->req == frame->req, "buffered reading agrees");
  } else {
    fuzz::check(fuzz::depth_limit(buffered.error()), "buffered reading refuses only deep values");
  }
  // A document takes tags by name only, so it may refuse what reads; what
  // it reads must be the same.
  auto document = json::read_document<requests::ClientFrame>(in.text());
  if (document.ok()) {
    fuzz::check(document->id == frame->id && document->req == frame->req, "document reading agrees");
  }
  return 0;
}
