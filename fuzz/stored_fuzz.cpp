// Any bytes as a stored record's text (the first byte picks the record).
// Reading must never crash; what reads is written back compact and that
// text reads back equal and writes the same again; where the buffered and the
// document settings read it too, they read the same.
#include <cstddef>
#include <cstdint>
#include <string>

#include "check.hpp"
#include "proto/json/read.hpp"
#include "proto/json/writer.hpp"
#include "proto/stored/announce_reply.hpp"
#include "proto/stored/bonfire.hpp"
#include "proto/stored/casino_stats.hpp"
#include "proto/stored/chat.hpp"
#include "proto/stored/rating.hpp"
#include "proto/stored/record.hpp"
#include "proto/stored/sealed.hpp"
#include "proto/stored/staff.hpp"
#include "proto/stored/submission_files.hpp"

using namespace qev;

namespace {

// T has to be named by the caller because it is used only in the buffered and document readings,
// while Read is deduced. Settings set to false leaves those two readings out and keeps the
// write-and-reread checks.
template <class T, bool Settings = true, class Read>
void round_trip(std::string_view text, Read read) {
  auto value = read(text);
  // A refused input ends here with its error checked, since there is no value to write or compare.
  if (!value.ok()) {
    fuzz::check_error(value.error(), true);
    return;
  }
  const std::string written = json::to_json(*value);
  auto again = read(written);
  fuzz::check(again.ok(), "what was written reads back");
  fuzz::check(*again == *value, "what was written reads back equal");
  // Equal values alone would not show a text that keeps changing, so the second writing is
  // compared with the first character by character.
  fuzz::check(json::to_json(*again) == written, "what was read back writes the same");
  if constexpr (Settings) {
    auto buffered = json::read_buffered<T>(text);
    // This reading may refuse a text that `read` accepted, but only with an error that depth_limit
    // recognises. Once it accepts, its value has to be equal.
    if (buffered.ok()) fuzz::check(*buffered == *value, "buffered reading agrees");
    else fuzz::check(fuzz::depth_limit(buffered.error()), "buffered reading refuses only deep values");
    auto document = json::read_document<T>(text);
    // Unlike the buffered reading, a refusal here passes whatever its error; only an accepted
    // value is compared.
    if (document.ok()) fuzz::check(*document == *value, "document reading agrees");
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const fuzz::Input in{data, size};
  const std::string_view text = in.tail().text();
  // The remainder runs from 0 to 13, and 13 falls to the default. A first byte of 14 picks case 0
  // again, and 255 picks case 3. A new case needs a larger divisor too, or its number is never
  // reached.
  switch (in.head() % 14) {
    case 0: round_trip<stored::Record>(text, stored::read_record); break;
    case 1: round_trip<std::map<std::string, stored::BotRating>>(text, stored::read_bot_ratings); break;
    case 2: round_trip<stored::Fire>(text, stored::read_fire); break;
    case 3: round_trip<std::vector<stored::BonfireDraw>>(text, stored::read_bonfire_draws); break;
    case 4: round_trip<stored::PeriodStats>(text, stored::read_period_stats); break;
    case 5: round_trip<stored::Periods, false>(text, stored::read_periods); break;  // number keys
    case 6: round_trip<std::vector<stored::BigWin>>(text, stored::read_big_wins); break;
    case 7: round_trip<std::vector<stored::ChatLine>>(text, stored::read_chat); break;
    case 8: round_trip<sealed::Sealed>(text, stored::read_sealed); break;
    case 9: round_trip<std::vector<stored::StaffLog>>(text, stored::read_staff_log); break;
    case 10: round_trip<stored::GmCert>(text, stored::read_gm_cert); break;
    case 11: round_trip<stored::StaffRoles>(text, stored::read_staff_roles); break;
    case 12: round_trip<std::vector<records::SourceFile>>(text, stored::read_source_files); break;
    default: round_trip<stored::AnnounceReply>(text, stored::read_announce_reply); break;
  }
  return 0;
}
