// Waiting on a session's queue from a coroutine: the writer task's loop is
//   while (co_await wait_for_frames(reader)) { take, write, written }
// and ends once every Outbox copy is gone and the queue is empty.
//
// Thread safety: as OutboxReader.
#pragma once

#include <asio/awaitable.hpp>

#include "server/hub/outbox_reader.hpp"

namespace qev::hub {

// Waits until a frame is queued (true) or the queue is empty and every
// Outbox copy is gone (false). Resumes on the awaiting coroutine's executor;
// supports cancellation. `reader` must outlive the wait.
asio::awaitable<bool> wait_for_frames(OutboxReader& reader);

}  // namespace qev::hub
