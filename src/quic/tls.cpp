#include "quic/tls.hpp"

#include "quic/detail/gnutls.hpp"

#include <gnutls/crypto.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <fstream>
#include <functional>
#include <iterator>

namespace qev::tls {

namespace fs = std::filesystem;
using quic::detail::Datum;
using quic::detail::gnutls_error;

quic::Fingerprint fingerprint(std::span<const std::uint8_t> der) {
  quic::Fingerprint out{};
  gnutls_hash_fast(GNUTLS_DIG_SHA256, der.data(), der.size(), out.data());
  return out;
}

namespace {

std::string os_error(const std::string& what, const fs::path& path, int err) {
  return what + " " + path.string() + ": " + std::strerror(err);
}

Result<std::vector<std::uint8_t>, std::string> read_whole(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(os_error("reading", path, errno));
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return fail(os_error("reading", path, errno));
  return bytes;
}

fs::path temp_path(const fs::path& path) {
  fs::path tmp = path;
  tmp += ".tmp";
  return tmp;
}

// Writes `bytes` to `path`.tmp with `mode` and syncs it; the caller renames.
Status write_temp(const fs::path& path, std::span<const std::uint8_t> bytes, mode_t mode) {
  const fs::path tmp = temp_path(path);
  ::unlink(tmp.c_str());  // a leftover of an earlier crash; O_EXCL needs it gone
  int fd = ::open(tmp.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, mode);
  if (fd < 0) return fail(os_error("writing", tmp, errno));
  std::size_t done = 0;
  while (done < bytes.size()) {
    ssize_t n = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) {
      int err = n < 0 ? errno : EIO;
      ::close(fd);
      ::unlink(tmp.c_str());
      return fail(os_error("writing", tmp, err));
    }
    done += static_cast<std::size_t>(n);
  }
  if (::fsync(fd) != 0 || ::close(fd) != 0) {
    int err = errno;
    ::unlink(tmp.c_str());
    return fail(os_error("writing", tmp, err));
  }
  return {};
}

Status store(const fs::path& cert_path, const fs::path& key_path, const ServerIdentity& id) {
  auto drop_temps = [&] {
    ::unlink(temp_path(key_path).c_str());
    ::unlink(temp_path(cert_path).c_str());
  };
  if (auto s = write_temp(key_path, id.key, 0600); !s) return s;
  if (auto s = write_temp(cert_path, id.cert, 0644); !s) {
    drop_temps();
    return s;
  }
  // At most one of the two files exists here. Remove it before renaming, so
  // that a crash between the two renames leaves one file (which makes the
  // next start generate afresh), never a new file beside a stale partner.
  for (const fs::path& old : {cert_path, key_path}) {
    if (::unlink(old.c_str()) != 0 && errno != ENOENT) {
      int err = errno;
      drop_temps();
      return fail(os_error("removing", old, err));
    }
  }
  for (const fs::path& p : {key_path, cert_path}) {
    if (::rename(temp_path(p).c_str(), p.c_str()) != 0) {
      int err = errno;
      drop_temps();
      return fail(os_error("writing", p, err));
    }
  }
  // Make the renames themselves durable.
  if (int dir = ::open(key_path.parent_path().empty() ? "." : key_path.parent_path().c_str(),
                       O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      dir >= 0) {
    ::fsync(dir);
    ::close(dir);
  }
  return {};
}

}  // namespace

Result<ServerIdentity> make_identity() {
  auto generator_error = [](const char* call, int rv) {
    return fail("generating TLS certificate: " + gnutls_error(call, rv));
  };

  gnutls_x509_privkey_t raw_key = nullptr;
  if (int rv = gnutls_x509_privkey_init(&raw_key); rv < 0)
    return generator_error("gnutls_x509_privkey_init", rv);
  quic::detail::X509Key key(raw_key);
  if (int rv = gnutls_x509_privkey_generate(
          raw_key, GNUTLS_PK_ECDSA, GNUTLS_CURVE_TO_BITS(GNUTLS_ECC_CURVE_SECP256R1), 0);
      rv < 0)
    return generator_error("gnutls_x509_privkey_generate", rv);

  gnutls_x509_crt_t raw_crt = nullptr;
  if (int rv = gnutls_x509_crt_init(&raw_crt); rv < 0)
    return generator_error("gnutls_x509_crt_init", rv);
  quic::detail::X509Cert crt(raw_crt);

  std::uint8_t serial[16];
  if (int rv = gnutls_rnd(GNUTLS_RND_NONCE, serial, sizeof serial); rv < 0)
    return generator_error("gnutls_rnd", rv);
  serial[0] = static_cast<std::uint8_t>((serial[0] & 0x7f) | 0x01);  // positive, 16 bytes

  static constexpr char kName[] = "qev";
  static constexpr char kLocal[] = "localhost";
  const std::time_t now = std::time(nullptr);
  // Each step runs only when the ones before it succeeded.
  struct Step {
    const char* call;
    std::function<int()> run;
  };
  const Step steps[] = {
      {"gnutls_x509_crt_set_version", [&] { return gnutls_x509_crt_set_version(raw_crt, 3); }},
      {"gnutls_x509_crt_set_serial",
       [&] { return gnutls_x509_crt_set_serial(raw_crt, serial, sizeof serial); }},
      {"gnutls_x509_crt_set_activation_time",
       [&] { return gnutls_x509_crt_set_activation_time(raw_crt, now - 24 * 3600); }},
      // (time_t)-1: "no well-defined expiration" (99991231235959Z).
      {"gnutls_x509_crt_set_expiration_time",
       [&] { return gnutls_x509_crt_set_expiration_time(raw_crt, static_cast<std::time_t>(-1)); }},
      {"gnutls_x509_crt_set_dn_by_oid",
       [&] {
         return gnutls_x509_crt_set_dn_by_oid(raw_crt, GNUTLS_OID_X520_COMMON_NAME, 0, kName,
                                              sizeof kName - 1);
       }},
      {"gnutls_x509_crt_set_key", [&] { return gnutls_x509_crt_set_key(raw_crt, raw_key); }},
      {"gnutls_x509_crt_set_subject_alt_name",
       [&] {
         return gnutls_x509_crt_set_subject_alt_name(raw_crt, GNUTLS_SAN_DNSNAME, kName,
                                                     sizeof kName - 1, GNUTLS_FSAN_APPEND);
       }},
      {"gnutls_x509_crt_set_subject_alt_name",
       [&] {
         return gnutls_x509_crt_set_subject_alt_name(raw_crt, GNUTLS_SAN_DNSNAME, kLocal,
                                                     sizeof kLocal - 1, GNUTLS_FSAN_APPEND);
       }},
      {"gnutls_x509_crt_sign2",
       [&] { return gnutls_x509_crt_sign2(raw_crt, raw_crt, raw_key, GNUTLS_DIG_SHA256, 0); }},
  };
  for (const Step& step : steps) {
    if (int rv = step.run(); rv < 0) return generator_error(step.call, rv);
  }

  Datum cert_der, key_der;
  if (int rv = gnutls_x509_crt_export2(raw_crt, GNUTLS_X509_FMT_DER, &cert_der.d); rv < 0)
    return generator_error("gnutls_x509_crt_export2", rv);
  if (int rv = gnutls_x509_privkey_export2_pkcs8(raw_key, GNUTLS_X509_FMT_DER, nullptr,
                                                 GNUTLS_PKCS_PLAIN, &key_der.d);
      rv < 0)
    return generator_error("gnutls_x509_privkey_export2_pkcs8", rv);

  ServerIdentity id;
  id.cert = cert_der.bytes();
  id.key = key_der.bytes();
  gnutls_memset(key_der.d.data, 0, key_der.d.size);
  id.fingerprint = fingerprint(id.cert);
  return id;
}

Result<ServerIdentity> load_or_make_cert(const fs::path& data_dir) {
  const fs::path cert_path = data_dir / cert_file_name;
  const fs::path key_path = data_dir / key_file_name;
  std::error_code ec1, ec2;
  if (fs::exists(cert_path, ec1) && fs::exists(key_path, ec2)) {
    auto cert = read_whole(cert_path);
    if (!cert) return fail(std::move(cert).error());
    auto key = read_whole(key_path);
    if (!key) return fail(std::move(key).error());
    ServerIdentity id;
    id.cert = std::move(*cert);
    id.key = std::move(*key);
    id.fingerprint = fingerprint(id.cert);
    return id;
  }
  auto id = make_identity();
  if (!id) return id;
  if (auto s = store(cert_path, key_path, *id); !s) return fail(std::move(s).error());
  return id;
}

Result<quic::ServerConfig> server_config(const ServerIdentity& identity,
                                                      std::vector<std::string> protocols,
                                                      quic::TransportConfig transport) {
  if (protocols.empty()) return fail(std::string("no ALPN protocol"));
  auto tls = std::make_shared<quic::detail::ServerTls>();

  gnutls_certificate_credentials_t cred = nullptr;
  if (int rv = gnutls_certificate_allocate_credentials(&cred); rv < 0)
    return fail(gnutls_error("gnutls_certificate_allocate_credentials", rv));
  tls->credentials.reset(cred);

  const gnutls_datum_t cert{const_cast<unsigned char*>(identity.cert.data()),
                            static_cast<unsigned>(identity.cert.size())};
  const gnutls_datum_t key{const_cast<unsigned char*>(identity.key.data()),
                           static_cast<unsigned>(identity.key.size())};
  if (int rv = gnutls_certificate_set_x509_key_mem2(cred, &cert, &key, GNUTLS_X509_FMT_DER,
                                                    nullptr, GNUTLS_PKCS_PLAIN);
      rv < 0)
    return fail(gnutls_error("loading the TLS certificate and key", rv));

  gnutls_priority_t prio = nullptr;
  if (int rv = gnutls_priority_init(&prio, quic::detail::kPriority, nullptr); rv < 0)
    return fail(gnutls_error("gnutls_priority_init", rv));
  tls->priority.reset(prio);
  tls->alpn = std::move(protocols);

  quic::ServerConfig config;
  config.tls = std::move(tls);
  config.transport = transport;
  return config;
}

}  // namespace qev::tls
