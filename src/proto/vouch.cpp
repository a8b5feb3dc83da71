/*
 * Passes a vouch's two parties and signature to crypto::verify_vouch unchanged.
 */
#include "proto/vouch.hpp"

#include "proto/crypto.hpp"

namespace qev::control {

bool verify_pair_signature(const records::Vouch& v) {
  return crypto::verify_vouch(v.by, v.for_, v.sig);
}

}  // namespace qev::control
