// libFuzzer target: any bytes as a control-frame body. Reading must never
// crash, and every refusal carries the place in the text where it stopped.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "proto/requests/client_frame.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  auto frame = qev::requests::read_client_frame(body);
  if (!frame.ok()) {
    const auto& e = frame.error();
    if (e.message.empty() || !e.position || e.position->line == 0) std::abort();
  }
  return 0;
}
