#include "proto/vouch.hpp"

#include <gtest/gtest.h>

#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "proto/json/read.hpp"

namespace qev::control {
namespace {

// A vouch as a client sends it, read the way requests read it.
records::Vouch read_vouch(const std::string& by, const std::string& for_,
                          const crypto::Signature& sig) {
  auto v = json::read_text<records::Vouch>(R"({"by":")" + by + R"(","for":")" + for_ +
                                           R"(","sig":")" + encoding::base64url_encode(sig) +
                                           R"("})");
  EXPECT_TRUE(v.ok());
  return *v;
}

TEST(VerifyPairSignature, TheVoucherSignsTheOrderedPair) {
  crypto::SigningKey ann(crypto::Block32{1});
  crypto::SigningKey bob(crypto::Block32{2});
  const std::string a = encoding::base64url_encode(ann.public_key());
  const std::string b = encoding::base64url_encode(bob.public_key());

  const auto for_bob = ann.sign(*crypto::vouch_message(a, b));
  EXPECT_TRUE(verify_pair_signature(read_vouch(a, b, for_bob)));
  // The same signature does not vouch the other way, nor for someone else.
  EXPECT_FALSE(verify_pair_signature(read_vouch(b, a, for_bob)));
  EXPECT_FALSE(verify_pair_signature(read_vouch(a, a, for_bob)));
  // A genuine self-vouch is still refused.
  EXPECT_FALSE(verify_pair_signature(read_vouch(a, a, ann.sign(*crypto::vouch_message(a, a)))));
}

}  // namespace
}  // namespace qev::control
