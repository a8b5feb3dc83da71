/*
 * Runs the client's side of one file operation on its own QUIC stream: a length-prefixed JSON
 * request and the body go out, then a length-prefixed JSON header and the file's bytes come back.
 * file_op joins the two halves; a test that calls them itself can act between the first bytes and
 * the rest. The request builders and pattern supply what to send.
 */
#include "file_client.hpp"

#include <algorithm>
#include <array>

#include <fmt/format.h>

#include "proto/json/text_reader.hpp"
#include "qev_client.hpp"

namespace qev::test {
namespace {

// The length goes in big-endian: 300 bytes of JSON give the prefix 0, 0, 1, 44.
Bytes framed(std::string_view json) {
  const auto n = static_cast<std::uint32_t>(json.size());
  Bytes out(4 + json.size());
  out[0] = std::uint8_t(n >> 24);
  out[1] = std::uint8_t(n >> 16);
  out[2] = std::uint8_t(n >> 8);
  out[3] = std::uint8_t(n);
  std::copy(json.begin(), json.end(), out.begin() + 4);
  return out;
}

// A header that does not parse, is no object, or has no boolean "ok" counts as a refusal. The
// first "ok" member decides.
bool ok_of(const std::string& header) {
  json::TextReader reader(header);
  json::Value root;
  if (!reader.parse_value(root) || !root.is(json::Kind::Object)) return false;
  for (const auto& m : root.as_object()) {
    if (m.key == "ok") return m.value.is(json::Kind::Bool) && m.value.as_bool();
  }
  return false;
}

}  // namespace

// Gives nullopt when the stream cannot be opened or written. The preamble is only a view, so its
// text must live until this has been awaited.
asio::awaitable<std::optional<quic::BiStream>> begin_file_op(quic::Connection connection, std::string request,
                                                             Bytes first, std::string_view preamble) {
  auto opening = connection.open_bi();
  auto opened = co_await std::move(opening);
  if (!opened) co_return std::nullopt;
  quic::BiStream stream = std::move(*opened);
  Bytes sent(preamble.begin(), preamble.end());
  const Bytes frame = framed(request);
  sent.insert(sent.end(), frame.begin(), frame.end());
  sent.insert(sent.end(), first.begin(), first.end());
  auto writing = stream.send.write_all(ByteView(sent));
  if (!co_await std::move(writing)) co_return std::nullopt;
  co_return std::move(stream);
}

asio::awaitable<FileAnswer> end_file_op(quic::BiStream stream, Bytes rest) {
  FileAnswer out;
  if (!rest.empty()) {
    auto writing = stream.send.write_all(ByteView(rest));
    if (!co_await std::move(writing)) co_return out;
  }
  // Ends the sending side, so it must follow the last body bytes.
  stream.send.finish();

  std::array<std::uint8_t, 4> length{};
  auto reading = stream.recv.read_exact(length);
  if (!co_await std::move(reading)) co_return out;
  std::string header(std::size_t(length[0]) << 24 | std::size_t(length[1]) << 16 | std::size_t(length[2]) << 8 |
                         std::size_t(length[3]),
                     '\0');
  auto reading_header =
      stream.recv.read_exact(std::span(reinterpret_cast<std::uint8_t*>(header.data()), header.size()));
  if (!co_await std::move(reading_header)) co_return out;
  // Set only once the whole header is in: a stream that breaks earlier gives an answer with
  // replied unset.
  out.replied = true;
  out.ok = ok_of(header);
  out.id = text_at(header, {"id"}).value_or("");
  out.mime = text_at(header, {"mime"}).value_or("");
  out.error = text_at(header, {"error"}).value_or("");
  out.size = number_at(header, {"size"}).value_or(0);
  // One byte more than announced shows a server that sends too much.
  out.bytes.resize(out.size + 1);
  auto rest_of = stream.recv.read_full(out.bytes);
  auto got = co_await std::move(rest_of);
  // Cut to what came: for an announced size of 10 the buffer holds 11, so 10 bytes is a full
  // answer, 11 too many and fewer a short one. A failed read leaves it empty.
  out.bytes.resize(got ? *got : 0);
  co_return out;
}

asio::awaitable<FileAnswer> file_op(quic::Connection connection, std::string request, Bytes body,
                                    std::string_view preamble) {
  auto beginning = begin_file_op(std::move(connection), std::move(request), std::move(body), preamble);
  auto begun = co_await std::move(beginning);
  if (!begun) co_return FileAnswer{};
  // The whole body went out with the request, so nothing is left to send here.
  auto ending = end_file_op(std::move(*begun), {});
  co_return co_await std::move(ending);
}

// The arguments go into the JSON unescaped. The size is only what the request claims; the body is
// passed separately.
std::string put_request(std::string_view kind, std::string_view name, std::size_t size) {
  return fmt::format(R"({{"op":"put","kind":"{}","name":"{}","mime":"image/jpeg","size":{}}})", kind, name, size);
}
std::string get_request(std::string_view id) { return fmt::format(R"({{"op":"get","id":"{}"}})", id); }
std::string backup_request(std::string_view item) { return fmt::format(R"({{"op":"backup","item":"{}"}})", item); }

// Starts 7, 38, 69 and wraps at 256, so index 9 gives 30. As 31 is odd, any 256 bytes in a row are
// all different, and lost or shifted data shows.
Bytes pattern(std::size_t n) {
  Bytes b(n);
  for (std::size_t i = 0; i < n; ++i) b[i] = static_cast<std::uint8_t>(i * 31 + 7);
  return b;
}

}  // namespace qev::test
