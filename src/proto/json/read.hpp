// The reading engine: one algorithm that reads every type declared with
// proto/json/schema.hpp, in the three reading settings.
//
//   read_text<T>(text)      straight from the text: entries and errors in text
//                           order, positions where the reader stands, an array
//                           form longer than the record gives "trailing characters"
//   read_buffered<T>(text)  the text parsed whole first (a syntax error anywhere
//                           comes first), then T read from the held value; errors
//                           carry the position after the value
//   read_document<T>(text)  the text parsed into a document whose objects have
//                           their keys in byte order, a repeated key keeping its
//                           last value; errors carry no position
//
// Tagged enums read straight from the text take their tag from the text (a
// JSON string only) and read their body from the rest, held: the buffered
// setting; errors of the body carry the place just after the message's text,
// or no place at all when read_text is given BodyErrors::unplaced.
//
// That held reading is the definition. The common message, an object whose
// first key is the tag, is read faster by a quick attempt straight from the
// text, which gives the same value whenever it succeeds. When it cannot (any
// error, the tag elsewhere, the array form), the reader goes back to where
// the message began and reads it the defined way, which also words the
// error. A quick attempt is stricter than the held reading, never looser:
// what it accepts, the held reading accepts alike (fuzz/tagged_fuzz.cpp
// compares the two on any input).
//
// Every read is a pure function of its input, safe on any thread.
#pragma once

#include <algorithm>
#include <array>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

#include "base/result.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/error.hpp"
#include "proto/json/schema.hpp"
#include "proto/json/state.hpp"
#include "proto/json/tags.hpp"
#include "proto/json/text_reader.hpp"
#include "proto/json/texts.hpp"
#include "proto/json/traits.hpp"
#include "proto/json/value.hpp"
#include "proto/json/value_reader.hpp"
#include "proto/one_of.hpp"

namespace qev::json {

// Where read_text places the errors of a tagged message's body, the body
// being read once the whole message has been taken in.
enum class BodyErrors : std::uint8_t {
  after_text,  // just after the message's text (a control frame's request)
  unplaced,    // no position (a file stream's request)
};

// Whether read_text makes quick attempts at tagged messages. Either way the
// outcome is the same (value or error); held_only is for comparing the two.
enum class Attempts : std::uint8_t { quick_first, held_only };

// ---- the engine's entry for any reader (TextReader or ValueReader)
//
// json::read, json::read_as and json::with_held are declared in codecs.hpp,
// beside the codecs that call them.

// Reads the tagged enum E from a held value by its schema, passing over any
// json_codec that E names. A large tagged enum names a codec of its own
// (requests/poker/held_codec.hpp) so that its reading is compiled once, in
// one .cpp, whose reader functions call this and read_tagged_quick; every
// other read of E goes through that codec.
template <class E>
[[nodiscard]] bool read_tagged(ValueReader& r, E& out);

// The quick attempt at the tagged enum E straight from the text (see the top
// of this file), passing over any json_codec that E names. REQUIRES:
// r.quick(). A failure only means that the attempt gave up; the reader's
// state then holds nothing worth reporting.
template <class E>
[[nodiscard]] bool read_tagged_quick(TextReader& r, E& out);

// The defined reading of the tagged enum E with its tag read from the text
// and its body held (see the top of this file), passing over any json_codec
// that E names: what such a codec calls outside a quick attempt, once the
// attempt gave up.
template <class E>
[[nodiscard]] bool read_tagged_text(TextReader& r, E& out, BodyErrors body_errors = BodyErrors::after_text);

namespace detail {

template <class T>
inline constexpr bool dependent_false = false;

template <class T>
struct is_vector : std::false_type {};
template <class T, class A>
struct is_vector<std::vector<T, A>> : std::true_type {};
template <class T>
struct is_string_map : std::false_type {};
template <class V, class C, class A>
struct is_string_map<std::map<std::string, V, C, A>> : std::true_type {};

template <class T>
concept Integer = std::is_integral_v<T> && !std::is_same_v<T, bool> && !std::is_same_v<T, char> &&
                  !std::is_same_v<T, char8_t> && !std::is_same_v<T, char16_t> &&
                  !std::is_same_v<T, char32_t> && !std::is_same_v<T, wchar_t>;
template <class T>
concept UnitEnum = std::is_enum_v<T> && requires(T e) { wire_names(e); };
template <class T>
concept OwnCodec = requires { typename T::json_codec; };

template <class T>
constexpr std::string_view integer_name() {
  if constexpr (std::is_unsigned_v<T>) {
    if constexpr (sizeof(T) == 1) return "u8";
    else if constexpr (sizeof(T) == 2) return "u16";
    else if constexpr (sizeof(T) == 4) return "u32";
    else return "u64";
  } else {
    if constexpr (sizeof(T) == 1) return "i8";
    else if constexpr (sizeof(T) == 2) return "i16";
    else if constexpr (sizeof(T) == 4) return "i32";
    else return "i64";
  }
}


// The scalar steps, compiled once for both readers (scalars.cpp) rather
// than in every file that reads a record: a number that fits
// [0, max] (u64 and narrower), one that fits [min, max], a float, a boolean,
// a text. `name` is the type as errors name it ("u8", "usize").
bool read_unsigned(TextReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name);
bool read_unsigned(ValueReader& r, std::uint64_t& out, std::uint64_t max, std::string_view name);
bool read_signed(TextReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name);
bool read_signed(ValueReader& r, std::int64_t& out, std::int64_t min, std::int64_t max, std::string_view name);
bool read_f32(TextReader& r, float& out);
bool read_f32(ValueReader& r, float& out);
bool read_f64(TextReader& r, double& out);
bool read_f64(ValueReader& r, double& out);
bool read_bool(TextReader& r, bool& out);
bool read_bool(ValueReader& r, bool& out);
bool read_string(TextReader& r, std::string& out);
bool read_string(ValueReader& r, std::string& out);

// Any integer, and every error: the steps of scalars.cpp. Kept out of line
// so that read_integer's inline path needs no stack frame of its own.
template <class T, class R>
[[gnu::noinline]] bool read_integer_any(R& r, T& out, std::string_view name) {
  if constexpr (std::is_unsigned_v<T>) {
    std::uint64_t v = 0;
    if (!read_unsigned(r, v, std::numeric_limits<T>::max(), name)) return false;
    out = static_cast<T>(v);
  } else {
    std::int64_t v = 0;
    if (!read_signed(r, v, std::numeric_limits<T>::min(), std::numeric_limits<T>::max(), name)) return false;
    out = static_cast<T>(v);
  }
  return true;
}

template <class T, class R>
QEV_JSON_INLINE bool read_integer(R& r, T& out, std::string_view name) {
  if constexpr (std::is_same_v<R, TextReader>) {
    // The common plain integer that fits, inline, after the whitespace
    // peek_ws passes over (one space inline, as spaced writers put after a
    // colon); the rest, and every error, the long way from the same place.
    const int c = r.peek_ws();
    if (c >= '0' && c <= '9') {
      const std::size_t at = r.index();
      std::uint64_t plain = 0;
      if (r.plain_unsigned(plain)) {
        if (plain <= static_cast<std::uint64_t>(std::numeric_limits<T>::max())) {
          out = static_cast<T>(plain);
          return true;
        }
        r.back_to(at);
      }
    }
  }
  return read_integer_any(r, out, name);
}

// The nearest float, infinite beyond the float range (a plain conversion of
// an out-of-range double is undefined).
float narrow_to_float(double d);

template <class ElementCodec, class R, class T, class A>
bool read_list(R& r, std::vector<T, A>& out) {
  return r.seq(Expected::text("a sequence"), [&](auto& seq) {
    out.clear();
    // Room for the elements at hand, but never more than 1 MiB at once.
    constexpr std::size_t kCap = std::max<std::size_t>(1, (std::size_t{1} << 20) / sizeof(T));
    out.reserve(std::min(seq.size_hint(), kCap));
    for (;;) {
      // Each element is read in its place in the list, once one is known to
      // follow: no copy to move in and destroy (for a tagged enum, two calls
      // through its tables per element).
      const int k = seq.next([&](auto& er) {
        // Read from the text, the size is not known ahead: room for a few
        // elements at once (as many as fit in 256 bytes, from 4 to 16)
        // rather than growing one by one.
        constexpr std::size_t kFirst = std::clamp<std::size_t>(256 / sizeof(T), 4, 16);
        if (out.capacity() == 0) out.reserve(std::min(kFirst, kCap));
        if constexpr (std::is_same_v<T, bool>) {
          bool element = false;  // std::vector<bool> has no element to refer to
          if (!read_as<ElementCodec>(er, element)) return false;
          out.push_back(element);
          return true;
        } else {
          return read_as<ElementCodec>(er, out.emplace_back());
        }
      });
      if (k <= 0) return k == 0;
    }
  });
}

template <class FirstCodec, class SecondCodec, class R, class A, class B>
bool read_pair(R& r, std::pair<A, B>& out) {
  const Expected e = Expected::text("a tuple of size 2");
  return r.seq(e, [&](auto& seq) {
    int k = seq.next([&](auto& er) { return read_as<FirstCodec>(er, out.first); });
    if (k <= 0) return k == 0 && seq.fail(invalid_length(0, e.describe()));
    k = seq.next([&](auto& er) { return read_as<SecondCodec>(er, out.second); });
    if (k <= 0) return k == 0 && seq.fail(invalid_length(1, e.describe()));
    return true;
  });
}

template <class R, class T, std::size_t N>
bool read_fixed(R& r, std::array<T, N>& out) {
  const Expected e{Expected::Form::ArrayOfLength, {}, {}, N};
  return r.seq(e, [&](auto& seq) {
    for (std::size_t k = 0; k < N; ++k) {
      const int got = seq.next([&](auto& er) { return read(er, out[k]); });
      if (got <= 0) return got == 0 && seq.fail(invalid_length(k, e.describe()));
    }
    return true;
  });
}

template <class R, class M>
bool read_string_map(R& r, M& out) {
  return r.map(Expected::text("a map"), [&](auto& m) {
    out.clear();
    std::string_view key;
    for (;;) {
      const int k = m.next_key(key);
      if (k <= 0) return k == 0;
      std::string owned(key);  // the key's view ends when the value is read
      typename M::mapped_type v{};
      if (!m.value([&](auto& vr) { return read(vr, v); })) return false;
      out.insert_or_assign(std::move(owned), std::move(v));  // the last of a repeated key stands
    }
  });
}

// ---- records
//
// A record's table is Table<F...>: the field types F as a pack, their names
// and rules in the array `fields` at the same places. A function below that
// needs the types takes the table as an argument to learn the pack.

template <class T>
constexpr std::size_t field_count = T::schema.size;

template <class T>
constexpr Expected describe_record(std::string_view owner) {
  switch (T::schema.shape) {
    case Shape::StructVariant: return {Expected::Form::StructVariant, T::schema.tag, owner, 0};
    case Shape::TupleStruct: return {Expected::Form::TupleStruct, T::schema.name, {}, 0};
    default: break;
  }
  return {Expected::Form::Struct, T::schema.name, {}, 0};
}

template <class T, std::size_t I, class M>
constexpr void check_field() {
  constexpr Presence p = T::schema.fields[I].presence;
  if constexpr (is_optional<M>::value) {
    static_assert(p != Presence::Required, "a std::optional field says Optional, OptionalDefault or Default");
  } else {
    static_assert(p == Presence::Required || p == Presence::Default,
                  "only a std::optional field can be Optional or OptionalDefault");
  }
}

template <class F, std::size_t I, class R, class T>
bool read_field(R& r, T& out) {
  auto& member = out.*(F::member);
  using M = std::remove_cvref_t<decltype(member)>;
  check_field<T, I, M>();
  if constexpr (is_optional<M>::value) {
    return r.option([&] { member.reset(); },
                    [&](auto& inner) { return read_as<typename F::codec>(inner, member.emplace()); });
  } else {
    return read_as<typename F::codec>(r, member);
  }
}

template <class T, class R, class... F, std::size_t... I>
bool read_field_at(R& r, T& out, std::size_t index, const Table<F...>&, std::index_sequence<I...>) {
  bool ok = false;
  static_cast<void>(((index == I && (ok = read_field<F, I>(r, out), true)) || ...));
  return ok;
}

// The field named `key`. Keys mostly come in declaration order, so the field
// after the last one found is tried first.
template <class T>
int field_index(std::string_view key, std::size_t next) {
  constexpr auto& fields = T::schema.fields;
  if (next < fields.size() && same_text(fields[next].name, key)) return static_cast<int>(next);
  for (std::size_t k = 0; k < fields.size(); ++k) {
    if (same_text(fields[k].name, key)) return static_cast<int>(k);
  }
  return -1;
}

// The keys of T's fields as compact text quotes them.
template <class T>
constexpr auto quoted_keys = [] {
  constexpr auto& fields = T::schema.fields;
  return [&]<std::size_t... I>(std::index_sequence<I...>) {
    return std::array<QuotedKey, sizeof...(I)>{QuotedKey(fields[I].name)...};
  }(std::make_index_sequence<fields.size()>{});
}();

template <class T, class M, std::size_t N>
bool settle_missing(M& m, const std::array<bool, N>& seen) {
  constexpr auto& fields = T::schema.fields;
  for (std::size_t k = 0; k < N; ++k) {
    if (!seen[k] && fields[k].presence == Presence::Required) return m.fail(missing_field(fields[k].name));
  }
  return true;
}

// One step of record_in_order: field I's key right where the reader stands,
// then its value. Any other key (or the end, or an error) stops the steps and
// is left in `k` and `key`, taken, for record_map's general loop.
template <class F, std::size_t I, class T, class M, std::size_t N>
bool in_order_field(M& m, T& out, std::array<bool, N>& seen, int& k, std::string_view& key, bool& taken) {
  if (taken) return true;
  const QuotedKey& expected = quoted_keys<T>[I];
  k = m.next_key(key, expected);
  if (k <= 0 || key.data() != expected.name.data()) {
    taken = true;
    return true;
  }
  seen[I] = true;
  return m.value([&](auto& vr) { return read_field<F, I>(vr, out); });
}

// Straight from the text, most records come with every field in declaration
// order: each key is compared where it stands and its value read by the
// field's own step, with no search and no dispatch on the field found. True
// unless a value failed; `taken` then says whether a key is left in `k` and
// `key` for the general loop, which goes on from the field after the last
// one read.
template <class T, class M, class... F, std::size_t... I>
bool record_in_order(M& m, T& out, std::array<bool, sizeof...(I)>& seen, int& k, std::string_view& key,
                     bool& taken, const Table<F...>&, std::index_sequence<I...>) {
  return (in_order_field<F, I>(m, out, seen, k, key, taken) && ...);
}

template <class T, class M>
bool record_map(M& m, T& out) {
  constexpr std::size_t n = field_count<T>;
  constexpr auto indices = std::make_index_sequence<n>{};
  std::array<bool, n> seen{};
  std::string_view key;
  std::size_t next = 0;
  int k = 0;
  bool taken = false;  // k and key hold a key taken and not yet handled
  constexpr bool expects_keys = requires { m.next_key(key, std::declval<const QuotedKey&>()); };
  if constexpr (expects_keys) {
    constexpr bool all_named = [] {
      for (const auto& f : T::schema.fields) {
        if (f.name.empty()) return false;
      }
      return true;
    }();
    if constexpr (all_named) {
      if (!record_in_order(m, out, seen, k, key, taken, T::schema, indices)) return false;
      // The fields read so far are a prefix, in order: the next one expected
      // is the first not seen.
      while (next < n && seen[next]) ++next;
    }
  }
  for (;;) {
    int f = -1;
    if (!taken) {
      if constexpr (expects_keys) {
        // Straight from the text, the key is first checked to be the field
        // after the last one found, without scanning it.
        if (next < n && !T::schema.fields[next].name.empty()) {
          const QuotedKey& expected = quoted_keys<T>[next];
          k = m.next_key(key, expected);
          if (k > 0 && key.data() == expected.name.data()) f = static_cast<int>(next);
        } else {
          k = m.next_key(key);
        }
      } else {
        k = m.next_key(key);
      }
    }
    taken = false;
    if (k < 0) return false;
    if (k == 0) break;
    if (f < 0) f = field_index<T>(key, next);
    if (f < 0) {
      if (!m.skip_value()) return false;
      continue;
    }
    const auto at = static_cast<std::size_t>(f);
    next = at + 1;
    if (seen[at]) return m.fail(duplicate_field(key));  // the repeat is not looked at
    seen[at] = true;
    if (!m.value([&](auto& vr) { return read_field_at(vr, out, at, T::schema, indices); })) return false;
  }
  return settle_missing<T>(m, seen);
}

template <class F, std::size_t I, class T, class S>
bool seq_field(S& s, T& out, const Expected& e, bool& ended) {
  if (!ended) {
    const int k = s.next([&](auto& er) { return read_field<F, I>(er, out); });
    if (k < 0) return false;
    if (k > 0) return true;
    ended = true;
  }
  constexpr Presence p = T::schema.fields[I].presence;
  if constexpr (p == Presence::OptionalDefault || p == Presence::Default) {
    return true;  // the initialiser stands
  } else {
    return s.fail(invalid_length(I, e.with_length(field_count<T>)));
  }
}

template <class T, class S, class... F, std::size_t... I>
bool record_seq(S& s, T& out, const Expected& e, const Table<F...>&, std::index_sequence<I...>) {
  [[maybe_unused]] bool ended = false;
  bool ok = true;
  static_cast<void>(((ok = ok && seq_field<F, I>(s, out, e, ended)), ...));
  return ok;
}

template <class R, class T>
bool read_record(R& r, T& out, std::string_view owner) {
  const Expected e = describe_record<T>(owner);
  constexpr auto indices = std::make_index_sequence<field_count<T>>{};
  auto on_seq = [&](auto& s) { return record_seq(s, out, e, T::schema, indices); };
  if constexpr (T::schema.shape == Shape::TupleStruct) {
    return r.seq(e, on_seq);
  } else {
    return r.struct_(e, on_seq, [&](auto& m) { return record_map(m, out); });
  }
}

// ---- tagged enums

template <class E>
using tags_of = VariantTags<E>;

// The unit-variant rule: any object, an empty array.
inline bool read_unit_body(ValueReader& body) {
  const Value& v = body.value();
  if (v.is(Kind::Array) && !v.as_array().empty()) return body.too_long(v.as_array().size(), 0);
  return true;
}

template <class E, std::size_t I>
bool read_alternative(ValueReader& body, E& out) {
  using B = typename E::template alternative<I>;
  B& b = out.template emplace<I>();
  if constexpr (DeclaredRecord<B>) {
    return read_record(body, b, E::schema.name);
  } else {
    return read_unit_body(body);
  }
}

template <class E, std::size_t... I>
bool read_body(ValueReader& body, E& out, std::size_t index, std::index_sequence<I...>) {
  using Reader = bool (*)(ValueReader&, E&);
  static constexpr Reader readers[] = {&read_alternative<E, I>...};
  return readers[index](body, out);
}

template <class E>
bool read_body(ValueReader& body, E& out, std::size_t index) {
  return read_body(body, out, index, std::make_index_sequence<tags_of<E>::count>{});
}

// Picks the variant a tag text names; with a catch-all every other text
// names the last variant.
template <class E>
bool tag_index(ReadState& st, std::string_view name, std::size_t& index) {
  using tags = tags_of<E>;
  const std::size_t k = tags::find(name);
  if (k < tags::named || tags::catch_all) {
    index = k;  // `named` is the catch-all
    return true;
  }
  return match_name(st, tags::names, name, index);  // words the refusal
}

template <class E>
bool read_tagged_value(ValueReader& r, E& out) {
  using tags = tags_of<E>;
  constexpr auto& s = E::schema;
  const Value& v = r.value();
  std::size_t index = 0;
  if (v.is(Kind::Array)) {
    const auto items = v.as_array();
    if (items.empty()) return r.fail(missing_field(s.key));
    if (!r.at(items[0]).variant_id(tags::names, tags::count, tags::catch_all, index)) return false;
    ValueReader body = r.at(Value::array(items.subspan(1)));
    return read_body(body, out, index);
  }
  if (!v.is(Kind::Object)) return r.invalid_type({Expected::Form::InternallyTagged, s.name, {}, 0});
  const auto entries = v.as_object();
  std::size_t tag_at = entries.size();
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (entries[k].key != s.key) continue;
    if (tag_at != entries.size()) return r.fail(duplicate_field(s.key));
    tag_at = k;
    // The tag is settled when met, before any later entry is looked at.
    if (!r.at(entries[k].value).variant_id(tags::names, tags::count, tags::catch_all, index)) return false;
  }
  if (tag_at == entries.size()) return r.fail(missing_field(s.key));
  if (tag_at == 0 || tag_at + 1 == entries.size()) {
    const Value rest = Value::object(tag_at == 0 ? entries.subspan(1) : entries.first(tag_at));
    ValueReader body = r.at(rest);
    return read_body(body, out, index);
  }
  std::vector<Member> others;
  others.reserve(entries.size() - 1);
  for (std::size_t k = 0; k < entries.size(); ++k) {
    if (k != tag_at) others.push_back(entries[k]);
  }
  ValueReader body = r.at(Value::object(others));
  return read_body(body, out, index);
}

// The entries of a quick attempt's body: those after the tag. A second tag
// ends the attempt (the held reading refuses it as a duplicate).
class QuickBody {
 public:
  QuickBody(TextMap& m, std::string_view tag_key) : m_(m), tag_key_(tag_key) {}
  int next_key(std::string_view& key) {
    const int k = m_.next_key(key);
    if (k > 0 && same_text(key, tag_key_)) return -1;
    return k;
  }
  int next_key(std::string_view& key, const QuotedKey& expected) {
    const int k = m_.next_key(key, expected);
    if (k > 0 && same_text(key, tag_key_)) return -1;
    return k;
  }
  template <class F>
  bool value(F&& read) {
    return m_.value(std::forward<F>(read));
  }
  bool skip_value() { return m_.skip_value(); }
  bool fail(std::string message) { return m_.fail(std::move(message)); }

 private:
  TextMap& m_;
  std::string_view tag_key_;
};

template <class E, std::size_t I>
bool read_alternative_quick(QuickBody& body, E& out) {
  using B = typename E::template alternative<I>;
  B& b = out.template emplace<I>();
  if constexpr (DeclaredRecord<B>) {
    if constexpr (B::schema.shape == Shape::TupleStruct) {
      return false;  // only an array reads as a tuple struct
    } else {
      return record_map(body, b);
    }
  } else {
    std::string_view key;
    for (;;) {
      const int k = body.next_key(key);
      if (k <= 0) return k == 0;
      if (!body.skip_value()) return false;
    }
  }
}

template <class E, std::size_t... I>
bool read_body_quick(QuickBody& body, E& out, std::size_t index, std::index_sequence<I...>) {
  using Reader = bool (*)(QuickBody&, E&);
  static constexpr Reader readers[] = {&read_alternative_quick<E, I>...};
  return readers[index](body, out);
}

// The quick attempt: an object whose first key is the tag, its other entries
// read as the body straight from the text.
template <class E>
bool read_tagged_text_quick(TextReader& r, E& out) {
  if (r.peek_ws() != '{' || !r.enter()) return false;
  r.eat();
  TextMap m(r);
  std::string_view key;
  std::size_t index = 0;
  auto tag_value = [&](TextReader& tr) {
    return tr.string(Expected::text("variant identifier"),
                     [&](std::string_view name) { return tag_index<E>(tr.state(), name, index); });
  };
  static constexpr QuotedKey kTagKey{E::schema.key};
  bool ok = m.next_key(key, kTagKey) > 0 && same_text(key, E::schema.key) && m.value(tag_value);
  if (ok) {
    QuickBody body(m, E::schema.key);
    ok = read_body_quick(body, out, index, std::make_index_sequence<tags_of<E>::count>{});
  }
  r.leave();
  return ok && r.end_map(true);
}

// The held reading of a tagged message whose tag is read from the text.
template <class E>
bool read_tagged_text_held(TextReader& r, E& out, BodyErrors body_errors) {
  constexpr auto& s = E::schema;
  std::size_t index = 0;
  // Straight from the text a tag is a JSON string, never an index.
  auto tag_value = [&](TextReader& tr) {
    return tr.string(Expected::text("variant identifier"),
                     [&](std::string_view name) { return tag_index<E>(tr.state(), name, index); });
  };
  // The rest is held: its body is read once the variant is known.
  Value rest;
  const bool ok = r.struct_(
      {Expected::Form::InternallyTagged, s.name, {}, 0},
      [&](TextSeq& seq) {
        const int k = seq.next(tag_value);
        if (k <= 0) return k == 0 && seq.fail(missing_field(s.key));
        const std::size_t mark = r.element_mark();
        for (;;) {
          Value element;
          const int h = seq.next([&](TextReader& tr) { return tr.parse_value(element); });
          if (h < 0) return false;
          if (h == 0) break;
          r.push_element(element);
        }
        rest = r.finish_array(mark);
        return true;
      },
      [&](TextMap& m) {
        const std::size_t mark = r.member_mark();
        bool tagged = false;
        std::string_view key;
        for (;;) {
          const int k = m.next_key(key);
          if (k < 0) return false;
          if (k == 0) break;
          if (key == s.key) {
            if (tagged) return m.fail(duplicate_field(s.key));
            tagged = true;
            if (!m.value(tag_value)) return false;
          } else {
            Member entry{r.keep(key), {}};
            if (!m.value([&](TextReader& tr) { return tr.parse_value(entry.value); })) return false;
            r.push_member(entry);
          }
        }
        if (!tagged) return m.fail(missing_field(s.key));
        rest = r.finish_object(mark);
        return true;
      });
  if (!ok) return false;
  // The body is read from the held rest; its errors take the place just
  // after the message's text, unless the caller asked for them unplaced.
  const std::size_t end = r.index();
  ValueReader body(rest, r.state(), Setting::Buffered);
  if (read_body(body, out, index)) return true;
  if (body_errors == BodyErrors::after_text && !r.state().positioned()) {
    r.state().set_position(r.position_of(end));
  }
  return false;
}

template <class E>
bool read_tagged_message(TextReader& r, E& out, BodyErrors body_errors = BodyErrors::after_text) {
  // Inside a quick attempt any failure ends the outermost attempt.
  if (r.quick()) return read_tagged_text_quick(r, out);
  return r.attempt([&](TextReader& quick) { return read_tagged_text_quick(quick, out); }) ||
         read_tagged_text_held(r, out, body_errors);
}

}  // namespace detail

// ---- the engine

template <class R, class T>
bool read(R& r, T& out) {
  using namespace detail;
  if constexpr (OwnCodec<T>) {
    return T::json_codec::read(r, out);
  } else if constexpr (std::is_same_v<T, bool>) {
    return read_bool(r, out);
  } else if constexpr (Integer<T>) {
    return read_integer(r, out, integer_name<T>());
  } else if constexpr (std::is_same_v<T, float>) {
    return read_f32(r, out);
  } else if constexpr (std::is_same_v<T, double>) {
    return read_f64(r, out);
  } else if constexpr (std::is_same_v<T, std::string>) {
    return read_string(r, out);
  } else if constexpr (is_optional<T>::value) {
    return r.option([&] { out.reset(); }, [&](auto& inner) { return json::read(inner, out.emplace()); });
  } else if constexpr (is_vector<T>::value) {
    return read_list<Auto>(r, out);
  } else if constexpr (is_pair<T>::value) {
    return read_pair<Auto, Auto>(r, out);
  } else if constexpr (is_std_array<T>::value) {
    return read_fixed(r, out);
  } else if constexpr (is_string_map<T>::value) {
    return read_string_map(r, out);
  } else if constexpr (UnitEnum<T>) {
    static constexpr auto names = wire_names(T{});
    std::size_t index = 0;
    if (!r.unit_enum(names, index)) return false;
    out = static_cast<T>(index);
    return true;
  } else if constexpr (TaggedType<T>) {
    if constexpr (std::is_same_v<R, TextReader>) return read_tagged_message(r, out);
    else return read_tagged_value(r, out);
  } else if constexpr (DeclaredRecord<T>) {
    return read_record(r, out, {});
  } else {
    static_assert(dependent_false<T>, "no JSON reader for this type: declare a schema or a codec");
  }
}

template <class Codec, class R, class T>
bool read_as(R& r, T& out) {
  if constexpr (std::is_same_v<Codec, Auto>) {
    return read(r, out);
  } else {
    return Codec::read(r, out);
  }
}

template <class R, class F>
bool with_held(R& r, F&& f) {
  if constexpr (std::is_same_v<R, ValueReader>) {
    return f(r);
  } else {
    Value v;
    if (!r.held(v)) return false;
    ValueReader held(v, r.state(), Setting::Buffered);
    return r.fix(f(held));
  }
}

template <class E>
bool read_tagged(ValueReader& r, E& out) {
  static_assert(TaggedType<E>, "read_tagged reads a type declared with json::tagged");
  return detail::read_tagged_value(r, out);
}

template <class E>
bool read_tagged_quick(TextReader& r, E& out) {
  static_assert(TaggedType<E>, "read_tagged_quick reads a type declared with json::tagged");
  return detail::read_tagged_text_quick(r, out);
}

template <class E>
bool read_tagged_text(TextReader& r, E& out, BodyErrors body_errors) {
  static_assert(TaggedType<E>, "read_tagged_text reads a type declared with json::tagged");
  return detail::read_tagged_text_held(r, out, body_errors);
}

// ---- reading a whole text

// Reads one T (through `Codec` when one is given) from the whole text; only
// whitespace may follow it. `body_errors` applies to T itself when T is a
// tagged enum read by its schema; a tagged enum nested in T places its body
// errors after its own text.
template <class T, class Codec = Auto>
[[nodiscard]] Result<T, Error> read_text(std::string_view text,
                                         BodyErrors body_errors = BodyErrors::after_text,
                                         Attempts attempts = Attempts::quick_first) {
  TextReader r(text);
  r.allow_quick(attempts == Attempts::quick_first);
  T out{};
  bool ok = false;
  if constexpr (std::is_same_v<Codec, Auto> && TaggedType<T> && !detail::OwnCodec<T>) {
    ok = detail::read_tagged_message(r, out, body_errors);
  } else {
    ok = read_as<Codec>(r, out);
  }
  if (!ok || !r.end()) return fail(r.state().take_error());
  return out;
}

template <class T>
[[nodiscard]] Result<T, Error> read_buffered(std::string_view text) {
  TextReader r(text);
  Value v;
  if (!r.parse_value(v)) return fail(r.state().take_error());
  const Position after = r.position();
  if (!r.end()) return fail(r.state().take_error());
  ValueReader vr(v, r.state(), Setting::Buffered);
  T out{};
  if (!read(vr, out)) {
    Error e = r.state().take_error();
    if (!e.position) e.position = after;
    return fail(std::move(e));
  }
  return out;
}

template <class T>
[[nodiscard]] Result<T, Error> read_document(std::string_view text) {
  TextReader r(text, nullptr, /*sort_objects=*/true);
  Value v;
  if (!r.parse_value(v) || !r.end()) return fail(r.state().take_error());
  ValueReader vr(v, r.state(), Setting::Document);
  T out{};
  if (!read(vr, out)) return fail(r.state().take_error());
  return out;
}

}  // namespace qev::json
