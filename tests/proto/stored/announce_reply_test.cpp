/*
 * Checks how the reply to an announcement is read from JSON, in both its object form and its array
 * form. One table pairs accepted texts with the value they must give, the other pairs refused
 * texts with the exact message.
 */
#include "proto/stored/announce_reply.hpp"

#include <gtest/gtest.h>

#include "cases.hpp"

namespace qev::stored::testing {
namespace {

TEST(StoredAnnounceReply, EveryFieldDefaults) {
  // The array form fills taken, vanity_refused, error and want_icon by position. A null error
  // reads as no value, while an empty string stays a value of its own. Repeated names in taken are
  // kept.
  const struct {
    std::string_view text;
    AnnounceReply want;
  } cases[] = {
      {"{}", {}},
      {"[]", {}},
      {R"({"error": null, "want_icon": true})", {{}, std::nullopt, std::nullopt, true}},
      {R"({"error": ""})", {{}, std::nullopt, "", false}},
      {R"({"taken": ["abc", "abc"], "ok": true})", {{"abc", "abc"}, std::nullopt, std::nullopt, false}},
      {R"({"vanity_refused":"taken by another community","error":null})",
       {{}, "taken by another community", std::nullopt, false}},
      {R"([["x"],null,"down"])", {{"x"}, std::nullopt, "down", false}},
      {R"([[],"no",null,true])", {{}, "no", std::nullopt, true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    auto r = read_announce_reply(c.text);
    ASSERT_TRUE(r.ok()) << r.error().text();
    EXPECT_EQ(*r, c.want);
  }
}

TEST(StoredAnnounceReply, Refusals) {
  // Null is accepted for the optional fields but not for taken, although taken may be left out.
  expect_refused<AnnounceReply>({
      {R"({"want_icon": "yes"})", "invalid type: string \"yes\", expected a boolean"},
      {R"({"taken": null})", "invalid type: null, expected a sequence"},
      {R"({"taken": ["a", 1]})", "invalid type: integer `1`, expected a string"},
      {R"({"error": 5})", "invalid type: integer `5`, expected a string"},
      {R"({"error": null, "error": "x"})", "duplicate field `error`"},
      {R"([[], null, null, false, 1])", "trailing characters"},
      {R"("ok")", "invalid type: string \"ok\", expected struct AnnounceReply"},
      {"<html>", "expected value"},
      {"", "EOF while parsing a value"},
  });
}

}  // namespace
}  // namespace qev::stored::testing
