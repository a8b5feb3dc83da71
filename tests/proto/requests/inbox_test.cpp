// Bodies of the bug and submission inbox requests, with the reports,
// submissions, files and digests they carry.
#include "proto/requests/inbox.hpp"

#include <gtest/gtest.h>

#include "request_cases.hpp"

namespace qev::requests {
namespace {

using records::BugReport;
using records::BugStatus;
using records::FileDigest;
using records::PluginSubmission;
using records::ReportKind;
using records::SourceFile;
using records::SubmissionStatus;
using testing::Reads;
using testing::Refused;

// The records inside these requests fill in whatever the text leaves out, while the requests
// themselves still insist on fields such as `report`, `submission` and `status`.
TEST(InboxRequests, Read) {
  // Sets all thirteen fields by position, so the values must follow the declaration order of
  // PluginSubmission. The matching row below mixes both spellings inside its lists: {"path":"p"}
  // gives a file with empty second text, ["q","ZGF0YQ"] fills both by position, and [] in the
  // manifest gives a default FileDigest. The file's second text is compared as it was sent, not
  // decoded.
  PluginSubmission full{"n", "plugin", "1", "s", "a", "c", "2", {SourceFile{"p", ""}, SourceFile{"q", "ZGF0YQ"}},
                        "id", "?", -5, {FileDigest{"p", 10, "ab"}, FileDigest{}}, 300};
  // Both {} and [] read as a default record, and a short array fills fields from the front:
  // ["t","b"] sets the first two of BugReport and leaves the other four at their defaults.
  // Trailing optional fields of a request work the same way, so get_submission_file accepts two
  // values or four. Its last row uses 18446744073709551615, the largest u64, which needs the u
  // suffix because no signed 64-bit type can hold it.
  const Reads cases[] = {
      {R"({"op":"report_bug","report":{}})", ReportBug{}},
      {R"(["report_bug",[]])", ReportBug{}},
      {R"(["report_bug",["t","b"]])", ReportBug{BugReport{"t", "b"}}},
      {R"({"op":"report_bug","report":{"kind":"idea"}})", ReportBug{BugReport{"", "", "", "", "", ReportKind::idea}}},
      {R"(["report_bug",["t","b","1.0","linux","log","bug"]])",
       ReportBug{BugReport{"t", "b", "1.0", "linux", "log", ReportKind::bug}}},
      {R"({"op":"list_bugs","x":1})", ListBugs{}},
      {R"({"op":"set_bug_status","id":-1,"status":"fixed"})", SetBugStatus{-1, BugStatus::fixed}},
      {R"({"op":"submit_plugin","submission":{}})", SubmitPlugin{}},
      {R"(["submit_plugin",["n","skin"]])", SubmitPlugin{PluginSubmission{"n", "skin"}}},
      {R"({"op":"submit_plugin","submission":{"name":"n","kind":"plugin","version":"1","summary":"s",)"
       R"("author":"a","contact":"c","app_version":"2","files":[{"path":"p"},["q","ZGF0YQ"]],"author_id":"id",)"
       R"("sig":"?","update_of":-5,"manifest":[{"path":"p","size":10,"sha256":"ab"},[]],"parts":300}})",
       SubmitPlugin{full}},
      {R"(["list_plugin_submissions"])", ListPluginSubmissions{}},
      {R"(["get_plugin_submission",-3])", GetPluginSubmission{-3}},
      {R"({"op":"set_plugin_submission_status","id":1,"status":"listed"})",
       SetPluginSubmissionStatus{1, SubmissionStatus::listed}},
      {R"(["set_plugin_submission_status",1,"rejected","why"])",
       SetPluginSubmissionStatus{1, SubmissionStatus::rejected, "why"}},
      {R"({"op":"submission_part","files":[]})", SubmissionPart{}},
      {R"(["submission_part",[{},["a"]]])", SubmissionPart{{SourceFile{}, SourceFile{"a"}}}},
      {R"({"op":"my_submissions","author_id":"a","sig":"?"})", MySubmissions{"a", "?"}},
      {R"({"op":"get_submission_file","id":1,"path":"p"})", GetSubmissionFile{1, "p"}},
      {R"(["get_submission_file",1,"p"])", GetSubmissionFile{1, "p"}},
      {R"(["get_submission_file",1,"p",5,18446744073709551615])",
       GetSubmissionFile{1, "p", 5, 18446744073709551615u}},
  };
  testing::expect_reads(cases);
}

// The second text of each row is the complete error expected, so rewording a message in the reader
// means changing it here as well.
TEST(InboxRequests, Refused) {
  // A field that may be left out still may not be null: `title`, `note` and `offset` are refused
  // with a type error. The two status enums overlap but differ, so `listed` fails for a bug and
  // `fixed` fails for a submission. A whole number out of range is an invalid value, as with
  // 9223372036854775808, one above the i64 maximum, whereas any number with a fraction part is an
  // invalid type, even 3.0. Too few elements name the struct variant and its full field count, 4
  // for get_submission_file although two suffice; too many give only the expected count.
  const Refused cases[] = {
      {R"({"op":"report_bug"})", "missing field `report`"},
      {R"({"op":"report_bug","report":{"kind":"Idea"}})", "unknown variant `Idea`, expected `bug` or `idea`"},
      {R"({"op":"report_bug","report":{"title":null}})", "invalid type: null, expected a string"},
      {R"(["report_bug",["t","b","v","os","log","bug","x"]])", "invalid length 7, expected 6 elements in sequence"},
      {R"(["report_bug","x"])", "invalid type: string \"x\", expected struct BugReport"},
      {R"({"op":"set_bug_status","id":1,"status":"listed"})",
       "unknown variant `listed`, expected one of `new`, `approved`, `rejected`, `fixed`"},
      {R"({"op":"set_bug_status","id":9223372036854775808,"status":"new"})",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"({"op":"set_plugin_submission_status","id":1,"status":"fixed"})",
       "unknown variant `fixed`, expected one of `new`, `approved`, `rejected`, `listed`"},
      {R"({"op":"set_plugin_submission_status","id":1})", "missing field `status`"},
      {R"({"op":"set_plugin_submission_status","id":1,"status":"new","note":null})",
       "invalid type: null, expected a string"},
      {R"({"op":"set_plugin_submission_status","id":1,"status":"new","note":"","note":""})",
       "duplicate field `note`"},
      {R"({"op":"submit_plugin"})", "missing field `submission`"},
      {R"({"op":"submit_plugin","submission":5})", "invalid type: integer `5`, expected struct PluginSubmission"},
      {R"(["submit_plugin",{"name":"a","name":"b"}])", "duplicate field `name`"},
      {R"(["submit_plugin",["","","","","","","",[],"","",0,[],0,0]])",
       "invalid length 14, expected 13 elements in sequence"},
      {R"(["submit_plugin",{"name":null}])", "invalid type: null, expected a string"},
      {R"(["submit_plugin",{"update_of":9223372036854775808}])",
       "invalid value: integer `9223372036854775808`, expected i64"},
      {R"(["submit_plugin",{"update_of":1.5}])", "invalid type: floating point `1.5`, expected i64"},
      {R"(["submit_plugin",{"parts":-1}])", "invalid value: integer `-1`, expected u32"},
      {R"(["submit_plugin",{"files":[{},{},"x"]}])", "invalid type: string \"x\", expected struct SourceFile"},
      {R"(["submit_plugin",{"manifest":[{"path":"a","size":"10"}]}])", "invalid type: string \"10\", expected u64"},
      {R"(["submit_plugin",{"manifest":["x"]}])", "invalid type: string \"x\", expected struct FileDigest"},
      {R"(["submit_plugin",{"manifest":[["a",1,"h",0]]}])", "invalid length 4, expected 3 elements in sequence"},
      {R"({"op":"submission_part","files":{}})", "invalid type: map, expected a sequence"},
      {R"(["submission_part",[["p","d",""]]])", "invalid length 3, expected 2 elements in sequence"},
      {R"({"op":"my_submissions","sig":"s"})", "missing field `author_id`"},
      {R"({"op":"my_submissions","author_id":"a","sig":null})", "invalid type: null, expected a string"},
      {R"({"op":"get_submission_file","id":1,"path":"p","offset":null})", "invalid type: null, expected u64"},
      {R"({"op":"get_submission_file","id":1,"path":"p","offset":-1})", "invalid value: integer `-1`, expected u64"},
      {R"(["get_submission_file",1])",
       "invalid length 1, expected struct variant Request::GetSubmissionFile with 4 elements"},
      {R"({"op":"get_plugin_submission","id":3.0})", "invalid type: floating point `3.0`, expected i64"},
  };
  // Several rows put the bad entry behind good ones, such as "x" after two empty files, because
  // one bad entry must refuse the whole request.
  testing::expect_refused(cases);
}

}  // namespace
}  // namespace qev::requests
