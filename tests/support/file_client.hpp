// The client's side of a file stream, for tests: open a bidirectional
// stream beside the control stream, write the preamble "VRNF", one request
// frame and the upload's bytes, finish, and read the reply header and the
// bytes that follow it to the end of the stream.
//
// Thread safety: each call is its own coroutine and stream.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <asio/awaitable.hpp>

#include "base/bytes.hpp"
#include "quic/connection.hpp"

namespace qev::test {

inline constexpr std::string_view kFilePreamble = "VRNF";

// What came back on one file stream.
struct FileAnswer {
  bool replied = false;  // a reply header arrived
  bool ok = false;
  std::string id, mime, error;
  std::uint64_t size = 0;
  Bytes bytes;  // what followed the header
};

// Runs one file stream: `preamble`, the frame of `request`, then `body`.
asio::awaitable<FileAnswer> file_op(quic::Connection connection, std::string request, Bytes body = {},
                                    std::string_view preamble = kFilePreamble);

// One file stream in two steps, for a test that acts between them: the
// first writes `preamble`, the frame of `request` and `first`, and leaves
// the stream open (none when it could not be opened or written); the
// second writes `rest`, finishes and reads the answer.
asio::awaitable<std::optional<quic::BiStream>> begin_file_op(quic::Connection connection, std::string request,
                                                             Bytes first, std::string_view preamble = kFilePreamble);
asio::awaitable<FileAnswer> end_file_op(quic::BiStream stream, Bytes rest);

// The requests' JSON.
std::string put_request(std::string_view kind, std::string_view name, std::size_t size);
std::string get_request(std::string_view id);
std::string backup_request(std::string_view item);

// `n` bytes that differ from their neighbours.
Bytes pattern(std::size_t n);

}  // namespace qev::test
