// The connection's services over real QUIC in process: a member's file
// streams, backups and media beside the control stream.
#pragma once

#include <array>
#include <future>
#include <vector>

#include <asio/co_spawn.hpp>
#include <asio/use_future.hpp>

#include "db/dms.hpp"
#include "proto/media.hpp"
#include "quic/timeout.hpp"
#include "server/conn/file_stream.hpp"
#include "server/hub/hub.hpp"
#include "server/hub/voice.hpp"
#include "server_fixture.hpp"
#include "support/file_client.hpp"

namespace qev::conn::testing {

// The file client's names, for the tests over this fixture.
using test::QevClient;
using test::FileAnswer;
using test::backup_request;
using test::file_op;
using test::get_request;
using test::pattern;
using test::put_request;

class ConnServicesTest : public ConnServerTest {
 protected:
  test::FileAnswer file(test::QevClient& c, std::string request, Bytes body = {}) {
    return run(test::file_op(c.connection(), std::move(request), std::move(body)));
  }

  // A member whose key the test holds, to sign voice session keys.
  struct Voiced {
    crypto::Block32 seed{};
    std::unique_ptr<test::QevClient> client;
  };
  Voiced voiced(std::uint8_t tag, MemberRole role = MemberRole::member) {
    Voiced v;
    v.seed.fill(tag);
    v.client = logged_in(role, &v.seed);
    return v;
  }
  // Joins the voice channel or call `channel_id` as a voice join does.
  std::uint32_t join(const Voiced& v, std::int64_t channel_id) {
    hub::SessionId session{};
    {
      auto state = hub().state.lock();
      for (const auto& [id, s] : state->sessions) {
        if (s.user_id == v.client->id()) session = id;
      }
    }
    crypto::PublicKey session_key{};
    session_key.fill(9);
    const auto sig = crypto::SigningKey(v.seed).sign(
        crypto::session_key_message(static_cast<std::uint64_t>(channel_id), session_key));
    auto ready = hub::voice_join(hub(), session, channel_id, encoding::base64url_encode(session_key),
                                 encoding::base64url_encode(sig), false, false);
    EXPECT_TRUE(ready) << (ready ? "" : ready.error().chain());
    return ready ? ready->session : 0;
  }
};

}  // namespace qev::conn::testing
