// The signals that stop the server: Ctrl+C (SIGINT) on every build, and the
// termination signal (SIGTERM) as well on Linux.
//
// Thread safety: one task waits; the object lives on that task's executor.
#pragma once

#include <asio/any_io_executor.hpp>
#include <asio/awaitable.hpp>

#include <memory>

#include "base/result.hpp"

namespace qev::platform {

class ShutdownSignals {
 public:
  // Installs the handlers. Errors: "installing the Ctrl+C handler" or
  // "installing the SIGTERM handler", with the system's error as cause.
  [[nodiscard]] static Result<ShutdownSignals> install(const asio::any_io_executor& executor);

  ShutdownSignals(ShutdownSignals&&) noexcept;
  ShutdownSignals& operator=(ShutdownSignals&&) noexcept;
  // Removes the handlers; the signals act as before again.
  ~ShutdownSignals();

  // Completes when the first of the signals arrives.
  asio::awaitable<void> wait();

 private:
  struct Impl;
  explicit ShutdownSignals(std::unique_ptr<Impl> impl);
  std::unique_ptr<Impl> impl_;
};

}  // namespace qev::platform
