// The backup manifest's text: compact, members in order, texts escaped,
// files as [id, size] pairs, appended to what the buffer holds.
#include "proto/requests/backup_manifest.hpp"

#include <gtest/gtest.h>

namespace qev::requests {
namespace {

TEST(BackupManifest, Texts) {
  struct Case {
    BackupManifest manifest;
    std::string_view text;
  };
  const Case cases[] = {
      {BackupManifest{.made_at = 1700000000000, .name = "Den"},
       R"({"version":"0.13.18","made_at":1700000000000,"name":"Den","files":[]})"},
      {BackupManifest{"0.13.18", -5, "a\"b\\c\nd\te\x01", {{"f1", 2048}, {"f2", 0}}},
       R"({"version":"0.13.18","made_at":-5,"name":"a\"b\\c\nd\te\u0001",)"
       R"("files":[["f1",2048],["f2",0]]})"},
      {BackupManifest{"v", 0, "Qev Server", {{"x", 18446744073709551615u}}},
       R"({"version":"v","made_at":0,"name":"Qev Server","files":[["x",18446744073709551615]]})"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    std::string out;
    c.manifest.serialize(out);
    EXPECT_EQ(out, c.text);
  }
}

TEST(BackupManifest, AppendsToTheBuffer) {
  std::string out = "head:";
  BackupManifest{.name = "Den"}.serialize(out);
  EXPECT_EQ(out, R"(head:{"version":"0.13.18","made_at":0,"name":"Den","files":[]})");
}

}  // namespace
}  // namespace qev::requests
