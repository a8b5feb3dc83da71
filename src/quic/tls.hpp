// The server's TLS identity: a self-signed ECDSA P-256 certificate and its
// PKCS#8 key, kept in the data folder and checked by clients through the
// certificate's SHA-256 fingerprint; and the TLS 1.3 server configuration
// built from it. Functions are independent; none keeps state.
#pragma once

#include "base/result.hpp"
#include "quic/config.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace qev::tls {

// The one application protocol the server speaks.
inline constexpr std::string_view alpn = "vorne/1";

inline constexpr const char* cert_file_name = "server-cert.der";
inline constexpr const char* key_file_name = "server-key.der";

struct ServerIdentity {
  std::vector<std::uint8_t> cert;  // DER, exactly as stored
  std::vector<std::uint8_t> key;   // PKCS#8 DER, exactly as stored
  quic::Fingerprint fingerprint;   // SHA-256 over `cert`
};

quic::Fingerprint fingerprint(std::span<const std::uint8_t> der);

// A new self-signed certificate with an ECDSA P-256 key (ECDSA with SHA-256)
// for the names "qev" and "localhost".
// Error: "generating TLS certificate: " and the generator's message.
[[nodiscard]] Result<ServerIdentity> make_identity();

// Reads "server-cert.der" and "server-key.der" from `data_dir` when both
// exist (their content is not checked here); otherwise makes a new identity
// and stores it: the key owner-readable only, each file written under a
// temporary name, synced and renamed, and a lone old file removed first, so
// that a crash never leaves a half-written or mismatched pair behind.
// REQUIRES: `data_dir` exists.
// Errors: the read or write error with the path, or the generator's error.
[[nodiscard]] Result<ServerIdentity> load_or_make_cert(
    const std::filesystem::path& data_dir);

// TLS 1.3 only, no client certificates, the certificate chain `identity.cert`
// with its PKCS#8 key, ALPN exactly `protocols`, and `transport` for every
// connection. Errors: the TLS layer's message (a damaged certificate or key,
// or a key that does not match).
[[nodiscard]] Result<quic::ServerConfig> server_config(
    const ServerIdentity& identity, std::vector<std::string> protocols,
    quic::TransportConfig transport);

}  // namespace qev::tls
