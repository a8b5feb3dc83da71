/*
 * Decides whether an upload may start and keeps count of its bytes until it ends. Each reserve
 * function reads its limits, takes the uploads lock, prunes the key's last hour, asks the database
 * for stored bytes and, when every check passes, adds the size to the key's pending bytes. The
 * returned reservation then either moves those bytes to the hourly list through record_upload or
 * gives them back when dropped.
 */
#include "server/hub/quota.hpp"

#include <algorithm>
#include <limits>
#include <optional>

#include "db/files.hpp"
#include "db/members.hpp"
#include "server/hub/decimal.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {
namespace {

constexpr std::uint64_t kMax64 = std::numeric_limits<std::uint64_t>::max();

// The size is the client's word: every sum saturates rather than wrap past
// a limit.
std::uint64_t add(std::uint64_t a, std::uint64_t b) { return a > kMax64 - b ? kMax64 : a + b; }
std::uint64_t add(std::uint64_t a, std::uint64_t b, std::uint64_t c) { return add(add(a, b), c); }
// Stops at zero: an unsigned wrap would leave an enormous pending figure that refuses the key's
// later uploads.
std::uint64_t take_off(std::uint64_t from, std::uint64_t n) { return n > from ? 0 : from - n; }

constexpr std::string_view kDmPrefix = "dm:";

// Forgets the key's uploads of an hour ago or more and sums the rest. A
// moment that lies ahead counts as now.
std::uint64_t last_hour(UploadTally& tally, Instant now) {
  // Scans the whole deque instead of popping from the front, so pruning does not depend on the
  // entries being in time order.
  std::erase_if(tally.recent, [&](const auto& r) { return now > r.first && now - r.first >= kUploadWindow; });
  std::uint64_t sum = 0;
  for (const auto& r : tally.recent) sum = add(sum, r.second);
  return sum;
}

template <class Keep>
std::uint64_t pending_where(const UploadTallies& tallies, Keep&& keep) {
  std::uint64_t sum = 0;
  for (const auto& [key, tally] : tallies) {
    if (keep(key)) sum = add(sum, tally.pending);
  }
  return sum;
}

}  // namespace

// Makes reservations: the one place that may build an UploadReservation.
class QuotaDesk {
 public:
  // The caller must hold the uploads lock, as `tally` lives in the guarded map. `key` must be the
  // one `tally` is stored under, since release and record_upload find the entry again by it.
  static UploadReservation reserve(Hub& hub, UploadTally& tally, std::string key, std::uint64_t size) {
    tally.pending = add(tally.pending, size);
    return UploadReservation(hub, std::move(key), size);
  }
};

std::uint64_t env_mb(const env::Lookup& env, std::string_view name, std::uint64_t default_mb) {
  std::uint64_t mb = default_mb;
  if (const auto value = env(name)) mb = parse_decimal<std::uint64_t>(*value).value_or(default_mb);
  // Checks by division before multiplying, so the product cannot wrap: 100 becomes 104,857,600
  // bytes, while anything above 17,592,186,044,415 becomes kMax64. Sums saturate at that same
  // number and the checks ask for strictly more, so a limit of kMax64 refuses nothing.
  return mb > kMax64 / kMiB ? kMax64 : mb * kMiB;
}

Reservation reserve_image_upload(Hub& hub, std::string_view user, std::uint64_t size) {
  const std::uint64_t server_cap = env_mb(hub.env, "QEV_STORAGE_MB", 5120);
  // One member gets at most a tenth of the server's room. With the defaults that is 512 MiB of
  // 5120, below the 1024 of the member's own variable.
  std::uint64_t member_cap = std::min(server_cap / 10, env_mb(hub.env, "QEV_USER_STORAGE_MB", 1024));
  const std::int64_t now_ms = hub.clock->unix_ms();
  const auto row = db::user(hub.db, user);
  // A user without a row is let through and simply skips the new-member limit; any other database
  // error refuses.
  if (!row && !row.error().is(Code::not_found)) return fail(std::string(kQuotaUnknown));
  // A join date in the future counts as new.
  if (row && row->joined_at > now_ms - kNewMemberMs) {
    // Can only lower the limit: with the defaults, a member who joined within the last three days
    // gets 100 MiB instead of 512.
    member_cap = std::min(member_cap, env_mb(hub.env, "QEV_NEW_MEMBER_STORAGE_MB", 100));
  }
  const std::uint64_t hourly_cap = env_mb(hub.env, "QEV_USER_UPLOAD_MB_PER_HOUR", 400);

  auto uploads = hub.uploads.lock();
  // Counts every key, the "dm:" ones included, so running direct-message uploads also weigh on
  // this check.
  const std::uint64_t all_pending = pending_where(*uploads, [](const std::string&) { return true; });
  // Creates the entry on first use, even if the upload is then refused. The reference stays valid
  // to the end, as nothing below inserts or erases and the lock is held until return.
  UploadTally& tally = (*uploads)[std::string(user)];
  const std::uint64_t hour = last_hour(tally, hub.clock->now());

  const auto stored = db::server_file_bytes(hub.db);
  if (!stored) return fail(std::string(kQuotaUnknown));
  // An upload that fills the room exactly is accepted: with a cap of 5120 MiB, 5000 stored and 100
  // pending, 20 more passes and 21 does not.
  if (add(*stored, all_pending, size) > server_cap) return fail(std::string("This server's storage for images is full."));
  const auto mine = db::user_file_bytes(hub.db, user);
  if (!mine) return fail(std::string(kQuotaUnknown));
  if (add(*mine, size, tally.pending) > member_cap) {
    return fail(std::string(
        "You've used all the image storage this server gives each person. Delete some old images first."));
  }
  if (add(hour, size, tally.pending) > hourly_cap) {
    return fail(std::string("You've uploaded a lot in the last hour. Try again a bit later."));
  }
  const auto unsent = db::count_pending_uploads(hub.db, user);
  if (!unsent) return fail(std::string(kQuotaUnknown));
  if (*unsent >= kMaxUnsentUploads) return fail(std::string("Too many images waiting to be sent. Send or remove some first."));
  return QuotaDesk::reserve(hub, tally, std::string(user), size);
}

Reservation reserve_dm_file_upload(Hub& hub, std::string_view user, std::uint64_t size) {
  const std::uint64_t server_cap = env_mb(hub.env, "QEV_DM_FILES_MB", 20480);
  const std::uint64_t member_cap = std::min(env_mb(hub.env, "QEV_USER_DM_FILES_MB", 4096), server_cap);
  std::string key(kDmPrefix);
  key.append(user);

  auto uploads = hub.uploads.lock();
  // Ordinary uploads are left out, because this sum is held against the limit for direct-message
  // files alone.
  const std::uint64_t dm_pending =
      pending_where(*uploads, [](const std::string& k) { return k.starts_with(kDmPrefix); });
  UploadTally& tally = (*uploads)[key];
  const std::uint64_t hour = last_hour(tally, hub.clock->now());

  const auto usage = db::dm_file_usage(hub.db, user);
  const auto all_dm = db::dm_file_bytes_total(hub.db);
  if (!usage || !all_dm) return fail(std::string(kQuotaUnknown));
  if (add(*all_dm, dm_pending, size) > server_cap) {
    return fail(std::string(
        "This server's room for files is full right now. Try again in a few days, when older files expire."));
  }
  if (add(usage->bytes, size, tally.pending) > member_cap) {
    // Whole division rounds down: 4096 MiB reads as 4 GB, 1536 MiB as 1.
    return fail("You've sent " + std::to_string(member_cap / kGiB) +
                " GB of files this week, as much as this server takes from one person. Older files expire after "
                "7 days.");
  }
  // There is no separate hourly limit here; the member's cap serves for the last hour too.
  if (add(hour, size, tally.pending) > member_cap) {
    return fail(std::string("You've sent a lot in the last hour. Try again a bit later."));
  }
  if (usage->unsent > kMaxUnsentDmParts) {
    return fail(std::string("Too many file parts waiting to be sent. Try again in a while."));
  }
  return QuotaDesk::reserve(hub, tally, std::move(key), size);
}

// Emptying the source's hub_ makes its destructor do nothing. Otherwise the bytes would be given
// back twice, and the temporary that the reserve functions return from would try to take the
// uploads lock while they still hold it.
UploadReservation::UploadReservation(UploadReservation&& other) noexcept
    : hub_(std::exchange(other.hub_, nullptr)),
      key_(std::move(other.key_)),
      bytes_(other.bytes_),
      recorded_(other.recorded_) {}

// Gives back what this object held before taking over the other. Without the self-check, release
// would clear hub_ and the reservation would be lost.
UploadReservation& UploadReservation::operator=(UploadReservation&& other) noexcept {
  if (this != &other) {
    release();
    hub_ = std::exchange(other.hub_, nullptr);
    key_ = std::move(other.key_);
    bytes_ = other.bytes_;
    recorded_ = other.recorded_;
  }
  return *this;
}

// Takes the uploads lock itself, so a live reservation must not be dropped while its thread holds
// that lock. Once recorded, the bytes have already left pending and only hub_ is cleared; a second
// call does nothing.
void UploadReservation::release() {
  if (!hub_) return;
  if (!recorded_) {
    auto uploads = hub_->uploads.lock();
    if (const auto it = uploads->find(key_); it != uploads->end()) {
      it->second.pending = take_off(it->second.pending, bytes_);
    }
  }
  hub_ = nullptr;
}

// Sets recorded_ before touching the tally, so the destructor never takes the same bytes off
// twice. With 30 pending and a reservation of 10, pending drops to 20 and 10 joins the hourly
// list, stamped with the time of this call rather than of the reservation.
void record_upload(UploadReservation& reservation) {
  if (!reservation.hub_ || reservation.recorded_) return;
  reservation.recorded_ = true;
  Hub& hub = *reservation.hub_;
  auto uploads = hub.uploads.lock();
  if (const auto it = uploads->find(reservation.key_); it != uploads->end()) {
    it->second.pending = take_off(it->second.pending, reservation.bytes_);
    it->second.recent.emplace_back(hub.clock->now(), reservation.bytes_);
  }
}

}  // namespace qev::hub
