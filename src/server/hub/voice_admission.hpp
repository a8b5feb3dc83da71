// Voice admission: the hub's lock that puts a voice join and every change
// of what admits one in a single line. A join holds it from its first read
// of the place it joins (the channel and who sees it, the conversation and
// its members, the member, the blocks, the moderators' sets) until its
// presence is in. Every change of one of these, once stored, holds it from
// its own reads of the stored state until it has applied them to the
// presences: the changes of a channel's visibility and of a member's roles
// (broadcast_channel, refresh_channels), a group's membership
// (group_call_changed), a block (after_block), a channel's deletion
// (channel_deleted) and a moderator's mute or deafen (server_mute_deafen).
// A member's removal (remove_member) holds it too, around its notices,
// which take her presences out; its mark of her sessions, made before,
// is what the join checks where its presence goes in.
// A change therefore lands either before a join's reads, which see it, or
// after the join's presence is in, which it then finds and takes out or
// corrects; never between the two.
//
// Order: first of the hub's locks, before the member directory's refresh
// lock, the database and the hub state locks (base/lock_order.hpp). The database is read with
// it held; the hub state is taken last, for memory work only.
//
// Thread safety: a Hold belongs to the thread that took it. The pauses are
// set before the hub is shared and never changed after.
#pragma once

#include <functional>
#include <mutex>

#include "base/lock_order.hpp"
#include "base/mutex.hpp"
#include "base/thread_annotations.hpp"

namespace qev::hub {

class QEV_CAPABILITY("mutex") VoiceAdmission {
 public:
  VoiceAdmission() = default;
  VoiceAdmission(const VoiceAdmission&) = delete;
  VoiceAdmission& operator=(const VoiceAdmission&) = delete;

  // Holds the admission for a scope.
  class QEV_SCOPED_CAPABILITY Hold {
   public:
    explicit Hold(VoiceAdmission& admission) QEV_ACQUIRE(admission) : admission_(admission) { admission_.lock(); }
    ~Hold() QEV_RELEASE() { admission_.unlock(); }
    Hold(const Hold&) = delete;
    Hold& operator=(const Hold&) = delete;

   private:
    VoiceAdmission& admission_;
  };

  // Tries first, so that a step that finds the admission held can say so
  // before it waits (Pauses::waiting).
  void lock() QEV_ACQUIRE() {
    if constexpr (kLockOrderChecked) lock_order::taking(LockRank::voice_admission);
    if (mutex_.try_lock()) return;
    if (pauses.waiting) pauses.waiting();
    mutex_.lock();
  }
  void unlock() QEV_RELEASE() {
    mutex_.unlock();
    if constexpr (kLockOrderChecked) lock_order::released(LockRank::voice_admission);
  }

  // Called with the admission held by a join once it has read the place it
  // joins, and by a change of a moderators' set once it has read the set:
  // a change that lands here waits until the step has acted on its read.
  void after_read() const {
    if (pauses.after_read) pauses.after_read();
  }

  // Where a test steps in to order a join and a change as it wants them;
  // the server leaves both empty.
  struct Pauses {
    // Runs on a thread that finds the admission held, before it waits.
    std::function<void()> waiting;
    // Runs at after_read().
    std::function<void()> after_read;
  };
  Pauses pauses;

 private:
  std::mutex mutex_;
};

}  // namespace qev::hub
