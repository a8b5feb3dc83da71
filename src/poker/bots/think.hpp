// How long a bot waits before its action is applied, so that bots look
// human at the table: longer for bigger decisions and later streets, with
// the personality's pace, quick plays and long thinks, all drawn from the
// fair stream the caller passes in.
//
// Pure apart from advancing the stream.
#pragma once

#include <cstdint>

#include "poker/bots/profiles.hpp"
#include "poker/bots/view.hpp"
#include "poker/fair.hpp"

namespace qev::poker::bots {

// Milliseconds, 450 to 13000, before the bot's decided `action` (with
// `amount`, the raise-to amount of a raise) is applied.
std::uint64_t think_time_ms(const BotView& view, Level level, const BotProfile& profile, Act action,
                            std::uint64_t amount, FairStream& stream);

}  // namespace qev::poker::bots
