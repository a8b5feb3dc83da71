// A server's TLS identity: a self-signed ECDSA P-256 certificate and its
// PKCS#8 key, kept in two files that the caller names and checked by
// clients through the certificate's SHA-256 fingerprint; and the TLS 1.3
// server configuration built from it. The names, files and protocols are
// the caller's policy. Functions are independent; none keeps state.
#pragma once

#include "base/bytes.hpp"
#include "base/result.hpp"
#include "quic/config.hpp"
#include "quic/secret.hpp"

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace qev::tls {

struct ServerIdentity {
  std::vector<std::uint8_t> cert;  // DER, exactly as stored
  quic::SecretBytes key;           // PKCS#8 DER, exactly as stored; wiped when it goes
  quic::Fingerprint fingerprint;   // SHA-256 over `cert`
};

// Where an identity is kept.
struct IdentityFiles {
  std::filesystem::path cert;
  std::filesystem::path key;
};

quic::Fingerprint fingerprint(ByteView der);

// A new self-signed certificate with an ECDSA P-256 key (ECDSA with SHA-256)
// whose subject alternative names are `dns_names`, in this order; the first
// is also its common name.
// Errors: bad_request for an empty list; "generating TLS certificate: " and
// the failed GnuTLS call with GnuTLS's text.
[[nodiscard]] Result<ServerIdentity> make_identity(const std::vector<std::string>& dns_names);

// Reads both files when both exist (their content is not checked here);
// otherwise makes a new identity for `dns_names` and stores it: the key
// owner-readable only, each file written under a temporary name (the file's
// name and ".tmp"), synced and renamed, and a lone old file removed first,
// so that a crash never leaves a half-written or mismatched pair behind.
// REQUIRES: the files' folder exists.
// Errors: the read or write error with the path, or make_identity's error.
[[nodiscard]] Result<ServerIdentity> load_or_make_cert(const IdentityFiles& files,
                                                       const std::vector<std::string>& dns_names);

// TLS 1.3 only, no client certificates, the certificate chain `identity.cert`
// with its PKCS#8 key, ALPN exactly `protocols` (a client offering none of
// them, or none at all, fails the handshake), and `transport` for every
// connection.
// Errors: bad_request for no protocol; GnuTLS's text for a damaged
// certificate or key, or a key that does not match.
[[nodiscard]] Result<quic::ServerConfig> server_config(const ServerIdentity& identity,
                                                       std::vector<std::string> protocols,
                                                       quic::TransportConfig transport);

}  // namespace qev::tls
