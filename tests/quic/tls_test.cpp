/*
 * Exercises how a server's TLS identity (certificate, private key and fingerprint) is made, stored
 * as two DER files, read back and turned into a server config. The fixture gives its tests a
 * temporary folder, and they compare what load_or_make_cert returns with the bytes on disk.
 * Loading does not check content, so server_config is what proves that a certificate and key
 * belong together. The last test needs no folder and covers make_identity and the errors for empty
 * arguments.
 */
#include "quic/tls.hpp"

#include <gnutls/x509.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <system_error>
#include <vector>

#include "platform/error_text.hpp"
#include "platform/files.hpp"
#include "platform/key_access.hpp"

namespace qev::tls {
namespace {

namespace fs = std::filesystem;

// The order counts: the first-start test expects the certificate to list the names exactly like
// this.
const std::vector<std::string> kNames = {"qev", "localhost"};
constexpr const char* kCertName = "server-cert.der";
constexpr const char* kKeyName = "server-key.der";

// Copies the key into an ordinary vector, the type that read_file returns and write_file takes.
std::vector<std::uint8_t> plain(const quic::SecretBytes& key) { return {key.begin(), key.end()}; }
quic::SecretBytes secret(const std::vector<std::uint8_t>& key) { return {key.begin(), key.end()}; }

// A file that cannot be opened gives an empty vector rather than an error, so a missing file shows
// up as a mismatch in the caller's comparison.
std::vector<std::uint8_t> read_file(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

// Opening for output truncates, so a longer earlier file leaves no tail behind. The stream closes
// on return, which puts the bytes on disk before the test goes on to load them.
void write_file(const fs::path& p, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(p, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

// The generator starts from the same seed in each call, so runs are repeatable and a shorter
// result is a prefix of a longer one: random_bytes(120) equals the first 120 bytes of
// random_bytes(300).
std::vector<std::uint8_t> random_bytes(std::size_t n) {
  std::mt19937 rng(42);
  std::vector<std::uint8_t> v(n);
  for (auto& b : v) b = static_cast<std::uint8_t>(rng());
  return v;
}

// The DNS names of a DER certificate, in order.
std::vector<std::string> dns_names(const std::vector<std::uint8_t>& der) {
  gnutls_x509_crt_t crt;
  gnutls_x509_crt_init(&crt);
  // The datum's pointer type is not const, hence the cast; the import only reads the bytes.
  const gnutls_datum_t d{const_cast<unsigned char*>(der.data()), static_cast<unsigned>(der.size())};
  std::vector<std::string> names;
  // Bytes that do not parse as a certificate give an empty list, which then fails the caller's
  // comparison.
  if (gnutls_x509_crt_import(crt, &d, GNUTLS_X509_FMT_DER) == 0) {
    // The number of names is not known beforehand, so the loop asks for index 0, 1, 2 and so on
    // until GnuTLS returns a negative code.
    for (unsigned i = 0;; ++i) {
      char buf[256];
      // The length goes in as the buffer size and comes out as the name's length, so it must be
      // set again in each round; otherwise a short name would shrink the room for the next one.
      size_t len = sizeof buf;
      int type = gnutls_x509_crt_get_subject_alt_name(crt, i, buf, &len, nullptr);
      if (type < 0) break;
      if (type == GNUTLS_SAN_DNSNAME) names.emplace_back(buf, len);
    }
  }
  gnutls_x509_crt_deinit(crt);
  return names;
}

class DataDir : public ::testing::Test {
 protected:
  void SetUp() override {
    // The random number keeps runs at the same time apart, and the test's name tells whose folder
    // it is.
    dir_ = fs::temp_directory_path() /
           ("qev-tls-" + std::to_string(std::random_device{}()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }

  fs::path cert() const { return dir_ / kCertName; }
  fs::path key() const { return dir_ / kKeyName; }
  IdentityFiles files() const { return {cert(), key()}; }
  // Stands for one server start: tests call it again on the same folder to act out a restart.
  Result<ServerIdentity> load() const { return load_or_make_cert(files(), kNames); }
  // Names in the folder other than the two files (leftover temporaries).
  std::vector<std::string> strays() const {
    std::vector<std::string> out;
    for (const auto& e : fs::directory_iterator(dir_)) {
      const std::string name = e.path().filename().string();
      if (name != kCertName && name != kKeyName) out.push_back(name);
    }
    return out;
  }

  fs::path dir_;
};

TEST_F(DataDir, FirstStartWritesTheIdentityAndLaterStartsReadItBack) {
  auto first = load();
  ASSERT_TRUE(first) << first.error();
  EXPECT_EQ(read_file(cert()), first->cert);
  EXPECT_EQ(read_file(key()), plain(first->key));
  EXPECT_EQ(first->fingerprint, fingerprint(read_file(cert())));
  EXPECT_EQ(dns_names(first->cert), (std::vector<std::string>{"qev", "localhost"}));
  EXPECT_TRUE(platform::owner_only(key()));
  EXPECT_TRUE(strays().empty());

  // A second start that made a new pair instead of reading the files would give another key and
  // fingerprint.
  auto second = load();
  ASSERT_TRUE(second) << second.error();
  EXPECT_EQ(second->cert, first->cert);
  EXPECT_EQ(second->key, first->key);
  EXPECT_EQ(second->fingerprint, first->fingerprint);
}

TEST_F(DataDir, ALoneFileIsReplacedByANewPair) {
  struct Case {
    const char* name;
    bool keep_cert;
  };
  for (const Case c : {Case{"only the key left", false}, Case{"only the certificate left", true}}) {
    SCOPED_TRACE(c.name);
    auto old = load();
    ASSERT_TRUE(old) << old.error();
    // keep_cert names the survivor, so true removes the key and false removes the certificate.
    fs::remove(c.keep_cert ? key() : cert());

    auto fresh = load();
    ASSERT_TRUE(fresh) << fresh.error();
    // Neither half is reused. The surviving file has to be overwritten as well, or the bytes on
    // disk would not match the new identity below.
    EXPECT_NE(fresh->fingerprint, old->fingerprint);
    EXPECT_NE(fresh->key, old->key);
    EXPECT_EQ(read_file(cert()), fresh->cert);
    EXPECT_EQ(read_file(key()), plain(fresh->key));
    EXPECT_TRUE(strays().empty());
    // The new pair belongs together.
    EXPECT_TRUE(server_config(*fresh, {"vorne/1"}, {}));
    // Empties the folder so that the next case starts by making its own complete pair.
    fs::remove(cert());
    fs::remove(key());
  }
}

TEST_F(DataDir, ALeftoverTemporaryOfACrashDoesNotLeakIntoTheKey) {
  // A crash while writing left a world-readable half-written temporary.
  write_file(dir_ / (std::string(kKeyName) + ".tmp"), random_bytes(7));
  // Read access for others makes the owner_only check below meaningful: it would fail if the key
  // file took over the leftover's permissions.
  fs::permissions(dir_ / (std::string(kKeyName) + ".tmp"), fs::perms::owner_all | fs::perms::others_read);

  auto id = load();
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(read_file(key()), plain(id->key));
  EXPECT_TRUE(platform::owner_only(key()));
  EXPECT_TRUE(strays().empty());
  EXPECT_TRUE(server_config(*id, {"vorne/1"}, {}));
}

TEST_F(DataDir, AFailedWriteLeavesNeitherFileBehind) {
  // The certificate's temporary name is taken by a folder, so its write
  // fails after the key's temporary was written.
  fs::create_directory(dir_ / (std::string(kCertName) + ".tmp"));
  auto id = load();
  ASSERT_FALSE(id);
  // The error has to name the path that was in the way, not just say that the write failed.
  EXPECT_NE(id.error().chain().find(std::string(kCertName) + ".tmp"), std::string::npos) << id.error();
  EXPECT_FALSE(fs::exists(cert()));
  EXPECT_FALSE(fs::exists(key()));
  // The key's temporary was already written when the certificate failed, so this shows that it is
  // cleaned up again.
  EXPECT_FALSE(fs::exists(dir_ / (std::string(kKeyName) + ".tmp")));

  // Once the obstacle is gone, the next start makes a working pair.
  fs::remove(dir_ / (std::string(kCertName) + ".tmp"));
  auto again = load();
  ASSERT_TRUE(again) << again.error();
  EXPECT_TRUE(server_config(*again, {"vorne/1"}, {}));
}

TEST_F(DataDir, DamagedFilesLoadButTheServerConfigRefusesThem) {
  auto id = load();
  ASSERT_TRUE(id) << id.error();
  // A sound key that belongs to a different certificate, for the case where both files parse but
  // do not match.
  auto other = make_identity(kNames);
  ASSERT_TRUE(other) << other.error();

  struct Case {
    const char* name;
    std::vector<std::uint8_t> cert;
    quic::SecretBytes key;
  };
  const Case cases[] = {
      {"certificate replaced by random bytes", random_bytes(300), id->key},
      {"key replaced by random bytes", id->cert, secret(random_bytes(120))},
      {"key of another certificate", id->cert, other->key},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are written in each round, so no case inherits the damage of the one before.
    write_file(cert(), c.cert);
    write_file(key(), plain(c.key));
    auto loaded = load();
    ASSERT_TRUE(loaded) << loaded.error();  // content is not checked here
    EXPECT_EQ(loaded->cert, c.cert);
    auto config = server_config(*loaded, {"vorne/1"}, {});
    ASSERT_FALSE(config);
    // GnuTLS's own words for what is wrong, under what was being done.
    EXPECT_EQ(config.error().message(), "loading the TLS certificate and key");
    // The outer message says what was being done and the single cause below it says why. The cause
    // is only checked for being non-empty, since its wording is the library's.
    ASSERT_EQ(config.error().causes().size(), 1u);
    EXPECT_FALSE(config.error().causes()[0].empty());
  }
}

TEST_F(DataDir, AnUnreadableFileIsReportedWithItsPathAndTheSystemsReason) {
  // Makes the pair first, so the key file exists and the failure can come only from the
  // certificate's path.
  ASSERT_TRUE(load());
  fs::remove(cert());
  fs::create_directory(cert());  // exists, but cannot be read as a file
  auto id = load();
  ASSERT_FALSE(id);
#ifdef _WIN32
  const std::error_code reading_a_folder(5, std::system_category());  // ERROR_ACCESS_DENIED
#else
  const std::error_code reading_a_folder(EISDIR, std::system_category());
#endif
  // The reason is built with error_text from the platform's own code, so the expected text follows
  // the system the test runs on.
  EXPECT_EQ(id.error().chain(),
            "reading " + platform::utf8_text(cert()) + ": " + platform::error_text(reading_a_folder));
}

TEST(Identity, IsMadeForTheNamesTheCallerGives) {
  auto id = make_identity({"example.org", "localhost", "qev"});
  ASSERT_TRUE(id) << id.error();
  EXPECT_EQ(dns_names(id->cert), (std::vector<std::string>{"example.org", "localhost", "qev"}));
  EXPECT_EQ(id->fingerprint, fingerprint(id->cert));

  // A certificate needs at least one name, and an empty list is reported as the caller's mistake.
  auto none = make_identity({});
  ASSERT_FALSE(none);
  EXPECT_TRUE(none.error().is(Code::bad_request));
  // The identity is a good one here, so the missing protocol is the only thing left to refuse.
  auto no_protocol = server_config(*id, {}, {});
  ASSERT_FALSE(no_protocol);
  EXPECT_EQ(no_protocol.error().chain(), "no ALPN protocol");
}

}  // namespace
}  // namespace qev::tls
