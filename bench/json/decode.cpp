// Decoding control frames: read_client_frame on typical request bodies, and
// RapidJSON parsing the same bytes into its DOM for comparison (RapidJSON
// checks syntax only; it neither types the request nor words its errors).
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string_view>

#include "proto/requests/client_frame.hpp"

namespace {

constexpr std::string_view kSendMessage =
    R"({"id":42,"req":{"op":"send_message","channel_id":1234567,"content":"Hello everyone, see you at the )"
    R"(table tonight! Bring chips.","reply_to":null,"nonce":"b3f1c2d4e5f60718","attachments":[],"sealed":null}})";
constexpr std::string_view kPing = R"({"id":43,"req":{"op":"ping","t":1700000000123}})";
constexpr std::string_view kPoker =
    R"({"id":44,"req":{"op":"poker","msg":{"op":"act","table":3,"hand":1234,"action":{"do":"raise","to":400}}}})";

void report(benchmark::State& state, std::string_view frame) {
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

void BM_ReadClientFrame(benchmark::State& state, std::string_view frame) {
  for (auto _ : state) {
    auto f = qev::requests::read_client_frame(frame);
    if (!f.ok()) state.SkipWithError(f.error().text().c_str());
    benchmark::DoNotOptimize(f);
  }
  report(state, frame);
}

void BM_RapidJsonDom(benchmark::State& state, std::string_view frame) {
  for (auto _ : state) {
    rapidjson::Document d;
    d.Parse(frame.data(), frame.size());
    if (d.HasParseError()) state.SkipWithError("rapidjson refused the frame");
    benchmark::DoNotOptimize(d);
  }
  report(state, frame);
}

}  // namespace

BENCHMARK_CAPTURE(BM_ReadClientFrame, send_message, kSendMessage);
BENCHMARK_CAPTURE(BM_RapidJsonDom, send_message, kSendMessage);
BENCHMARK_CAPTURE(BM_ReadClientFrame, ping, kPing);
BENCHMARK_CAPTURE(BM_RapidJsonDom, ping, kPing);
BENCHMARK_CAPTURE(BM_ReadClientFrame, poker_act, kPoker);
BENCHMARK_CAPTURE(BM_RapidJsonDom, poker_act, kPoker);
