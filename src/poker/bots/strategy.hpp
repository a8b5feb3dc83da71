// How a bot of the levels rookie to shark decides: an estimate of its hand
// (the Chen score before the flop in Hold'em, else a Monte Carlo equity), a
// little noise, and thresholds bent by its personality. The genius level
// takes its own path (poker/bots/genius.hpp); genius::decide is the one entry
// for every level.
//
// Pure apart from advancing the stream; the order of the draws is part of
// the behaviour.
#pragma once

#include <cstdint>
#include <span>

#include "poker/bots/profiles.hpp"
#include "poker/bots/view.hpp"
#include "poker/fair.hpp"

namespace qev::poker::bots {

// A bot's action: `amount` is the raise-to amount of a raise or an all-in.
struct Decision {
  Act action = Act::fold;
  std::uint64_t amount = 0;
  bool operator==(const Decision&) const = default;
};

// The personality values a bot plays one hand with: the profile's, except
// that a wildcard (style 10) switches every hand between tight, its own and
// wild by the button, its seat and the big blind.
struct HandPersonality {
  double looseness, aggression, bluffing, stickiness, trapping, bet_size;
};
HandPersonality hand_personality(const BotProfile& profile, const BotView& view);

// The Chen score of two hole cards: 20 for Aces, -1.5 for Seven-Two
// offsuit. REQUIRES: two cards.
double chen_score(Card a, Card b);

// The decision of a bot of level rookie to shark (not genius).
Decision decide_by_level(const BotView& view, Level level, const HandPersonality& style, FairStream& stream);

// A uniform draw in [0, 1) in steps of 1 / 10000.
double draw(FairStream& stream);

// `to` cut to whole chips (a negative or undefined value is 0) and kept
// within the legal raise range.
std::uint64_t clamp_raise(double to, const Legal& legal);

}  // namespace qev::poker::bots
