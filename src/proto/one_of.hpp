// OneOf<Ts...>: holds one value of one of the types Ts, like std::variant,
// for the protocol's tagged enums (Request, Event, ToServer ...) that have up
// to a hundred alternatives.
//
// Why not std::variant: libstdc++ builds its storage and its visits as
// recursive templates whose names spell every alternative, so the cost of
// copying, moving or destroying one grows with the square of the number of
// alternatives: 50 to 100 s of compiler time and 1 to 2 GB for Request's six
// special members, in every file that moved one. OneOf keeps the value in one
// flat buffer and reaches each alternative through a table with one small
// function per alternative, so its cost grows with the count alone.
//
// The interface is std::variant's, as free functions in namespace qev found
// by argument-dependent lookup: index(), emplace<I>, get<T>, get_if<T>,
// holds_alternative<T>, visit. A tagged enum derives from OneOf and keeps
// its alternatives in declaration order, so that index() is the declaration
// index; index_of<Family, V> (requests/index_of.hpp) names it as a constant.
//
// Thread safety: a plain value, as its alternatives are.
#pragma once

#include <algorithm>
#include <cassert>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <new>
#include <type_traits>
#include <utility>

namespace qev {

namespace one_of_detail {

// The I-th type of a pack, found by overload resolution over one class with
// a base per type rather than by recursion.
template <std::size_t I, class T>
struct Slot {
  using type = T;
};
template <class Seq, class... Ts>
struct Slots;
template <std::size_t... I, class... Ts>
struct Slots<std::index_sequence<I...>, Ts...> : Slot<I, Ts>... {};

template <std::size_t I, class T>
Slot<I, T> slot_at(const Slot<I, T>*);  // only named, never called
template <class T, std::size_t I>
constexpr std::size_t index_in(const Slot<I, T>*) {
  return I;
}

template <class T>
void destroy(void* p) noexcept {
  static_cast<T*>(p)->~T();
}
template <class T>
void copy(void* to, const void* from) {
  ::new (to) T(*static_cast<const T*>(from));
}
template <class T>
void move(void* to, void* from) noexcept {
  ::new (to) T(std::move(*static_cast<T*>(from)));
}
template <class T>
bool equal(const void* a, const void* b) {
  return *static_cast<const T*>(a) == *static_cast<const T*>(b);
}

}  // namespace one_of_detail

template <class... Ts>
class OneOf {
  static_assert(sizeof...(Ts) > 0 && sizeof...(Ts) < 256, "one to 255 alternatives");
  static_assert((std::is_nothrow_move_constructible_v<Ts> && ...),
                "alternatives move without throwing, so that a OneOf always holds a value");

 public:
  using slots = one_of_detail::Slots<std::index_sequence_for<Ts...>, Ts...>;
  static constexpr std::size_t count = sizeof...(Ts);
  // The I-th alternative.
  template <std::size_t I>
  using alternative = typename decltype(one_of_detail::slot_at<I>(static_cast<const slots*>(nullptr)))::type;
  // The place of T among the alternatives; naming a type that is none, or
  // one that stands twice, does not compile.
  template <class T>
  static constexpr std::size_t index_of = one_of_detail::index_in<T>(static_cast<const slots*>(nullptr));

  // The first alternative, value-initialised.
  OneOf() noexcept(std::is_nothrow_default_constructible_v<alternative<0>>) { ::new (storage_) alternative<0>(); }
  // Holds `v`, of one of the alternatives' own types.
  template <class T>
    requires((std::is_same_v<std::remove_cvref_t<T>, Ts> || ...))
  OneOf(T&& v) : index_(static_cast<std::uint8_t>(index_of<std::remove_cvref_t<T>>)) {
    ::new (storage_) std::remove_cvref_t<T>(std::forward<T>(v));
  }
  template <std::size_t I, class... A>
  explicit OneOf(std::in_place_index_t<I>, A&&... args) : index_(static_cast<std::uint8_t>(I)) {
    ::new (storage_) alternative<I>(std::forward<A>(args)...);
  }

  OneOf(const OneOf& other) : index_(other.index_) {
    static constexpr void (*copiers[])(void*, const void*) = {&one_of_detail::copy<Ts>...};
    if (kTrivialCopy[index_]) {
      std::memcpy(storage_, other.storage_, sizeof storage_);
    } else {
      copiers[index_](storage_, other.storage_);
    }
  }
  OneOf(OneOf&& other) noexcept : index_(other.index_) { move_from(other); }
  OneOf& operator=(const OneOf& other) {
    if (this != &other) *this = OneOf(other);
    return *this;
  }
  OneOf& operator=(OneOf&& other) noexcept {
    if (this == &other) return *this;
    reset();
    index_ = other.index_;
    move_from(other);
    return *this;
  }
  ~OneOf() { reset(); }

  std::size_t index() const { return index_; }

  // Destroys the value held and holds a new alternative I made from `args`.
  template <std::size_t I, class... A>
  alternative<I>& emplace(A&&... args) {
    using T = alternative<I>;
    if constexpr (std::is_nothrow_constructible_v<T, A&&...>) {
      reset();
      auto* p = ::new (storage_) T(std::forward<A>(args)...);
      index_ = static_cast<std::uint8_t>(I);
      return *p;
    } else {
      T made(std::forward<A>(args)...);  // if this throws, the old value stays
      reset();
      auto* p = ::new (storage_) T(std::move(made));
      index_ = static_cast<std::uint8_t>(I);
      return *p;
    }
  }
  template <class T, class... A>
  T& emplace(A&&... args) {
    return emplace<index_of<T>>(std::forward<A>(args)...);
  }

  // The alternative held. REQUIRES: index() == I.
  template <std::size_t I>
  alternative<I>& unchecked() {
    assert(index_ == I);
    return *std::launder(reinterpret_cast<alternative<I>*>(storage_));
  }
  template <std::size_t I>
  const alternative<I>& unchecked() const {
    assert(index_ == I);
    return *std::launder(reinterpret_cast<const alternative<I>*>(storage_));
  }

  bool operator==(const OneOf& other) const
    requires(std::equality_comparable<Ts> && ...)
  {
    static constexpr bool (*equals[])(const void*, const void*) = {&one_of_detail::equal<Ts>...};
    return index_ == other.index_ && equals[index_](storage_, other.storage_);
  }

 private:
  // Alternatives copied as bytes and left without a destructor call, for
  // the many small message bodies that are plain numbers and flags.
  static constexpr bool kTrivialCopy[] = {std::is_trivially_copyable_v<Ts>...};
  static constexpr bool kTrivialDestroy[] = {std::is_trivially_destructible_v<Ts>...};

  // REQUIRES: index_ == other.index_ and nothing held here.
  void move_from(OneOf& other) noexcept {
    static constexpr void (*movers[])(void*, void*) noexcept = {&one_of_detail::move<Ts>...};
    if (kTrivialCopy[index_]) {
      std::memcpy(storage_, other.storage_, sizeof storage_);
    } else {
      movers[index_](storage_, other.storage_);
    }
  }

  void reset() noexcept {
    if constexpr (!(std::is_trivially_destructible_v<Ts> && ...)) {
      static constexpr void (*destroyers[])(void*) noexcept = {&one_of_detail::destroy<Ts>...};
      if (!kTrivialDestroy[index_]) destroyers[index_](storage_);
    }
  }

  alignas(Ts...) std::byte storage_[std::max({sizeof(Ts)...})];
  std::uint8_t index_ = 0;
};

namespace one_of_detail {
template <class... Ts>
OneOf<Ts...>& base(OneOf<Ts...>&);  // only named, never called
template <class V>
using base_t = std::remove_reference_t<decltype(base(std::declval<std::remove_cvref_t<V>&>()))>;
}  // namespace one_of_detail

// The number of alternatives of a OneOf or of a type derived from one.
template <class V>
inline constexpr std::size_t alternative_count = one_of_detail::base_t<V>::count;

// Whether T is one of the alternatives of V (a OneOf or a type derived from one).
template <class T, class V>
concept AlternativeOf = requires {
  one_of_detail::index_in<T>(static_cast<const typename one_of_detail::base_t<V>::slots*>(nullptr));
};

// The alternative of type T, or null when another is held.
template <class T, class V>
  requires AlternativeOf<T, V>
T* get_if(V* v) {
  constexpr std::size_t i = one_of_detail::base_t<V>::template index_of<T>;
  return v->index() == i ? &v->template unchecked<i>() : nullptr;
}
template <class T, class V>
  requires AlternativeOf<T, V>
const T* get_if(const V* v) {
  constexpr std::size_t i = one_of_detail::base_t<V>::template index_of<T>;
  return v->index() == i ? &v->template unchecked<i>() : nullptr;
}

template <class T, class V>
  requires AlternativeOf<T, V>
bool holds_alternative(const V& v) {
  return v.index() == one_of_detail::base_t<V>::template index_of<T>;
}

// The alternative of type T. REQUIRES: it is the one held (checked by assert).
template <class T, class V>
  requires AlternativeOf<T, V>
T& get(V& v) {
  return v.template unchecked<one_of_detail::base_t<V>::template index_of<T>>();
}
template <class T, class V>
  requires AlternativeOf<T, V>
const T& get(const V& v) {
  return v.template unchecked<one_of_detail::base_t<V>::template index_of<T>>();
}

namespace one_of_detail {
// Templated on the tagged enum itself (Request, not OneOf<92 types>), so
// that the name of each instantiation stays short.
template <std::size_t I, class F, class V>
decltype(auto) visit_one(F& f, V& v) {
  return std::invoke(f, v.template unchecked<I>());
}
template <class F, class V, std::size_t... I>
decltype(auto) visit(F& f, V& v, std::index_sequence<I...>) {
  using R = decltype(visit_one<0>(f, v));
  static_assert((std::is_same_v<R, decltype(visit_one<I>(f, v))> && ...),
                "a visitor returns the same type for every alternative");
  static constexpr R (*table[])(F&, V&) = {&visit_one<I, F, V>...};
  return table[v.index()](f, v);
}
}  // namespace one_of_detail

// Calls f with the alternative held; every call must give the same type.
template <class F, class V>
  requires requires { one_of_detail::base_t<V>::count; }
decltype(auto) visit(F&& f, V& v) {
  return one_of_detail::visit(f, v, std::make_index_sequence<alternative_count<V>>{});
}

}  // namespace qev
