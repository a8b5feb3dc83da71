// What the end-to-end tests of the casino share: the real qev-server on
// loopback with a fresh data folder, members' apps that join by the
// default invite as level 15 casino clients, their poker requests, and the
// messages the server pushes to them.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "db/open.hpp"
#include "db/settings.hpp"
#include "poker/fair.hpp"
#include "quic/udp.hpp"
#include "support/qev_client.hpp"
#include "support/quic_client.hpp"
#include "support/server_process.hpp"
#include "support/temp_dir.hpp"
#include "support/time_scale.hpp"

namespace qev::e2e {

class CasinoServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = std::make_unique<test::ServerProcess>(
        test::Launch{{"--bind", "127.0.0.1:0"}, dir_.path(), {{"QEV_DIRECTORY", "off"}}});
    ASSERT_TRUE(server_->wait_for_output(test::kBannerEnd)) << server_->err();
    address_ = {asio::ip::make_address("127.0.0.1"), test::banner_port(server_->out())};
    auto bound = udp::bind_endpoint({asio::ip::make_address("127.0.0.1"), 0}, {}, std::nullopt, rt_.context());
    ASSERT_TRUE(bound) << bound.error().chain();
    clients_ = bound->endpoint;
  }
  void TearDown() override {
    clients_.close(0, "test over");
    server_->signal(SIGINT);
    EXPECT_EQ(server_->wait(), 0) << server_->err();
  }

  // A member who joined by the default invite, from an app with those
  // capabilities (by default casino level 15).
  std::unique_ptr<test::QevClient> joined(std::vector<std::string> caps = {"groups", "move", "casino_0_13_11"}) {
    auto db = db::open(dir_ / "qev-data" / "qev.db");
    EXPECT_TRUE(db);
    const std::string invite = db ? db::meta_get(*db, db::key::default_invite).value_or("") : "";
    auto c = std::make_unique<test::QevClient>();
    const Status greeted = rt_.run(c->greet(clients_, address_));
    EXPECT_TRUE(greeted) << (greeted ? "" : greeted.error().chain());
    const auto ready = rt_.run(c->login({.invite = invite, .caps = std::move(caps)}));
    EXPECT_TRUE(ready && ready->type == "ready") << (ready ? ready->body : ready.error().chain());
    return c;
  }

  // The answer to the poker request whose message is `msg`.
  test::ServerFrame poker(test::QevClient& c, std::string_view msg) {
    const std::string request = R"({"op":"poker","msg":)" + std::string(msg) + "}";
    auto reply = rt_.run(c.ask(++id_, request));
    EXPECT_TRUE(reply) << (reply ? "" : reply.error().chain());
    return reply ? *reply : test::ServerFrame{};
  }

  // The next poker message the server pushes that `want` picks; the frames
  // before it are skipped.
  test::ServerFrame pushed(test::QevClient& c, std::function<bool(const test::ServerFrame&)> want) {
    auto frame = rt_.run(c.until([&](const test::ServerFrame& f) { return f.re == 0 && f.type == "poker" && want(f); }),
                         test::scaled(std::chrono::milliseconds(30'000)));
    EXPECT_TRUE(frame) << (frame ? "" : frame.error().chain());
    return frame ? *frame : test::ServerFrame{};
  }

  static poker::Seed hex(const std::optional<std::string>& text) {
    return text ? poker::fair::parse_hex32(*text).value_or(poker::Seed{}) : poker::Seed{};
  }

  test::TempDir dir_{"qev-casino"};
  std::unique_ptr<test::ServerProcess> server_;
  asio::ip::udp::endpoint address_;
  test::Runtime rt_;
  quic::Endpoint clients_;
  std::uint64_t id_ = 10;
};

}  // namespace qev::e2e
