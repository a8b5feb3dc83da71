// BacRoom: the five-seat punto banco table. Each seat stakes the five bets
// of a baccarat `Bets` and may change them until the coup, which is dealt
// from the room seed "qev baccarat table v1" and settled in the tick that
// ends the 15 s betting window (cut to 1.5 s once every seated member is
// ready); the results pause is 9 s. The table keeps its last 72 coups.
//
// Plain state; see frame.hpp for the calling contract.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poker/casino/baccarat.hpp"
#include "poker/tables/draw_room.hpp"

namespace qev::poker::tables {

struct BacSeat : SeatBase {
  Bets bets{};  // staked for the coup to come; all zero = nothing
  bool ready = false;
  std::optional<Bets> last_bets{};  // none when the seat sat the last coup out
  std::uint64_t paid = 0;           // what the last coup returned
};

class BacRoom : public DrawRoom<BacRoom, BacSeat, Bets, msg::Bac> {
 public:
  static constexpr std::size_t kSeats = 5;
  static constexpr std::string_view kWord = "bac";
  static constexpr std::string_view kLabel = "qev baccarat table v1";
  static constexpr std::uint64_t kWindowMs = 15'000, kCutMs = 1'500, kPauseMs = 9'000;
  static constexpr double kOpenThinkMs = 2'200, kSeatedThinkMs = 2'400;
  static constexpr std::uint32_t kIdleLimit = 12;  // coups in a row without a stake
  static constexpr std::size_t kHistory = 72;

  std::uint64_t coup_no = 1;
  std::deque<BacCoupLine> history{};
  std::optional<BacReveal> last{};

  BacRoom(std::uint64_t id, std::string_view name, std::uint64_t minimum, std::uint64_t maximum,
          [[maybe_unused]] std::uint64_t now, OsRandom& random)
      : DrawRoom(id, name, minimum, maximum, kSeats, random) {}

  static Bets& stake(BacSeat& s) { return s.bets; }
  static const Bets& stake(const BacSeat& s) { return s.bets; }
  static std::uint64_t total(const Bets& bets);
  // "{bet} here is {least} to {most}" for the first of Player, Banker, Tie,
  // Player pair and Banker pair outside its limits.
  static Check check_limits(const Bets& bets, std::uint64_t min_bet, std::uint64_t max_bet);
  // A bot's waiting time, 500 to 9000 ms.
  static std::uint64_t think_time(double base, const BotProfile& profile, FairStream& stream);
  static std::string_view style_text(std::uint8_t table_style);

  BacView view(std::string_view viewer, std::uint64_t now) const;

 private:
  friend class DrawRoom<BacRoom, BacSeat, Bets, msg::Bac>;
  Bets bot_stake(const BacSeat& s);
  Bets fallback_stake() const { return Bets{.banker = min_bet}; }
  void seated_bot(BacSeat&) const {}
  // The coup and its settlement; the room then pauses.
  void draw(std::uint64_t now, TickOutput& out);
};

}  // namespace qev::poker::tables
