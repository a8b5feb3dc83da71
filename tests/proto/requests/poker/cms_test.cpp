// The bodies of the control room's requests.
#include <gtest/gtest.h>

#include "reading.hpp"

namespace qev::requests::testing {
namespace {

// Reads the control room's requests in object and array form and compares the resulting values,
// then pins the exact error for malformed ones. Both tests are plain tables handed to shared
// helpers that read each text on its own, so the order of cases does not matter. Together they fix
// that keys may come in either order, unknown keys are skipped, empty strings are accepted, and
// delta is signed down to INT64_MIN.
TEST(CmsRequests, Readings) {
  expect_readings<CmsReq>({
      {R"({"op":"adjust","uid":"u","delta":-500,"note":"refund"})", cms_req::Adjust{"u", -500, "refund"}},
      {R"(["adjust","u",-500,"refund"])", cms_req::Adjust{"u", -500, "refund"}},
      {R"({"op":"adjust","uid":"u","note":"n","delta":0})", cms_req::Adjust{"u", 0, "n"}},
      {R"(["adjust","u",-9223372036854775808,""])", cms_req::Adjust{"u", INT64_MIN, ""}},
      {R"({"op":"players","query":"","page":2})", cms_req::Players{""}},
      {R"(["set_access","u",true])", cms_req::SetAccess{"u", true}},
      {R"({"op":"overview","extra":1})", cms_req::Overview{}},
      {R"({"op":"announce","text":"x"})", cms_req::Announce{"x"}},
      {R"(["announce",""])", cms_req::Announce{""}},
  });
}

// Too few elements name the variant, too many speak of a sequence. For delta, 9223372036854775808
// is one above the i64 maximum and so a bad value, while "5" and 1.5 are bad types: nothing is
// converted. A null query is a wrong type, not a missing field, and a known key given twice is
// refused.
TEST(CmsRequests, Refusals) {
  expect_refusals<CmsReq>({
      {R"(["adjust","u",-500])", "invalid length 2, expected struct variant CmsReq::Adjust with 3 elements"},
      {R"(["adjust","u",-500,"refund",1])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"adjust","uid":"u"})", "missing field `delta`"},
      {R"({"op":"adjust","uid":"u","delta":1})", "missing field `note`"},
      {R"({"op":"adjust","uid":"u","delta":"5","note":"n"})", "invalid type: string \"5\", expected i64"},
      {R"({"op":"adjust","uid":"u","delta":9223372036854775808,"note":"n"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"adjust","uid":"u","delta":1.5,"note":"n"})", "invalid type: floating point `1.5`, expected i64"},
      {R"({"op":"set_access","uid":"u","on":1})", "invalid type: integer `1`, expected a boolean"},
      {R"({"op":"set_access","uid":"u"})", "missing field `on`"},
      {R"({"op":"players"})", "missing field `query`"},
      {R"({"op":"players","query":5})", "invalid type: integer `5`, expected a string"},
      {R"({"op":"players","query":null})", "invalid type: null, expected a string"},
      {R"({"op":"players","query":"a","query":"b"})", "duplicate field `query`"},
      {R"({"op":"announce"})", "missing field `text`"},
      {R"({"op":"audit"})",
       "unknown variant `audit`, expected one of `overview`, `players`, `adjust`, `announce`, `access`, `set_access`"},
  });
}

}  // namespace
}  // namespace qev::requests::testing
