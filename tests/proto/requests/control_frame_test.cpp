// The control stream's reading path as the connection uses it: the frame
// reader with the envelope reader behind it.
#include <gtest/gtest.h>

#include "proto/frame_reader.hpp"
#include "proto/requests/client_frame.hpp"
#include "support/fake_stream.hpp"

namespace qev::requests {
namespace {

using qev::testing::FakeSource;
using qev::testing::frame_of;
using ControlRead = framing::ReadResult<ClientFrame, std::error_code>;

ControlRead read_control(FakeSource& s) {
  // Reads one frame from the source and hands its body to read_client_frame, as the frame reader
  // takes the body reader as an argument. Successive calls on one source give successive frames,
  // so the source is passed by reference and keeps its place.
  return qev::testing::run(framing::read_frame(s, read_client_frame));
}

// The display text of a read's failure, or "" when it succeeded.
std::string failure(const ControlRead& r) {
  // A clean end of the stream counts as success too, so "" does not prove that a frame arrived.
  if (r.ok()) return "";
  // The error holds either a framing error or the stream's own error code; get_if gives null for
  // the latter, which is reduced to one fixed text.
  const auto* fe = std::get_if<framing::FrameError>(&r.error());
  return fe ? fe->message() : "stream error";
}

TEST(ControlFrame, RefusalsCarryTheFrameAndReaderTexts) {
  struct Case {
    // The stream is a std::string because frame headers contain zero bytes. The oversized header
    // starts with one, so its length of 4 is passed explicitly. Its value 0x00100001 is 1048577,
    // one more than a mebibyte. Columns in the other texts count from the start of the body, not
    // from the header.
    std::string name, stream, error;
  } cases[] = {
      {"empty body", frame_of(""),
       "malformed control frame: EOF while parsing a value at line 1 column 0"},
      {"negative id", frame_of(R"({"id":-1,"req":{"op":"ping","t":1}})"),
       "malformed control frame: invalid value: integer `-1`, expected u64 at line 1 column 8"},
      {"op given as a number", frame_of(R"({"id":7,"req":{"op":34}})"),
       "malformed control frame: invalid type: integer `34`, expected variant identifier at line 1 column 22"},
      {"a second value after the envelope", frame_of(R"({"id":1,"req":{"op":"ping","t":1}} {})"),
       "malformed control frame: trailing characters at line 1 column 36"},
      {"too large", std::string("\x00\x10\x00\x01", 4), "control frame too large (1048577 bytes)"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    FakeSource s{c.stream};
    EXPECT_EQ(failure(read_control(s)), c.error);
  }
}

TEST(ControlFrame, TooLargeIsRefusedBeforeAnyBodyByteIsRead) {
  // The spaces after the header are there to be read, so a reader that went on to the body would
  // get data and raise the count checked below.
  FakeSource s{std::string("\x00\x10\x00\x01", 4) + std::string(64, ' ')};
  EXPECT_FALSE(read_control(s).ok());
  EXPECT_EQ(s.requested, 4u);
}

TEST(ControlFrame, WhitespaceAfterTheEnvelopeIsAccepted) {
  // The space and newline lie inside the first frame's body, so they must be consumed with it for
  // the second frame to begin at its header.
  FakeSource s{frame_of("{\"id\":9,\"req\":{\"op\":\"ping\",\"t\":3}} \n") +
               frame_of(R"([10,{"op":"ping","t":4}])")};
  auto first = read_control(s);
  ASSERT_TRUE(first.ok()) << failure(first);
  ASSERT_TRUE(first->has_value());
  EXPECT_EQ((*first)->id, 9u);
  EXPECT_TRUE(qev::holds_alternative<Ping>((*first)->req));

  auto second = read_control(s);
  ASSERT_TRUE(second.ok()) << failure(second);
  EXPECT_EQ((*second)->id, 10u);
  EXPECT_EQ(qev::get<Ping>((*second)->req).t, 4u);

  // With both frames used up, the end of the source is a successful read without a value, not an
  // error.
  auto end = read_control(s);
  ASSERT_TRUE(end.ok());
  EXPECT_FALSE(end->has_value());
}

}  // namespace
}  // namespace qev::requests
