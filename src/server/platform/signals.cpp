/*
 * Waits for the stop signals through an asio signal set kept in Impl, which is complete only here,
 * so the destructor and the moves are defined here too.
 */
#include "server/platform/signals.hpp"

#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>

namespace qev::platform {

struct ShutdownSignals::Impl {
  explicit Impl(const asio::any_io_executor& executor) : set(executor) {}
  asio::signal_set set;
};

ShutdownSignals::ShutdownSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShutdownSignals::ShutdownSignals(ShutdownSignals&&) noexcept = default;
ShutdownSignals& ShutdownSignals::operator=(ShutdownSignals&&) noexcept = default;
ShutdownSignals::~ShutdownSignals() = default;

Result<ShutdownSignals> ShutdownSignals::install(const asio::any_io_executor& executor) {
  auto impl = std::make_unique<Impl>(executor);
  std::error_code ec;
  // SIGINT is registered first; if a later step fails, dropping impl also takes it out again.
  impl->set.add(SIGINT, ec);
  if (ec) return fail(Error(ec.message()).context("installing the Ctrl+C handler"));
#ifndef _WIN32
  impl->set.add(SIGTERM, ec);
  if (ec) return fail(Error(ec.message()).context("installing the SIGTERM handler"));
#endif
  return ShutdownSignals(std::move(impl));
}

asio::awaitable<void> ShutdownSignals::wait() {
  // Needs an object that hasn't been moved from: a move leaves impl_ null.
  auto wait = impl_->set.async_wait(asio::use_awaitable);
  co_await std::move(wait);
}

}  // namespace qev::platform
