/*
 * Connects the casino to the hub's sessions by turning each poker message into a per-level form
 * and passing it to the hub's send functions. The sender holds the hub weakly, so it does not keep
 * it alive; locking the pointer keeps the hub in place for the length of one send.
 */
#include "server/hub/casino_link.hpp"

#include "casino/wire/encode.hpp"
#include "poker/msg/poker_msg.hpp"
#include "server/hub/hub.hpp"

namespace qev::hub {

namespace {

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
      // A level below `least` has no form: with `least` 3, level 2 yields nothing and level 3 the
      // message.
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

std::unique_ptr<casino::Sender> casino_sender(std::weak_ptr<Hub> hub) {
  return std::make_unique<HubSender>(std::move(hub));
}

PokerForm poker_form(const poker::PokerMsg& message) { return casino::poker_form(message); }

}  // namespace qev::hub
