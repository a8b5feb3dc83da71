// The signals that stop the server: Ctrl+C (SIGINT) on every build; on
// Linux the termination signal (SIGTERM) as well; on Windows Ctrl+Break
// (SIGBREAK) and closing the console window, logging off or shutting down,
// which arrive as SIGINT.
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
  // Installs the handlers. Errors: "installing the Ctrl+C handler",
  // "installing the SIGTERM handler" (Linux), "installing the Ctrl+Break
  // handler" or "installing the console window's close handler" (Windows),
  // with the system's error as cause.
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
