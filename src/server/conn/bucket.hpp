// Bucket: a token bucket, the one rate limiter of a session. It holds up to
// `capacity` tokens, gains `rate` tokens per second, and a request costs a
// number of tokens (fractions allowed). Time is a parameter: the caller
// passes the current monotonic instant, so tests move it by hand.
//
// Thread safety: none; a bucket belongs to one session and is touched by one
// request at a time.
#pragma once

#include <chrono>

namespace qev::conn {

class Bucket {
 public:
  using Instant = std::chrono::steady_clock::time_point;

  // A full bucket, last refilled at `now`.
  Bucket(double rate, double capacity, Instant now)
      : tokens_(capacity), rate_(rate), capacity_(capacity), last_(now) {}

  // Refills for the time since the last refill (none when `now` lies before
  // it; a sum that is not a number refills to the capacity), records `now`
  // as the last refill even when the take then fails, and takes `cost` when
  // that many tokens are there: true when taken, false (tokens unchanged)
  // otherwise. Taking exactly the tokens left succeeds and leaves 0.
  bool take(double cost, Instant now);

  double tokens() const { return tokens_; }
  double capacity() const { return capacity_; }

 private:
  double tokens_;
  double rate_;
  double capacity_;
  Instant last_;
};

}  // namespace qev::conn
