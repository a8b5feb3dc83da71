#include "quic/post_batch.hpp"

#include <asio/execution/context.hpp>
#include <asio/dispatch.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>

#include "platform/thread_priority.hpp"

namespace qev::quic {
namespace {

thread_local PostBatch* current = nullptr;

const void* context_of(const asio::any_io_executor& executor) {
  return &asio::query(executor, asio::execution::context);
}

}  // namespace

PostBatch::PostBatch() : outer_(current) {
  if (!outer_) current = this;
}

namespace {

// The writes a fan-out's pieces start are made in later turns of the
// pieces' context (each connection's packets, then the socket's send):
// the work is under way until the turns queued behind the pieces have
// passed too.
constexpr int kWriteTurns = 3;

void hold_for_turns(const asio::any_io_executor& executor, platform::Foreground work, int turns) {
  if (turns == 0) return;
  asio::post(executor, [executor, work = std::move(work), turns]() mutable {
    hold_for_turns(executor, std::move(work), turns - 1);
  });
}

}  // namespace

PostBatch::~PostBatch() {
  if (outer_) return;
  current = nullptr;
  for (Group& g : groups_) {
    const asio::any_io_executor first = g.pieces.front().executor;
    if (g.pieces.size() == 1) {
      asio::post(first, std::move(g.pieces.front().work));
    } else {
      // Posted through the first piece's executor, and each piece
      // dispatched from there: on that context's thread a piece for the
      // context itself, or for a strand not running elsewhere, runs then
      // and there, so the pieces take one hand-off in all, in the order
      // they came.
      asio::post(first, [pieces = std::move(g.pieces)]() mutable {
        for (Piece& p : pieces) asio::dispatch(p.executor, std::move(p.work));
      });
    }
    // What a member's request or a relay fans out is member-facing work,
    // which background threads stand aside for until its writes are made.
    if (platform::Foreground work; work.marks()) hold_for_turns(first, std::move(work), kWriteTurns);
  }
}

bool PostBatch::active() { return current != nullptr; }

void PostBatch::add(const asio::any_io_executor& executor, Work work) {
  const void* context = context_of(executor);
  for (Group& g : groups_) {
    if (g.context == context) {
      g.pieces.push_back({executor, std::move(work)});
      return;
    }
  }
  groups_.push_back({context, {}});
  groups_.back().pieces.push_back({executor, std::move(work)});
}

void post_batched(const asio::any_io_executor& executor, Work work) {
  if (current) {
    current->add(executor, std::move(work));
  } else {
    asio::post(executor, std::move(work));
  }
}

}  // namespace qev::quic
