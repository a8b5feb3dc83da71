// A community served by the real qev-server binary on loopback, with a
// fresh data folder: its owner's invite and its default invite, read from
// the database it made, and one client endpoint for every member's app.
#pragma once

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "db/invites.hpp"
#include "db/open.hpp"
#include "db/settings.hpp"
#include "quic/udp.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"

namespace qev::e2e {

// Gives each test a running server and what its clients need to reach it. SetUp waits for the
// banner before anything else, because the server binds port 0 and the banner tells the real port,
// then reads both invite codes from the database. TearDown closes the clients, sends SIGTERM and
// expects exit status 0.
class CommunityServer : public ::testing::Test {
 protected:
  explicit CommunityServer(const char* folder) : dir_(folder) {}

  void SetUp() override {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0", "--name", "Den"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->out() << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};

    auto db = db::open(db_path());
    ASSERT_TRUE(db);
    owner_code_ = db::invite_code_for_role(*db, records::MemberRole::owner, 0).value_or("");
    invite_code_ = db::meta_get(*db, db::key::default_invite).value_or("");
    ASSERT_FALSE(owner_code_.empty());
    ASSERT_FALSE(invite_code_.empty());

    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    clients_.close(0, "test over");
    server_->signal(SIGTERM);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  std::filesystem::path db_path() const { return dir_ / "qev-data" / "qev.db"; }

  template <class T>
  T run(asio::awaitable<T> step) {
    // The optional gives the runtime a result type with an empty state even if T has none. The
    // step is a parameter, so the coroutine frame owns it.
    auto wrapped = [](asio::awaitable<T> s) -> asio::awaitable<std::optional<T>> { co_return co_await std::move(s); };
    return *rt_.run(wrapped(std::move(step)));
  }

  // Members are destroyed in reverse order: the endpoint goes before the runtime it was bound on,
  // and the folder goes last, after the server process.
  test::TempDir dir_;
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  std::string owner_code_, invite_code_;
  test::Runtime rt_{2};
  quic::Endpoint clients_;
};

}  // namespace qev::e2e
