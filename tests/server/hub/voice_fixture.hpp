// The voice tests' bench: members whose ids are real Ed25519 keys, so that
// they can sign the end-to-end session keys a voice join checks, and the
// channels and conversations they join.
#pragma once

#include <condition_variable>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "db/dms.hpp"
#include "fixture.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "server/hub/voice.hpp"

namespace qev::hub::testing {

// Puts a change between the read of a voice join (the place it joins) or of
// a moderator's mute (the set) and what the step does with it, as far as
// the hub lets it: at that read `change` starts on a thread of its own, and
// the step goes on once the change has ended or waits for the voice
// admission. Only the first step to read starts it; finish() waits for the
// change.
class ChangeWhileReading {
 public:
  ChangeWhileReading(Hub& hub, std::function<void()> change) : hub_(hub), change_(std::move(change)) {
    hub_.voice_admission.pauses.waiting = [this] { settle(); };
    hub_.voice_admission.pauses.after_read = [this] { start(); };
  }
  ~ChangeWhileReading() { finish(); }
  ChangeWhileReading(const ChangeWhileReading&) = delete;
  ChangeWhileReading& operator=(const ChangeWhileReading&) = delete;

  void finish() {
    if (thread_.joinable()) thread_.join();
    hub_.voice_admission.pauses = {};
  }
  bool started() const { return started_; }

 private:
  void start() {
    if (started_) return;  // the change's own reads
    started_ = true;
    thread_ = std::thread([this] {
      change_();
      settle();
    });
    std::unique_lock lock(mutex_);
    settled_cv_.wait(lock, [this] { return settled_; });
  }
  void settle() {
    std::lock_guard lock(mutex_);
    settled_ = true;
    settled_cv_.notify_all();
  }

  Hub& hub_;
  std::function<void()> change_;
  bool started_ = false;  // written before the change's thread starts
  std::thread thread_;
  std::mutex mutex_;
  std::condition_variable settled_cv_;
  bool settled_ = false;
};

class VoiceTest : public HubTest {
 protected:
  // Stores a member named `name` whose id is the public key of a key pair
  // made from the name, and gives the id.
  std::string member(const std::string& name, records::MemberRole role = records::MemberRole::member) {
    crypto::Block32 seed{};
    for (std::size_t i = 0; i < name.size() && i < seed.size(); ++i) seed[i] = static_cast<std::uint8_t>(name[i]);
    auto key = std::make_unique<crypto::SigningKey>(seed);
    const std::string id = encoding::base64url_encode(key->public_key());
    keys_[id] = std::move(key);
    return add_member(id, role);
  }

  // The session key and its signature that the member `user` sends to join
  // `channel_id`.
  std::pair<std::string, std::string> e2ee_for(const std::string& user, std::int64_t channel_id) {
    crypto::PublicKey session_key{};
    session_key.fill(7);
    const crypto::Signature sig =
        keys_.at(user)->sign(crypto::session_key_message(static_cast<std::uint64_t>(channel_id), session_key));
    return {encoding::base64url_encode(session_key), encoding::base64url_encode(sig)};
  }

  Result<events::VoiceReady> join(FakeSession& s, std::int64_t channel_id, bool self_mute = false,
                                  bool self_deaf = false) {
    const auto [pub, sig] = e2ee_for(s.user, channel_id);
    return voice_join(hub(), s.id, channel_id, pub, sig, self_mute, self_deaf);
  }
  // Joins and gives the voice number; the join must succeed.
  VoiceNumber joined(FakeSession& s, std::int64_t channel_id, bool self_mute = false, bool self_deaf = false) {
    auto ready = join(s, channel_id, self_mute, self_deaf);
    EXPECT_TRUE(ready) << (ready ? "" : ready.error().chain());
    return ready ? VoiceNumber{ready->session} : VoiceNumber{};
  }

  std::int64_t dm(const std::string& a, const std::string& b) {
    auto opened = db::open_dm(hub().db, a, b, clock().unix_ms());
    EXPECT_TRUE(opened);
    return opened->channel_id;
  }
  std::int64_t group(const std::string& owner, std::vector<std::string> others) {
    auto id = db::create_group(hub().db, owner, others, clock().unix_ms());
    EXPECT_TRUE(id);
    return *id;
  }

  std::map<std::string, std::unique_ptr<crypto::SigningKey>> keys_;
};

// Three members, ann, bob and cid, each logged in once.
class ThreeInVoiceTest : public VoiceTest {
 protected:
  void SetUp() override {
    ann_id = member("ann");
    bob_id = member("bob");
    cid_id = member("cid");
    ann = &login_quiet(ann_id);
    bob = &login_quiet(bob_id);
    cid = &login_quiet(cid_id);
  }
  std::string ann_id, bob_id, cid_id;
  FakeSession *ann = nullptr, *bob = nullptr, *cid = nullptr;
};

}  // namespace qev::hub::testing
