// What a new member's bank holds, which the end-to-end tests that count
// chips start from.
#pragma once

#include <cstdint>

namespace qev::e2e {
inline constexpr std::uint64_t kStart = 100'000;
}  // namespace qev::e2e
