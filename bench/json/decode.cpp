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

// Non-ASCII text as a client's editor sends it: accented Latin, Cyrillic,
// CJK and emoji in UTF-8 (2-, 3- and 4-byte sequences).
constexpr std::string_view kSendMessageUtf8 =
    R"({"id":47,"req":{"op":"send_message","channel_id":1234567,"content":"Salut à tous — on se voit à la )"
    R"(table ce soir ! Привет всем, до вечера. 今晚见，带上筹码。🎲🃏 Ça va être génial 👍",)"
    R"("reply_to":null,"nonce":"b3f1c2d4e5f60718","attachments":[],"sealed":null}})";
// The same text as an ASCII-only writer sends it: every character past
// ASCII as an escape of four hex digits (a surrogate pair for an emoji), a
// newline escaped too.
constexpr std::string_view kSendMessageEscaped =
    R"({"id":48,"req":{"op":"send_message","channel_id":1234567,"content":"Salut \u00e0 tous \u2014 on se )"
    R"(voit \u00e0 la table ce soir !\n\u041f\u0440\u0438\u0432\u0435\u0442 \u0432\u0441\u0435\u043c, )"
    R"(\u0434\u043e \u0432\u0435\u0447\u0435\u0440\u0430. \u4eca\u665a\u89c1\uff0c\u5e26\u4e0a\u7b79\u7801)"
    R"(\u3002\ud83c\udfb2\ud83c\udccf \u00c7a va \u00eatre g\u00e9nial \ud83d\udc4d",)"
    R"("reply_to":null,"nonce":"b3f1c2d4e5f60718","attachments":[],"sealed":null}})";
// Written with a space after every colon and comma, as many JSON libraries
// write by default.
constexpr std::string_view kSendMessageSpaced =
    R"({"id": 49, "req": {"op": "send_message", "channel_id": 1234567, "content": "Salut à tous — on se )"
    R"(voit à la table ce soir ! Привет всем 🎲", "reply_to": 1200, "nonce": "b3f1c2d4e5f60718", )"
    R"("attachments": ["5d41402abc4b2a76b9719d911017c592"], "sealed": null}})";
// A roulette round spread over the layout: every kind of spot that carries
// numbers, and the even-money ones.
constexpr std::string_view kRouletteWide =
    R"({"id":50,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play",)"
    R"("commit":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("seed":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",)"
    R"("bet":{"game":"roulette","chips":[{"spot":{"on":"straight","n":0},"chips":25},)"
    R"({"spot":{"on":"straight","n":32},"chips":25},{"spot":{"on":"split","a":17,"b":20},"chips":10},)"
    R"({"spot":{"on":"split","a":5,"b":8},"chips":10},{"spot":{"on":"street","row":4},"chips":15},)"
    R"({"spot":{"on":"corner","a":13},"chips":5},{"spot":{"on":"line","row":9},"chips":5},)"
    R"({"spot":{"on":"column","c":2},"chips":40},{"spot":{"on":"dozen","d":1},"chips":20},)"
    R"({"spot":{"on":"red"},"chips":50},{"spot":{"on":"odd"},"chips":50},{"spot":{"on":"high"},"chips":50}]}}}}})";
// The same round as a client that spaces its JSON writes it.
constexpr std::string_view kRouletteSpaced =
    R"({"id": 51, "req": {"op": "poker", "msg": {"op": "casino", "req": {"do": "play", )"
    R"("commit": "9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08", )"
    R"("seed": "60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752", )"
    R"("bet": {"game": "roulette", "chips": [{"spot": {"on": "straight", "n": 17}, "chips": 10}, )"
    R"({"spot": {"on": "split", "a": 17, "b": 20}, "chips": 5}, {"spot": {"on": "corner", "a": 13}, "chips": 5}, )"
    R"({"spot": {"on": "dozen", "d": 1}, "chips": 20}, {"spot": {"on": "red"}, "chips": 50}]}}}}})";
// The lightest casino round: a dice roll.
constexpr std::string_view kDiceRound =
    R"({"id":52,"req":{"op":"poker","msg":{"op":"casino","req":{"do":"play",)"
    R"("commit":"9f86d081884c7d659a2feaa0c55ad015a3bf4f1b2b0b822cd15d6c15b0f00a08",)"
    R"("seed":"60303ae22b998861bce3b28f33eec1be758a213c86c93c076dbe9f558c11c752",)"
    R"("bet":{"game":"dice","chips":100,"chance":4950,"over":true}}}}})";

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
BENCHMARK_CAPTURE(BM_DecodeFrame, send_message_utf8, kSendMessageUtf8);
BENCHMARK_CAPTURE(BM_DecodeFrame, send_message_escaped, kSendMessageEscaped);
BENCHMARK_CAPTURE(BM_DecodeFrame, send_message_spaced, kSendMessageSpaced);
BENCHMARK_CAPTURE(BM_DecodeFrame, roulette_wide, kRouletteWide);
BENCHMARK_CAPTURE(BM_DecodeFrame, roulette_spaced, kRouletteSpaced);
BENCHMARK_CAPTURE(BM_DecodeFrame, dice_round, kDiceRound);
