// The switches of the AB list that change how media is forwarded. The hub
// reads them once, when it is built.
//
// Thread safety: plain values.
#pragma once

namespace qev::hub {

struct MediaSwitches {
  bool shed = false;      // "shed": judge lateness by the budget fixed at subscription
  bool fair = false;      // "fair": media streams keep the transport's default priority
  bool feedback = false;  // "feedback": no `video_feedback` is sent
};

}  // namespace qev::hub
