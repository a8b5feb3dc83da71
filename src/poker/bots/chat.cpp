/*
 * Decides whether a bot speaks and with which line, and names the situation that a bot's own
 * action amounts to. maybe_say takes a ChatTrigger, such as the one chat_trigger returns, rolls
 * whether to speak at all, then tries the shared, personal and generic lines in that order,
 * leaving out what was heard lately. The weights, the shared table and the generic table are
 * indexed by the trigger's number, so their order has to follow the enum. Nothing is remembered
 * between calls: the recent lines and the random stream come from the caller.
 */
#include "poker/bots/chat.hpp"

#include <algorithm>
#include <array>

#include "poker/bots/strategy.hpp"
#include "poker/bots/view.hpp"

namespace qev::poker {
namespace talk {
namespace {

using T = ChatTrigger;

// How likely each situation is to get a word, before the bot's chattiness.
constexpr std::array<double, kChatTriggers> kWeights = {0.12, 0.3, 0.45, 0.22, 0.55, 0.25,
                                                         0.15, 0.2, 0.6,  0.5,  0.35};

// Tier 1: teasing lines any bot may use.
constexpr std::string_view kWonNoShowdown[] = {
    "You fold like a lawn chair.",
    "Thanks for the donation.",
    "Didn't even have to show them. Manners.",
    "I'll take that. You weren't using it.",
};
constexpr std::string_view kWonShowdown[] = {
    "Read you like a menu.",
    "The cards spoke. They said 'mine'.",
    "Nice try. Really. Almost.",
    "That's what the river is for.",
    "You had a hand. I had a better one. Simple.",
};
constexpr std::string_view kWonBigPot[] = {
    "Now that's a pot worth stacking.",
    "I'm going to need a bigger table for these.",
    "Somebody count that for me. Slowly.",
};
constexpr std::string_view kLostShowdown[] = {
    "Fine. Enjoy it while it lasts.",
    "I let you have that one. For morale.",
    "Remember that hand. I will.",
};
constexpr std::string_view kBadBeat[] = {
    "Of course. Of course that card came.",
    "The deck owes me one now.",
    "Unbelievable. Truly, deeply unbelievable.",
};
constexpr std::string_view kWentAllIn[] = {
    "All in. I can hear you sweating from here.",
    "Everything in the middle. Your move.",
    "All of it. Call if you dare.",
};
constexpr std::string_view kCalledAllIn[] = {
    "I call. Let's see what you're hiding.",
    "Show me. I'm paying to look.",
};
constexpr std::string_view kOtherBigPot[] = {
    "Enjoy it. It's only on loan.",
    "Big pot. Don't spend it all at once.",
    "Save some chips for the rest of us.",
};
constexpr std::string_view kBusted[] = {
    "Busted. I'll be back with a bigger stack.",
    "Out of chips, not out of opinions.",
};
constexpr std::string_view kOtherBusted[] = {
    "And stay down.",
    "Thanks for playing. Mind the door.",
    "One less stack to worry about.",
};
constexpr std::string_view kSatDown[] = {
    "Ah, new money. I mean: new friend.",
    "Fresh chips at the table. Lovely.",
    "Welcome. Try not to tip the dealer all at once.",
};

// Position is the trigger's number, as in kWeights and kGeneric: entry 4 has to be the bad_beat
// lines. A new trigger needs an entry at the same place in all three. One left off the end would
// still compile, giving an empty span here and a weight of 0 in kWeights.
constexpr std::array<std::span<const std::string_view>, kChatTriggers> kShared = {
    kWonNoShowdown, kWonShowdown, kWonBigPot, kLostShowdown, kBadBeat,   kWentAllIn,
    kCalledAllIn,   kOtherBigPot, kBusted,    kOtherBusted,  kSatDown};

// Tier 2: each personality's own lines.
struct OwnLine {
  // Has to equal BotProfile::name exactly; a name that differs in one letter matches no profile,
  // and nothing reports it.
  std::string_view profile;
  T trigger;
  std::string_view text;
};

// lines() scans the whole table, so the grouping by personality is only for reading. Rows may
// share a profile and a trigger, as Ace has two for won_showdown, and are then equally likely. A
// missing pair, such as Wren with went_all_in, leaves that bot to the shared and generic lines.
constexpr OwnLine kOwn[] = {
    {"Ace", T::won_no_showdown, "Position and patience. That's the whole trick."},
    {"Ace", T::won_showdown, "Exactly where I put you."},
    {"Ace", T::won_showdown, "Good call. Wrong hand."},
    {"Ace", T::lost_showdown, "Well played. I'll remember the line."},
    {"Ace", T::went_all_in, "I like my spot. Do you like yours?"},
    {"Ace", T::sat_down, "Good luck. Play well, and I'll play better."},

    {"Blaze", T::won_no_showdown, "Raise, raise, raise, collect. Repeat."},
    {"Blaze", T::won_no_showdown, "Scared money never wins. Yours just proved it."},
    {"Blaze", T::won_big_pot, "BOOM. That's how you build a stack!"},
    {"Blaze", T::lost_showdown, "Worth it. Totally worth it."},
    {"Blaze", T::went_all_in, "Why bet some when you can bet ALL?"},
    {"Blaze", T::went_all_in, "Shove o'clock!"},
    {"Blaze", T::busted, "Reload! Somebody get me a reload!"},
    {"Blaze", T::sat_down, "Fresh blood! Let's gamble!"},

    {"Cinder", T::won_showdown, "I was never worried. You should have been."},
    {"Cinder", T::won_big_pot, "Slowly, slowly, then all at once."},
    {"Cinder", T::lost_showdown, "Hm. You saw through that one."},
    {"Cinder", T::sat_down, "Welcome. Make yourself comfortable. Nothing suspicious here."},

    {"Dusk", T::won_no_showdown, "I waited. It paid."},
    {"Dusk", T::won_showdown, "I only play the good ones. You knew that."},
    {"Dusk", T::lost_showdown, "Even the good ones lose sometimes."},
    {"Dusk", T::other_busted, "Patience would have saved you."},
    {"Dusk", T::sat_down, "Hello. Take your time. I will."},

    {"Ember", T::won_no_showdown, "Pressure makes diamonds. And pots."},
    {"Ember", T::won_showdown, "Loose is a style, not a weakness."},
    {"Ember", T::went_all_in, "Let's make this interesting."},
    {"Ember", T::sat_down, "Another player! More action!"},

    {"Flint", T::won_no_showdown, "Solid."},
    {"Flint", T::won_showdown, "Had it. Showed it."},
    {"Flint", T::lost_showdown, "Next one."},
    {"Flint", T::bad_beat, "Hm. That's poker."},
    {"Flint", T::busted, "Done for now."},
    {"Flint", T::sat_down, "Evening."},

    {"Gale", T::won_showdown, "The draw came in! It always comes in. Eventually."},
    {"Gale", T::lost_showdown, "One more card and that was mine."},
    {"Gale", T::bad_beat, "Chased all the way down and caught by someone else's draw. Rude."},
    {"Gale", T::went_all_in, "Feeling lucky. Very lucky."},
    {"Gale", T::sat_down, "Welcome! Suited connectors, anyone?"},

    {"Hex", T::won_no_showdown, "Tight or wild? Guess again."},
    {"Hex", T::won_showdown, "Bet you didn't see that coming. Neither did I."},
    {"Hex", T::lost_showdown, "The other me would have folded."},
    {"Hex", T::went_all_in, "Chaos has a stack size, and it's all of it."},
    {"Hex", T::sat_down, "Welcome to the table. Expect nothing."},

    {"Ivy", T::won_no_showdown, "Positive expectation, realised."},
    {"Ivy", T::won_showdown, "The math was on my side. It usually is."},
    {"Ivy", T::lost_showdown, "Correct call, wrong outcome. Variance."},
    {"Ivy", T::bad_beat, "I was 82% to win. The other 18% sends its regards."},
    {"Ivy", T::sat_down, "Hello. I'll be keeping track of the odds."},

    {"Jinx", T::won_showdown, "I called and I WON. Best feeling."},
    {"Jinx", T::lost_showdown, "Worth it to see them. Always worth it."},
    {"Jinx", T::called_all_in, "I call! I have to know. It's a condition. A fun one."},
    {"Jinx", T::other_big_pot, "Whoa, nice pot. Did you have it? Show me!"},
    {"Jinx", T::sat_down, "Hi! Do you bluff? Please say you bluff."},

    {"Koda", T::won_no_showdown, "Push hard enough and they all fold."},
    {"Koda", T::won_big_pot, "Big bets, big pots. Simple."},
    {"Koda", T::lost_showdown, "You won't call me next time."},
    {"Koda", T::went_all_in, "Here's the pressure. Feel it."},
    {"Koda", T::sat_down, "New player. Let's see what you're made of."},

    {"Lux", T::won_showdown, "Value, darling. Pure value."},
    {"Lux", T::won_big_pot, "A pot this size deserves a little applause."},
    {"Lux", T::lost_showdown, "Ah well. Style points still count."},
    {"Lux", T::sat_down, "Welcome. Do try to keep up."},

    {"Moss", T::won_showdown, "The hand came to me. I didn't chase it."},
    {"Moss", T::lost_showdown, "It flows away. It flows back."},
    {"Moss", T::bad_beat, "Breathe in. Breathe out. Fold the next one."},
    {"Moss", T::other_busted, "Rest now. The cards will still be here."},
    {"Moss", T::sat_down, "Welcome. There's no hurry here."},

    {"Nova", T::won_showdown, "Bluff or not? This time, not. Probably."},
    {"Nova", T::won_big_pot, "Supernova pot! I love it."},
    {"Nova", T::lost_showdown, "You caught me. Good for you."},
    {"Nova", T::went_all_in, "Wheee! All of it!"},
    {"Nova", T::sat_down, "Hi! Buckle up."},

    {"Onyx", T::won_showdown, "Mm."},
    {"Onyx", T::won_big_pot, "Quietly, then."},
    {"Onyx", T::lost_showdown, "Hm."},
    {"Onyx", T::bad_beat, "..."},
    {"Onyx", T::sat_down, "Mm. Welcome."},

    {"Pike", T::won_no_showdown, "Smelled the weakness. Took the pot."},
    {"Pike", T::won_showdown, "Caught you. Hook, line and sinker."},
    {"Pike", T::lost_showdown, "You got away this time."},
    {"Pike", T::went_all_in, "Your stack's in my sights now."},
    {"Pike", T::sat_down, "Fresh fish. I mean: welcome."},

    {"Quill", T::won_showdown, "I worked that one out three streets ago."},
    {"Quill", T::lost_showdown, "Let me note that down for later."},
    {"Quill", T::bad_beat, "Statistically, that shouldn't happen often. And yet."},
    {"Quill", T::busted, "I'll have to think this all through again."},
    {"Quill", T::sat_down, "Welcome. I'll be taking notes, don't mind me."},

    {"Rook", T::won_no_showdown, "Methodical. Always methodical."},
    {"Rook", T::won_showdown, "I only play what I can defend."},
    {"Rook", T::lost_showdown, "A calculated loss. Still a loss."},
    {"Rook", T::sat_down, "Welcome. Take a seat, carefully."},

    {"Sage", T::won_showdown, "Balance in all things. Especially ranges."},
    {"Sage", T::lost_showdown, "A lesson is never a loss."},
    {"Sage", T::other_big_pot, "Well played. Truly."},
    {"Sage", T::sat_down, "Welcome, friend. Play well."},

    {"Tarn", T::won_showdown, "Called it down and it worked out. Nice."},
    {"Tarn", T::lost_showdown, "Ah well, no worries."},
    {"Tarn", T::bad_beat, "That's rough. Oh well, next hand."},
    {"Tarn", T::called_all_in, "Sure, why not. I'll call."},
    {"Tarn", T::sat_down, "Hey, welcome. Relax, it's just cards."},

    {"Wren", T::won_showdown, "My lucky charm works! Told you."},
    {"Wren", T::lost_showdown, "I knew I shouldn't have sat facing north."},
    {"Wren", T::sat_down, "Welcome! Please don't sit in my lucky direction."},
};

// Tier 3: plain lines by level (0 rookie, 3 shark, 4 genius, or any).
constexpr std::uint8_t kAny = kAnyLevel, kRookie = 0, kShark = 3, kGenius = 4;

// The tag limits who may use a line: a level 4 bot chooses here among the four kAny and the two
// kGenius lines. Levels 1 and 2 have no tag of their own in these tables and get the kAny lines
// alone.
constexpr GenericLine kGWonNoShowdown[] = {
    {kAny, "I'll take it."},
    {kAny, "Nobody wanted it? Mine then."},
    {kAny, "Small pots add up."},
    {kAny, "Thank you, thank you."},
    {kRookie, "Wait, everyone folded? Is that good? That's good!"},
    {kRookie, "I didn't even have anything! Oops, shouldn't say that."},
    {kShark, "Fold equity is a beautiful thing."},
    {kGenius, "Your range was capped. My bet was not."},
    {kGenius, "That river bet represented exactly what you feared."},
};
constexpr GenericLine kGWonShowdown[] = {
    {kAny, "Ship it."},
    {kAny, "Good hand. Mine was better."},
    {kAny, "I'll stack these right here."},
    {kAny, "That's a winner."},
    {kAny, "Thanks for paying me off."},
    {kRookie, "I won? I WON! Sorry. Inside voice. Good hand though!"},
    {kRookie, "Is that a flush? I think that's a flush! It is!"},
    {kShark, "You paid to see it. Hope it was worth it."},
    {kShark, "Thin value, thick pot."},
    {kGenius, "Your line didn't add up. The showdown agreed."},
};
// Each generic table has at least two kAny rows, so that a bot of any level has a last resort when
// the earlier tiers are used up or passed over.
constexpr GenericLine kGWonBigPot[] = {
    {kAny, "Now that's a pot."},
    {kAny, "Big one. I'll take it."},
    {kRookie, "That's so many chips! Are these all mine?"},
    {kShark, "That one covers the week."},
    {kGenius, "A pot that size is where the edge pays."},
};
constexpr GenericLine kGLostShowdown[] = {
    {kAny, "Nice hand."},
    {kAny, "Good call."},
    {kAny, "You had it. Fair enough."},
    {kAny, "Can't win them all."},
    {kAny, "Well played."},
    {kRookie, "Aw. I really thought I had that."},
    {kRookie, "Wait, that beats mine? How?"},
    {kShark, "Noted."},
    {kGenius, "Correct line, losing hand. It happens."},
};
constexpr GenericLine kGBadBeat[] = {
    {kAny, "Ouch."},
    {kAny, "That one hurt."},
    {kAny, "Brutal river."},
    {kRookie, "But I had such a good hand! Is this game broken?"},
    {kShark, "Got it in good. That's all I can do."},
    {kGenius, "I was a big favorite there. The deck disagreed. The deck is allowed to disagree."},
};
constexpr GenericLine kGWentAllIn[] = {
    {kAny, "All in."},
    {kAny, "Everything."},
    {kAny, "Let's settle this."},
    {kAny, "Your decision."},
    {kRookie, "All in! Wait, that's everything, right? Yes. All in!"},
    {kShark, "Call if you've got it."},
    {kGenius, "At this stack depth, it's a shove or a fold. I shove."},
};
constexpr GenericLine kGCalledAllIn[] = {
    {kAny, "I call."},
    {kAny, "Let's see them."},
    {kRookie, "I call! I think? Yes, call!"},
};
constexpr GenericLine kGOtherBigPot[] = {
    {kAny, "Nice pot."},
    {kAny, "Well won."},
    {kRookie, "Wow, that's a lot of chips!"},
    {kGenius, "A well-played hand, and a big one."},
};
constexpr GenericLine kGBusted[] = {
    {kAny, "I'm out."},
    {kAny, "That's my stack gone."},
    {kRookie, "All gone? Already?"},
};
constexpr GenericLine kGOtherBusted[] = {
    {kAny, "Tough break."},
    {kAny, "Good game."},
    {kShark, "Short stacks don't last."},
};
constexpr GenericLine kGSatDown[] = {
    {kAny, "Oh good, company. Pull up a chair."},
    {kAny, "Welcome aboard."},
    {kRookie, "Hi! I'm new too. Well, newish."},
    {kShark, "Welcome. Bring chips."},
};

constexpr std::array<std::span<const GenericLine>, kChatTriggers> kGeneric = {
    kGWonNoShowdown, kGWonShowdown, kGWonBigPot, kGLostShowdown, kGBadBeat, kGWentAllIn,
    kGCalledAllIn,   kGOtherBigPot, kGBusted,    kGOtherBusted,  kGSatDown};

// Compares exact text, so two lines that differ by a full stop count as different lines.
bool is_recent(std::span<const std::string> recent, std::string_view text) {
  return std::find(recent.begin(), recent.end(), text) != recent.end();
}

// Asks the stream once, even for a single candidate, and copies the line into a string the caller
// owns. REQUIRES: candidates is not empty, which maybe_say checks before each call.
std::string pick(std::span<const std::string_view> candidates, FairStream& stream) {
  return std::string(candidates[stream.below(static_cast<std::uint32_t>(candidates.size()))]);
}

}  // namespace

// ChatTrigger::none is 11, equal to kChatTriggers, so the bound check turns it into an empty span;
// without the check the lookup would run past the array.
std::span<const std::string_view> shared_lines(ChatTrigger trigger) {
  const auto i = static_cast<std::size_t>(trigger);
  return i < kChatTriggers ? kShared[i] : std::span<const std::string_view>{};
}

std::span<const GenericLine> generic_lines(ChatTrigger trigger) {
  const auto i = static_cast<std::size_t>(trigger);
  return i < kChatTriggers ? kGeneric[i] : std::span<const GenericLine>{};
}

// The views point at string literals and outlive the vector. maybe_say relies on this when it
// filters a temporary result of this function and keeps the views.
std::vector<std::string_view> lines(const BotProfile& profile, ChatTrigger trigger) {
  std::vector<std::string_view> out;
  for (const OwnLine& l : kOwn) {
    if (l.trigger == trigger && l.profile == profile.name) out.push_back(l.text);
  }
  return out;
}

std::optional<std::string> maybe_say(ChatTrigger trigger, std::uint8_t level, const BotProfile& profile,
                                     std::span<const std::string> recent, FairStream& stream) {
  const auto t = static_cast<std::size_t>(trigger);
  // Protects the kWeights lookup, and returns before any draw, so the stream is left untouched.
  if (t >= kChatTriggers) return std::nullopt;
  // Chattiness 0.5 on a bad beat (weight 0.55) gives 0.275. Chattiness 2 on going bust gives 1.2,
  // cut to 0.9, so even a very talkative bot stays silent one time in ten.
  const double chance = std::min(profile.chattiness * kWeights[t], 0.9);
  // With >=, a chance of 0 can never pass, so a bot with chattiness 0 stays quiet. The draw is
  // spent either way.
  if (bots::draw(stream) >= chance) return std::nullopt;

  std::vector<std::string_view> candidates;
  // Clears the vector first, so that lines of a tier that lost its roll cannot be picked in a
  // later one.
  auto fresh = [&](auto&& texts) {
    candidates.clear();
    for (std::string_view text : texts) {
      if (!is_recent(recent, text)) candidates.push_back(text);
    }
  };

  fresh(kShared[t]);
  // The emptiness test has to stay on the left: it keeps the roll from being drawn for a tier with
  // nothing to say.
  if (!candidates.empty() && stream.below(100) < 20) return pick(candidates, stream);

  fresh(lines(profile, trigger));
  // Results 0 to 64 are 65 of the 100 values, so a tier reached with a candidate is used 65% of
  // the time.
  if (!candidates.empty() && stream.below(100) <= 64) return pick(candidates, stream);

  // This tier tests the level tag as well as the text, so it does not go through fresh. It has no
  // roll of its own: a bot that gets this far speaks if any line is left.
  candidates.clear();
  for (const GenericLine& l : kGeneric[t]) {
    if ((l.tag == kAnyLevel || l.tag == level) && !is_recent(recent, l.text)) candidates.push_back(l.text);
  }
  // A bot can pass the first roll and still say nothing. Earlier tiers that had fresh lines but
  // lost their roll are not tried again.
  if (candidates.empty()) return std::nullopt;
  return pick(candidates, stream);
}

}  // namespace talk

namespace room {

// Expects the view the decision was made from. If the call were already applied, the bot's bet
// would have caught up with the all-in and the comparison below would no longer find it.
ChatTrigger chat_trigger(const BotView& view, Act kind, std::uint64_t amount) {
  switch (kind) {
    case Act::call: {
      const std::uint64_t own = view.me().bet;
      // An all-in for no more than the bot's own bet is not what the call answers. With 50 in
      // front of the bot, an opponent all in for 200 gives called_all_in; one all in for 30 does
      // not.
      const bool facing_all_in = std::any_of(view.players.begin(), view.players.end(), [&](const ViewPlayer& p) {
        return p.seat != view.seat && !p.folded && p.all_in && p.bet > own;
      });
      return facing_all_in ? ChatTrigger::called_all_in : ChatTrigger::none;
    }
    case Act::raise:
      // Only in no-limit does the largest raise mean the whole stack; under another limit it can
      // leave chips behind. With max_to 800, a raise to 800 falls through to the all-in case and a
      // raise to 799 gives none.
      if (view.limit != Limit::no_limit || amount < view.legal.max_to) return ChatTrigger::none;
      [[fallthrough]];
    case Act::all_in:
      // When the bot may not raise, putting in its last chips can only be a call, so it is
      // announced as one.
      return view.legal.can_raise ? ChatTrigger::went_all_in : ChatTrigger::called_all_in;
    case Act::fold:
    case Act::check:
      break;
  }
  return ChatTrigger::none;
}

}  // namespace room
}  // namespace qev::poker
