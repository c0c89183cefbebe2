/*
 * Sends HTTP requests through libcurl easy handles kept in a per-client idle pool, and turns
 * libcurl failures into Go-style transport messages with a TransportError detail. Do borrows a
 * handle with Acquire and sets its options. It also sets up a Transfer record that the body,
 * header and progress callbacks share, runs the transfer, frees the header list and returns the
 * handle with Release. The progress callback ends a transfer when the context is done or when
 * nothing has moved for the read time-out. Do turns a stall back into a time-out before
 * TransportFailure picks a Kind and wording.
 */
#include "aws/http.h"

#include "aws/errors.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <chrono>
#include <mutex>

namespace aws {

namespace {

// Checks the lengths first, then compares byte by byte; the unsigned char cast keeps tolower
// defined for bytes above 0x7F.
bool IEqual(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i])))
      return false;
  }
  return true;
}

}  // namespace

// Linear scan where the first match wins; the pointer aims into the vector, so any later change to
// `headers` can invalidate it.
const std::string* FindHeader(const Headers& headers, std::string_view name) {
  for (const auto& [k, v] : headers) {
    if (IEqual(k, name)) return &v;
  }
  return nullptr;
}

void RemoveHeader(Headers& headers, std::string_view name) {
  std::erase_if(headers, [&](const auto& h) { return IEqual(h.first, name); });
}

// Removing first collapses differently-cased duplicates into one entry, appended at the end with
// `name` spelled as given.
void SetHeader(Headers& headers, std::string_view name, std::string value) {
  RemoveHeader(headers, name);
  headers.emplace_back(std::string(name), std::move(value));
}

// Keeps the first character as given and lowercases the rest: "POST" gives "Post"; an empty method
// stays empty.
std::string MethodTitle(std::string_view method) {
  std::string out(method);
  for (size_t i = 1; i < out.size(); ++i) {
    out[i] = static_cast<char>(std::tolower(static_cast<unsigned char>(out[i])));
  }
  return out;
}

namespace {

// call_once runs curl_global_init once per process, even when several clients are built at the
// same time.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Per-request state reached by all three callbacks through their user pointer; it lives on Do's
// stack for the length of one curl_easy_perform.
struct Transfer {
  const base::Context* ctx;
  HttpResponse* resp;
  std::chrono::milliseconds read_timeout;
  // The stall clock starts when the record is built, just before the transfer.
  std::chrono::steady_clock::time_point last_activity = std::chrono::steady_clock::now();
  curl_off_t last_down = 0, last_up = 0;
  bool timed_out = false;
};

// Returning the full byte count tells libcurl the data was taken; any other count would abort the
// transfer.
size_t OnBody(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  t->resp->body.append(data, size * n);
  return size * n;
}

// Called once per header line, including the status line and the blank closing line, which has no
// colon and is dropped.
size_t OnHeader(char* data, size_t size, size_t n, void* user) {
  auto* t = static_cast<Transfer*>(user);
  std::string_view line(data, size * n);
  while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
  if (line.starts_with("HTTP/")) {
    // A new status line (after an interim 1xx answer): start over.
    t->resp->headers.clear();
    return size * n;
  }
  size_t colon = line.find(':');
  if (colon == std::string_view::npos) return size * n;
  // The name keeps its case; the value loses surrounding spaces and tabs, so "Content-Type:
  // text/plain \r\n" gives ("Content-Type", "text/plain").
  std::string_view name = line.substr(0, colon);
  std::string_view value = line.substr(colon + 1);
  while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
  while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
  t->resp->headers.emplace_back(std::string(name), std::string(value));
  return size * n;
}

// Ends the transfer when the context is done, or when no byte has moved
// for the read time-out.
int OnProgress(void* user, curl_off_t, curl_off_t down, curl_off_t, curl_off_t up) {
  auto* t = static_cast<Transfer*>(user);
  if (t->ctx->Done()) return 1;
  auto now = std::chrono::steady_clock::now();
  // Any change in either counter restarts the stall clock. If the counters stay equal for
  // read_timeout (60000 ms by default), the callback returns 1 and libcurl aborts with
  // CURLE_ABORTED_BY_CALLBACK; timed_out tells that case apart from cancellation.
  if (down != t->last_down || up != t->last_up) {
    t->last_down = down;
    t->last_up = up;
    t->last_activity = now;
  } else if (now - t->last_activity >= t->read_timeout) {
    t->timed_out = true;
    return 1;
  }
  return 0;
}

class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpClientOptions options) : options_(std::move(options)) {
    // The global init has to happen before Acquire can create any easy handle.
    GlobalInit();
  }
  ~CurlHttpClient() override {
    // Only handles sitting in the pool are cleaned up here; a handle is in idle_ only between
    // Release and the next Acquire.
    for (CURL* h : idle_) curl_easy_cleanup(h);
  }

  base::ErrorOr<HttpResponse> Do(const base::Context& ctx, const HttpRequest& req) override {
    // Returning early avoids taking a handle for a context that is already done.
    if (ctx.Done()) return ctx.Err();
    CURL* h = Acquire();
    HttpResponse resp;
    Transfer transfer{&ctx, &resp, options_.read_timeout};
    std::string url = req.url.String();
    // The handle points at this buffer during the transfer; it is detached again before the handle
    // goes back to the pool.
    char errbuf[CURL_ERROR_SIZE] = {0};

    curl_easy_setopt(h, CURLOPT_URL, url.c_str());
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, errbuf);
    // Keeps libcurl from using signals, which would be shared between the threads that run
    // transfers.
    curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L);
    // A 3xx answer is returned as is, with its status and headers.
    curl_easy_setopt(h, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!options_.ca_bundle.empty()) curl_easy_setopt(h, CURLOPT_CAINFO, options_.ca_bundle.c_str());
    curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                     static_cast<long>(options_.connect_timeout.count()));
    curl_easy_setopt(h, CURLOPT_TCP_KEEPALIVE, 1L);
    curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody);
    curl_easy_setopt(h, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader);
    curl_easy_setopt(h, CURLOPT_HEADERDATA, &transfer);
    // libcurl calls the progress callback only when NOPROGRESS is 0; it drives both cancellation
    // and the read time-out.
    curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L);
    curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress);
    curl_easy_setopt(h, CURLOPT_XFERINFODATA, &transfer);

    // POSTFIELDS points libcurl at req.body's bytes, with the size set explicitly, so bodies
    // holding zero bytes are sent whole.
    if (req.method == "HEAD") {
      curl_easy_setopt(h, CURLOPT_NOBODY, 1L);
    } else if (req.method == "GET") {
      curl_easy_setopt(h, CURLOPT_HTTPGET, 1L);
    } else {
      // POSTFIELDS implies POST; any other method, such as PUT or DELETE, is sent as a custom verb
      // while the body is kept.
      if (req.method != "POST") curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, req.method.c_str());
      curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(req.body.size()));
      curl_easy_setopt(h, CURLOPT_POSTFIELDS, req.body.data());
    }

    curl_slist* list = nullptr;
    bool has_ct = false;
    for (const auto& [k, v] : req.headers) {
      if (IEqual(k, "content-length")) continue;  // curl computes it
      if (IEqual(k, "content-type")) has_ct = true;
      // In libcurl's header list, "Name;" sends a header with an empty value, whereas "Name:"
      // would remove the header.
      std::string line = v.empty() ? k + ";" : k + ": " + v;
      list = curl_slist_append(list, line.c_str());
    }
    // These empty "Name:" entries stop libcurl from adding its own Expect and Accept headers, and
    // its own Content-Type when the caller set none.
    list = curl_slist_append(list, "Expect:");
    list = curl_slist_append(list, "Accept:");
    if (!has_ct) list = curl_slist_append(list, "Content-Type:");
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, list);

    CURLcode rc = curl_easy_perform(h);
    long status = 0;
    curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status);
    long os_errno = 0;
    curl_easy_getinfo(h, CURLINFO_OS_ERRNO, &os_errno);
    base::Error err;
    // An abort with timed_out set came from a stall and is reported as a time-out; any other abort
    // stays a cancellation.
    if (rc == CURLE_ABORTED_BY_CALLBACK && transfer.timed_out) rc = CURLE_OPERATION_TIMEDOUT;
    // TransportFailure reads connection details from the handle, so it has to run before Release
    // may reset it.
    if (rc != CURLE_OK) err = TransportFailure(h, ctx, req, rc, os_errno, errbuf);
    // The list and error buffer are detached before they are freed, so the pooled handle keeps no
    // dangling pointers.
    curl_easy_setopt(h, CURLOPT_HTTPHEADER, nullptr);
    curl_easy_setopt(h, CURLOPT_ERRORBUFFER, nullptr);
    curl_slist_free_all(list);
    // Only a failed transfer resets the handle; a healthy handle goes back to the pool as is, with
    // its connections.
    Release(h, rc == CURLE_OK);
    if (err) return err;
    // The status is filled in only on success; a HEAD answer has an empty body.
    resp.status = static_cast<int>(status);
    return resp;
  }

 private:
  // The lock covers only the pool; curl_easy_init runs outside it. The pool grows to the peak
  // number of concurrent requests.
  CURL* Acquire() {
    {
      std::lock_guard lock(mu_);
      if (!idle_.empty()) {
        CURL* h = idle_.back();
        idle_.pop_back();
        return h;
      }
    }
    return curl_easy_init();
  }

  void Release(CURL* h, bool healthy) {
    if (!healthy) {
      // Keep the handle but drop any half-used connection with the options.
      curl_easy_reset(h);
    }
    std::lock_guard lock(mu_);
    idle_.push_back(h);
  }

  // Builds "<Method> \"<url>\": <what>", with MethodTitle for the method; `what` follows Go's
  // dial, read and write wording, and `detail` holds the Kind.
  static base::Error TransportFailure(CURL* h, const base::Context& ctx, const HttpRequest& req,
                                      CURLcode rc, long os_errno, const char* errbuf) {
    using Kind = TransportError::Kind;
    auto detail = std::make_shared<TransportError>();
    char* local_ip = nullptr;
    char* remote_ip = nullptr;
    long local_port = 0, remote_port = 0;
    curl_easy_getinfo(h, CURLINFO_LOCAL_IP, &local_ip);
    curl_easy_getinfo(h, CURLINFO_LOCAL_PORT, &local_port);
    curl_easy_getinfo(h, CURLINFO_PRIMARY_IP, &remote_ip);
    curl_easy_getinfo(h, CURLINFO_PRIMARY_PORT, &remote_port);
    // The transfer counts as connected when libcurl reports a local port and a non-empty remote
    // IP. Otherwise `remote` falls back to the URL's host and port, and `conn` is empty.
    bool connected = local_port != 0 && remote_ip && *remote_ip;
    std::string remote = connected ? fmt::format("{}:{}", remote_ip, remote_port)
                                   : req.url.HostPort();
    std::string conn = connected ? fmt::format("tcp {}:{}->{}", local_ip ? local_ip : "",
                                               local_port, remote)
                                 : "";
    std::string what;
    bool reset = false, pipe = false;
#ifdef _WIN32
    reset = os_errno == 10054;  // WSAECONNRESET
#else
    reset = os_errno == ECONNRESET;
    pipe = os_errno == EPIPE;
#endif
    // request_sent is set only for the read-side cases: receive errors, empty or cut-short
    // replies, and time-outs after connecting.
    switch (rc) {
      case CURLE_ABORTED_BY_CALLBACK:
        detail->kind = Kind::kCanceled;
        what = ctx.Err() ? ctx.Err().message() : std::string(base::kContextCanceled);
        break;
      case CURLE_COULDNT_RESOLVE_HOST:
        detail->kind = Kind::kDNS;
        what = fmt::format("dial tcp: lookup {}: no such host", req.url.host);
        break;
      case CURLE_COULDNT_CONNECT:
        detail->kind = Kind::kConnect;
        what = fmt::format("dial tcp {}: connect: {}", remote,
                           os_errno ? std::strerror(static_cast<int>(os_errno)) : errbuf);
        // A refused connection always gets the fixed wording, whatever strerror or errbuf would
        // say.
        if (os_errno == ECONNREFUSED) what = fmt::format("dial tcp {}: connect: connection refused", remote);
        break;
      case CURLE_OPERATION_TIMEDOUT:
        if (connected) {
          detail->kind = Kind::kReadTimeout;
          detail->request_sent = true;
          what = fmt::format("read {}: i/o timeout", conn);
        } else {
          detail->kind = Kind::kConnectTimeout;
          what = fmt::format("dial tcp {}: i/o timeout", remote);
        }
        break;
      case CURLE_SEND_ERROR:
        detail->kind = reset ? Kind::kReset : pipe ? Kind::kBrokenPipe : Kind::kOther;
        what = fmt::format("write {}: write: {}", conn,
                           reset ? "connection reset by peer"
                                 : pipe ? "broken pipe" : std::string(errbuf));
        break;
      case CURLE_RECV_ERROR:
        detail->request_sent = true;
        detail->kind = reset ? Kind::kReset : Kind::kOther;
        what = fmt::format("read {}: read: {}", conn,
                           reset ? "connection reset by peer" : std::string(errbuf));
        break;
      case CURLE_GOT_NOTHING:
      case CURLE_PARTIAL_FILE:
        detail->request_sent = true;
        detail->kind = Kind::kClosed;
        what = "EOF";
        break;
      case CURLE_SSL_CONNECT_ERROR:
      case CURLE_PEER_FAILED_VERIFICATION:
      case CURLE_SSL_CERTPROBLEM:
      case CURLE_SSL_CIPHER:
      case CURLE_SSL_CACERT_BADFILE:
        detail->kind = Kind::kTLS;
        what = fmt::format("tls: {}", *errbuf ? errbuf : curl_easy_strerror(rc));
        break;
      default:
        // Kind stays at TransportError's default here; the text comes from libcurl's buffer, or
        // from its generic message when the buffer is empty.
        what = *errbuf ? errbuf : curl_easy_strerror(rc);
        break;
    }
    return base::Error(fmt::format("{} \"{}\": {}", MethodTitle(req.method), req.url.String(), what),
                       std::move(detail));
  }

  HttpClientOptions options_;
  std::mutex mu_;
  std::vector<CURL*> idle_;
};

}  // namespace

std::shared_ptr<HttpClient> NewCurlHttpClient(HttpClientOptions options) {
  return std::make_shared<CurlHttpClient>(std::move(options));
}

std::shared_ptr<HttpClient> DefaultHttpClient() {
  // The static is initialised once, safely across threads; AWS_CA_BUNDLE is read only on the first
  // call, and an empty value counts as unset.
  static const std::shared_ptr<HttpClient> client = [] {
    HttpClientOptions options;
    if (const char* ca = std::getenv("AWS_CA_BUNDLE"); ca && *ca) options.ca_bundle = ca;
    return NewCurlHttpClient(options);
  }();
  return client;
}

}  // namespace aws
