// The community records that clients send inside request bodies: key
// references, sealed bodies, key shares, wrapped voice keys and message keys;
// plugin submissions with their files and digests; bug reports, vouches and
// published tracks.
//
// Most of these records are also written by the server and are declared once
// where their writer is (proto/sealed.hpp, proto/records/). Here each gets its
// reading declaration: a struct deriving from the record that adds the field
// table the reading engine folds over, so that reading and writing share one
// struct. A body names such a field with the codec `As<Decl>`:
//
//   json::field<&Publish::track, As<TrackInfoIn>>("track")
//   json::field<&ShareKeys::shares, json::ListOf<As<NewShareIn>>>("shares")
//
// Reading checks each value's JSON kind and range only: no text is trimmed,
// decoded or bounded here (the base64url fields of WrappedKey and Vouch
// excepted, which decode while they are read); the handlers judge meaning.
//
// Thread safety: declarations and pure functions only.
#pragma once

#include <cstdint>
#include <utility>

#include "proto/bytes.hpp"
#include "proto/json/codecs.hpp"
#include "proto/json/read.hpp"
#include "proto/json/schema.hpp"
#include "proto/records/enums.hpp"
#include "proto/records/inbox.hpp"
#include "proto/records/voice.hpp"
#include "proto/sealed.hpp"

namespace qev::requests {

// Reads a record declared elsewhere through `Decl`, its reading declaration
// (a struct deriving from it with a `schema`). On failure `out` is untouched.
template <class Decl>
struct As {
  template <class R, class T>
  static bool read(R& r, T& out) {
    Decl in;
    if (!json::read(r, in)) return false;
    out = std::move(static_cast<T&>(in));
    return true;
  }
};

// ---- end-to-end encryption

struct KeyRefIn : sealed::KeyRef {
  static constexpr auto schema = json::record("KeyRef",
      json::field<&KeyRefIn::owner>("owner"),
      json::field<&KeyRefIn::id>("id"));
};

// The texts stay as sent; valid_sealed() checks them before a message is stored.
struct SealedIn : sealed::Sealed {
  static constexpr auto schema = json::record("Sealed",
      json::field<&SealedIn::key, As<KeyRefIn>>("key"),
      json::field<&SealedIn::nonce>("nonce"),
      json::field<&SealedIn::ct>("ct"),
      json::field<&SealedIn::sig>("sig"));
};

struct NewShareIn : sealed::NewShare {
  static constexpr auto schema = json::record("NewShare",
      json::field<&NewShareIn::key, As<KeyRefIn>>("key"),
      json::field<&NewShareIn::to>("to"),
      json::field<&NewShareIn::nonce>("nonce"),
      json::field<&NewShareIn::ct>("ct"));
};

struct MessageKeyIn : sealed::MessageKey {
  static constexpr auto schema = json::record("MessageKey",
      json::field<&MessageKeyIn::user>("user"),
      json::field<&MessageKeyIn::key>("key"),
      json::field<&MessageKeyIn::sig>("sig"));
};

// A voice call's key wrapped for one participant. Only read, never written:
// the hub hands its bytes on in the e2ee_key event.
struct WrappedKey {
  std::uint32_t to = 0;  // the participant's voice session number
  Bytes nonce{};         // decoded from base64url while read; any length
  Bytes ct{};            // the wrapped key; any length
  bool operator==(const WrappedKey&) const = default;
  static constexpr auto schema = json::record("WrappedKey",
      json::field<&WrappedKey::to>("to"),
      json::field<&WrappedKey::nonce, json::Base64Url>("nonce"),
      json::field<&WrappedKey::ct, json::Base64Url>("ct"));
};

// ---- trust and the inboxes

// "sig" decodes while read; its length and validity are the handler's checks.
struct VouchIn : records::Vouch {
  static constexpr auto schema = json::record("Vouch",
      json::field<&VouchIn::by>("by"),
      json::field<&VouchIn::for_>("for"),
      json::field<&VouchIn::sig, json::Base64Url>("sig"));
};

// Every field defaults: {} and [] are reports.
struct BugReportIn : records::BugReport {
  static constexpr auto schema = json::record("BugReport",
      json::field<&BugReportIn::title>("title", json::Default),
      json::field<&BugReportIn::body>("body", json::Default),
      json::field<&BugReportIn::app_version>("app_version", json::Default),
      json::field<&BugReportIn::os>("os", json::Default),
      json::field<&BugReportIn::log>("log", json::Default),
      json::field<&BugReportIn::kind>("kind", json::Default));
};

struct SourceFileIn : records::SourceFile {
  static constexpr auto schema = json::record("SourceFile",
      json::field<&SourceFileIn::path>("path", json::Default),
      json::field<&SourceFileIn::data>("data", json::Default));
};

struct FileDigestIn : records::FileDigest {
  static constexpr auto schema = json::record("FileDigest",
      json::field<&FileDigestIn::path>("path", json::Default),
      json::field<&FileDigestIn::size>("size", json::Default),
      json::field<&FileDigestIn::sha256>("sha256", json::Default));
};

// Every field defaults; the intake checks names, kinds, sizes and signature.
struct PluginSubmissionIn : records::PluginSubmission {
  static constexpr auto schema = json::record("PluginSubmission",
      json::field<&PluginSubmissionIn::name>("name", json::Default),
      json::field<&PluginSubmissionIn::kind>("kind", json::Default),
      json::field<&PluginSubmissionIn::version>("version", json::Default),
      json::field<&PluginSubmissionIn::summary>("summary", json::Default),
      json::field<&PluginSubmissionIn::author>("author", json::Default),
      json::field<&PluginSubmissionIn::contact>("contact", json::Default),
      json::field<&PluginSubmissionIn::app_version>("app_version", json::Default),
      json::field<&PluginSubmissionIn::files, json::ListOf<As<SourceFileIn>>>("files", json::Default),
      json::field<&PluginSubmissionIn::author_id>("author_id", json::Default),
      json::field<&PluginSubmissionIn::sig>("sig", json::Default),
      json::field<&PluginSubmissionIn::update_of>("update_of", json::Default),
      json::field<&PluginSubmissionIn::manifest, json::ListOf<As<FileDigestIn>>>("manifest",
                                                                                  json::Default),
      json::field<&PluginSubmissionIn::parts>("parts", json::Default));
};

// ---- voice

// "id" and "kind" are required; the hub bounds the sizes and viewers.
struct TrackInfoIn : records::TrackInfo {
  static constexpr auto schema = json::record("TrackInfo",
      json::field<&TrackInfoIn::id>("id"),
      json::field<&TrackInfoIn::kind>("kind"),
      json::field<&TrackInfoIn::width>("width", json::Default),
      json::field<&TrackInfoIn::height>("height", json::Default),
      json::field<&TrackInfoIn::fps>("fps", json::Default),
      json::field<&TrackInfoIn::viewers>("viewers", json::Default));
};

}  // namespace qev::requests
