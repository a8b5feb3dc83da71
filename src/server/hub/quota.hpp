// Storage quotas. Before the bytes of an upload are taken, the hub checks
// the server's room, the member's share, what the member sent in the last
// hour and how many of its uploads wait to be sent, and reserves the
// upload's size so that uploads running at once count against each other.
// Ordinary uploads and direct-message files have separate quotas.
//
// The limits come from environment variables in MiB, read by their exact
// names at every reservation (a bad value counts as the default). A figure
// the database cannot give refuses the upload: a quota is never checked
// against a guess.
//
// Thread safety: the uploads lock serialises all quota work and is held
// from the first check to the reservation, database reads included (the
// uploads lock before the database lock, never the other way).
#pragma once

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>

#include "base/result.hpp"
#include "proto/env.hpp"

namespace qev::hub {

class Hub;

inline constexpr std::uint64_t kMiB = 1'048'576;
inline constexpr std::uint64_t kGiB = 1'073'741'824;
// A member counts as new this long after joining.
inline constexpr std::int64_t kNewMemberMs = 259'200'000;
inline constexpr std::chrono::seconds kUploadWindow{3600};
// Ordinary uploads waiting to be sent from which a reservation is refused,
// and direct-message parts above which it is.
inline constexpr std::int64_t kMaxUnsentUploads = 40;
inline constexpr std::uint64_t kMaxUnsentDmParts = 512;

inline constexpr std::string_view kQuotaUnknown =
    "Couldn't check this server's storage right now. Try again in a moment.";

// The limit in the variable `name` (exactly that name): an optional "+" and
// decimal digits fitting 64 bits, else `default_mb`; in bytes, saturating at
// the largest 64-bit number.
std::uint64_t env_mb(const env::Lookup& env, std::string_view name, std::uint64_t default_mb);

// Bytes reserved for one upload in progress, counted against its key's
// quota until the upload is recorded or the reservation is dropped (which
// gives the bytes back).
class UploadReservation {
 public:
  UploadReservation(UploadReservation&& other) noexcept;
  UploadReservation& operator=(UploadReservation&& other) noexcept;
  UploadReservation(const UploadReservation&) = delete;
  UploadReservation& operator=(const UploadReservation&) = delete;
  ~UploadReservation() { release(); }

  const std::string& key() const { return key_; }
  std::uint64_t bytes() const { return bytes_; }
  bool recorded() const { return recorded_; }

 private:
  friend class QuotaDesk;
  friend void record_upload(UploadReservation& reservation);
  // REQUIRES: `hub` outlives the reservation (its holder keeps a shared
  // handle of the hub).
  UploadReservation(Hub& hub, std::string key, std::uint64_t bytes)
      : hub_(&hub), key_(std::move(key)), bytes_(bytes) {}
  void release();

  Hub* hub_ = nullptr;
  std::string key_;
  std::uint64_t bytes_ = 0;
  bool recorded_ = false;
};

// A reservation, or the sentence that tells the member why not.
using Reservation = Result<UploadReservation, std::string>;

// The quota of ordinary uploads (pictures, attachments, sounds): refusals,
// checked in this order:
//   "This server's storage for images is full."
//   "You've used all the image storage this server gives each person. Delete some old images first."
//   "You've uploaded a lot in the last hour. Try again a bit later."
//   "Too many images waiting to be sent. Send or remove some first."
//   kQuotaUnknown when the database cannot give a figure.
[[nodiscard]] Reservation reserve_image_upload(Hub& hub, std::string_view user, std::uint64_t size);

// The quota of direct-message files: refusals, in this order:
//   "This server's room for files is full right now. Try again in a few days, when older files expire."
//   "You've sent {n} GB of files this week, as much as this server takes from one person. Older files expire after 7 days."
//   "You've sent a lot in the last hour. Try again a bit later."
//   "Too many file parts waiting to be sent. Try again in a while."
//   kQuotaUnknown when the database cannot give a figure.
[[nodiscard]] Reservation reserve_dm_file_upload(Hub& hub, std::string_view user, std::uint64_t size);

// The upload was stored whole: its bytes move from the running uploads to
// the last hour's.
void record_upload(UploadReservation& reservation);

}  // namespace qev::hub
