/*
 * Holds the ValueReader steps that need no visitor: picking an enum name or tag out of a held
 * value, and wording the error for an array with elements left over. Each step checks the value's
 * kind before using the matching accessor. Failures go through fail, which reports to the shared
 * ReadState, and found_of turns the held value into the Found those messages need.
 */
#include "proto/json/value_reader.hpp"

#include "proto/json/text_reader.hpp"

namespace qev::json {

Found found_of(const Value& v) {
  switch (v.kind()) {
    case Kind::Null: return Found::null();
    case Kind::Bool: return Found::boolean(v.as_bool());
    case Kind::Unsigned: return Found::unsigned_(v.as_unsigned());
    case Kind::Signed: return Found::signed_(v.as_signed());
    case Kind::Float: return Found::float_(v.as_float());
    case Kind::String: return Found::string(v.as_string());
    case Kind::Array: return Found::seq();
    case Kind::Object: return Found::map();
  }
  return Found::null();
}

bool ValueReader::unit_enum(std::span<const std::string_view> names, std::size_t& index) {
  if (v_.is(Kind::String)) return match_name(state_, names, v_.as_string(), index);
  if (!v_.is(Kind::Object)) return invalid_type(Expected::text("string or map"));
  const auto entries = v_.as_object();
  // Repeated keys are kept as separate entries, so {"a":null,"a":null} counts two and fails here,
  // as does {}.
  if (entries.size() != 1) {
    return fail(invalid_value(Found::map(), Expected::text("map with a single key")));
  }
  // The key is matched before the value is looked at, so an unknown name is what gets reported
  // even if the value is wrong too.
  if (!match_name(state_, names, entries[0].key, index)) return false;
  const Value& unit = entries[0].value;
  if (unit.is(Kind::Null) || (unit.is(Kind::Object) && unit.as_object().empty())) return true;
  return fail(json::invalid_type(found_of(unit), Expected::text("unit")));
}

bool ValueReader::variant_id(std::span<const std::string_view> names, std::size_t count,
                             bool catch_all, std::size_t& index) {
  if (v_.is(Kind::String)) {
    if (catch_all) {
      // Starts from the catch-all, the last index, and lets an exact name replace it: with count
      // 3, an unlisted name gives 2. `count` must be at least 1, or the subtraction wraps.
      index = count - 1;
      for (std::size_t k = 0; k < names.size(); ++k) {
        if (names[k] == v_.as_string()) index = k;
      }
      return true;
    }
    return match_name(state_, names, v_.as_string(), index);
  }
  if (v_.is(Kind::Unsigned) && setting_ == Setting::Buffered) {
    const std::uint64_t k = v_.as_unsigned();
    // Compared at 64 bits before the cast, so a huge number cannot be narrowed into a valid index.
    if (k < count) {
      index = static_cast<std::size_t>(k);
      return true;
    }
    if (catch_all) {
      index = count - 1;
      return true;
    }
    return fail(invalid_value(Found::unsigned_(k), Expected{Expected::Form::VariantIndex, {}, {}, count}));
  }
  return invalid_type(Expected::text("variant identifier"));
}

bool ValueReader::too_long(std::size_t total, std::size_t consumed) {
  // For 5 elements with 3 consumed, this setting gives "invalid length 5, expected fewer elements
  // in array"; the line below gives "invalid length 5, expected 3 elements in sequence".
  if (setting_ == Setting::Document) return fail(invalid_length(total, "fewer elements in array"));
  return fail(invalid_length(total, Expected{Expected::Form::InSequence, {}, {}, consumed}.describe()));
}

}  // namespace qev::json
