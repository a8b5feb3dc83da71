// Game Master certificates: how the Game Masters' home community vouches,
// to every other community, that a member holds a casino staff role there.
// The home server signs a small JSON document (GmCert) with its own TLS key;
// another server accepts it when the certificate that signed it is the home
// server's (its SHA-256 fingerprint is the trust anchor), the signature over
// the label and the payload verifies with that certificate's key, the
// certificate names the member presenting it and it has not run out.
//
// The anchor is the operator's: the built-in fingerprint, or the one the
// environment variable QEV_GM_HOME (or VORNE_GM_HOME) gives. Nothing a
// client sends and nothing stored in the database can move it.
//
// Thread safety: pure functions (the signer may be shared, see signer.hpp).
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "proto/env.hpp"
#include "proto/records/casino_enums.hpp"
#include "proto/requests/poker/signed_gm.hpp"
#include "proto/stored/staff.hpp"

namespace qev::directory {
struct ServerSigner;
}

namespace qev::conn {

using GmAnchor = std::array<std::uint8_t, 32>;

// What the signature covers before the payload: 18 bytes of label and one
// line feed.
inline constexpr std::string_view kGmLabel = "rkw udqm zpynpu z2\n";
// A certificate lasts 14 days.
inline constexpr std::uint64_t kGmLifetimeMs = 1'209'600'000;
// The largest certificate and signature (decoded) and payload (as sent).
inline constexpr std::size_t kMaxGmCert = 8192, kMaxGmSig = 1024, kMaxGmPayload = 4096;

// The fingerprint of the home server's certificate, as built in: 43
// characters of unpadded base64url.
inline constexpr std::string_view kBuiltInGmHome = "ZZLUKMuZ38NZ6wpogIKQclH6bN8GtoOxudGcgh3cJAA";
inline constexpr std::string_view kGmHomeVariable = "GM_HOME";

// The trust anchor decoded from `text`; none unless it is exactly 32 bytes
// of unpadded base64url.
std::optional<GmAnchor> decode_gm_anchor(std::string_view text);

// The anchor in force: the environment's QEV_GM_HOME when set, else the
// built-in one; none (no server is the home server, no certificate is
// accepted) when that text is not a fingerprint.
std::optional<GmAnchor> gm_home_key(const env::Lookup& lookup = env::process_lookup);

// A certificate for `uid` issued at `now_ms`, signed with the server's key:
// the GmCert's compact JSON is the payload; the signature covers kGmLabel
// and the payload. Error: the signer's text.
[[nodiscard]] Result<requests::SignedGm, std::string> issue_gm_cert(const directory::ServerSigner& signer,
                                                                   std::string_view uid, bool home_owner,
                                                                   records::GmRole role, std::uint64_t now_ms);

// Checks a presented certificate for `uid` at `now_ms` against `anchor`, in
// this order, each failure with its text:
//   "that certificate isn't base64", "that signature isn't base64",
//   "that certificate is too big",
//   "that certificate isn't from the Game Masters' home server",
//   "that certificate's signature isn't one Qev knows",
//   "the home server's certificate can't be read: " + the parser's error,
//   "that Game Master certificate's signature doesn't match",
//   "that certificate can't be read: " + the JSON reader's error,
//   "that Game Master certificate is someone else's",
//   "that Game Master certificate has run out (open Qev Casino on the home server to renew it)".
// The payload is read only after its signature verified.
[[nodiscard]] Result<stored::GmCert, std::string> verify_gm_cert(const requests::SignedGm& signed_,
                                                                const GmAnchor& anchor, std::string_view uid,
                                                                std::uint64_t now_ms);

}  // namespace qev::conn
