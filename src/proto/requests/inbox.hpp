// Request bodies of the community's inboxes: bug reports and ideas with
// their status, and plugin and skin submissions: sending one in with its
// further files, reviewing, reading one file, and an author's own list.
//
// report_bug, submit_plugin and my_submissions may come as a connection's
// first request, in place of the login; the session takes them itself.
// Readers check kinds only; the intake and the handlers check the rest.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "proto/json/schema.hpp"
#include "proto/records/enums.hpp"
#include "proto/records/inbox.hpp"

namespace qev::requests {

struct ReportBug {
  records::BugReport report{};
  bool operator==(const ReportBug&) const = default;
  static constexpr auto schema =
      json::struct_variant("report_bug", json::field<&ReportBug::report>("report"));
};

struct ListBugs {
  static constexpr auto schema = json::unit_variant("list_bugs");
  bool operator==(const ListBugs&) const = default;
};

struct SetBugStatus {
  std::int64_t id = 0;
  records::BugStatus status = records::BugStatus::new_;
  bool operator==(const SetBugStatus&) const = default;
  static constexpr auto schema = json::struct_variant("set_bug_status",
      json::field<&SetBugStatus::id>("id"),
      json::field<&SetBugStatus::status>("status"));
};

struct SubmitPlugin {
  records::PluginSubmission submission{};
  bool operator==(const SubmitPlugin&) const = default;
  static constexpr auto schema = json::struct_variant("submit_plugin",
      json::field<&SubmitPlugin::submission>("submission"));
};

struct ListPluginSubmissions {
  static constexpr auto schema = json::unit_variant("list_plugin_submissions");
  bool operator==(const ListPluginSubmissions&) const = default;
};

struct GetPluginSubmission {
  std::int64_t id = 0;
  bool operator==(const GetPluginSubmission&) const = default;
  static constexpr auto schema =
      json::struct_variant("get_plugin_submission", json::field<&GetPluginSubmission::id>("id"));
};

struct SetPluginSubmissionStatus {
  std::int64_t id = 0;
  records::SubmissionStatus status = records::SubmissionStatus::new_;
  std::string note{};  // the reviewer's note, kept with the status
  bool operator==(const SetPluginSubmissionStatus&) const = default;
  static constexpr auto schema = json::struct_variant("set_plugin_submission_status",
      json::field<&SetPluginSubmissionStatus::id>("id"),
      json::field<&SetPluginSubmissionStatus::status>("status"),
      json::field<&SetPluginSubmissionStatus::note>("note", json::Default));
};

// Further files of the submission being sent in on this connection.
struct SubmissionPart {
  std::vector<records::SourceFile> files{};
  bool operator==(const SubmissionPart&) const = default;
  static constexpr auto schema = json::struct_variant("submission_part",
      json::field<&SubmissionPart::files>("files"));
};

// An author's own submissions, asked before any login; "sig" proves the key
// and stays text here (the session decodes and checks it).
struct MySubmissions {
  std::string author_id{};
  std::string sig{};
  bool operator==(const MySubmissions&) const = default;
  static constexpr auto schema = json::struct_variant("my_submissions",
      json::field<&MySubmissions::author_id>("author_id"),
      json::field<&MySubmissions::sig>("sig"));
};

// "path" is a key into the submission's stored file list, never a file path.
struct GetSubmissionFile {
  std::int64_t id = 0;
  std::string path{};
  std::uint64_t offset = 0;  // from this byte
  std::uint64_t len = 0;     // at most this many; 0 and 0 ask for the whole file
  bool operator==(const GetSubmissionFile&) const = default;
  static constexpr auto schema = json::struct_variant("get_submission_file",
      json::field<&GetSubmissionFile::id>("id"),
      json::field<&GetSubmissionFile::path>("path"),
      json::field<&GetSubmissionFile::offset>("offset", json::Default),
      json::field<&GetSubmissionFile::len>("len", json::Default));
};

}  // namespace qev::requests
