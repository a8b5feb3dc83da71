// The reference values of fixtures/progress.inc (written by
// fixtures/progress.py from the rules alone), and records to book on.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include "../casino/reference.hpp"
#include "proto/stored/record.hpp"

namespace qev::poker::progress::testing {

// A day number some way into the casino's calendar.
inline constexpr std::uint64_t kDay = 20'800;

using poker::testing::Reference;

inline constexpr Reference kReferences[] = {
#include "fixtures/progress.inc"
};

inline std::vector<Reference> references(std::string_view what) { return poker::testing::select(kReferences, what); }

// The number after "key=" in the parameters.
inline std::uint64_t param(std::string_view params, std::string_view key) {
  const std::size_t at = params.find(std::string(key) + "=");
  return std::stoull(std::string(params.substr(at + key.size() + 1)));
}

template <class R>
std::string joined(const R& range) {
  return fmt::format("{}", fmt::join(range, ","));
}

// A record on the current curve with `xp` XP.
inline stored::Record record_with(std::uint64_t xp) {
  stored::Record r;
  r.xp = xp;
  r.curve = 2;
  return r;
}

}  // namespace qev::poker::progress::testing
