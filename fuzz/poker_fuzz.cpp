// Any bytes as a poker or casino message (the "msg" of a poker request),
// read in the three settings: straight from the text (parsed whole first, as
// ToServer always is), parsed whole, and as a parsed document. None may
// crash; where two read, they read the same.
#include <cstddef>
#include <cstdint>

#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/requests/poker.hpp"

using namespace qev;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  auto text = json::read_text<requests::ToServer>(in.text());
  auto buffered = json::read_buffered<requests::ToServer>(in.text());
  auto document = json::read_document<requests::ToServer>(in.text());
  if (!text.ok()) fuzz::check_error(text.error(), true);
  if (text.ok() && buffered.ok()) fuzz::check(*text == *buffered, "text and buffered readings agree");
  if (text.ok() && document.ok()) fuzz::check(*text == *document, "text and document readings agree");
  if (buffered.ok() && document.ok()) fuzz::check(*buffered == *document, "buffered and document readings agree");
  // Parsed whole either way, the text and the buffered setting read alike.
  fuzz::check(text.ok() == buffered.ok(), "text and buffered readings both read or both refuse");
  if (text.ok()) {
    if (const auto* cas = get_if<requests::to_server::Casino>(&*text)) {
      if (const auto* play = get_if<requests::casino_req::Play>(&cas->req)) {
        if (const auto* roulette = get_if<requests::bet::Roulette>(&play->bet)) {
          for (const auto& chip : roulette->chips) fuzz::check(!spot_detail_text(chip.spot).empty(), "spots name themselves");
        }
      }
    }
  }
  return 0;
}
