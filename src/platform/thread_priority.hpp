// Lowers the calling thread's scheduling priority, for work that must never
// delay what members wait on: the casino's rounds beside chat and voice.
//
// Linux: the thread's nice value goes up by `kBackgroundNice` (no privilege
// is needed to lower one's own priority). Windows: THREAD_PRIORITY_BELOW_NORMAL.
//
// Thread safety: acts on the calling thread only.
#pragma once

namespace qev::platform {

// How much lower than the rest of the process, in nice steps. At 10 the
// scheduler gives such a thread about a tenth of a core that a normal thread
// also wants, and all of an idle one.
inline constexpr int kBackgroundNice = 10;

// Returns false when the system refused; the thread then runs as before.
bool lower_thread_priority();

}  // namespace qev::platform
