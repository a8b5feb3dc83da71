// The reading engine's names, declared for headers that name a reader or a
// read without running one: a codec's read template, a function that reads
// one type in one .cpp. proto/json/read.hpp defines them.
#pragma once

namespace qev::json {

class TextReader;
class ValueReader;

// Reads one value of type T, by its C++ type. On failure the reader's state
// holds the error; `out` is then in an unspecified but valid state.
template <class R, class T>
[[nodiscard]] bool read(R& r, T& out);

// Reads one value with a codec (json::Auto: by its C++ type).
template <class Codec, class R, class T>
[[nodiscard]] bool read_as(R& r, T& out);

// Hands `f` a ValueReader over the whole value at the reader: the same value
// for a ValueReader; for a TextReader the value is parsed first.
template <class R, class F>
[[nodiscard]] bool with_held(R& r, F&& f);

}  // namespace qev::json
