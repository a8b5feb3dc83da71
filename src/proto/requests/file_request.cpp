#include "proto/requests/file_request.hpp"

#include "proto/json/read.hpp"

namespace qev::requests {

namespace {

// Splits the request as the reading engine splits any tagged message read
// from text (the tag from the text, a JSON string only; the rest held), then
// reads the body from the held rest. Unlike a control frame's request, whose
// body errors take the place after its text, a file stream's body errors
// keep their bare text, so the engine's text-level reader is not used here.
bool read_split(json::TextReader& r, FileRequest& out) {
  constexpr auto& s = FileRequest::schema;
  std::size_t index = 0;
  auto tag = [&](json::TextReader& tr) {
    return tr.string(json::Expected::text("variant identifier"), [&](std::string_view name) {
      return json::match_name(tr.state(), s.names, name, index);
    });
  };
  json::Value rest;
  const bool split = r.struct_(
      {json::Expected::Form::InternallyTagged, s.name, {}, 0},
      [&](json::TextSeq& seq) {
        const int k = seq.next(tag);
        if (k <= 0) return k == 0 && seq.fail(json::missing_field(s.tag));
        const std::size_t mark = r.element_mark();
        for (;;) {
          json::Value element;
          const int h = seq.next([&](json::TextReader& tr) { return tr.parse_value(element); });
          if (h < 0) return false;
          if (h == 0) break;
          r.push_element(element);
        }
        rest = r.finish_array(mark);
        return true;
      },
      [&](json::TextMap& m) {
        const std::size_t mark = r.member_mark();
        bool tagged = false;
        std::string_view key;
        for (;;) {
          const int k = m.next_key(key);
          if (k < 0) return false;
          if (k == 0) break;
          if (key == s.tag) {
            if (tagged) return m.fail(json::duplicate_field(s.tag));
            tagged = true;
            if (!m.value(tag)) return false;
          } else {
            json::Member entry{r.keep(key), {}};
            if (!m.value([&](json::TextReader& tr) { return tr.parse_value(entry.value); })) return false;
            r.push_member(entry);
          }
        }
        if (!tagged) return m.fail(json::missing_field(s.tag));
        rest = r.finish_object(mark);
        return true;
      });
  if (!split) return false;
  json::ValueReader body(rest, r.state(), json::Setting::Buffered);
  return json::detail::read_body(body, out, index);
}

}  // namespace

Result<FileRequest, json::Error> read_file_request(std::string_view text) {
  json::TextReader r(text);
  FileRequest out{};
  if (!read_split(r, out) || !r.end()) return fail(r.state().take_error());
  return out;
}

}  // namespace qev::requests
