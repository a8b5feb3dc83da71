/*
 * Pins the length-prefixed control framing from both sides. The encode tests compare whole frames
 * against a four-byte big-endian length plus the exact JSON text, while the read tests feed raw
 * bytes through read_frame with a small decoder in place of the JSON one. A FakeSource keeps its
 * position between reads, so one source can hold several frames and be drained by repeated calls.
 * Its counters show how much the reader asked for, which is how the tests prove that size checks
 * and buffer growth depend on bytes received and not on the length a peer announces.
 */
#include "proto/framing.hpp"

#include <gtest/gtest.h>

#include "base/shared_bytes.hpp"
#include "proto/frame_reader.hpp"
#include "proto/server_frame.hpp"
#include "support/fake_stream.hpp"

namespace qev::framing {

// A byte source that remembers how much each read asked for. (Outside the
// unnamed namespace: the reader's coroutine frames hold it.)
struct RecordingSource {
  testing::FakeSource source;
  std::vector<std::size_t> asked;
  // Not a coroutine itself: the size is noted as soon as the call is made, before the returned
  // awaitable runs, so a read that later fails is still recorded.
  asio::awaitable<Result<std::size_t, std::error_code>> read_full(std::span<std::uint8_t> buf) {
    asked.push_back(buf.size());
    return source.read_full(buf);
  }
};

namespace {

// Most significant byte first, each cast keeping the low eight bits. The brace list makes a string
// of exactly four chars, zeros included: be32(10) is 00 00 00 0A.
std::string be32(std::uint32_t n) {
  return {char(n >> 24), char(n >> 16), char(n >> 8), char(n)};
}
using testing::FakeSource;
using testing::frame_of;
using testing::run;
using FakeError = ReadError<std::error_code>;

TEST(Encode, OkWithoutRequestIdIsTheDocumentedFrame) {
  const std::string frame = encode(0, events::Ok{});
  const std::string body = R"({"re":0,"ev":{"type":"ok"}})";
  // The prefix below is written out by hand, so the body must really be 27 (0x1B) bytes long for
  // the comparison to mean anything.
  ASSERT_EQ(body.size(), 0x1Bu);
  // The explicit length 4 is needed because the literal starts with a zero byte and would
  // otherwise give an empty string.
  EXPECT_EQ(frame, std::string("\x00\x00\x00\x1B", 4) + body);
}

TEST(Encode, CarriesTheRequestIdAndTheLengthOfLongBodies) {
  EXPECT_EQ(encode(12, events::Ok{}), frame_of(R"({"re":12,"ev":{"type":"ok"}})"));
  // The largest 64-bit id has to come out digit for digit; a trip through a double would round it.
  EXPECT_EQ(encode(18446744073709551615u, events::Pong{.t = 7}),
            frame_of(R"({"re":18446744073709551615,"ev":{"type":"pong","t":7}})"));
  // A body past 64 KiB exercises the upper bytes of the prefix.
  const std::string big(70'000, 'x');
  // The envelope adds 43 bytes to the 70000, so the prefix is 70043, or 00 01 11 9B, with three
  // bytes in use.
  const std::string frame = encode(1, events::Kicked{big});
  EXPECT_EQ(frame, frame_of(R"({"re":1,"ev":{"type":"kicked","reason":")" + big + "\"}}"));
}

TEST(EncodeReply, WritesAllFiveKeys) {
  struct Case {
    const char* what;
    FileReply reply;
    const char* body;
  } cases[] = {
      {"refused", FileReply::refused("That file is gone."),
       R"({"ok":false,"id":"","mime":"","size":0,"error":"That file is gone."})"},
      {"served", {true, "0123abcd", "image/png", 1234, ""},
       R"({"ok":true,"id":"0123abcd","mime":"image/png","size":1234,"error":""})"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // Keys with empty or zero values are still written, so the receiver can count on all five
    // being there in this order.
    EXPECT_EQ(encode_reply(c.reply), frame_of(c.body));
  }
}

TEST(FrameErrorText, DisplayAndDebugForms) {
  const FrameError too_large{FrameError::TooLarge{1'048'577}};
  EXPECT_EQ(too_large.message(), "control frame too large (1048577 bytes)");
  EXPECT_EQ(too_large.debug(), "TooLarge(1048577)");
  const FrameError bad{FrameError::Json{json::Error{"missing field `op`", json::Position{1, 9}}}};
  EXPECT_EQ(bad.message(), "malformed control frame: missing field `op` at line 1 column 9");
  EXPECT_EQ(bad.debug(), "Json(missing field `op` at line 1 column 9)");
}

// Stands in for the envelope reader: refuses an empty body as the JSON
// reader does, takes anything else as it stands.
Result<std::string, json::Error> fake_decode(std::string_view body) {
  if (body.empty()) return fail(json::Error{"EOF while parsing a value", json::Position{1, 0}});
  return std::string(body);
}

// Runs a single read_frame to completion. The source is taken by reference, so the next call
// carries on where this one stopped.
ReadResult<std::string, std::error_code> read_one(FakeSource& s) { return run(read_frame(s, fake_decode)); }

TEST(ReadFrame, FramesFollowEachOtherThenTheStreamEndsQuietly) {
  FakeSource s{frame_of(R"({"id":1})") + frame_of(" [2,{}]\r\n")};
  auto first = read_one(s);
  ASSERT_TRUE(first.ok());
  EXPECT_EQ(*first, std::optional<std::string>(R"({"id":1})"));
  auto second = read_one(s);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(*second, std::optional<std::string>(" [2,{}]\r\n"));
  auto end = read_one(s);
  // A quiet end is a success holding an empty optional, which callers must tell apart from both a
  // frame and an error.
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

TEST(ReadFrame, EndInsideTheLengthIsQuietInsideTheBodyIsAnError) {
  // Cut 0 is a stream that closes between frames; cuts 1 to 3 leave part of a prefix, which counts
  // as the same quiet end.
  for (std::size_t cut = 0; cut < 4; ++cut) {
    SCOPED_TRACE(cut);
    FakeSource s{be32(10).substr(0, cut)};
    auto r = read_one(s);
    ASSERT_TRUE(r.ok());
    EXPECT_FALSE(r->has_value());
  }
  FakeSource s{be32(10) + "{\"id\""};
  auto r = read_one(s);
  ASSERT_FALSE(r.ok());
  // A StreamError without a code means the stream ended; one with a code carries the transport's
  // own failure.
  EXPECT_EQ(r.error(), FakeError(StreamError<std::error_code>{}));
  EXPECT_EQ(StreamError<std::error_code>{}.message(), "stream ended inside a frame");
}

TEST(ReadFrame, SizeLimitIsCheckedBeforeAnyBodyByteIsRead) {
  FakeSource s{be32(1'048'577)};  // and the stream closes at once
  auto r = read_one(s);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), FakeError(FrameError{FrameError::TooLarge{1'048'577}}));
  // Only the prefix was asked for. Without this check a reader that tried the body first and then
  // reported the size would also pass.
  EXPECT_EQ(s.requested, 4u);

  // The top of the 32-bit range is refused by the announced length alone, although two body bytes
  // are waiting.
  FakeSource max{be32(0xFFFFFFFF) + "{}"};
  auto m = read_one(max);
  ASSERT_FALSE(m.ok());
  EXPECT_EQ(m.error(), FakeError(FrameError{FrameError::TooLarge{0xFFFFFFFF}}));
}

// A peer that announces a whole megabyte costs only what it actually sends.
TEST(ReadFrame, TheBodyBufferGrowsWithTheBytesThatArrive) {
  FakeSource stalled{be32(kMaxBody) + std::string(100, 'x')};  // then the stream ends
  auto r = read_one(stalled);
  ASSERT_FALSE(r.ok());
  EXPECT_EQ(r.error(), FakeError(StreamError<std::error_code>{}));
  EXPECT_EQ(stalled.requested, 4u + kFirstBodyRead);

  // Each read asks for no more than has arrived before it (the first for
  // kFirstBodyRead), and the pieces land in order.
  std::string body(kMaxBody, '\0');
  // The pattern repeats every 251 bytes, a prime, so pieces swapped or shifted by a power of two
  // would not match.
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = static_cast<char>(i * 7 % 251);
  RecordingSource s{FakeSource{frame_of(body)}, {}};
  auto whole = run(read_frame(s, fake_decode));
  ASSERT_TRUE(whole.ok());
  ASSERT_TRUE(whole->has_value());
  // Compared inside EXPECT_TRUE so that a mismatch does not print two huge strings.
  EXPECT_TRUE(**whole == body);
  ASSERT_GE(s.asked.size(), 2u);
  EXPECT_EQ(s.asked[0], 4u);
  std::size_t arrived = 0;
  for (std::size_t i = 1; i < s.asked.size(); ++i) {
    // Entry 0 is the prefix, so the loop starts at 1. The whole body is available, so each size
    // asked for is also the size that arrived.
    EXPECT_LE(s.asked[i], std::max(arrived, kFirstBodyRead)) << i;
    arrived += s.asked[i];
  }
  EXPECT_EQ(arrived, kMaxBody);
}

TEST(ReadFrame, AcceptsABodyOfExactlyTheLimit) {
  FakeSource s{frame_of(std::string(kMaxBody, ' '))};
  auto r = read_one(s);
  ASSERT_TRUE(r.ok());
  ASSERT_TRUE(r->has_value());
  EXPECT_EQ((*r)->size(), kMaxBody);
}

TEST(ReadFrame, EmptyBodyGoesToTheDecoder) {
  FakeSource s{be32(0) + frame_of("{}")};
  auto r = read_one(s);
  ASSERT_FALSE(r.ok());
  const auto& e = std::get<FrameError>(r.error());
  EXPECT_EQ(e.message(), "malformed control frame: EOF while parsing a value at line 1 column 0");
  // Only the zero prefix is consumed, so a decoding error leaves the stream at the start of the
  // following frame.
  EXPECT_EQ(s.pos, 4u);  // the next frame is untouched
}

TEST(ReadFrame, TransportFailureIsReported) {
  const auto reset = std::make_error_code(std::errc::connection_reset);
  struct Case {
    const char* what;
    // The first case stops one byte into the length, where a plain end would be quiet; a transport
    // error there must still surface.
    std::string bytes;
  } cases[] = {{"in the length", be32(9).substr(0, 1)}, {"in the body", be32(9) + "{"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    FakeSource s{c.bytes, reset};
    auto r = read_one(s);
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error(), FakeError(StreamError<std::error_code>{reset}));
    EXPECT_EQ(std::get<StreamError<std::error_code>>(r.error()).message(), reset.message());
  }
}

}  // namespace
}  // namespace qev::framing
