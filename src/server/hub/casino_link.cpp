#include "server/hub/casino_link.hpp"

#include <chrono>

#include "casino/wire/encode.hpp"
#include "poker/msg/poker_msg.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

namespace {

class HubClock final : public casino::Clock {
 public:
  explicit HubClock(std::shared_ptr<hub::Clock> clock) : clock_(std::move(clock)), epoch_(clock_->now()) {}
  std::uint64_t service_ms() const override {
    const auto elapsed = clock_->now() - epoch_;
    if (elapsed.count() < 0) return 0;
    return static_cast<std::uint64_t>(std::chrono::duration_cast<std::chrono::milliseconds>(elapsed).count());
  }
  std::uint64_t wall_ms() const override {
    const std::int64_t ms = clock_->unix_ms();
    return ms < 0 ? 0 : static_cast<std::uint64_t>(ms);
  }

 private:
  std::shared_ptr<hub::Clock> clock_;
  Instant epoch_;
};

class HubSender final : public casino::Sender {
 public:
  explicit HubSender(std::weak_ptr<Hub> hub) : hub_(std::move(hub)) {}

  void to_member(std::string_view uid, const poker::PokerMsg& msg) override {
    if (auto hub = hub_.lock()) send_poker_to_user(*hub, uid, poker_form(msg));
  }

  void to_member_from(std::string_view uid, std::uint8_t least, const poker::PokerMsg& msg) override {
    auto hub = hub_.lock();
    if (!hub) return;
    PokerForm form = poker_form(msg);
    send_poker_to_user(*hub, uid, [&](std::uint8_t level) -> std::optional<json::Raw> {
      if (level < least) return std::nullopt;
      return form(level);
    });
  }

  void broadcast_from(std::uint8_t least, const poker::PokerMsg& msg) override {
    if (auto hub = hub_.lock()) broadcast_poker_from_level(*hub, least, poker_form(msg));
  }

 private:
  std::weak_ptr<Hub> hub_;
};

}  // namespace

std::unique_ptr<casino::Clock> casino_clock(std::shared_ptr<Clock> clock) {
  return std::make_unique<HubClock>(std::move(clock));
}

std::unique_ptr<casino::Sender> casino_sender(std::weak_ptr<Hub> hub) {
  return std::make_unique<HubSender>(std::move(hub));
}

PokerForm poker_form(const poker::PokerMsg& message) { return casino::poker_form(message); }

}  // namespace qev::hub
