/*
 * Creates a server's self-signed certificate with GnuTLS, keeps it and its key on disk, and loads
 * the pair into a TLS context. load_or_make_cert returns the stored pair, or runs make_identity
 * and then store; server_config takes the resulting ServerIdentity and puts its DER bytes into the
 * credentials. The fingerprint is not stored: both paths compute it from the certificate bytes.
 */
#include "quic/tls.hpp"

#include "quic/detail/gnutls.hpp"
#include "quic/detail/tls_context.hpp"
#include "quic/files.hpp"

#include <gnutls/crypto.h>

#include <ctime>

namespace qev::tls {

namespace fs = std::filesystem;
using quic::detail::Datum;
using quic::detail::gnutls_error;

quic::Fingerprint fingerprint(ByteView der) {
  quic::Fingerprint out{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data(), der.size(), out.data());
  return out;
}

namespace {

// Appends to the whole name instead of replacing the extension: "id.crt" and "id.key" become
// "id.crt.tmp" and "id.key.tmp", not one shared "id.tmp". The result stays in the same folder, so
// the later rename does not cross file systems.
fs::path temp_path(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

Status store(const IdentityFiles& files, const ServerIdentity& id) {
  const fs::path key_tmp = temp_path(files.key), cert_tmp = temp_path(files.cert);
  // Results of the removals are dropped so that the caller gets the error that ended the store,
  // not one from tidying up.
  auto give_up = [&](Error e) {
    (void)quic::files::remove(key_tmp);
    (void)quic::files::remove(cert_tmp);
    return fail(std::move(e));
  };
  // Both temporaries are written in full before an old file is touched, so a failed write leaves
  // what was stored as it was.
  if (auto s = quic::files::write_new(key_tmp, id.key, true); !s) return s;
  if (auto s = quic::files::write_new(cert_tmp, id.cert, false); !s) return give_up(std::move(s).error());
  // At most one of the two files exists here. Remove it before renaming, so
  // that a crash between the two renames leaves one file (which makes the
  // next start generate afresh), never a new file beside a stale partner.
  for (const fs::path& old : {files.cert, files.key})
    if (auto s = quic::files::remove(old); !s) return give_up(std::move(s).error());
  // If the second rename fails, the new key stands alone; load_or_make_cert wants both files and
  // so generates again.
  if (auto s = quic::files::replace(key_tmp, files.key); !s) return give_up(std::move(s).error());
  if (auto s = quic::files::replace(cert_tmp, files.cert); !s) return give_up(std::move(s).error());
  // A rename lives in the folder's entry, so the folder is synced too, and once only when both
  // files share it.
  quic::files::sync_folder(files.key.parent_path());
  if (files.cert.parent_path() != files.key.parent_path()) quic::files::sync_folder(files.cert.parent_path());
  return {};
}

}  // namespace

Result<ServerIdentity> make_identity(const std::vector<std::string>& dns_names) {
  // Guards dns_names.front() below.
  if (dns_names.empty()) return fail(Error(Code::bad_request, "a certificate needs at least one name"));
  auto generator_error = [](const char* call, int rv) {
    return fail(gnutls_error(call, rv).context("generating TLS certificate"));
  };

  gnutls_x509_privkey_t raw_key = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw_key); rv < 0)
    return generator_error("gnutls_x509_privkey_init", rv);
  // Owns the handle through the early returns below; raw_key stays valid for the calls as long as
  // this lives.
  quic::detail::X509Key key(raw_key);
  // For ECDSA the size argument carries the curve, encoded by the macro.
  if (int rv = gnutls_x509_privkey_generate(raw_key, GNUTLS_PK_ECDSA,
                                            GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
      rv < 0)
    return generator_error("gnutls_x509_privkey_generate", rv);

  gnutls_x509_crt_t raw_crt = nullptr;
  if (int rv = gnutls_x509_crt_init(&raw_crt); rv < 0) return generator_error("gnutls_x509_crt_init", rv);
  quic::detail::X509Cert crt(raw_crt);

  std::uint8_t serial[16];
  if (int rv = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial); rv < 0)
    return generator_error("gnutls_rnd", rv);
  // Clearing the top bit keeps the DER integer positive, and setting the lowest keeps the leading
  // byte from being zero and dropped: 0x80 becomes 0x01, 0xff becomes 0x7f.
  serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7f) | 0x01);  // positive, 16 bytes

  const std::string& common_name = dns_names.front();
  const std::time_t now = std::time(nullptr);
  // Subject alternative names are an extension, which X.509 allows only from version 3 on.
  if (int rv = gnutls_x509_crt_set_version(raw_crt, 3); rv < 0)
    return generator_error("gnutls_x509_crt_set_version", rv);
  if (int rv = gnutls_x509_crt_set_serial(raw_crt, serial, sizeof serial); rv < 0)
    return generator_error("gnutls_x509_crt_set_serial", rv);
  // Starts a day (86400 s) back, so a client whose clock runs somewhat behind does not see a
  // certificate that is not yet valid.
  if (int rv = gnutls_x509_crt_set_activation_time(raw_crt, now - 24 * 3600); rv < 0)
    return generator_error("gnutls_x509_crt_set_activation_time", rv);
  // (time_t)-1: "no well-defined expiration" (99991231235959Z).
  if (int rv = gnutls_x509_crt_set_expiration_time(raw_crt, static_cast<std::time_t>(-1)); rv < 0)
    return generator_error("gnutls_x509_crt_set_expiration_time", rv);
  if (int rv = gnutls_x509_crt_set_dn_by_oid(raw_crt, GNUTLS_OID_X520_COMMON_NAME, 0, common_name.data(),
                                             static_cast<unsigned>(common_name.size()));
      rv < 0)
    return generator_error("gnutls_x509_crt_set_dn_by_oid", rv);
  if (int rv = gnutls_x509_crt_set_key(raw_crt, raw_key); rv < 0)
    return generator_error("gnutls_x509_crt_set_key", rv);
  for (const std::string& name : dns_names) {
    // Append mode keeps the names of earlier passes; plain set mode would leave just the last one.
    if (int rv = gnutls_x509_crt_set_subject_alt_name(raw_crt, GNUTLS_SAN_DNSNAME, name.data(),
                                                      static_cast<unsigned>(name.size()), GNUTLS_FSAN_APPEND);
        rv < 0)
      return generator_error("gnutls_x509_crt_set_subject_alt_name", rv);
  }
  // Issuer and subject are the same certificate, which makes it self-signed. This has to follow
  // every setter, since the signature covers the fields they fill.
  if (int rv = gnutls_x509_crt_sign2(raw_crt, raw_crt, raw_key, GNUTLS_DIG_SHA256, 0); rv < 0)
    return generator_error("gnutls_x509_crt_sign2", rv);

  Datum cert_der, key_der;
  if (int rv = gnutls_x509_crt_export2(raw_crt, GNUTLS_X509_FMT_DER, &cert_der.d); rv < 0)
    return generator_error("gnutls_x509_crt_export2", rv);
  // No password and the plain flag give unencrypted PKCS#8, the form server_config loads with the
  // same flag.
  if (int rv = gnutls_x509_privkey_export2_pkcs8(raw_key, GNUTLS_X509_FMT_DER, nullptr, GNUTLS_PKCS_PLAIN,
                                                 &key_der.d);
      rv < 0)
    return generator_error("gnutls_x509_privkey_export2_pkcs8", rv);

  ServerIdentity id;
  id.cert.assign(cert_der.d.data, cert_der.d.data + cert_der.d.size);
  id.key.assign(key_der.d.data, key_der.d.data + key_der.d.size);
  id.fingerprint = fingerprint(id.cert);
  return id;
}

Result<ServerIdentity> load_or_make_cert(const IdentityFiles& files, const std::vector<std::string>& dns_names) {
  // With both files present, `dns_names` is not consulted. A read error is returned rather than
  // answered with a new identity, which would change the fingerprint clients check.
  if (quic::files::exists(files.cert) && quic::files::exists(files.key)) {
    auto cert = quic::files::read(files.cert);
    if (!cert) return fail(std::move(cert).error());
    auto key = quic::files::read_secret(files.key);
    if (!key) return fail(std::move(key).error());
    ServerIdentity id;
    id.cert = std::move(*cert);
    id.key = std::move(*key);
    id.fingerprint = fingerprint(id.cert);
    return id;
  }
  auto id = make_identity(dns_names);
  if (!id) return id;
  // The new identity is handed out only once it is stored; otherwise the next start would present
  // a different one.
  if (auto s = store(files, *id); !s) return fail(std::move(s).error());
  return id;
}

Result<quic::ServerConfig> server_config(const ServerIdentity& identity, std::vector<std::string> protocols,
                                         quic::TransportConfig transport) {
  if (protocols.empty()) return fail(Error(Code::bad_request, "no ALPN protocol"));
  auto tls = quic::detail::make_tls_context(quic::detail::Side::server, std::move(protocols));
  if (!tls) return fail(std::move(tls).error());
  // gnutls_datum_t has no const data pointer, hence the casts; the load only reads these bytes.
  const gnutls_datum_t cert{const_cast<unsigned char*>(identity.cert.data()),
                            static_cast<unsigned>(identity.cert.size())};
  const gnutls_datum_t key{const_cast<unsigned char*>(identity.key.data()),
                           static_cast<unsigned>(identity.key.size())};
  if (int rv = gnutls_certificate_set_x509_key_mem2((*tls)->credentials.get(), &cert, &key, GNUTLS_X509_FMT_DER,
                                                    nullptr, GNUTLS_PKCS_PLAIN);
      rv < 0)
    return fail(gnutls_error("loading the TLS certificate and key", rv));

  quic::ServerConfig config;
  // Moved last, as the credentials above are reached through `tls`.
  config.tls = std::move(*tls);
  config.transport = transport;
  return config;
}

}  // namespace qev::tls
