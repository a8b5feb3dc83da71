// The requests a connection may make without logging in: a bug report or
// idea, a plugin or skin sent in for the community's library (with the
// further parts that carry the rest of its files), and an author's question
// about their own submissions. Each is answered once on the control stream;
// the session then finishes its send half, pauses and ends with success. No
// member session is made and no presence is touched.
//
// Every refusal is answered: `unauthorized` "That signature doesn't check
// out." for a failed `my_submissions` proof, `rate_limited` with its text
// for every other one. A refused submission is logged at DEBUG (target
// "qev_server::conn") as "submission refused: " with the field `ip`.
//
// Thread safety: runs on the session's task; the hub's intake runs on the
// request pool.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio/awaitable.hpp>

#include "base/result.hpp"
#include "proto/crypto.hpp"
#include "proto/records/inbox.hpp"
#include "proto/requests/client_frame.hpp"
#include "quic/connection.hpp"
#include "quic/stream.hpp"

namespace qev::hub {
class Hub;
}

namespace qev::conn {

// The label of the keying material a submission's proof covers.
inline constexpr std::string_view kSubmissionExporterLabel = "EXPORTER-vorne-submission";
// The label whose SHA-256 a `my_submissions` proof covers.
inline constexpr std::string_view kMySubmissionsLabel = "vorne-my-submissions-v1";
inline constexpr std::uint32_t kMaxSubmissionParts = 200;
inline constexpr std::size_t kMaxSubmissionFiles = 5'000;

// Whether a first request is one of those answered without a login.
bool answered_before_login(const requests::Request& request);

// Answers `first` (REQUIRES: answered_before_login) and ends the session.
// `pause` is the wait between finishing the send half and the end.
asio::awaitable<Status> serve_before_login(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                           quic::BiStream& control, const crypto::Block32& nonce,
                                           const requests::ClientFrame& first, std::chrono::milliseconds pause);

// Whether `sig` (unpadded base64url) is the signature by `author_id` (43
// characters of an Ed25519 key) over the submission layout of the nonce,
// the keying material and `digest`.
bool verify_submission_proof(const crypto::Block32& nonce, const crypto::Block32& keying_material,
                             std::string_view author_id, const crypto::Digest& digest, std::string_view sig);

// The files with every path once: a path sent more than once is a file sent
// in chunks, each unpadded base64url, joined in arrival order at the place
// of its first chunk. Files whose paths are all different come back as
// they are, undecoded. Refusal: "{path} isn't readable.".
Result<std::vector<records::SourceFile>, std::string> decode_submission_files(
    std::vector<records::SourceFile> files);

// Whether a non-empty manifest lists exactly the files (in any order).
bool manifest_matches(std::vector<records::FileDigest> manifest, const std::vector<records::SourceFile>& files);

// How long the further parts of a submission may take to arrive.
constexpr std::chrono::seconds parts_window(std::uint32_t parts) { return std::chrono::seconds(120 + 6 * parts); }

}  // namespace qev::conn
