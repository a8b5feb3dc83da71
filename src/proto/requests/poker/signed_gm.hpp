// SignedGm: a Game Master certificate with its signature, as the home
// community's server issues it and a member presents it (ToServer::GmProof).
// Reading only checks that the four fields are texts: nothing is decoded or
// verified here. The handler decodes and bounds the certificate and the
// signature, checks the certificate against the home server's and verifies
// the signature before it reads the payload.
//
// Plain data (pure reading, safe on any thread). All four texts are tainted.
#pragma once

#include <string>

#include "proto/json/schema.hpp"

namespace qev::requests {

struct SignedGm {
  std::string cert;     // the issuing server's DER certificate, unpadded base64url
  std::string scheme;   // "ed25519" or "ecdsa-p256-sha256"
  std::string payload;  // the certificate body as JSON text
  std::string sig;      // unpadded base64url, over the label and the payload
  static constexpr auto schema = json::record("SignedGm",
      json::field<&SignedGm::cert>("cert"),
      json::field<&SignedGm::scheme>("scheme"),
      json::field<&SignedGm::payload>("payload"),
      json::field<&SignedGm::sig>("sig"));
  bool operator==(const SignedGm&) const = default;
};

}  // namespace qev::requests
