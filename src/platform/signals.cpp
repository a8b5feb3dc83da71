#include "platform/signals.hpp"

#include <asio/signal_set.hpp>
#include <asio/use_awaitable.hpp>

#include <csignal>

#ifdef _WIN32
#include <windows.h>
#endif

#include "platform/error_text.hpp"

namespace qev::platform {

#ifdef _WIN32

namespace {

// Ctrl+C and Ctrl+Break reach the signal set as SIGINT and SIGBREAK through
// the C runtime's own console handler. Closing the console window, logging
// off and shutting down have no signal: they are turned into SIGINT here,
// and the handler then waits, because Windows ends the process as soon as
// it returns; the shutdown ends it first, through main's return.
BOOL WINAPI on_console_event(DWORD event) {
  switch (event) {
    case CTRL_CLOSE_EVENT:
    case CTRL_LOGOFF_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      std::raise(SIGINT);
      Sleep(INFINITE);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

#endif

struct ShutdownSignals::Impl {
  explicit Impl(const asio::any_io_executor& executor) : set(executor) {}
#ifdef _WIN32
  ~Impl() {
    if (console_handler) SetConsoleCtrlHandler(on_console_event, FALSE);
  }
  bool console_handler = false;
#endif
  asio::signal_set set;
};

ShutdownSignals::ShutdownSignals(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
ShutdownSignals::ShutdownSignals(ShutdownSignals&&) noexcept = default;
ShutdownSignals& ShutdownSignals::operator=(ShutdownSignals&&) noexcept = default;
ShutdownSignals::~ShutdownSignals() = default;

Result<ShutdownSignals> ShutdownSignals::install(const asio::any_io_executor& executor) {
  auto impl = std::make_unique<Impl>(executor);
  std::error_code ec;
  impl->set.add(SIGINT, ec);
  if (ec) return fail(Error(error_text(ec)).context("installing the Ctrl+C handler"));
#ifdef _WIN32
  impl->set.add(SIGBREAK, ec);
  if (ec) return fail(Error(error_text(ec)).context("installing the Ctrl+Break handler"));
  if (!SetConsoleCtrlHandler(on_console_event, TRUE))
    return fail(Error(error_text(last_error())).context("installing the console window's close handler"));
  impl->console_handler = true;
#else
  impl->set.add(SIGTERM, ec);
  if (ec) return fail(Error(error_text(ec)).context("installing the SIGTERM handler"));
#endif
  return ShutdownSignals(std::move(impl));
}

asio::awaitable<void> ShutdownSignals::wait() {
  auto wait = impl_->set.async_wait(asio::use_awaitable);
  co_await std::move(wait);
}

}  // namespace qev::platform
