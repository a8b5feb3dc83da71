#include "proto/json/codecs.hpp"

#include "proto/encoding.hpp"
#include "proto/unicode.hpp"

namespace qev::json::detail {

std::optional<std::string> decode_hex32(std::string_view text, bool plus_pairs,
                                        std::array<std::uint8_t, 32>& out) {
  if (encoding::hex32::decode(text, out)) return std::nullopt;
  // "+d" is the pair "0d"; any other use of "+" stays and is refused.
  if (plus_pairs && text.size() == 64 && text.find('+') != std::string_view::npos) {
    std::string widened(text);
    for (std::size_t i = 0; i < widened.size(); i += 2) {
      if (widened[i] == '+' && encoding::hex_digit_value(widened[i + 1]) >= 0) widened[i] = '0';
    }
    if (encoding::hex32::decode(widened, out)) return std::nullopt;
  }
  return std::string(encoding::hex32::kError);
}

std::optional<std::string> decode_base64url(std::string_view text, std::vector<std::uint8_t>& out) {
  auto decoded = encoding::base64url_decode(unicode::trim(text));
  if (!decoded) return decoded.error().message();
  out = std::move(decoded).value();
  return std::nullopt;
}

}  // namespace qev::json::detail
