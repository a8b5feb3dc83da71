// Decoding control frames into typed requests: read_client_frame on typical
// request bodies, each against its anchor, RapidJSON parsing the same bytes
// into its DOM (RapidJSON checks syntax only; it neither types the request
// nor words its errors). "x_anchor" above 1.0 means ours is faster.
#include <benchmark/benchmark.h>
#include <rapidjson/document.h>

#include <string_view>

#include "../anchor.hpp"
#include "proto/requests/client_frame.hpp"

namespace {

constexpr std::string_view kSendMessage =
    R"({"id":42,"req":{"op":"send_message","channel_id":1234567,"content":"Hello everyone, see you at the )"
    R"(table tonight! Bring chips.","reply_to":null,"nonce":"b3f1c2d4e5f60718","attachments":[],"sealed":null}})";
constexpr std::string_view kPing = R"({"id":43,"req":{"op":"ping","t":1700000000123}})";
constexpr std::string_view kPokerAct =
    R"({"id":44,"req":{"op":"poker","msg":{"op":"act","table":3,"hand":1234,"action":{"do":"raise","to":400}}}})";
// Opening a poker table: rules, bots, wanted names.
constexpr std::string_view kCreateTable =
    R"({"id":45,"req":{"op":"poker","msg":{"op":"create","name":"Friday cash game","rules":{"variant":"holdem",)"
    R"("limit":"no_limit","small_blind":50,"big_blind":100,"ante":0,"seats":9},"bots":[[2,"shark"],[5,"regular"],)"
    R"([7,"genius"]],"buy_in":{"min_bb":40,"max_bb":200},"who":[[2,"Ember"]]}}})";
// A single-player roulette round: two 32-byte hex values and a list of
// chips, each with a nested spot.
constexpr std::string_view kRouletteRound =
    R"({"id":46,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play",)"
    R"("commit":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("seed":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",)"
    R"("bet":{"game":"roulette","chips":[{"spot":{"on":"straight","n":17},"chips":10},)"
    R"({"spot":{"on":"split","a":17,"b":20},"chips":5},{"spot":{"on":"corner","a":13},"chips":5},)"
    R"({"spot":{"on":"dozen","d":1},"chips":20},{"spot":{"on":"red"},"chips":50}]}}}}})";

void BM_DecodeFrame(benchmark::State& state, std::string_view frame) {
  if (auto f = qev::requests::read_client_frame(frame); !f.ok()) {
    state.SkipWithError(f.error().text().c_str());
    return;
  }
  qev::bench::versus_anchor(
      state, [&] { return qev::requests::read_client_frame(frame); },
      [&] {
        rapidjson::Document d;
        d.Parse(frame.data(), frame.size());
        return d.HasParseError();
      });
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(frame.size()));
}

}  // namespace

BENCHMARK_CAPTURE(BM_DecodeFrame, send_message, kSendMessage);
BENCHMARK_CAPTURE(BM_DecodeFrame, ping, kPing);
BENCHMARK_CAPTURE(BM_DecodeFrame, poker_act, kPokerAct);
BENCHMARK_CAPTURE(BM_DecodeFrame, create_table, kCreateTable);
BENCHMARK_CAPTURE(BM_DecodeFrame, roulette_round, kRouletteRound);
