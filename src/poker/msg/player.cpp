/*
 * Defines the special members and equality of CasinoRes.
 */
#include "poker/msg/player.hpp"

namespace qev::poker {

CasinoRes::CasinoRes() = default;
CasinoRes::CasinoRes(const CasinoRes&) = default;
CasinoRes::CasinoRes(CasinoRes&&) noexcept = default;
CasinoRes& CasinoRes::operator=(const CasinoRes&) = default;
CasinoRes& CasinoRes::operator=(CasinoRes&&) noexcept = default;
CasinoRes::~CasinoRes() = default;
// Naming the base avoids recursion: a plain == here would call this operator again.
bool CasinoRes::operator==(const CasinoRes& other) const { return OneOf::operator==(other); }

}  // namespace qev::poker
