// Event encoding: the cost of turning one event into the frame that is queued
// to every recipient (encoded once per fan-out). Reports frames/s and MB/s.
#include <benchmark/benchmark.h>

#include "proto/server_frame.hpp"

namespace qev {
namespace {

using namespace events;

// The content holds quotes and a newline, which JSON must escape, next to multi-byte UTF-8, so
// encoding it takes more than copying plain ASCII.
records::MessageInfo realistic_message() {
  records::MessageInfo m;
  m.id = 1'734'551'220'114;
  m.channel_id = 1'734'000'000'001;
  m.author = "q3Jx0vN8c1bYb6cW9Zp0Ue0l3dJq2f5mKk0sV7aHh1E";
  m.content =
      "Anyone up for a quick table tonight? I'll be on around 9 — bring chips \"and\" snacks.\n"
      "Also: the new skin looks great on dark mode, thanks for fixing the contrast!";
  m.created_at = 1'734'551'220'114;
  m.reply_to = 1'734'551'100'002;
  m.reactions = {{"👍", {"q3Jx0vN8c1bYb6cW9Zp0Ue0l3dJq2f5mKk0sV7aHh1E",
                        "Zr8m2Lk0pQ4wE6tY7uI9oP1aS3dF5gH7jK9lZ2xC4vB"}},
                 {"🎲", {"Zr8m2Lk0pQ4wE6tY7uI9oP1aS3dF5gH7jK9lZ2xC4vB"}}};
  m.attachments = {{"5d41402abc4b2a76b9719d911017c592", "table.png", "image/png", 182'044, 1280, 720}};
  return m;
}

// The timer covers only the loop, so building the event in the caller is not measured, while
// creating and destroying each frame string is. Summing the real frame sizes gives the byte total
// without assuming a length: 1,000 iterations of a 300-byte frame report 300,000 bytes.
void run(benchmark::State& state, const Event& event, std::uint64_t re) {
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string frame = framing::encode(re, event);
    bytes += frame.size();
    // Makes the result count as used, so the compiler cannot drop the encoding as dead work.
    benchmark::DoNotOptimize(frame.data());
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(static_cast<std::int64_t>(bytes));
}

// The one case with a nonzero re; the other three pass 0.
void BM_EncodeOkReply(benchmark::State& state) { run(state, Ok{}, 4711); }
BENCHMARK(BM_EncodeOkReply);

void BM_EncodeMessageCreated(benchmark::State& state) {
  run(state, MessageCreated{realistic_message(), "c6a1f0e2-77"}, 0);
}
BENCHMARK(BM_EncodeMessageCreated);

void BM_EncodePresenceUpdate(benchmark::State& state) {
  records::MemberInfo m{"q3Jx0vN8c1bYb6cW9Zp0Ue0l3dJq2f5mKk0sV7aHh1E", "Ann the Bold",
                        records::MemberRole::admin, true, 1'700'000'000'000, {3, 7}};
  m.avatar = "9e107d9d372bb6826bd81d3542a419d6";
  m.idle = true;
  run(state, MemberUpserted{m}, 0);
}
BENCHMARK(BM_EncodePresenceUpdate);

// The message is already JSON text when json::Raw wraps it, and it is moved in before the loop
// starts.
void BM_EncodePokerPassThrough(benchmark::State& state) {
  std::string msg =
      R"({"op":"event","table":12,"hand":3381,"event":{"kind":"acted","seat":4,"action":)"
      R"({"do":"raise","to":2400},"pot":5150,"stacks":[18250,0,9400,31000,4410,0],)"
      R"("board":["Ah","Td","7c"],"to_act":5,"clock_ms":15000}})";
  run(state, Poker{json::Raw{std::move(msg)}}, 0);
}
BENCHMARK(BM_EncodePokerPassThrough);

}  // namespace
}  // namespace qev
