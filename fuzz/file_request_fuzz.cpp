// Any bytes as a file stream's first frame. Reading must never crash; a
// refusal says what, and where when it is not the body's; what reads
// straight from the text reads the same parsed whole first, and the same as a
// parsed document where that reads.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/requests/file_request.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  auto request = requests::read_file_request(in.text());
  if (!request.ok()) {
    fuzz::check_error(request.error(), false);
    return 0;
  }
  auto buffered = json::read_buffered<requests::FileRequest>(in.text());
  if (buffered.ok()) {
    fuzz::check(*buffered == *request, "buffered reading agrees");
  } else {
    fuzz::check(fuzz::depth_limit(buffered.error()), "buffered reading refuses only deep values");
  }
  auto document = json::read_document<requests::FileRequest>(in.text());
  if (document.ok()) fuzz::check(*document == *request, "document reading agrees");
  return 0;
}
