// Records of the community's inboxes and trust: vouches, the bug and idea
// inbox, and the plugin and skin submission inbox with its files.
//
// Each record declares one table (`schema`, proto/json/schema.hpp) that it
// is read and written by: how a field is read where clients send it, and
// where the written form leaves a field out (BugReport's "kind"). Reading
// checks each value's JSON kind and range only: no text is trimmed, decoded
// or bounded here (Vouch's "sig" excepted, which decodes while it is read);
// the handlers judge meaning.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "base/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/schema.hpp"
#include "proto/json/writer.hpp"
#include "proto/records/enums.hpp"

namespace qev::records {

// One member's signed word for another member.
struct Vouch {
  std::string by{};    // the vouching member
  std::string for_{};  // the member vouched for
  Bytes sig{};         // base64url in JSON; length and validity are the handler's checks
  bool operator==(const Vouch&) const = default;
  static constexpr auto schema = json::record("Vouch",
      json::field<&Vouch::by>("by"),
      json::field<&Vouch::for_>("for"),
      json::field<&Vouch::sig, json::Base64Url>("sig"));
};

// A bug report or idea. Read with every field defaulting ({} and [] are
// reports); written with "kind" only for an idea.
struct BugReport {
  std::string title{};
  std::string body{};
  std::string app_version{};
  std::string os{};
  std::string log{};
  ReportKind kind = ReportKind::bug;
  bool operator==(const BugReport&) const = default;
  static constexpr auto schema = json::record("BugReport",
      json::field<&BugReport::title>("title", json::Default),
      json::field<&BugReport::body>("body", json::Default),
      json::field<&BugReport::app_version>("app_version", json::Default),
      json::field<&BugReport::os>("os", json::Default),
      json::field<&BugReport::log>("log", json::Default),
      json::field<&BugReport::kind>("kind", json::Default, json::omit_default));
};

// An entry of the bug and idea inbox.
struct BugEntry {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  BugStatus status = BugStatus::new_;
  BugReport report{};
  std::uint32_t asked = 0;
  bool operator==(const BugEntry&) const = default;
  static constexpr auto schema = json::record("BugEntry",
      json::field<&BugEntry::id>("id"),
      json::field<&BugEntry::created_at>("created_at"),
      json::field<&BugEntry::status>("status"),
      json::field<&BugEntry::report>("report"),
      json::field<&BugEntry::asked>("asked", json::omit_default));
};

// An entry of the plugin and skin submission inbox.
struct SubmissionSummary {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  SubmissionStatus status = SubmissionStatus::new_;
  std::string name{};
  std::string kind{};
  std::string version{};
  std::string summary{};
  std::string author{};
  std::string contact{};
  std::string app_version{};
  std::uint32_t files = 0;
  std::uint64_t size = 0;
  std::string author_id{};
  std::int64_t update_of = 0;  // 0: not an update
  std::string changes{};
  std::string note{};
  bool operator==(const SubmissionSummary&) const = default;
  static constexpr auto schema = json::record("SubmissionSummary",
      json::field<&SubmissionSummary::id>("id"),
      json::field<&SubmissionSummary::created_at>("created_at"),
      json::field<&SubmissionSummary::status>("status"),
      json::field<&SubmissionSummary::name>("name"),
      json::field<&SubmissionSummary::kind>("kind"),
      json::field<&SubmissionSummary::version>("version"),
      json::field<&SubmissionSummary::summary>("summary"),
      json::field<&SubmissionSummary::author>("author"),
      json::field<&SubmissionSummary::contact>("contact"),
      json::field<&SubmissionSummary::app_version>("app_version"),
      json::field<&SubmissionSummary::files>("files"),
      json::field<&SubmissionSummary::size>("size"),
      json::field<&SubmissionSummary::author_id>("author_id", json::omit_default),
      json::field<&SubmissionSummary::update_of>("update_of", json::omit_default),
      json::field<&SubmissionSummary::changes>("changes", json::omit_default),
      json::field<&SubmissionSummary::note>("note", json::omit_default));
};

// One file of a submission with its contents, as a client sends it and as
// the server stores a submission's files (the column `files` of the table
// `plugin_submissions`, a JSON array of these). Both fields default to the
// empty text; "path" is tested and "data" decoded where the files are used.
struct SourceFile {
  std::string path{};
  std::string data{};  // the file's bytes as base64url text, kept undecoded
  bool operator==(const SourceFile&) const = default;
  static constexpr auto schema = json::record("SourceFile",
      json::field<&SourceFile::path>("path", json::Default),
      json::field<&SourceFile::data>("data", json::Default));
};

// One entry of a submission's file list. Every field defaults.
struct FileDigest {
  std::string path{};
  std::uint64_t size = 0;  // bytes
  std::string sha256{};    // 64 lowercase hex digits
  bool operator==(const FileDigest&) const = default;
  static constexpr auto schema = json::record("FileDigest",
      json::field<&FileDigest::path>("path", json::Default),
      json::field<&FileDigest::size>("size", json::Default),
      json::field<&FileDigest::sha256>("sha256", json::Default));
};

// A plugin or skin sent in for the community's library, as a client sends it
// (only read, never written). Every field defaults; the intake checks names,
// kinds, sizes and signature.
struct PluginSubmission {
  std::string name{};
  std::string kind{};  // "program", "addon" or "skin"
  std::string version{};
  std::string summary{};
  std::string author{};
  std::string contact{};
  std::string app_version{};
  std::vector<SourceFile> files{};     // the files this request carries
  std::string author_id{};             // the signing author's member id; empty if unsigned
  std::string sig{};                   // base64url, decoded only when checked
  std::int64_t update_of = 0;          // the submission this one updates; 0 for none
  std::vector<FileDigest> manifest{};  // the whole submission's files, when given
  std::uint32_t parts = 0;             // further file requests that follow
  bool operator==(const PluginSubmission&) const = default;
  static constexpr auto schema = json::record("PluginSubmission",
      json::field<&PluginSubmission::name>("name", json::Default),
      json::field<&PluginSubmission::kind>("kind", json::Default),
      json::field<&PluginSubmission::version>("version", json::Default),
      json::field<&PluginSubmission::summary>("summary", json::Default),
      json::field<&PluginSubmission::author>("author", json::Default),
      json::field<&PluginSubmission::contact>("contact", json::Default),
      json::field<&PluginSubmission::app_version>("app_version", json::Default),
      json::field<&PluginSubmission::files>("files", json::Default),
      json::field<&PluginSubmission::author_id>("author_id", json::Default),
      json::field<&PluginSubmission::sig>("sig", json::Default),
      json::field<&PluginSubmission::update_of>("update_of", json::Default),
      json::field<&PluginSubmission::manifest>("manifest", json::Default),
      json::field<&PluginSubmission::parts>("parts", json::Default));
};

}  // namespace qev::records
