// ValueReader: the typed reading steps over one held value (json::Value), the
// counterpart of TextReader's steps for the buffered-value and
// parsed-document settings. Errors carry no position; where one is due, the
// text reader that holds the value adds it.
//
// A ValueReader is a cheap handle used by one read on one thread. It holds
// its Value handle by copy; what the value views, and the ReadState it
// reports to, must outlive it.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>

#include "proto/json/state.hpp"
#include "proto/json/texts.hpp"
#include "proto/json/value.hpp"

namespace qev::json {

Found found_of(const Value& v);

class ValueReader {
 public:
  ValueReader(Value v, ReadState& state, Setting setting) : v_(v), state_(state), setting_(setting) {}

  const Value& value() const { return v_; }
  ReadState& state() { return state_; }
  Setting setting() const { return setting_; }
  ValueReader at(Value v) const { return {v, state_, setting_}; }
  bool fail(std::string message) { return state_.fail(std::move(message)); }
  bool invalid_type(const Expected& e) { return fail(json::invalid_type(found_of(v_), e)); }

  template <class F>
  bool number(const Expected& e, F&& visit) {
    Number n;
    switch (v_.kind()) {
      case Kind::Unsigned: n.kind = Number::Kind::Unsigned; n.u = v_.as_unsigned(); break;
      case Kind::Signed: n.kind = Number::Kind::Signed; n.i = v_.as_signed(); break;
      case Kind::Float: n.kind = Number::Kind::Float; n.f = v_.as_float(); break;
      default: return invalid_type(e);
    }
    return visit(static_cast<const Number&>(n));
  }
  template <class F>
  bool string(const Expected& e, F&& visit) {
    if (!v_.is(Kind::String)) return invalid_type(e);
    return visit(v_.as_string());
  }
  template <class F>
  bool boolean(const Expected& e, F&& visit) {
    if (!v_.is(Kind::Bool)) return invalid_type(e);
    return visit(v_.as_bool());
  }
  template <class None, class Some>
  bool option(None&& none, Some&& some) {
    if (v_.is(Kind::Null)) {
      none();
      return true;
    }
    return some(*this);
  }
  template <class F>
  bool seq(const Expected& e, F&& visit);
  template <class F>
  bool map(const Expected& e, F&& visit);
  template <class OnSeq, class OnMap>
  bool struct_(const Expected& e, OnSeq&& on_seq, OnMap&& on_map) {
    if (v_.is(Kind::Array)) return seq(e, on_seq);
    if (v_.is(Kind::Object)) return map(e, on_map);
    return invalid_type(e);
  }
  // A unit enum inside a message: its name as text, or an object of one
  // entry whose key is the name and whose value is null or {}.
  bool unit_enum(std::span<const std::string_view> names, std::size_t& index);
  // A tag: a name, or (buffered setting only) a declaration index below `count`.
  // With `catch_all` every other name gives index count - 1.
  bool variant_id(std::span<const std::string_view> names, std::size_t count, bool catch_all,
                  std::size_t& index);
  // The same value, for a reader that needs it whole.
  bool held(Value& out) {
    out = v_;
    return true;
  }
  // Length errors of an array with elements left after `consumed`.
  bool too_long(std::size_t total, std::size_t consumed);

 private:
  Value v_;
  ReadState& state_;
  Setting setting_;
};

// The elements of a held array.
class ValueSeq {
 public:
  ValueSeq(std::span<const Value> items, ReadState& st, Setting s) : items_(items), st_(st), s_(s) {}
  template <class F>
  int next(F&& read) {
    if (i_ == items_.size()) return 0;
    ValueReader r(items_[i_++], st_, s_);
    return read(r) ? 1 : -1;
  }
  std::size_t size_hint() const { return items_.size(); }
  std::size_t consumed() const { return i_; }
  bool fail(std::string message) { return st_.fail(std::move(message)); }

 private:
  std::span<const Value> items_;
  ReadState& st_;
  Setting s_;
  std::size_t i_ = 0;
};

// The entries of a held object.
class ValueMap {
 public:
  ValueMap(std::span<const Member> entries, ReadState& st, Setting s)
      : entries_(entries), st_(st), s_(s) {}
  int next_key(std::string_view& key) {
    if (i_ == entries_.size()) return 0;
    key = entries_[i_++].key;
    return 1;
  }
  template <class F>
  bool value(F&& read) {
    ValueReader r(entries_[i_ - 1].value, st_, s_);
    return read(r);
  }
  bool skip_value() { return true; }
  std::size_t consumed() const { return i_; }
  bool fail(std::string message) { return st_.fail(std::move(message)); }

 private:
  std::span<const Member> entries_;
  ReadState& st_;
  Setting s_;
  std::size_t i_ = 0;
};

template <class F>
bool ValueReader::seq(const Expected& e, F&& visit) {
  if (!v_.is(Kind::Array)) return invalid_type(e);
  const auto items = v_.as_array();
  ValueSeq s(items, state_, setting_);
  if (!visit(s)) return false;
  if (s.consumed() < items.size()) return too_long(items.size(), s.consumed());
  return true;
}

template <class F>
bool ValueReader::map(const Expected& e, F&& visit) {
  if (!v_.is(Kind::Object)) return invalid_type(e);
  const auto entries = v_.as_object();
  ValueMap m(entries, state_, setting_);
  if (!visit(m)) return false;
  if (m.consumed() < entries.size()) {
    // Only a reader that stops early leaves entries; none of ours does.
    return fail(invalid_length(entries.size(), setting_ == Setting::Document
                                                   ? "fewer elements in map"
                                                   : std::to_string(m.consumed()) + " elements in map"));
  }
  return true;
}

}  // namespace qev::json
