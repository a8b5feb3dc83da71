// Video feedback: every kFeedbackPeriod each publisher whose app asked for
// it ("video_feedback" at login) hears, per video track with viewers, how
// each viewer is doing (`video_feedback` {track, viewers}): its round-trip
// time, how much of it is queueing, how late its oldest packet is, the rate
// it takes in, its loss and the packets shed for it. The "feedback" switch
// of the AB list turns it off.
//
// Thread safety: a round holds the hub state lock while it samples and
// queues, taking the forwarders' locks inside it.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <memory>
#include <stop_token>

#include "base/clock.hpp"
#include "proto/records/voice.hpp"
#include "server/hub/ids.hpp"

namespace qev::hub {

class Forwarder;
class Hub;
class Link;

inline constexpr std::chrono::milliseconds kFeedbackPeriod{500};

// One viewer's sample at `now`, from its connection's statistics. The
// viewer's first sample reports no rate and no loss; later ones those since
// the sample before. Takes the forwarder's delivered bytes and shed count.
records::VideoFeedback feedback_sample(Forwarder& forwarder, VoiceNumber viewer, const Link& conn, Instant now);

// One round: every publisher that wants feedback gets one `video_feedback`
// per track that has viewers.
void media_feedback_round(Hub& hub);

// Runs a round at once and then every kFeedbackPeriod (late rounds are not
// caught up) until `stop` is requested or the hub is gone; returns at once
// under the "feedback" switch.
asio::awaitable<void> media_feedback(std::weak_ptr<Hub> hub, std::stop_token stop);

}  // namespace qev::hub
