#include "quic/post_batch.hpp"

#include <asio/execution/context.hpp>
#include <asio/post.hpp>
#include <asio/query.hpp>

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

PostBatch::~PostBatch() {
  if (outer_) return;
  current = nullptr;
  for (Group& g : groups_) {
    if (g.pieces.size() == 1) {
      Piece& p = g.pieces.front();
      asio::post(p.executor, std::move(p.work));
      continue;
    }
    // Posted through the first piece's executor, which may be a strand: the
    // pieces for that strand then run in order after this hand-off, and the
    // others are queued on their own strands without waking anyone.
    const asio::any_io_executor first = g.pieces.front().executor;
    asio::post(first, [pieces = std::move(g.pieces)]() mutable {
      for (Piece& p : pieces) asio::post(p.executor, std::move(p.work));
    });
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
