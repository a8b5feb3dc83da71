// The scalar steps of the reading engine (read.hpp), for both readers.
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

#include "proto/json/read.hpp"

namespace qev::json::detail {
namespace {

// The test runs on the full 64 bits, so one step serves every narrower width. With max 255, 300 is
// refused as an invalid value, while 1.0 is refused as an invalid type even though it is whole. On
// failure `out` keeps what it held.
template <class R>
bool unsigned_step(R& r, std::uint64_t& out, std::uint64_t max, std::string_view name) {
  const Expected e = Expected::text(name);
  return r.number(e, [&](const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        if (n.u <= max) {
          out = n.u;
          return true;
        }
        break;
      // Signed holds negative numbers only, so no unsigned target can take one.
      case Number::Kind::Signed:
        break;
      case Number::Kind::Float:
        return r.fail(invalid_type(n.found(), e));
    }
    return r.fail(invalid_value(n.found(), e));
  });
}

template <class R>
bool signed_step(R& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name) {
  const Expected e = Expected::text(name);
  return r.number(e, [&](const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned:
        // The cast relies on max being zero or more. With max 127, 128 falls through to the
        // invalid value error.
        if (n.u <= static_cast<std::uint64_t>(max)) {
          out = static_cast<std::int64_t>(n.u);
          return true;
        }
        break;
      case Number::Kind::Signed:
        // Only the lower bound needs a test: a Signed number is below zero, hence below max.
        if (n.i >= min) {
          out = n.i;
          return true;
        }
        break;
      case Number::Kind::Float:
        return r.fail(invalid_type(n.found(), e));
    }
    return r.fail(invalid_value(n.found(), e));
  });
}

// Integers are taken as well as floats, and each goes straight to T in one rounding; a u64 beyond
// 2^53 may lose its low digits even as a double.
template <class T, class R>
bool float_step(R& r, T& out) {
  constexpr std::string_view name = std::is_same_v<T, float> ? "f32" : "f64";
  return r.number(Expected::text(name), [&](const Number& n) {
    switch (n.kind) {
      case Number::Kind::Unsigned: out = static_cast<T>(n.u); break;
      case Number::Kind::Signed: out = static_cast<T>(n.i); break;
      case Number::Kind::Float:
        if constexpr (std::is_same_v<T, float>) out = narrow_to_float(n.f);
        else out = n.f;
        break;
    }
    return true;
  });
}

template <class R>
bool bool_step(R& r, bool& out) {
  return r.boolean(Expected::text("a boolean"), [&](bool b) {
    out = b;
    return true;
  });
}

// The text is copied because a string with escapes is a view of the reader's scratch memory, which
// the next string overwrites.
template <class R>
bool string_step(R& r, std::string& out) {
  return r.string(Expected::text("a string"), [&](std::string_view s) {
    out.assign(s);
    return true;
  });
}

}  // namespace

// Converting a double beyond float's range by a cast is undefined, so both ends are settled before
// it. 1e39 gives +inf; 3.4028235e38 lies above kMax but below the halfway point and gives kMax. A
// NaN fails all four comparisons and reaches the cast, which keeps it a NaN.
float narrow_to_float(double d) {
  constexpr float kInf = std::numeric_limits<float>::infinity();
  constexpr float kMax = std::numeric_limits<float>::max();
  constexpr double kHalfwayToInfinity = 0x1.ffffffp127;  // ties round to even: up
  if (d >= kHalfwayToInfinity) return kInf;
  if (d <= -kHalfwayToInfinity) return -kInf;
  if (d > kMax) return kMax;
  if (d < -kMax) return -kMax;
  return static_cast<float>(d);
}

bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name) {
  return unsigned_step(r, out, max, name);
}
bool read_unsigned(ValueReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name) {
  return unsigned_step(r, out, max, name);
}
bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name) {
  return signed_step(r, out, min, max, name);
}
bool read_signed(ValueReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name) {
  return signed_step(r, out, min, max, name);
}
bool read_f32(TextReader& r, float& out) { return float_step(r, out); }
bool read_f32(ValueReader& r, float& out) { return float_step(r, out); }
bool read_f64(TextReader& r, double& out) { return float_step(r, out); }
bool read_f64(ValueReader& r, double& out) { return float_step(r, out); }
bool read_bool(TextReader& r, bool& out) { return bool_step(r, out); }
bool read_bool(ValueReader& r, bool& out) { return bool_step(r, out); }
bool read_string(TextReader& r, std::string& out) { return string_step(r, out); }
bool read_string(ValueReader& r, std::string& out) { return string_step(r, out); }

}  // namespace qev::json::detail
