#include "proto/json/codecs.hpp"

#include "proto/encoding.hpp"
#include "proto/json/simd.hpp"
#include "proto/unicode.hpp"

namespace qev::json::detail {

namespace {

// Exactly 64 hex digits, the common seed or commitment, decoded sixteen
// digits at a time where the machine has the vector instructions for it;
// false for anything else, which the protocol's decoder then takes from the
// start (it decides and words every refusal).
bool decode_hex32_plain(std::string_view text, std::array<std::uint8_t, 32>& out) {
#if QEV_JSON_SSE2
  if (text.size() != 64) return false;
  __m128i pairs[4];
  for (int k = 0; k < 4; ++k) {
    const __m128i x = _mm_loadu_si128(reinterpret_cast<const __m128i*>(text.data() + 16 * k));
    // Compared as signed bytes, those from 0x80 up are negative and fall in
    // neither range. Setting bit 5 folds 'A'-'F' onto 'a'-'f' and moves no
    // other byte into that range.
    const __m128i lower = _mm_or_si128(x, _mm_set1_epi8(0x20));
    const __m128i digit =
        _mm_and_si128(_mm_cmpgt_epi8(x, _mm_set1_epi8('0' - 1)), _mm_cmplt_epi8(x, _mm_set1_epi8('9' + 1)));
    const __m128i letter =
        _mm_and_si128(_mm_cmpgt_epi8(lower, _mm_set1_epi8('a' - 1)), _mm_cmplt_epi8(lower, _mm_set1_epi8('f' + 1)));
    if (_mm_movemask_epi8(_mm_or_si128(digit, letter)) != 0xFFFF) return false;
    const __m128i value = _mm_or_si128(_mm_and_si128(digit, _mm_sub_epi8(x, _mm_set1_epi8('0'))),
                                       _mm_and_si128(letter, _mm_sub_epi8(lower, _mm_set1_epi8('a' - 10))));
    // Each 16-bit lane holds a byte's two digits, the first (its high
    // nibble) in the lane's low byte: high << 4 | low, below 256.
    pairs[k] = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(value, _mm_set1_epi16(0x00FF)), 4),
                            _mm_srli_epi16(value, 8));
  }
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data()), _mm_packus_epi16(pairs[0], pairs[1]));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out.data() + 16), _mm_packus_epi16(pairs[2], pairs[3]));
  return true;
#else
  static_cast<void>(text);
  static_cast<void>(out);
  return false;
#endif
}

}  // namespace

std::optional<std::string> decode_hex32(std::string_view text, bool plus_pairs,
                                        std::array<std::uint8_t, 32>& out) {
  if (decode_hex32_plain(text, out) || encoding::hex32::decode(text, out)) return std::nullopt;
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
