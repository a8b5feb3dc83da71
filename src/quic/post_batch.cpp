#include "quic/post_batch.hpp"

#include <asio/execution/context.hpp>
#include <asio/dispatch.hpp>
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
  post_groups();
}

void PostBatch::hand_over() {
  if (current) current->post_groups();
}

void PostBatch::post_groups() {
  for (Group& g : groups_) {
    const asio::any_io_executor first = g.pieces.front().executor;
    if (g.pieces.size() == 1 && !kept_) {
      asio::post(first, std::move(g.pieces.front().work));
    } else {
      // Posted through the first piece's executor, and each piece
      // dispatched from there: on that context's thread a piece for the
      // context itself, or for a strand not running elsewhere, runs then
      // and there, so the pieces take one hand-off in all, in the order
      // they came. The batch's tokens go with the hand-off once its
      // pieces have run.
      asio::post(first, [pieces = std::move(g.pieces), kept = kept_]() mutable {
        for (Piece& p : pieces) asio::dispatch(p.executor, std::move(p.work));
      });
    }
  }
  groups_.clear();
  kept_.reset();
  counted_ = 0;
}

bool PostBatch::active() { return current != nullptr; }

std::size_t PostBatch::count_one() { return current ? ++current->counted_ : 0; }

void keep_until_run(std::shared_ptr<void> token) {
  if (!current) return;
  if (!current->kept_) current->kept_ = std::make_shared<std::vector<std::shared_ptr<void>>>();
  current->kept_->push_back(std::move(token));
}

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
