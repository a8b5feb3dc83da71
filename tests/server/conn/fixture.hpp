// The connection tests' bench: the hub's (a real database, a hand-moved
// clock, sessions in memory), members with real keys, and a session state
// per logged-in member through which requests go to the dispatcher.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <string_view>
#include <vector>

#include "../hub/fixture.hpp"
#include "db/files.hpp"
#include "db/members.hpp"
#include "db/messages.hpp"
#include "proto/crypto.hpp"
#include "proto/encoding.hpp"
#include "proto/random.hpp"
#include "proto/requests/request.hpp"
#include "server/conn/dispatch.hpp"
#include "server/conn/loop.hpp"
#include "server/conn/request_pool.hpp"
#include "server/conn/session_state.hpp"

namespace qev::conn::testing {

using namespace hub::testing;
using records::ChannelKind;
using records::MemberRole;

// A fresh member id: the text form of a new Ed25519 key.
inline std::string new_member_id() {
  const auto key = crypto::SigningKey::generate();
  return encoding::base64url_encode(key.public_key());
}

// A refusal's code and text, or "ok" / the event's type for a success.
inline std::string outcome(const Reply& reply) {
  if (reply) return std::string(events::tag_of(reply.value()));
  const auto& names = wire_names(reply.error().code);
  return std::string(names[static_cast<std::size_t>(reply.error().code)]) + ": " + reply.error().message;
}

// Unpadded base64url of `n` bytes of `fill`.
inline std::string b64(std::size_t n, std::uint8_t fill = 7) {
  return encoding::base64url_encode(std::vector<std::uint8_t>(n, fill));
}

// A sealed body of the shape clients send, keyed to `owner`, with a
// ciphertext of `ct_bytes` bytes.
inline sealed::Sealed seal_by(const std::string& owner, std::size_t ct_bytes = 32) {
  return {.key = {owner, b64(12)}, .nonce = b64(12), .ct = b64(ct_bytes), .sig = b64(64)};
}

// Makes `io` the request pool while it lives, so that what is posted there
// (a removal's store and notices) runs where and when the test runs it.
class PoolHere {
 public:
  explicit PoolHere(asio::io_context& io) { install_request_pool(io.get_executor()); }
  ~PoolHere() { uninstall_request_pool(); }
  PoolHere(const PoolHere&) = delete;
  PoolHere& operator=(const PoolHere&) = delete;
};

class ConnTest : public HubTest {
 protected:
  // A logged-in member and the dispatcher's view of its session.
  struct Member {
    std::string id;
    FakeSession* session = nullptr;
    std::unique_ptr<SessionState> state;
  };

  // Stores a member (with a real key id) and logs it in.
  Member& member(MemberRole role = MemberRole::member, bool bot = false, bool groups = true) {
    const std::string id = new_member_id();
    const auto stored = db::upsert_member(hub().db, id, "name " + id.substr(0, 4), role, bot, clock().unix_ms());
    EXPECT_TRUE(stored && *stored);
    return log_in_member(id, groups);
  }
  Member& log_in_member(const std::string& id, bool groups = true) {
    auto& m = *members_.emplace_back(std::make_unique<Member>());
    m.id = id;
    m.session = &login_quiet(id, groups);
    m.state = std::make_unique<SessionState>(hub_, id, m.session->id, groups, 15);
    return m;
  }

  Reply ask(Member& m, requests::Request request) { return handle_request(*m.state, request); }

  // The answer as the request loop gives it (answer()): a kick or ban once
  // its removal has landed; "handed on" for what a task answers.
  std::string answered(Member& m, const requests::Request& r) {
    Answer a = answer(*m.state, r);
    if (const auto* reply = std::get_if<Reply>(&a)) return outcome(*reply);
    if (const auto* removal = std::get_if<RemovalUnderWay>(&a)) return outcome(landed(*removal->reply));
    return "handed on";
  }
  // The reply once given, the fixture's tasks run meanwhile (where a
  // removal's work goes under PoolHere); bounded.
  Reply landed(const PendingReply& pending) {
    for (int i = 0; i < 20'000; ++i) {
      run_tasks();
      if (auto reply = pending.given()) return *reply;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    ADD_FAILURE() << "the removal never landed";
    return internal_error(Error("never landed"));
  }

  // The outcome text of a request (see outcome()).
  std::string said(Member& m, requests::Request request) { return outcome(ask(m, std::move(request))); }

  // A sealed message of `author` stored in the channel.
  records::MessageInfo stored_message(const Member& author, std::int64_t channel_id) {
    db::NewMessage m{.channel_id = channel_id, .author = author.id, .sealed = seal_by(author.id)};
    auto stored = db::insert_message(hub().db, m, clock().unix_ms());
    EXPECT_TRUE(stored);
    return *stored;
  }

  // An upload of `owner`, not yet sent.
  std::string upload(const Member& owner, requests::FileKind kind, std::string name = "file") {
    const std::string id = encoding::hex_lower(crypto::random_bytes16());
    db::FileRow row{.id = id, .owner = owner.id, .kind = kind, .name = std::move(name), .mime = "image/png",
                    .size = 10, .width = 4, .height = 3};
    EXPECT_TRUE(db::put_file(hub().db, row, clock().unix_ms()));
    return id;
  }

  std::vector<std::unique_ptr<Member>> members_;
};

}  // namespace qev::conn::testing
