/*
 * Serves one request from a connection that has no member behind it, then ends the session through
 * answer(). Where an author is claimed, the signature must cover this connection's nonce and
 * exported keying material, so proof_holds comes before anything is listed or taken in. A
 * submission passes through more steps: inbox check, further parts, joining of chunks, manifest,
 * signature and intake, with the first failure becoming the reply. Work in the hub runs on the
 * request pool, while frames are read and answered on the session's task.
 */
#include "server/conn/before_login.hpp"

#include <algorithm>
#include <map>
#include <optional>
#include <tuple>

#include <fmt/format.h>

#include "base/log.hpp"
#include "proto/digest.hpp"
#include "proto/encoding.hpp"
#include "proto/events.hpp"
#include "quic/timeout.hpp"
#include "server/conn/frames.hpp"
#include "server/conn/request_pool.hpp"
#include "server/hub/bugs.hpp"
#include "server/hub/send.hpp"
#include "server/hub/submissions.hpp"
#include "server/log_targets.hpp"

namespace qev::conn {

// GCC 12 inlines Asio's frame allocator into the coroutines below and then
// mistakes the matching frame delete for a mismatched one.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"

namespace {

// Base64url without padding: the proofs and the chunks are sent unpadded,
// so a padded text is not one of them.
std::optional<Bytes> decode_unpadded(std::string_view text) {
  if (text.find('=') != std::string_view::npos) return std::nullopt;
  auto decoded = encoding::base64url_decode(text);
  if (!decoded) return std::nullopt;
  return std::move(*decoded);
}

// What the helpers need to know about the one being answered. It lives in serve_before_login's
// coroutine frame and borrows `control` and `nonce` from that function's caller, so both must last
// until the answer has been sent.
struct Asker {
  std::shared_ptr<hub::Hub> hub;
  quic::Connection connection;
  quic::BiStream& control;
  const crypto::Block32& nonce;
  asio::ip::address ip;
  // Taken from the first frame and put into every answer, even when a submission's further parts
  // have arrived in frames of their own since.
  std::uint64_t id;
  std::chrono::milliseconds pause;
};

// The digest is taken by value: a coroutine keeps its parameters, and a
// caller's temporary would be gone by the time it is read.
asio::awaitable<bool> proof_holds(Asker& a, std::string_view author_id, crypto::Digest digest, std::string_view sig) {
  // TLS exporter output belongs to one connection, so a signature made for another connection
  // doesn't verify here. If the export fails there is nothing to check against, and the proof
  // counts as failed.
  auto exporting = a.connection.export_keying_material(std::string(kSubmissionExporterLabel));
  const auto keying_material = co_await std::move(exporting);
  if (!keying_material) co_return false;
  co_return verify_submission_proof(a.nonce, *keying_material, author_id, digest, sig);
}

asio::awaitable<Status> answer(Asker& a, hub::Frame frame) {
  auto ending = answer_and_end(a.control.send, std::move(frame), a.pause);
  co_return co_await std::move(ending);
}

asio::awaitable<Status> report_bug(Asker& a, records::BugReport report) {
  // The lambda borrows `a` and `report` from this frame, so the work has to be awaited here;
  // returning earlier would leave it with dangling references.
  auto reporting = run_on_pool([&] { return hub::report_bug(*a.hub, a.ip, std::move(report)); });
  auto reported = co_await std::move(reporting);
  if (!reported) co_return co_await answer(a, error_frame(a.id, events::ErrorCode::rate_limited, reported.error()));
  // Success has two forms: a value inside the optional is sent back as IdeaJoined, and an empty
  // optional means a plain Ok.
  if (*reported) co_return co_await answer(a, hub::encode_event(events::IdeaJoined{std::move(**reported)}, a.id));
  co_return co_await answer(a, hub::encode_event(events::Ok{}, a.id));
}

asio::awaitable<Status> my_submissions(Asker& a, const requests::MySubmissions& ask) {
  // This request has no content to digest, so the digest of a fixed label takes that place. What
  // ties the proof to the connection is the nonce and the keying material.
  const crypto::Digest digest = crypto::sha256(ByteView(kMySubmissionsLabel));
  auto proving = proof_holds(a, ask.author_id, digest, ask.sig);
  if (!co_await std::move(proving)) {
    co_return co_await answer(
        a, error_frame(a.id, events::ErrorCode::unauthorized, "That signature doesn't check out."));
  }
  // One call gives either the refusal or the list itself, and it is reached only after the proof
  // has held.
  auto asking = run_on_pool([&] { return hub::check_ask_rate(*a.hub, a.ip, ask.author_id); });
  auto listed = co_await std::move(asking);
  if (!listed) co_return co_await answer(a, error_frame(a.id, events::ErrorCode::rate_limited, listed.error()));
  co_return co_await answer(a, hub::encode_event(events::MySubmissions{std::move(*listed)}, a.id));
}

// Reads the submission's further parts into its files.
asio::awaitable<Result<void, std::string>> read_parts(Asker& a, records::PluginSubmission& s) {
  // One deadline covers all parts together rather than each part anew: 10 parts get 120 + 6 * 10 =
  // 180 seconds in total.
  const auto deadline = std::chrono::steady_clock::now() + parts_window(s.parts);
  for (std::uint32_t i = 0; i < s.parts; ++i) {
    // The result has layers: the outer one fails on the deadline, the next on a read error, and
    // the innermost may hold no frame. A missing frame and a frame of another kind both leave
    // `part` null and are refused alike.
    auto reading = quic::timed_until(read_frame(a.control.recv), deadline);
    auto read = co_await std::move(reading);
    if (!read) co_return fail(std::string("The rest of it didn't arrive in time."));
    if (!*read) co_return fail("The rest of it didn't arrive: " + read_error_text(read->error()));
    const auto* part = **read ? qev::get_if<requests::SubmissionPart>(&(***read).req) : nullptr;
    if (part == nullptr) co_return fail(std::string("Expected the rest of its files."));
    // Tested before the part is appended, and chunks count singly because they are joined later:
    // 4,990 entries held and 11 more make 5,001, which is refused.
    if (s.files.size() + part->files.size() > kMaxSubmissionFiles) co_return fail(std::string("Too many files."));
    s.files.insert(s.files.end(), part->files.begin(), part->files.end());
  }
  co_return Result<void, std::string>{};
}

// The submission's checks and its intake: its id, or the refusal.
asio::awaitable<Result<std::int64_t, std::string>> take_submission(Asker& a, records::PluginSubmission s) {
  // Asked before the parts are read, so a closed inbox refuses without waiting for the rest of the
  // upload.
  auto checking = run_on_pool([&] { return hub::check_submission_inbox(*a.hub, a.ip); });
  if (auto open = co_await std::move(checking); !open) co_return fail(std::move(open).error());
  // Must come before read_parts, because this number sets its loop and its deadline: 200 parts
  // already allow 120 + 6 * 200 = 1,320 seconds.
  if (s.parts > kMaxSubmissionParts) {
    co_return fail(fmt::format("It comes in {} parts: {} at most.", s.parts, kMaxSubmissionParts));
  }
  auto reading = read_parts(a, s);
  if (auto read = co_await std::move(reading); !read) co_return fail(std::move(read).error());

  // Chunks are joined before the manifest and the signature are checked, since both look at the
  // submission with its whole files.
  auto decoded = decode_submission_files(std::move(s.files));
  if (!decoded) co_return fail(std::move(decoded).error());
  s.files = std::move(*decoded);
  // An empty manifest skips the comparison.
  if (!s.manifest.empty() && !manifest_matches(s.manifest, s.files)) {
    co_return fail(std::string("Its files aren't the ones it lists."));
  }
  // Kept in a variable because `s` is moved into the intake below. An author id alone proves
  // nothing yet: with one present, the signature must hold or the submission is refused.
  const bool signed_ = !s.author_id.empty();
  if (signed_) {
    auto proving = proof_holds(a, s.author_id, control::submission_digest(s), s.sig);
    if (!co_await std::move(proving)) co_return fail(std::string("Its signature doesn't check out."));
  }
  // Reading and checking up to a hundred megabytes of files is the pool's
  // work, not the connection thread's.
  auto submitting = run_on_pool([&] { return hub::submit_plugin(*a.hub, a.ip, std::move(s), signed_); });
  auto submitted = co_await std::move(submitting);
  if (!submitted) co_return fail(std::move(submitted).error());
  // The 0 for an unsigned submission is never sent: submit_plugin answers those with Ok, without
  // an id.
  co_return signed_ ? *submitted : 0;
}

asio::awaitable<Status> submit_plugin(Asker& a, records::PluginSubmission submission) {
  // Read before the submission is moved into take_submission; afterwards author_id could no longer
  // be relied on.
  const bool signed_ = !submission.author_id.empty();
  auto taking = take_submission(a, std::move(submission));
  auto taken = co_await std::move(taking);
  if (!taken) {
    log::debug(kTarget, "submission refused: " + log::client_text(taken.error()), {{"ip", a.ip.to_string()}});
    co_return co_await answer(a, error_frame(a.id, events::ErrorCode::rate_limited, std::move(taken).error()));
  }
  if (signed_) co_return co_await answer(a, hub::encode_event(events::Submitted{*taken}, a.id));
  co_return co_await answer(a, hub::encode_event(events::Ok{}, a.id));
}

}  // namespace

bool answered_before_login(const requests::Request& request) {
  // A type added here needs its own branch in serve_before_login, which treats whatever is left
  // after its two tests as a SubmitPlugin.
  return qev::holds_alternative<requests::ReportBug>(request) ||
         qev::holds_alternative<requests::SubmitPlugin>(request) ||
         qev::holds_alternative<requests::MySubmissions>(request);
}

asio::awaitable<Status> serve_before_login(std::shared_ptr<hub::Hub> hub, quic::Connection connection,
                                           quic::BiStream& control, const crypto::Block32& nonce,
                                           const requests::ClientFrame& first, std::chrono::milliseconds pause) {
  Asker a{.hub = std::move(hub),
          .connection = connection,
          .control = control,
          .nonce = nonce,
          .ip = connection.remote_address().address(),
          .id = first.id,
          .pause = pause};
  if (const auto* report = qev::get_if<requests::ReportBug>(&first.req)) {
    auto reporting = report_bug(a, report->report);
    co_return co_await std::move(reporting);
  }
  if (const auto* ask = qev::get_if<requests::MySubmissions>(&first.req)) {
    auto asking = my_submissions(a, *ask);
    co_return co_await std::move(asking);
  }
  auto submitting = submit_plugin(a, qev::get<requests::SubmitPlugin>(first.req).submission);
  co_return co_await std::move(submitting);
}

bool verify_submission_proof(const crypto::Block32& nonce, const crypto::Block32& keying_material,
                             std::string_view author_id, const crypto::Digest& digest, std::string_view sig) {
  const auto signature = decode_unpadded(sig);
  if (!signature || !crypto::valid_public_key(author_id)) return false;
  const auto message = crypto::submission_message(nonce, keying_material, author_id, digest);
  return message && crypto::verify_signature(author_id, *message, *signature);
}

Result<std::vector<records::SourceFile>, std::string> decode_submission_files(
    std::vector<records::SourceFile> files) {
  std::map<std::string, std::size_t> count;
  for (const auto& f : files) ++count[f.path];
  // An empty list also returns here.
  if (std::all_of(count.begin(), count.end(), [](const auto& c) { return c.second == 1; })) return files;

  std::vector<records::SourceFile> joined;
  std::map<std::string, std::pair<std::size_t, Bytes>> chunked;  // path: its place in `joined`, its bytes
  for (auto& f : files) {
    if (count[f.path] == 1) {
      joined.push_back(std::move(f));
      continue;
    }
    const auto chunk = decode_unpadded(f.data);
    if (!chunk) return fail(fmt::format("{} isn't readable.", f.path));
    // try_emplace keeps an existing entry, so only a path's first chunk reserves a place. For the
    // paths a, b, a the first a takes place 0 and b place 1, and the second a adds its bytes to
    // the entry for place 0.
    auto [at, first] = chunked.try_emplace(f.path, joined.size(), Bytes{});
    if (first) joined.push_back({.path = f.path, .data = {}});
    // Bytes are joined, not texts, because each chunk was encoded on its own: chunks of 1 and 2
    // bytes arrive as 2 and 3 characters, but their 3 bytes together encode to 4.
    at->second.second.insert(at->second.second.end(), chunk->begin(), chunk->end());
  }
  for (auto& [path, place] : chunked) joined[place.first].data = encoding::base64url_encode(place.second);
  return joined;
}

bool manifest_matches(std::vector<records::FileDigest> manifest, const std::vector<records::SourceFile>& files) {
  // Orders by path, then size, then hash. Only the manifest is sorted, so equality relies on
  // digest_list returning its entries in this same order; a file listed twice makes the lengths
  // differ and fails.
  const auto key = [](const records::FileDigest& d) { return std::tie(d.path, d.size, d.sha256); };
  std::sort(manifest.begin(), manifest.end(), [&](const auto& x, const auto& y) { return key(x) < key(y); });
  return manifest == control::digest_list(files);
}

#pragma GCC diagnostic pop

}  // namespace qev::conn
