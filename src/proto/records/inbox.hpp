// Records of the community's inboxes and trust: vouches, the bug and idea
// inbox, and the plugin and skin submission inbox with its files.
//
// Thread safety: plain data.
#pragma once

#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

#include "proto/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/writer.hpp"
#include "proto/records/enums.hpp"

namespace qev::records {

// One member's signed word for another member.
struct Vouch {
  std::string by{};    // the vouching member
  std::string for_{};  // the member vouched for
  Bytes sig{};         // the signature, written as base64url
  bool operator==(const Vouch&) const = default;
  static constexpr auto fields =
      std::tuple{json::out<&Vouch::by>("by"), json::out<&Vouch::for_>("for"),
                 json::out<&Vouch::sig, json::always, json::Base64Url>("sig")};
};

struct BugReport {
  std::string title{};
  std::string body{};
  std::string app_version{};
  std::string os{};
  std::string log{};
  ReportKind kind = ReportKind::bug;  // written only for an idea
  bool operator==(const BugReport&) const = default;
  static constexpr auto fields = std::tuple{
      json::out<&BugReport::title>("title"),
      json::out<&BugReport::body>("body"),
      json::out<&BugReport::app_version>("app_version"),
      json::out<&BugReport::os>("os"),
      json::out<&BugReport::log>("log"),
      json::out<&BugReport::kind, json::omit_default>("kind")};
};

// An entry of the bug and idea inbox.
struct BugEntry {
  std::int64_t id = 0;
  std::int64_t created_at = 0;
  BugStatus status = BugStatus::new_;
  BugReport report{};
  std::uint32_t asked = 0;
  bool operator==(const BugEntry&) const = default;
  static constexpr auto fields = std::tuple{
      json::out<&BugEntry::id>("id"), json::out<&BugEntry::created_at>("created_at"),
      json::out<&BugEntry::status>("status"), json::out<&BugEntry::report>("report"),
      json::out<&BugEntry::asked, json::omit_default>("asked")};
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
  static constexpr auto fields = std::tuple{
      json::out<&SubmissionSummary::id>("id"),
      json::out<&SubmissionSummary::created_at>("created_at"),
      json::out<&SubmissionSummary::status>("status"),
      json::out<&SubmissionSummary::name>("name"),
      json::out<&SubmissionSummary::kind>("kind"),
      json::out<&SubmissionSummary::version>("version"),
      json::out<&SubmissionSummary::summary>("summary"),
      json::out<&SubmissionSummary::author>("author"),
      json::out<&SubmissionSummary::contact>("contact"),
      json::out<&SubmissionSummary::app_version>("app_version"),
      json::out<&SubmissionSummary::files>("files"),
      json::out<&SubmissionSummary::size>("size"),
      json::out<&SubmissionSummary::author_id, json::omit_default>("author_id"),
      json::out<&SubmissionSummary::update_of, json::omit_default>("update_of"),
      json::out<&SubmissionSummary::changes, json::omit_default>("changes"),
      json::out<&SubmissionSummary::note, json::omit_default>("note")};
};

// One file of a submission with its contents.
struct SourceFile {
  std::string path{};
  std::string data{};  // the file's bytes as base64url text, kept undecoded
  bool operator==(const SourceFile&) const = default;
  static constexpr auto fields =
      std::tuple{json::out<&SourceFile::path>("path"), json::out<&SourceFile::data>("data")};
};

// One entry of a submission's file list.
struct FileDigest {
  std::string path{};
  std::uint64_t size = 0;  // bytes
  std::string sha256{};    // 64 lowercase hex digits
  bool operator==(const FileDigest&) const = default;
  static constexpr auto fields =
      std::tuple{json::out<&FileDigest::path>("path"), json::out<&FileDigest::size>("size"),
                 json::out<&FileDigest::sha256>("sha256")};
};

// A plugin or skin sent in for the community's library, as a client sends it
// (only read, never written). Every field defaults; the intake checks meaning.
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
};

}  // namespace qev::records
