// Any bytes through the protocol's encodings. Decoding never crashes; what
// decodes encodes back to the text it came from (base64url without its "="
// padding, hex in lower case); what is encoded decodes back to the bytes;
// the fixed-size decoders agree with the general one.
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "proto/encoding.hpp"

using namespace qev;

namespace {

std::string_view without_padding(std::string_view text) {
  while (!text.empty() && text.back() == '=') text.remove_suffix(1);
  return text;
}

template <std::size_t N>
void fixed_size(std::string_view text, const Result<Bytes>& general) {
  const auto fixed = encoding::key_bytes<N>(text);
  fuzz::check(fixed.has_value() == (general.ok() && general->size() == N), "fixed-size decoding agrees");
  if (fixed) fuzz::check(Bytes(fixed->begin(), fixed->end()) == *general, "fixed-size decoding gives the bytes");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const std::string_view text = in.text();

  const auto decoded = encoding::base64url_decode(text);
  if (decoded.ok()) {
    fuzz::check(encoding::base64url_encode(*decoded) == without_padding(text), "base64url decodes canonically");
  } else {
    fuzz::check(!decoded.error().message().empty(), "a refusal says why");
  }
  fixed_size<12>(text, decoded);
  fixed_size<32>(text, decoded);
  fixed_size<48>(text, decoded);
  fixed_size<64>(text, decoded);

  const std::string encoded = encoding::base64url_encode(in.bytes());
  const auto back = encoding::base64url_decode(encoded);
  fuzz::check(back.ok() && *back == Bytes(in.bytes().begin(), in.bytes().end()), "base64url round-trips");

  const auto hex = encoding::hex32::read(text);
  if (hex.ok()) {
    std::string lower(text);
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    fuzz::check(encoding::hex_lower(*hex) == lower, "hex decodes to what it spells");
  }
  if (size >= 32) {
    encoding::hex32::Value v{};
    std::copy(data, data + 32, v.begin());
    const auto again = encoding::hex32::read(encoding::hex_lower(v));
    fuzz::check(again.ok() && *again == v, "hex round-trips");
  }
  return 0;
}
