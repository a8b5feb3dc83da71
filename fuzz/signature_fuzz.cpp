// Any bytes as a key text, a signature and a message. Verifying with the key
// text (decoded once, in libsodium's strict check) agrees with parsing the
// key first and verifying with its bytes; a valid member id is a parsed key
// of 43 characters; the signed layouts never crash.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/crypto.hpp"
#include "proto/sealed.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  // [key length][key text][64 signature bytes][message]
  const std::size_t key_len = std::min<std::size_t>(in.head(), in.tail().size);
  const std::string_view key_text = in.tail().text().substr(0, key_len);
  const fuzz::Input rest{in.tail().data + key_len, in.tail().size - key_len};
  const std::size_t sig_len = std::min<std::size_t>(64, rest.size);
  const ByteView sig(rest.data, sig_len);
  const ByteView message(rest.data + sig_len, rest.size - sig_len);

  const auto key = crypto::parse_public_key(key_text);
  fuzz::check(crypto::verify_signature(key_text, message, sig) == (key && crypto::verify_signature(*key, message, sig)),
              "verifying a key text agrees with parsing it first");
  fuzz::check(crypto::valid_public_key(key_text) == (key_text.size() == 43 && key.has_value()),
              "a member id is a key of 43 characters");
  static_cast<void>(crypto::verify_vouch(key_text, in.text(), sig));
  static_cast<void>(crypto::verify_session_key(key_text, size, crypto::PublicKey{}, sig));
  static_cast<void>(sealed::verify_message_key({std::string(key_text), std::string(in.text().substr(0, 43)),
                                                std::string(in.text())}));
  return 0;
}
