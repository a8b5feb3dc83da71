/*
 * Turns an error code into readable text, and the calling thread's last system error into such a
 * code. On Windows a system code goes down a chain in system_text(): the message table, then the
 * built-in Winsock sentences, then the bare number, so it ends with some text. A portable code is
 * first translated to its Winsock number where one is listed and then takes the same chain.
 * Elsewhere the standard library's message is passed on as it is.
 */
#include "platform/error_text.hpp"

#ifdef _WIN32
#include <asio/error.hpp>

#include <windows.h>
#include <winsock2.h>

#include <string_view>
#include <utility>
#else
#include <cerrno>
#endif

namespace qev::platform {

#ifdef _WIN32

namespace {

// What Windows' own tables say for the Winsock codes a UDP socket or a
// name lookup can give, for systems whose tables lack them.
std::string_view winsock_text(int code) {
  // An unlisted code gives an empty view, which system_text() takes as the sign to fall back to
  // the number. These sentences have no closing full stop because they are added after the
  // trimming there.
  switch (code) {
    case WSAEINTR: return "A blocking operation was interrupted by a call to WSACancelBlockingCall";
    case WSAEBADF: return "The file handle supplied is not valid";
    case WSAEACCES: return "An attempt was made to access a socket in a way forbidden by its access permissions";
    case WSAEFAULT: return "The system detected an invalid pointer address in attempting to use a pointer argument in a call";
    case WSAEINVAL: return "An invalid argument was supplied";
    case WSAEMFILE: return "Too many open sockets";
    case WSAEWOULDBLOCK: return "A non-blocking socket operation could not be completed immediately";
    case WSAENOTSOCK: return "An operation was attempted on something that is not a socket";
    case WSAEMSGSIZE:
      return "A message sent on a datagram socket was larger than the internal message buffer or some other network limit, or the buffer used to receive a datagram into was smaller than the datagram itself";
    case WSAENOPROTOOPT:
      return "An unknown, invalid, or unsupported option or level was specified in a getsockopt or setsockopt call";
    case WSAEPROTONOSUPPORT: return "The requested protocol has not been configured into the system, or no implementation for it exists";
    case WSAEOPNOTSUPP: return "The attempted operation is not supported for the type of object referenced";
    case WSAEAFNOSUPPORT: return "An address incompatible with the requested protocol was used";
    case WSAEADDRINUSE: return "Only one usage of each socket address (protocol/network address/port) is normally permitted";
    case WSAEADDRNOTAVAIL: return "The requested address is not valid in its context";
    case WSAENETDOWN: return "A socket operation encountered a dead network";
    case WSAENETUNREACH: return "A socket operation was attempted to an unreachable network";
    case WSAENETRESET:
      return "The connection has been broken due to keep-alive activity detecting a failure while the operation was in progress";
    case WSAECONNRESET: return "An existing connection was forcibly closed by the remote host";
    case WSAENOBUFS:
      return "An operation on a socket could not be performed because the system lacked sufficient buffer space or because a queue was full";
    case WSAETIMEDOUT:
      return "A connection attempt failed because the connected party did not properly respond after a period of time, or established connection failed because connected host has failed to respond";
    case WSAECONNREFUSED: return "No connection could be made because the target machine actively refused it";
    case WSAEHOSTUNREACH: return "A socket operation was attempted to an unreachable host";
    case WSASYSNOTREADY: return "WSAStartup cannot function at this time because the underlying system it uses to provide network services is currently unavailable";
    case WSANOTINITIALISED: return "Either the application has not called WSAStartup, or WSAStartup failed";
    case WSAHOST_NOT_FOUND: return "No such host is known";
    case WSATRY_AGAIN: return "This is usually a temporary error during hostname resolution and means that the local server did not receive a response from an authoritative server";
    case WSANO_DATA: return "The requested name is valid, but no data of the requested type was found";
    default: return {};
  }
}

// The first call has no buffer and only measures; the second fills a string of exactly that size.
// `length` is explicit, so no closing zero is expected or counted. A failed measurement gives 0
// and so an empty string, which system_text() treats as no text found.
std::string utf8(const wchar_t* text, int length) {
  const int n = WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n > 0 ? n : 0), '\0');
  if (n > 0) WideCharToMultiByte(CP_UTF8, 0, text, length, out.data(), n, nullptr, nullptr);
  return out;
}

std::string system_text(int code) {
  wchar_t* buffer = nullptr;
  // With FORMAT_MESSAGE_ALLOCATE_BUFFER the call allocates the text and stores its address in
  // `buffer`, so the parameter really takes a pointer to a pointer, hence the cast.
  // FORMAT_MESSAGE_IGNORE_INSERTS leaves placeholders such as %1 as they are: no arguments are
  // passed to fill them.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS |
                                     FORMAT_MESSAGE_ALLOCATE_BUFFER,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&buffer), 0,
                                 nullptr);
  std::string text = n > 0 ? utf8(buffer, static_cast<int>(n)) : std::string();
  // The text has been copied by now. After a failed lookup `buffer` is still null, which
  // LocalFree() accepts.
  LocalFree(buffer);
  // The tables end their sentences with a full stop and a line break; a
  // cause reads better without either, as the other systems' texts do.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ' || text.back() == '.'))
    text.pop_back();
  // Checked after the trimming, so a table text of nothing but stops and line breaks counts as
  // missing too.
  if (text.empty()) text = winsock_text(code);
  if (text.empty()) text = "system error " + std::to_string(code);
  return text;
}

}  // namespace

// The Winsock code of a portable error code that the C runtime has no text
// for (its texts end with the C standard's own codes), or 0.
int winsock_code(const std::error_code& ec) {
  // The portable numbers are not Winsock's: asking the message tables for ec.value() directly
  // would give the text of some unrelated error.
  static constexpr std::pair<std::errc, int> kCodes[] = {
      {std::errc::address_in_use, WSAEADDRINUSE},
      {std::errc::address_not_available, WSAEADDRNOTAVAIL},
      {std::errc::address_family_not_supported, WSAEAFNOSUPPORT},
      {std::errc::connection_refused, WSAECONNREFUSED},
      {std::errc::connection_reset, WSAECONNRESET},
      {std::errc::host_unreachable, WSAEHOSTUNREACH},
      {std::errc::message_size, WSAEMSGSIZE},
      {std::errc::network_down, WSAENETDOWN},
      {std::errc::network_unreachable, WSAENETUNREACH},
      {std::errc::no_buffer_space, WSAENOBUFS},
      {std::errc::no_protocol_option, WSAENOPROTOOPT},
      {std::errc::not_a_socket, WSAENOTSOCK},
      {std::errc::operation_would_block, WSAEWOULDBLOCK},
      {std::errc::timed_out, WSAETIMEDOUT},
  };
  for (const auto& [errc, code] : kCodes)
    if (ec == errc) return code;
  // No listed code is 0, so 0 can mean "none" and error_text() can test the result as a condition.
  return 0;
}

std::string error_text(const std::error_code& ec) {
  // Asio keeps a category of its own for the system's codes there.
  if (ec.category() == std::system_category() || ec.category() == asio::error::get_system_category())
    return system_text(ec.value());
  // A portable address_in_use becomes WSAEADDRINUSE (10048) and so reads the same as the system's
  // own code 10048. One that is not listed, such as no_such_file_or_directory, falls through to
  // the category's own text.
  if (ec.category() == std::generic_category()) {
    if (const int code = winsock_code(ec)) return system_text(code);
  }
  return ec.message();
}

// Call it straight after the failed call: another system call in between may overwrite the value.
std::error_code last_error() { return {static_cast<int>(GetLastError()), std::system_category()}; }

#else

std::string error_text(const std::error_code& ec) { return ec.message(); }

std::error_code last_error() { return {errno, std::system_category()}; }

#endif

}  // namespace qev::platform
