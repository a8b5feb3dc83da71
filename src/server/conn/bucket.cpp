/*
 * Refills lazily: each take first credits the time gone by and then decides, so no timer is
 * needed.
 */
#include "server/conn/bucket.hpp"

#include <algorithm>
#include <cmath>

namespace qev::conn {

bool Bucket::take(double cost, Instant now) {
  const double elapsed = now > last_ ? std::chrono::duration<double>(now - last_).count() : 0.0;
  // With 4 tokens, rate 2 and 1.5 seconds gone, this is 7; a capacity of 5 then cuts it to 5.
  const double refilled = tokens_ + elapsed * rate_;
  tokens_ = std::isnan(refilled) ? capacity_ : std::min(capacity_, refilled);
  last_ = now;
  if (cost > tokens_) return false;
  tokens_ -= cost;
  return true;
}

}  // namespace qev::conn
