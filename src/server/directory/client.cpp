/*
 * Signs a listing, posts it as JSON over libcurl and turns whatever comes back into a parsed reply
 * or one line of error text. `announce` signs and makes an agent, and `post_announce` builds the
 * address, calls `post_json` and judges the answer. `CurlAgent` checks the address before any
 * libcurl handle for the transfer exists, then runs the request under its mutex on one handle that
 * it keeps between calls. Transport failures stay apart from HTTP statuses: a 404 is an answer
 * here, and `post_announce` decides what it means.
 */
#include "server/directory/client.hpp"

#include <curl/curl.h>

#include <memory>

#include "base/mutex.hpp"
#include "proto/unicode.hpp"
#include "proto/version.hpp"
#include "server/directory/hosts.hpp"

namespace qev::directory {
namespace {

// One overload per libcurl type, so that `CurlPtr` picks the matching release function from the
// pointer's type. The `char` one is for strings libcurl allocated, which must go back through
// `curl_free`.
struct CurlDeleter {
  void operator()(CURL* p) const { curl_easy_cleanup(p); }
  void operator()(CURLU* p) const { curl_url_cleanup(p); }
  void operator()(curl_slist* p) const { curl_slist_free_all(p); }
  void operator()(char* p) const { curl_free(p); }
};
template <class T>
using CurlPtr = std::unique_ptr<T, CurlDeleter>;

// libcurl's global set-up must run once before any handle is made.
CURLcode global_init() {
  // A function-local static runs its initialiser once even when several threads arrive together. A
  // failure is remembered too: each later call returns the same code without trying again.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  return code;
}

// The directory address is the operator's, but it decides what this process
// fetches: only https, or plain http to this machine (a home service under
// test), is ever requested. Gives the protocols libcurl may use for `url`,
// or nothing when the address is refused.
const char* allowed_protocols(const std::string& url) {
  // With no flags set, the parser refuses an address without a scheme instead of guessing one, so
  // "example.org" ends here.
  CurlPtr<CURLU> parsed(curl_url());
  if (!parsed || curl_url_set(parsed.get(), CURLUPART_URL, url.c_str(), 0) != CURLUE_OK)
    return nullptr;
  char* raw = nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_SCHEME, &raw, 0) != CURLUE_OK) return nullptr;
  // Owned at once, so the early returns below release it; `raw` is then free to receive the host.
  const CurlPtr<char> scheme(raw);
  if (std::string_view(scheme.get()) == "https") return "https";
  if (std::string_view(scheme.get()) != "http") return nullptr;
  if (curl_url_get(parsed.get(), CURLUPART_HOST, &raw, 0) != CURLUE_OK) return nullptr;
  const CurlPtr<char> host(raw);
  return is_loopback_host(host.get()) ? "http" : nullptr;
}

// What `collect` gathers during one request. `too_long` tells its own abort apart from other
// transfer failures.
struct Body {
  std::string text;
  bool too_long = false;
};

// libcurl calls this for each piece of the body as it arrives. The size is checked before
// appending, so `text` never passes the limit: with 262,000 bytes held, a piece of 144 still fits
// and one of 200 stops the transfer.
std::size_t collect(char* data, std::size_t size, std::size_t count, void* user) {
  auto* body = static_cast<Body*>(user);
  const std::size_t n = size * count;
  if (body->text.size() + n > kMaxReplyBytes) {
    body->too_long = true;
    return 0;  // makes libcurl abort the transfer
  }
  body->text.append(data, n);
  return n;
}

class CurlAgent final : public Agent {
 public:
  CurlAgent(bool local, std::chrono::milliseconds limit) : local_(local), limit_(limit) {}

  // Configures the kept handle from scratch for each request, so no option of an earlier one
  // carries over.
  Result<HttpAnswer, HttpFailure> post_json(const std::string& url,
                                            std::string_view body) override {
    auto unreachable = [](std::string text) {
      return fail(HttpFailure{HttpFailure::Kind::unreachable, std::move(text)});
    };
    const char* protocols = allowed_protocols(url);
    if (!protocols)
      return unreachable("it takes an https:// address (http:// only for this machine)");
    if (CURLcode code = global_init(); code != CURLE_OK)
      return unreachable(curl_easy_strerror(code));

    // Held until the answer is in, because a libcurl easy handle must not be used by two threads
    // at once. Time spent waiting here does not count towards `limit_`.
    MutexLock lock(mu_);
    if (!easy_) easy_.reset(curl_easy_init());
    if (!easy_) return unreachable("the HTTPS client could not be set up");
    CURL* h = easy_.get();
    // A reset keeps the connection cache, so a kept-alive connection can
    // carry the next announcement.
    curl_easy_reset(h);

    // libcurl keeps only the pointer to this list, so it must outlive the transfer. Appending to a
    // list that has an entry keeps its head, which is why the second append needs no reassignment.
    CurlPtr<curl_slist> headers(
        curl_slist_append(nullptr, "Content-Type: application/json; charset=utf-8"));
    // No "Expect: 100-continue" round trip before the body.
    if (headers) curl_slist_append(headers.get(), "Expect:");
    const std::string user_agent = "qev-server/" + std::string(kVersion);
    char error_text[CURL_ERROR_SIZE] = {};
    Body reply;

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_POST, 1L);
    // `body` is a view with no terminating zero promised, so its length must be given. The bytes
    // are not copied by libcurl; the caller's buffer has to last through the transfer.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, body.data());
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(h, CURLOPT_USERAGENT, user_agent.c_str());
    curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, static_cast<long>(limit_.count()));
    // Keeps libcurl from using signals for its timeouts, which would be unsafe in a process with
    // several threads.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A redirect comes back as an ordinary answer with its 3xx status.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, protocols);
    curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, protocols);
    // Proxies come from the environment (libcurl's default), except for a
    // home service on this machine.
    if (local_) curl_easy_setopt(h, CURLOPT_NOPROXY, "*");
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, &collect);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &reply);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, error_text);

    const CURLcode code = curl_easy_perform(h);
    // Stays 0 when no response line arrived, which the choice of failure kind below relies on.
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    // The buffers above die with this call; the handle must not point at them.
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);

    if (code == CURLE_OK) return HttpAnswer{status, std::move(reply.text)};
    // Asked before libcurl's own text is used, since an abort from `collect` would otherwise be
    // reported as a mere write error.
    if (reply.too_long)
      return fail(HttpFailure{HttpFailure::Kind::odd, "the reply is longer than " +
                                                          std::to_string(kMaxReplyBytes) +
                                                          " bytes"});
    // The buffer holds the more detailed message when libcurl wrote one; otherwise the general
    // text for the code is used.
    std::string text = error_text[0] != '\0' ? error_text : curl_easy_strerror(code);
    // A status line came, so the failure is in reading the rest.
    const auto kind = status != 0 ? HttpFailure::Kind::odd : HttpFailure::Kind::unreachable;
    return fail(HttpFailure{kind, std::move(text)});
  }

 private:
  Mutex mu_{LockRank::home_client};
  // Made by the first request that gets this far.
  CurlPtr<CURL> easy_ QEV_GUARDED_BY(mu_);
  const bool local_;
  const std::chrono::milliseconds limit_;
};

std::string_view without_trailing_slashes(std::string_view url) {
  while (!url.empty() && url.back() == '/') url.remove_suffix(1);
  return url;
}

}  // namespace

// The proxy choice is settled here from `directory_url`, not from the address later given to
// `post_json`.
std::shared_ptr<Agent> agent(std::string_view directory_url, std::chrono::milliseconds limit) {
  return std::make_shared<CurlAgent>(names_this_machine(directory_url), limit);
}

AnnounceOutcome post_announce(Agent& client, std::string_view directory_url,
                              const SignedAnnounce& body) {
  const std::string host(host_of(directory_url));
  std::string url(without_trailing_slashes(directory_url));
  url += "/api/v1/announce";

  auto answer = client.post_json(url, to_json(body));
  if (!answer) {
    const HttpFailure& f = answer.error();
    if (f.kind == HttpFailure::Kind::unreachable)
      return fail("couldn't reach " + host + ": " + f.text);
    return fail(host + " answered oddly: " + f.text);
  }
  // Checked before parsing, so that bytes which are not text get their own message.
  if (!unicode::valid_utf8(answer->body))
    return fail(host + " answered oddly: the reply isn't UTF-8 text");
  const std::string http_status = host + " answered HTTP " + std::to_string(answer->status);
  auto reply = stored::read_announce_reply(answer->body);
  if (!reply) return fail(http_status);
  // The service's own words win over the status: a 403 with an error text is reported by that
  // text, not as "answered HTTP 403".
  if (reply->error) return fail(host + " said: " + *reply->error);
  if (answer->status < 200 || answer->status > 299) return fail(http_status);
  return std::move(*reply);
}

AnnounceOutcome announce(std::string_view directory_url, const ServerSigner& signer,
                         const Listing& listing) {
  auto body = signed_payload(signer, listing);
  // A listing that cannot be signed ends here, before any network use.
  if (!body) return fail(body.error().chain());
  auto client = agent(directory_url);
  return post_announce(*client, directory_url, *body);
}

}  // namespace qev::directory
