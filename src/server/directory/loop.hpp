// The home-service task: while the server runs, one task keeps the
// community listed at the home service. It announces a few seconds after
// start and then about once a minute, but contacts the home service only
// when the listing changed, when six hours passed, when someone waits for
// an answer, or after a failure. It unmarks the invites the home service
// reports as taken, remembers in the setting "directory_listed" whether the
// community is listed, and logs (target "qev_server::directory") when the
// home service becomes unreachable or reachable again.
//
// Other code talks to the task through a DirectoryHandle: notify() asks for
// an announcement soon, worker() asks for one now and waits for its answer.
//
// Thread safety: handles may be copied and used from any thread. The task
// holds the server only through a weak reference between its passes.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>

#include "base/clock.hpp"
#include "base/result.hpp"
#include "server/directory/client.hpp"
#include "server/directory/listing.hpp"
#include "server/directory/mailbox.hpp"
#include "server/directory/signer.hpp"

namespace qev::directory {

// What the task needs of the running server, beyond the stored facts of a
// Listing. The hub implements it; every call may block briefly on the
// database and is made from the task's thread.
class Community : public ListingStore {
 public:
  virtual std::filesystem::path files_folder() = 0;
  // The host and port that invite links carry.
  virtual std::string public_host() = 0;
  virtual std::uint16_t port() = 0;
  // The number of distinct members online.
  virtual std::uint32_t online_members() = 0;
  // Marks an invite listed or not; the task ignores errors.
  virtual Status set_invite_listed(std::string_view code, bool listed) = 0;
  // Stores a setting; the task ignores errors.
  virtual Status store_setting(std::string_view key, std::string_view value) = 0;
};

// A one-shot answer to one asker.
using Reply = Sender<AnnounceOutcome>;

// A request to the task: with a reply, the asker receives the outcome of the
// next announcement; without one, it only asks for an announcement soon.
struct DirectoryRequest {
  std::optional<Reply> reply;
};

class DirectoryHandle {
 public:
  DirectoryHandle(std::string url, std::shared_ptr<Sender<DirectoryRequest>> requests,
                  std::shared_ptr<Clock> clock)
      : url_(std::move(url)), requests_(std::move(requests)), clock_(std::move(clock)) {}

  // The directory URL the task posts to.
  const std::string& url() const { return url_; }

 private:
  friend void notify(const DirectoryHandle& handle);
  friend asio::awaitable<AnnounceOutcome> worker(DirectoryHandle handle);

  std::string url_;
  // The task ends when the last copy of the last handle goes.
  std::shared_ptr<Sender<DirectoryRequest>> requests_;
  std::shared_ptr<Clock> clock_;
};

// Posts one signed announcement and gives its outcome. Never throws.
using Poster = std::function<asio::awaitable<AnnounceOutcome>(SignedAnnounce)>;

// The HTTPS client of `url`, made once here, run on `blocking` (the
// runtime's pool for blocking work) for each announcement.
Poster https_poster(asio::any_io_executor blocking, std::string url);

struct LoopSetup {
  std::weak_ptr<Community> community;  // the task never keeps the server alive
  std::string url;                     // the directory URL, without trailing "/"
  ServerSigner signer;
  std::shared_ptr<Clock> clock;
  Poster post;
  // Ends the task at once, whatever it waits for: a post it waits on goes
  // on by itself, holding nothing of the server, and its outcome is
  // dropped; the askers hear "the server is stopping".
  std::stop_token stop{};
};

// The task's waits.
inline constexpr std::chrono::seconds kFirstDelay{5};
inline constexpr std::chrono::seconds kIdleDelay{60};
inline constexpr std::chrono::seconds kIconDelay{2};
inline constexpr std::chrono::seconds kNotifyPause{2};
inline constexpr std::chrono::seconds kFailureDelay{30};
inline constexpr std::chrono::seconds kResendAfter{21'600};
inline constexpr std::chrono::seconds kWorkerLimit{25};

// The task and its handle, the task not yet started: the caller spawns it
// where it can await its end.
struct Loop {
  DirectoryHandle handle;
  asio::awaitable<void> task;
};
Loop make_loop(LoopSetup setup);

// Spawns the task on `executor` and returns its handle; waits for nothing.
DirectoryHandle start(const asio::any_io_executor& executor, LoopSetup setup);

// Asks for an announcement soon. Dropped without a word once the task ended.
void notify(const DirectoryHandle& handle);

// Asks for an announcement now and waits at most kWorkerLimit for it: the
// AnnounceReply (empty when there is nothing to list), or the failure text,
// "the server is stopping" when the task ended, or "{host} took too long to
// answer".
asio::awaitable<AnnounceOutcome> worker(DirectoryHandle handle);

// The task body; returns when every handle is gone, the server is gone or
// the setup's stop is requested.
asio::awaitable<void> announce_loop(LoopSetup setup, Receiver<DirectoryRequest> inbox);

}  // namespace qev::directory
