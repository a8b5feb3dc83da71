// Hub: the one object that holds everything the running server shares
// between its tasks: the database, the online sessions and voice presences,
// the admission counters, the upload quotas and the few values start-up
// settles. Start-up builds it once and hands shared handles of it to the
// accept loop, every connection, the background tasks and the casino. The
// hub never runs by itself: every hub operation is a plain call made on the
// caller's task.
//
// Locks. The order in which they may be taken is base/lock_order.hpp's
// list, which places each of the hub's locks among the server's others.
// None of them is held across a wait (`vanity_lock`, no Mutex, is the one
// lock that is): hub operations are plain functions, and queueing a frame
// never waits.
// The hub state lock is held for memory work only: the database reads,
// the encoding of frames for many sessions and the casino's conversions
// happen before or after it. Every hub operation runs in two phases: it
// reads the database into plain values, then takes StateLock and hands
// the HubState and those values to functions that take nothing else. The
// clang check makes a database call under the lock a compile error where
// it can see one (state_lock.hpp); the lock order, checked in the test
// build, aborts on any that runs (docs/layout.md, "The hub's lock rule").
//
// Thread safety: the fields of the first group never change after
// construction; the others are locked, atomic or set once.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "base/clock.hpp"
#include "db/db.hpp"
#include "proto/env.hpp"
#include "server/hub/facts.hpp"
#include "server/hub/gate.hpp"
#include "server/hub/guarded.hpp"
#include "server/hub/ids.hpp"
#include "server/hub/intake.hpp"
#include "server/hub/media_switches.hpp"
#include "server/hub/members.hpp"
#include "server/hub/quota_state.hpp"
#include "server/hub/set_once.hpp"
#include "server/hub/state.hpp"
#include "server/hub/state_lock.hpp"
#include "server/hub/voice_admission.hpp"

namespace qev::directory {
class DirectoryHandle;
struct ServerSigner;
}  // namespace qev::directory

namespace qev::casino {
class Service;
}

namespace qev::hub {

class AsyncLock;

// The SHA-256 digest of the server's TLS certificate.
using Fingerprint = std::array<std::uint8_t, 32>;

struct HubSetup {
  db::Db db;
  Fingerprint fingerprint{};
  std::string public_host;  // what invite links carry
  std::uint16_t port = 7766;
  std::filesystem::path files_dir;  // the folder of stored files
  std::shared_ptr<Clock> clock;     // REQUIRES: not null
  // The environment, read for the connection limit and the storage quotas
  // at every use.
  env::Lookup env = env::process_lookup;
};

class Hub {
 public:
  // A new hub with no session, free locks and empty cells. Also creates the
  // folder of stored files with its parents; a failure to do so is ignored
  // (uploads then fail one by one).
  static std::shared_ptr<Hub> create(HubSetup setup);

  Hub(const Hub&) = delete;
  Hub& operator=(const Hub&) = delete;
  ~Hub();

  // ---- Constant after construction.
  const Fingerprint fingerprint;
  const std::string public_host;
  const std::uint16_t port;
  const std::filesystem::path files_dir;
  const std::shared_ptr<Clock> clock;
  const env::Lookup env;
  // The media switches of the AB list, read once from `env`.
  const MediaSwitches switches;

  // ---- Behind their own locks.
  HubDb db;
  // The members as clients see them, kept from the database (members.hpp).
  MemberDirectory members;
  // What the casino's thread reads of the members who ask or play
  // (facts.hpp); shared with the casino, which start-up hands it to.
  const std::shared_ptr<FactsRegistry> facts = std::make_shared<FactsRegistry>();
  Guarded<HubState> state{LockRank::hub_state};
  // Held by a voice join from its reads until its presence is in, and by
  // every change of what admits one (voice_admission.hpp).
  VoiceAdmission voice_admission;
  // The server view as last read, with the version of its tables it was
  // read at (views.cpp).
  struct ServerView {
    std::uint64_t version = 0;
    std::shared_ptr<const records::ServerInfo> info;
  };
  Guarded<ServerView> server_view{LockRank::server_view};
  Guarded<Gate> gate{LockRank::gate};
  Guarded<UploadTallies> uploads{LockRank::uploads};
  // Serialises vanity-code claims; held across the wait for the home
  // service, the one lock that is. Held by pointer so that only its users
  // include async_lock.hpp and the coroutine headers it brings.
  const std::unique_ptr<AsyncLock> vanity_lock;
  // The inboxes' hourly windows: bug reports per network and in all;
  // plugins and skins per network and in all, and per signed author; asks
  // for one's own submissions per network.
  Guarded<IntakeWindow> bug_window{LockRank::bug_window};
  Guarded<IntakeWindow> submission_window{LockRank::submission_window};
  Guarded<IntakeWindow> submission_index{LockRank::submission_index};
  Guarded<IntakeWindow> ask_window{LockRank::ask_window};

  // ---- Set before the hub is shared, by tests only.
  // Runs when a login has read the member, before it registers the
  // session: where a test puts a removal between the two.
  std::function<void()> after_login_read;
  // Runs in a member's post, in its act, just before the message is
  // stored: where a test holds a request under way.
  std::function<void()> before_post_stored;

  // ---- Set once by start-up.
  // The home-service task's handle, while short links can work.
  SetOnce<qev::directory::DirectoryHandle> directory;
  // Why short links cannot work.
  SetOnce<std::string> short_links_problem;
  // Signs what the casino certifies.
  SetOnce<qev::directory::ServerSigner> signing_key;
  // The casino, once start-up has given back what a stop left riding.
  SetOnce<std::shared_ptr<qev::casino::Service>> casino;

  // The next session id: 1 first, never reused.
  SessionId take_session_id() {
    return SessionId{next_session_id_.fetch_add(1, std::memory_order_relaxed)};
  }
  // The next voice number: 1 first; after wrapping around it skips 0, which
  // means "not in voice".
  VoiceNumber take_voice_number();

 private:
  explicit Hub(HubSetup&& setup);
  friend struct HubTestAccess;

  std::atomic<std::uint64_t> next_session_id_{1};
  std::atomic<std::uint32_t> next_voice_number_{1};
};

// The home-service task's handle, or null while there is none.
const qev::directory::DirectoryHandle* directory(const Hub& hub);

// The casino, or null while start-up has not opened it.
qev::casino::Service* casino(const Hub& hub);

}  // namespace qev::hub
