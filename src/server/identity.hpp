// Who this server is on the wire: the protocol clients must offer and the
// TLS identity it keeps in its data folder. One place, because the data
// folder's opening, the subcommands and start-up all make or read the same
// identity, and a link's fingerprint must match the certificate served.
#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "quic/tls.hpp"

namespace qev::server {

// The one application protocol (ALPN) clients must offer.
inline constexpr std::string_view kAlpn = "vorne/1";

inline std::vector<std::string> alpn_protocols() { return {std::string(kAlpn)}; }

// The certificate and its PKCS#8 key in the data folder, each in DER.
inline tls::IdentityFiles identity_files(const std::filesystem::path& data) {
  return {data / "server-cert.der", data / "server-key.der"};
}
// The names a new certificate is made for.
inline std::vector<std::string> certificate_names() { return {"qev", "localhost"}; }

}  // namespace qev::server
