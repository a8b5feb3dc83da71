/*
 * Zeroes memory through gnutls_memset; a zero length never touches `p`.
 */
#include "quic/secret.hpp"

#include <gnutls/gnutls.h>

namespace qev::quic::detail {

void wipe(void* p, std::size_t n) {
  if (n > 0) gnutls_memset(p, 0, n);
}

}  // namespace qev::quic::detail
