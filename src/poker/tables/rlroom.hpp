// RlRoom: the five-seat single-zero roulette table. Each seat lays up to 60
// chips on distinct places and may change them until the spin, which is
// drawn from the room seed "qev roulette table v1" and settled in the tick
// that ends the 18 s betting window (cut to 1.5 s once every seated member
// is ready); the results pause is 12.5 s. The table keeps its last 60
// winning numbers.
//
// Plain state; see frame.hpp for the calling contract.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "poker/casino/roulette.hpp"
#include "poker/tables/draw_room.hpp"

namespace qev::poker::tables {

using requests::Chip;

struct RlSeat : SeatBase {
  std::vector<Chip> chips{};  // laid for the spin to come, in the order given
  bool ready = false;
  std::optional<std::vector<Chip>> last_chips{};  // none when the seat sat the last spin out
  std::uint64_t paid = 0;                          // what the last spin returned
  std::uint8_t lucky = 0;                          // a bot's lucky number
};

class RlRoom : public DrawRoom<RlRoom, RlSeat, std::vector<Chip>, msg::Rl> {
 public:
  static constexpr std::size_t kSeats = 5;
  static constexpr std::string_view kWord = "rl";
  static constexpr std::string_view kLabel = "qev roulette table v1";
  static constexpr std::uint64_t kWindowMs = 18'000, kCutMs = 1'500, kPauseMs = 12'500;
  static constexpr double kOpenThinkMs = 2'600, kSeatedThinkMs = 2'800;
  static constexpr std::uint32_t kIdleLimit = 12;  // spins in a row without chips
  static constexpr std::size_t kMostChips = 60;
  static constexpr std::size_t kHistory = 60;

  std::uint64_t spin_no = 1;
  std::deque<std::uint8_t> history{};  // winning numbers, oldest first
  std::optional<RlReveal> last{};

  RlRoom(std::uint64_t id, std::string_view name, std::uint64_t minimum, std::uint64_t maximum,
         [[maybe_unused]] std::uint64_t now, OsRandom& random)
      : DrawRoom(id, name, minimum, maximum, kSeats, random) {}

  static std::vector<Chip>& stake(RlSeat& s) { return s.chips; }
  static const std::vector<Chip>& stake(const RlSeat& s) { return s.chips; }
  static std::uint64_t total(const std::vector<Chip>& chips);
  // "that's chips on {n} places: 60 at most", a spot's own refusal, "the
  // same place twice", "{spot} here is {min} to {limit}".
  static Check check_limits(const std::vector<Chip>& chips, std::uint64_t min_bet, std::uint64_t max_bet);
  // A bot's waiting time, 600 to 11000 ms.
  static std::uint64_t think_time(double base, const BotProfile& profile, FairStream& stream);
  // The lucky number of a bot's display name.
  static std::uint8_t lucky_number(std::string_view name);
  static std::string_view style_text(std::uint8_t table_style);

  RlView view(std::string_view viewer, std::uint64_t now) const;

 private:
  friend class DrawRoom<RlRoom, RlSeat, std::vector<Chip>, msg::Rl>;
  std::vector<Chip> bot_stake(const RlSeat& s);
  std::vector<Chip> fallback_stake() const;
  void seated_bot(RlSeat& s) const { s.lucky = lucky_number(s.name); }
  // The spin and its settlement; the room then pauses.
  void draw(std::uint64_t now, TickOutput& out);
};

}  // namespace qev::poker::tables
