/*
 * Drives one test client over a single control stream. The steps build on each other: connect
 * stores the connection, open takes the stream's two halves from it, hello stores the server's
 * nonce, and login signs over that nonce and key material exported from the TLS session. Writes go
 * through send_raw and reads through read, which until, reply_to, next_of and ask repeat until a
 * frame fits. A frame they pass over is gone for later calls, so a test must wait for frames in
 * the order they arrive. Failures come back as results, with transport errors turned into text.
 */
#include "qev_client.hpp"

#include <charconv>

#include "proto/encoding.hpp"
#include "proto/frame_reader.hpp"
#include "proto/json/text_reader.hpp"
#include "proto/json/writer.hpp"
#include "quic/config.hpp"

namespace qev::test {
namespace {

// The value at `path`, read from a document parsed for the call.
template <class Read>
auto at_path(std::string_view json, std::initializer_list<std::string_view> path, Read read)
    -> decltype(read(json::Value())) {
  json::TextReader reader(json);
  json::Value v;
  if (!reader.parse_value(v)) return std::nullopt;
  for (std::string_view key : path) {
    if (v.is(json::Kind::Array)) {
      std::size_t at = 0;
      const auto [end, errc] = std::from_chars(key.data(), key.data() + key.size(), at);
      const auto items = v.as_array();
      // The whole key must be digits and in range: "0" picks the first item, while "1x" stops at
      // the x, "" has no digits and "5" in a three-item array is too large, so each of these gives
      // none.
      if (errc != std::errc() || end != key.data() + key.size() || at >= items.size()) return std::nullopt;
      // Copied out before v is overwritten, since the item may live in what v holds.
      json::Value next = items[at];
      v = next;
      continue;
    }
    if (!v.is(json::Kind::Object)) return std::nullopt;
    json::Value next;
    bool found = false;
    for (const auto& m : v.as_object()) {
      // The search goes on after a match, so with a duplicate key the last member counts.
      if (m.key == key) {
        next = m.value;
        found = true;
      }
    }
    if (!found) return std::nullopt;
    v = next;
  }
  // Runs while the reader and the document still exist; what `read` returns must own its data, as
  // the string copy in text_at does.
  return read(v);
}


}  // namespace

std::optional<std::string> text_at(std::string_view json, std::initializer_list<std::string_view> path) {
  return at_path(json, path, [](const json::Value& v) -> std::optional<std::string> {
    if (!v.is(json::Kind::String)) return std::nullopt;
    return std::string(v.as_string());
  });
}

std::optional<std::uint64_t> number_at(std::string_view json, std::initializer_list<std::string_view> path) {
  return at_path(json, path, [](const json::Value& v) -> std::optional<std::uint64_t> {
    // A number the reader classes as another kind gives none rather than a converted value.
    if (!v.is(json::Kind::Unsigned)) return std::nullopt;
    return v.as_unsigned();
  });
}

std::string json_string(std::string_view text) {
  json::Writer w;
  w.string(text);
  return std::move(w).take();
}

// id_ is computed from key_, which works because key_ is declared first in the class and so is
// built first.
QevClient::QevClient() : key_(crypto::SigningKey::generate()), id_(encoding::base64url_encode(key_.public_key())) {}

QevClient::QevClient(const crypto::Block32& seed)
    : key_(seed), id_(encoding::base64url_encode(key_.public_key())) {}

asio::awaitable<Status> QevClient::connect(quic::Endpoint from, asio::ip::udp::endpoint server) {
  auto config = quic::client_config({"vorne/1"}, quic::CertificateCheck::insecure_accept_any(), transport_);
  if (!config) co_return fail(std::move(config).error());
  auto started = from.connect(server, *config);
  if (!started) co_return fail(Error(started.error().text()));
  // Stored before the handshake, so after a failed one connection() and closed() still refer to
  // this attempt.
  connection_ = *started;
  auto handshake = connection_.handshake();
  auto done = co_await std::move(handshake);
  if (!done) co_return fail(Error(done.error().text()));
  co_return Status{};
}

asio::awaitable<Status> QevClient::open(std::string_view preamble) {
  auto opening = connection_.open_bi();
  auto opened = co_await std::move(opening);
  if (!opened) co_return fail(Error(opened.error().text()));
  // A second open replaces both halves, and later frames go over the new stream.
  send_ = std::move(opened->send);
  recv_ = std::move(opened->recv);
  co_return co_await send_raw(preamble);
}

asio::awaitable<Result<ServerFrame>> QevClient::hello() {
  auto reading = read();
  auto frame = co_await std::move(reading);
  if (!frame) co_return frame;
  if (frame->type != "hello") co_return fail(Error("expected hello, got " + frame->body));
  const auto nonce = text_at(frame->body, {"ev", "nonce"});
  const auto bytes = nonce ? encoding::key_bytes<32>(*nonce) : std::nullopt;
  if (!bytes) co_return fail(Error("hello without a nonce: " + frame->body));
  // Set only once every check has passed, so a failed hello leaves the earlier nonce in place.
  // login and submission_sig both sign over it.
  nonce_ = *bytes;
  co_return frame;
}

asio::awaitable<Status> QevClient::greet(quic::Endpoint from, asio::ip::udp::endpoint server) {
  auto connecting = connect(std::move(from), server);
  // The first step that fails ends the greeting with its own error; the later steps are not tried.
  if (auto c = co_await std::move(connecting); !c) co_return c;
  auto opening = open();
  if (auto o = co_await std::move(opening); !o) co_return o;
  auto greeting = hello();
  auto h = co_await std::move(greeting);
  if (!h) co_return fail(std::move(h).error());
  co_return Status{};
}

asio::awaitable<Result<ServerFrame>> QevClient::login(LoginOptions options) {
  // The label differs from the one in submission_sig, so the two proofs are made over different
  // key material of the same session.
  auto exporting = connection_.export_keying_material("EXPORTER-vorne-login");
  auto ekm = co_await std::move(exporting);
  if (!ekm) co_return fail(Error(ekm.error().text()));
  // Nonce, exported material and id all enter the message, which ties the signature to this
  // connection and this member.
  const auto sig = key_.sign(crypto::login_message(nonce_, *ekm, id_));

  json::Writer w;
  w.begin_object();
  w.key("op");
  w.string("login");
  w.key("proto");
  w.integer(options.proto);
  w.key("user_id");
  w.string(id_);
  w.key("sig");
  w.string(encoding::base64url_encode(sig));
  w.key("name");
  w.string(options.name);
  // Without an invite the key is left out altogether, not sent as null or as an empty string.
  if (options.invite) {
    w.key("invite");
    w.string(*options.invite);
  }
  w.key("client");
  w.string("qev tests");
  w.key("caps");
  w.begin_array();
  for (const auto& cap : options.caps) w.string(cap);
  w.end_array();
  w.end_object();
  // ask takes the request as a view, so the writer has to stay in this coroutine until the answer
  // has come.
  auto asking = ask(options.id, w.text());
  co_return co_await std::move(asking);
}

asio::awaitable<Result<std::string>> QevClient::submission_sig(const crypto::Digest& digest) {
  auto exporting = connection_.export_keying_material("EXPORTER-vorne-submission");
  auto ekm = co_await std::move(exporting);
  if (!ekm) co_return fail(Error(ekm.error().text()));
  const auto message = crypto::submission_message(nonce_, *ekm, id_, digest);
  if (!message) co_return fail(Error("no submission message"));
  co_return encoding::base64url_encode(key_.sign(*message));
}

asio::awaitable<Status> QevClient::send_raw(ByteView bytes) {
  auto writing = send_.write_all(bytes);
  auto written = co_await std::move(writing);
  if (!written) co_return fail(Error(written.error().text()));
  co_return Status{};
}

std::string QevClient::frame(std::uint64_t id, std::string_view request) {
  // `request` is pasted in unchanged: it must already be JSON text, and a test can send a
  // malformed one on purpose.
  std::string body = "{\"id\":" + std::to_string(id) + ",\"req\":" + std::string(request) + "}";
  std::string out(4, '\0');
  // The length counts the body alone, not its own four bytes, and goes out highest byte first. For
  // id 7 and request {} the body is {"id":7,"req":{}}, 17 bytes, so the prefix is 0, 0, 0, 17.
  const auto n = static_cast<std::uint32_t>(body.size());
  out[0] = static_cast<char>(n >> 24);
  out[1] = static_cast<char>(n >> 16);
  out[2] = static_cast<char>(n >> 8);
  out[3] = static_cast<char>(n);
  return out + body;
}

asio::awaitable<Status> QevClient::send(std::uint64_t id, std::string_view request) {
  // Held in this coroutine because send_raw only views the bytes and may suspend before all are
  // written.
  const std::string bytes = frame(id, request);
  auto sending = send_raw(bytes);
  co_return co_await std::move(sending);
}

void QevClient::finish() { send_.finish(); }

asio::awaitable<Result<ServerFrame>> QevClient::read() {
  // Hands the body on as text without parsing it, so a frame with unexpected JSON still reaches
  // the test.
  auto reading = framing::read_frame(recv_, [](std::string_view body) -> Result<std::string, json::Error> {
    return std::string(body);
  });
  auto got = co_await std::move(reading);
  if (!got) {
    co_return fail(Error(std::visit([](const auto& e) { return e.message(); }, got.error())));
  }
  // A good result that holds no frame means the stream ended, which is reported as an error so
  // that loops over read() stop.
  if (!*got) co_return fail(Error("the control stream ended"));
  ServerFrame frame;
  frame.body = std::move(**got);
  // A frame without "re" gets 0, as does one whose "re" is not unsigned. A request sent with id 0
  // could therefore take such a frame for its answer.
  frame.re = number_at(frame.body, {"re"}).value_or(0);
  frame.type = text_at(frame.body, {"ev", "type"}).value_or("");
  co_return frame;
}

asio::awaitable<Result<ServerFrame>> QevClient::until(std::function<bool(const ServerFrame&)> want) {
  for (;;) {
    auto reading = read();
    auto frame = co_await std::move(reading);
    // A failed read ends the loop as well, so waiting for a frame that never comes stops with the
    // stream. There is no time limit here.
    if (!frame || want(*frame)) co_return frame;
  }
}

asio::awaitable<Result<ServerFrame>> QevClient::reply_to(std::uint64_t id) {
  auto waiting = until([id](const ServerFrame& f) { return f.re == id; });
  co_return co_await std::move(waiting);
}

asio::awaitable<Result<ServerFrame>> QevClient::next_of(std::string type) {
  auto waiting = until([type = std::move(type)](const ServerFrame& f) { return f.type == type; });
  co_return co_await std::move(waiting);
}

asio::awaitable<Result<ServerFrame>> QevClient::ask(std::uint64_t id, std::string_view request) {
  auto sending = send(id, request);
  if (auto sent = co_await std::move(sending); !sent) co_return fail(sent.error());
  // Frames before the answer are dropped, including answers to other requests still under way.
  auto waiting = reply_to(id);
  co_return co_await std::move(waiting);
}

asio::awaitable<quic::Error> QevClient::closed() {
  auto waiting = connection_.closed();
  co_return co_await std::move(waiting);
}

}  // namespace qev::test
