/*
 * Runs one HTTP request through libcurl and fills the caller's struct with the status, the last
 * header block and the body. PerformCurlExchange checks the URL, sets the options and blocks in
 * curl_easy_perform, which calls OnHeader, OnBody and OnProgress. These share one Sink, where the
 * last two record why they stopped a transfer. The flags are read before the result code, which
 * would show such a stop only as a general write or abort error.
 */
#include "Common/Platform/CurlHttp.h"

#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <stdexcept>

namespace kyv {
namespace Common {
namespace Platform {

namespace {

void EnsureCurlInitialised() {
  // The initialiser of a local static runs once, even when several threads make their first
  // request together.
  static const bool initialised = [] {
    curl_global_init(CURL_GLOBAL_DEFAULT);
    return true;
  }();
  (void)initialised;
}

struct EasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct UrlDeleter {
  void operator()(CURLU* u) const { curl_url_cleanup(u); }
};
struct ListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};

struct Sink {
  CurlHttpExchange* exchange;
  bool over_limit = false;
  bool stalled = false;
  // No real byte count is -1, so the first progress call restarts the stall clock.
  curl_off_t last_moved = -1;
  std::chrono::steady_clock::time_point last_progress = std::chrono::steady_clock::now();
};

// Aborts a transfer in which no byte has moved for the stall time-out;
// libcurl calls this at least once a second, also while it waits.
int OnProgress(void* user, curl_off_t, curl_off_t dlnow, curl_off_t, curl_off_t ulnow) {
  Sink& sink = *static_cast<Sink*>(user);
  const auto now = std::chrono::steady_clock::now();
  // Both directions are added up, so a long upload with nothing received yet does not count as
  // stalled.
  if (dlnow + ulnow != sink.last_moved) {
    sink.last_moved = dlnow + ulnow;
    sink.last_progress = now;
    return 0;
  }
  const auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(now - sink.last_progress);
  // With a time-out of 30000, a transfer whose count last changed 30000 ms ago is stopped. A value
  // of 0 or less switches the check off.
  if (sink.exchange->stall_timeout_ms > 0 && idle.count() >= sink.exchange->stall_timeout_ms) {
    sink.stalled = true;
    return 1;
  }
  return 0;
}

// libcurl is C: these callbacks never throw; they report by their result.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string& out = sink.exchange->body_out;
  // Tested before appending: with a limit of 10 and 8 bytes held, a chunk of 3 is refused whole. A
  // limit of 0 refuses any non-empty body. Returning less than n makes libcurl end the transfer.
  if (out.size() + n > sink.exchange->max_body) {
    sink.over_limit = true;
    return 0;
  }
  try {
    out.append(data, n);
  } catch (...) {
    sink.over_limit = true;
    return 0;
  }
  return n;
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  Sink& sink = *static_cast<Sink*>(user);
  const size_t n = size * count;
  std::string& head = sink.exchange->final_head;
  try {
    // Every response of a redirect chain brings its own head; keep the last.
    if (n >= 5 && std::string(data, 5) == "HTTP/") head.clear();
    // A head above 1 MiB ends the transfer, which StepOf then reports as a receive error.
    if (head.size() + n > 1024 * 1024) return 0;
    head.append(data, n);
  } catch (...) {
    return 0;
  }
  return n;
}

const char* StepOf(CURLcode code) {
  switch (code) {
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
    case CURLE_COULDNT_CONNECT:
      return "Connect error";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CACERT_BADFILE:
      return "Secure connection error";
    case CURLE_TOO_MANY_REDIRECTS:
    // The request's own scheme is checked before the transfer, so this code points to a redirect
    // target, such as http after https.
    case CURLE_UNSUPPORTED_PROTOCOL:
      return "Redirect error";
    case CURLE_SEND_ERROR:
      return "Send request error";
    case CURLE_OPERATION_TIMEDOUT:
      return "Request timed out";
    default:
      return "Receive response error";
  }
}

[[noreturn]] void Fail(const std::string& step, const char* detail) {
  throw std::runtime_error(step + "\n" + (detail ? detail : ""));
}

}  // namespace

void PerformCurlExchange(CurlHttpExchange& x) {
  EnsureCurlInitialised();

  // The URL is checked and stripped of embedded credentials first: they would
  // otherwise be sent as Basic authentication, and only the request's own user
  // and password may be.
  std::unique_ptr<CURLU, UrlDeleter> url(curl_url());
  if (!url) Fail("URL could not be parsed", "out of memory");
  if (CURLUcode rc = curl_url_set(url.get(), CURLUPART_URL, x.url.c_str(), 0); rc != CURLUE_OK) {
    Fail("URL could not be parsed", curl_url_strerror(rc));
  }
  // libcurl allocates the scheme text, which is copied and given back with curl_free. If the call
  // fails, the scheme is empty and refused below.
  char* scheme_raw = nullptr;
  curl_url_get(url.get(), CURLUPART_SCHEME, &scheme_raw, 0);
  const std::string scheme = scheme_raw ? scheme_raw : "";
  curl_free(scheme_raw);
  if (scheme != "http" && scheme != "https") Fail("URL could not be parsed", "unsupported scheme");
  curl_url_set(url.get(), CURLUPART_USER, nullptr, 0);
  curl_url_set(url.get(), CURLUPART_PASSWORD, nullptr, 0);

  // Declared after url and so destroyed before it, because the easy handle keeps using that URL
  // handle.
  std::unique_ptr<CURL, EasyDeleter> easy(curl_easy_init());
  if (!easy) Fail("Session error", "curl_easy_init failed");
  CURL* h = easy.get();
  char errbuf[CURL_ERROR_SIZE] = {0};
  Sink sink{&x};

  curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
  curl_easy_setopt(h, CURLOPT_CURLU, url.get());
  // Keeps libcurl from using signals for time-outs, which would disturb a program with several
  // threads.
  curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https");
  // An https request never continues over plain http.
  curl_easy_setopt(h, CURLOPT_REDIR_PROTOCOLS_STR, scheme == "https" ? "https" : "http,https");
  curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(h, CURLOPT_MAXREDIRS, static_cast<long>(x.max_redirects));
  // Credentials are not passed on when a redirect leads to another host.
  curl_easy_setopt(h, CURLOPT_UNRESTRICTED_AUTH, 0L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  // Stops early when the announced length is too large; OnBody enforces the limit when no length
  // is known.
  curl_easy_setopt(h, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(x.max_body));
  if (!x.proxy.empty()) curl_easy_setopt(h, CURLOPT_PROXY, x.proxy.c_str());
  if (x.connect_timeout_ms > 0) {
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(x.connect_timeout_ms));
  }
  // Progress reports are off by default; without this line OnProgress would not run and no stall
  // would be noticed.
  curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
  curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
  curl_easy_setopt(h, CURLOPT_XFERINFODATA, &sink);

  const std::string verb = x.verb;
  if (verb == "HEAD") {
    // NOBODY also tells libcurl not to wait for a body, which merely changing the method name
    // would not do.
    curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
  } else if (verb == "POST") {
    curl_easy_setopt(h, CURLOPT_POST, 1L);
  } else if (verb != "GET") {
    curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, verb.c_str());
  }
  if (x.body && (!x.body->empty() || verb == "POST" || verb == "PUT")) {
    // The explicit size lets the body contain NUL characters, as libcurl would otherwise measure
    // it as a C string. POSTFIELDS does not copy, so x.body must stay alive and unchanged until
    // the transfer ends.
    curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(x.body->size()));
    curl_easy_setopt(h, CURLOPT_POSTFIELDS, x.body->data());
  }

  curl_slist* raw_list = nullptr;
  std::unique_ptr<curl_slist, ListDeleter> list;
  for (const std::string& line : x.header_lines) {
    curl_slist* next = curl_slist_append(raw_list, line.c_str());
    // A failed append leaves the old lines intact, and list frees them when Fail throws.
    if (!next) Fail("Send request error", "out of memory");
    raw_list = next;
    // The head is usually the same pointer as before, and reset alone would free the list it is
    // about to hold.
    list.release();
    list.reset(raw_list);
  }
  // No "Expect: 100-continue" round trip before bodies.
  if (curl_slist* next = curl_slist_append(raw_list, "Expect:")) {
    raw_list = next;
    list.release();
    list.reset(raw_list);
  }
  curl_easy_setopt(h, CURLOPT_HTTPHEADER, raw_list);

  curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
  curl_easy_setopt(h, CURLOPT_WRITEDATA, &sink);
  curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
  curl_easy_setopt(h, CURLOPT_HEADERDATA, &sink);

  const CURLcode rc = curl_easy_perform(h);
  if (sink.over_limit || rc == CURLE_FILESIZE_EXCEEDED) {
    Fail("Receive response error",
         ("response body exceeds the limit of " + std::to_string(x.max_body) + " bytes").c_str());
  }
  if (sink.stalled) {
    Fail("Request timed out",
         ("no data moved for " + std::to_string(x.stall_timeout_ms) + " milliseconds").c_str());
  }
  // errbuf stays empty when libcurl has no details, and the general text for the code is used.
  if (rc != CURLE_OK) Fail(StepOf(rc), errbuf[0] ? errbuf : curl_easy_strerror(rc));
  // libcurl writes this value through a pointer to long, so the variable must have that type.
  long status = 0;
  curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
  x.status = status > 0 ? static_cast<UInt32>(status) : 0;
}

}  // namespace Platform
}  // namespace Common
}  // namespace kyv
