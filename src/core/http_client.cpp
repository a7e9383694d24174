// [SECTION] libcurl, opened on first use
// [SECTION] Curl handles, transfer state, redirects kept to one origin
// [SECTION] Request checks (URL limits, header text)
// [SECTION] One exchange: Perform
// [SECTION] Worker pool: Init, Submit, WorkerMain, DispatchCompleted, Shutdown
#include "core/http_client.h"

#include <curl/curl.h>
#include <dlfcn.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <future>
#include <mutex>
#include <string_view>
#include <thread>

#include "core/crypto.h"
#include "core/log.h"
#include "core/text.h"

namespace {

// [SECTION] libcurl, opened on first use

// libcurl is opened when the first worker starts rather than linked: with the libraries it brings
// (two TLS stacks, Kerberos, LDAP, SSH) it would add about 13 ms to every start before main, on
// the way to the first window. Opening it on a worker overlaps the first frame instead.
#define VD_CURL_FUNCTIONS(X)                                                              \
  X(global_init) X(easy_init) X(easy_cleanup) X(easy_reset) X(easy_setopt) X(easy_getinfo)   \
  X(easy_strerror) X(multi_init) X(multi_cleanup) X(multi_add_handle) X(multi_remove_handle) \
  X(multi_perform) X(multi_poll) X(multi_info_read) X(multi_wakeup) X(url) X(url_cleanup)    \
  X(url_set) X(url_get) X(free) X(slist_append) X(slist_free_all)

struct CurlApi {
#define VD_CURL_MEMBER(name) decltype(&curl_##name) name = nullptr;
  VD_CURL_FUNCTIONS(VD_CURL_MEMBER)
#undef VD_CURL_MEMBER
  bool ok = false;
};

CurlApi OpenCurl() {
  CurlApi api;
  void* lib = dlopen("libcurl.so.4", RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    Log("libcurl could not be opened: %s", dlerror());
    return api;
  }
  bool all = true;
#define VD_CURL_LOAD(name)                                                   \
  api.name = reinterpret_cast<decltype(api.name)>(dlsym(lib, "curl_" #name)); \
  all = all && api.name != nullptr;
  VD_CURL_FUNCTIONS(VD_CURL_LOAD)
#undef VD_CURL_LOAD
  // Kept open for the process's life: handles may outlive any one client.
  if (!all) {
    Log("libcurl lacks a function this program needs");
    return api;
  }
  api.ok = api.global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
  if (!api.ok) Log("libcurl could not be initialised");
  return api;
}

// Any thread; the first caller opens the library and the others wait for it.
const CurlApi& Curl() {
  static const CurlApi api = OpenCurl();
  return api;
}

// [SECTION] Curl handles, transfer state, redirects kept to one origin

constexpr char kUserAgent[] = "VelmoraDesktop/1.0";
constexpr char kInvalidUrl[] = "Invalid server URL.";
constexpr char kTooLarge[] = "Response too large.";
constexpr size_t kMaxHostChars = 255;
constexpr size_t kMaxPathChars = 4095;

struct EasyFree {
  void operator()(CURL* h) const { Curl().easy_cleanup(h); }
};
struct MultiFree {
  void operator()(CURLM* h) const { Curl().multi_cleanup(h); }
};
struct UrlFree {
  void operator()(CURLU* h) const { Curl().url_cleanup(h); }
};
struct SlistFree {
  void operator()(curl_slist* l) const { Curl().slist_free_all(l); }
};
struct CurlTextFree {
  void operator()(char* p) const { Curl().free(p); }
};
using Easy = std::unique_ptr<CURL, EasyFree>;
using Multi = std::unique_ptr<CURLM, MultiFree>;
using Url = std::unique_ptr<CURLU, UrlFree>;
using Slist = std::unique_ptr<curl_slist, SlistFree>;
using CurlText = std::unique_ptr<char, CurlTextFree>;

std::string UrlPart(CURLU* url, CURLUPart part, unsigned int flags = 0) {
  char* text = nullptr;
  if (Curl().url_get(url, part, &text, flags) != CURLUE_OK) return {};
  CurlText owned(text);
  return text;
}

struct Origin {
  std::string scheme, host, port;
  bool operator==(const Origin&) const = default;
};

Origin OriginOf(CURLU* url) {
  return {ToLower(UrlPart(url, CURLUPART_SCHEME)), ToLower(UrlPart(url, CURLUPART_HOST)),
          UrlPart(url, CURLUPART_PORT, CURLU_DEFAULT_PORT)};
}

// A body arrives in pieces of a few kB. A string that doubles as it grows holds its old and its new
// storage at once at each step, up to twice the body (one just past 1 GiB peaks at 2 GiB). Past
// this size the rest goes into chunks of it instead, each mapped by the C library on its own, and
// they are joined once the transfer has ended, each freed as soon as it is copied: a large body
// peaks near one copy of itself.
constexpr size_t kBodyChunkBytes = size_t{64} << 20;

struct Transfer {
  HttpResponse* response;
  size_t max_bytes;
  const std::string* url;        // the request's URL
  const Origin* allowed_origin;  // null: redirects may lead anywhere
  std::vector<std::string> chunks;  // the body past its first kBodyChunkBytes
  size_t received = 0;
  bool too_large = false;
  int status = 0;                // of the response whose headers are arriving
  bool location_seen = false;    // libcurl follows the first Location of a response
  bool refused_redirect = false;
};

// Resolves the Location against the request's URL as libcurl does when it follows one. Every hop
// followed so far kept the request's origin, so its URL resolves to the same origin as the hop's.
bool SameOrigin(const Transfer& t, std::string_view location) {
  Url target(Curl().url());
  const std::string text(location);
  if (!target || Curl().url_set(target.get(), CURLUPART_URL, t.url->c_str(), 0) != CURLUE_OK ||
      Curl().url_set(target.get(), CURLUPART_URL, text.c_str(),
                     CURLU_URLENCODE | CURLU_ALLOW_SPACE) != CURLUE_OK) {
    return false;
  }
  return OriginOf(target.get()) == *t.allowed_origin;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  std::string& body = t->response->body;
  if (t->chunks.empty() && body.size() + n <= kBodyChunkBytes) {
    body.append(data, n);
  } else {
    for (size_t done = 0; done < n;) {
      if (t->chunks.empty() || t->chunks.back().size() == kBodyChunkBytes) {
        t->chunks.emplace_back().reserve(kBodyChunkBytes);
      }
      std::string& chunk = t->chunks.back();
      const size_t take = std::min(n - done, kBodyChunkBytes - chunk.size());
      chunk.append(data + done, take);
      done += take;
    }
  }
  t->received += n;
  // The piece that crosses the cap is kept, as callers may look at what arrived.
  if (t->received > t->max_bytes) {
    t->too_large = true;
    return 0;
  }
  return n;
}

// Makes the body one string again, in storage of its final size.
void JoinChunks(Transfer& t) {
  if (t.chunks.empty()) return;
  std::string& body = t.response->body;
  std::string whole;
  whole.reserve(t.received);
  whole.append(body);
  std::string().swap(body);
  for (std::string& chunk : t.chunks) {
    whole.append(chunk);
    std::string().swap(chunk);
  }
  t.chunks.clear();
  body = std::move(whole);
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
  auto* t = static_cast<Transfer*>(user);
  const size_t n = size * count;
  const std::string_view line(data, n);
  // Each status line starts a new response (after a redirect or "100 Continue"): only the final
  // response's headers are kept.
  if (line.starts_with("HTTP/")) {
    t->response->headers.clear();
    t->status = 0;
    if (const size_t space = line.find(' '); space != std::string_view::npos) {
      std::from_chars(line.data() + space + 1, line.data() + line.size(), t->status);
    }
    t->location_seen = false;
    return n;
  }
  // The end of a redirect's headers: libcurl would go on to the Location, so stop it here, with
  // the redirect's own status and headers as the response.
  if (line == "\r\n" || line == "\n") return t->refused_redirect ? 0 : n;
  const size_t colon = line.find(':');
  if (colon == std::string_view::npos) return n;
  std::string name = ToLower(Trim(line.substr(0, colon)));
  if (name.empty()) return n;
  std::string value = Trim(line.substr(colon + 1));
  if (name == "location" && t->allowed_origin && t->status >= 300 && t->status <= 399 &&
      !t->location_seen) {
    t->location_seen = true;
    t->refused_redirect = !SameOrigin(*t, value);
  }
  t->response->headers[std::move(name)] = std::move(value);
  return n;
}

// [SECTION] Request checks (URL limits, header text)

// Parses the URL and applies the program's limits: http or https only, a host name under 256
// characters, path and query under 4096 each.
Url ParseRequestUrl(const std::string& text) {
  Url url(Curl().url());
  if (!url || Curl().url_set(url.get(), CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return {};
  const std::string scheme = UrlPart(url.get(), CURLUPART_SCHEME);
  if (scheme != "http" && scheme != "https") return {};
  if (UrlPart(url.get(), CURLUPART_HOST).size() > kMaxHostChars) return {};
  if (UrlPart(url.get(), CURLUPART_PATH).size() > kMaxPathChars) return {};
  if (UrlPart(url.get(), CURLUPART_QUERY).size() + 1 > kMaxPathChars) return {};
  return url;
}

bool IsToken(std::string_view text) {
  if (text.empty()) return false;
  return std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
           std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
  });
}

// A line break in a header value would let the text that follows it pose as headers of its own.
bool IsHeaderValue(std::string_view text) {
  return text.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos;
}

bool HasHeader(const HttpRequest& request, std::string_view name) {
  return std::any_of(request.headers.begin(), request.headers.end(),
                     [&](const auto& h) { return ToLower(h.first) == name; });
}

// The URL as it may appear in the log: no query (it can carry the session token) and no
// fragment.
std::string UrlForLog(std::string_view url) {
  return std::string(url.substr(0, url.find_first_of("?#")));
}

// [SECTION] One exchange: Perform

struct WorkerContext {
  CURL* easy;
  CURLM* multi;
  const std::atomic<bool>* stop;
  const std::atomic<bool>* cancel;  // the current request was cancelled
  const std::string* ca_bundle;

  bool Abandoned() const { return stop->load() || cancel->load(); }
};

Slist BuildHeaderList(const HttpRequest& request) {
  curl_slist* list = nullptr;
  auto add = [&list](const std::string& line) {
    curl_slist* grown = Curl().slist_append(list, line.c_str());
    if (grown) list = grown;
  };
  for (const auto& [name, value] : request.headers) add(name + ": " + value);
  // Leave out what libcurl would add on its own: a form content type and "Expect: 100-continue".
  if (!HasHeader(request, "content-type")) add("Content-Type:");
  if (!HasHeader(request, "expect")) add("Expect:");
  return Slist(list);
}

void SetMethodAndBody(CURL* easy, const HttpRequest& request) {
  const bool has_body = !request.body.empty() || request.method == "POST" ||
                        request.method == "PUT" || request.method == "PATCH";
  if (request.method == "GET" && request.body.empty()) {
    Curl().easy_setopt(easy, CURLOPT_HTTPGET, 1L);
    return;
  }
  if (request.method == "HEAD") {
    Curl().easy_setopt(easy, CURLOPT_NOBODY, 1L);
    return;
  }
  if (has_body) {
    Curl().easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE,
                       static_cast<curl_off_t>(request.body.size()));
    Curl().easy_setopt(easy, CURLOPT_POSTFIELDS, request.body.c_str());
  }
  if (request.method != "POST") {
    Curl().easy_setopt(easy, CURLOPT_CUSTOMREQUEST, request.method.c_str());
  }
}

void SetTransportOptions(const WorkerContext& ctx, const HttpRequest& request, bool https) {
  CURL* easy = ctx.easy;
  Curl().easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
  // A name look-up runs on a thread of libcurl's own, and a transfer ended before it answered
  // would wait for it (as long as the DNS server takes: seconds when it is slow or gone): the
  // exit, a cancel or a timeout then holds its worker. Leave the look-up to end by itself.
  Curl().easy_setopt(easy, CURLOPT_QUICK_EXIT, 1L);
  Curl().easy_setopt(easy, CURLOPT_USERAGENT, kUserAgent);
  Curl().easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
  // Redirects are followed as a browser would, but never from https down to plain http.
  Curl().easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
  Curl().easy_setopt(easy, CURLOPT_MAXREDIRS, 10L);
  Curl().easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, https ? "https" : "http,https");
  Curl().easy_setopt(easy, CURLOPT_ACCEPT_ENCODING, "gzip, deflate");
  Curl().easy_setopt(easy, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
  Curl().easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!ctx.ca_bundle->empty()) {
    curl_blob blob{const_cast<char*>(ctx.ca_bundle->data()), ctx.ca_bundle->size(),
                   CURL_BLOB_COPY};
    Curl().easy_setopt(easy, CURLOPT_CAINFO_BLOB, &blob);
  }
  if (request.timeout_ms > 0) {
    Curl().easy_setopt(easy, CURLOPT_CONNECTTIMEOUT_MS, static_cast<long>(request.timeout_ms));
    // A transfer that moves no byte for the whole timeout has stalled.
    Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    Curl().easy_setopt(easy, CURLOPT_LOW_SPEED_TIME,
                       std::max(1L, (static_cast<long>(request.timeout_ms) + 999) / 1000));
  }
  if (request.total_timeout_ms > 0) {
    Curl().easy_setopt(easy, CURLOPT_TIMEOUT_MS, static_cast<long>(request.total_timeout_ms));
  }
}

// Drives the single transfer of this worker until it ends, or until the client stops or the
// request is cancelled (both wake the poll at once).
CURLcode RunTransfer(const WorkerContext& ctx, bool& aborted) {
  if (Curl().multi_add_handle(ctx.multi, ctx.easy) != CURLM_OK) return CURLE_FAILED_INIT;
  CURLcode result = CURLE_FAILED_INIT;
  int running = 1;
  for (;;) {
    if (Curl().multi_perform(ctx.multi, &running) != CURLM_OK || running == 0) break;
    if (ctx.Abandoned()) break;
    if (Curl().multi_poll(ctx.multi, nullptr, 0, 1000, nullptr) != CURLM_OK) break;
    if (ctx.Abandoned()) break;
  }
  aborted = running != 0 && ctx.Abandoned();
  int left = 0;
  while (CURLMsg* msg = Curl().multi_info_read(ctx.multi, &left)) {
    if (msg->msg == CURLMSG_DONE && msg->easy_handle == ctx.easy) result = msg->data.result;
  }
  Curl().multi_remove_handle(ctx.multi, ctx.easy);
  return result;
}

HttpResponse Perform(const WorkerContext& ctx, const HttpRequest& request) {
  HttpResponse response;
  Url url = ParseRequestUrl(request.url);
  if (!url) {
    response.error = kInvalidUrl;
    return response;
  }
  const bool headers_ok = std::all_of(request.headers.begin(), request.headers.end(),
                                      [](const auto& h) {
                                        return IsToken(h.first) && IsHeaderValue(h.second);
                                      });
  if (!IsToken(request.method) || !headers_ok) {
    response.error = "Invalid request.";
    return response;
  }

  CURL* easy = ctx.easy;
  Curl().easy_reset(easy);  // keeps the connection, DNS and TLS session caches
  const Origin origin = OriginOf(url.get());
  Transfer transfer{&response, request.max_bytes, &request.url,
                    request.same_origin_redirects_only ? &origin : nullptr, {}};
  char detail[CURL_ERROR_SIZE] = {};
  Curl().easy_setopt(easy, CURLOPT_CURLU, url.get());
  Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, detail);
  Curl().easy_setopt(easy, CURLOPT_WRITEFUNCTION, OnBody);
  Curl().easy_setopt(easy, CURLOPT_WRITEDATA, &transfer);
  Curl().easy_setopt(easy, CURLOPT_HEADERFUNCTION, OnHeader);
  Curl().easy_setopt(easy, CURLOPT_HEADERDATA, &transfer);
  SetTransportOptions(ctx, request, UrlPart(url.get(), CURLUPART_SCHEME) == "https");
  SetMethodAndBody(easy, request);
  Slist headers = BuildHeaderList(request);
  Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, headers.get());

  bool aborted = false;
  const CURLcode result = RunTransfer(ctx, aborted);
  long status = 0;
  Curl().easy_getinfo(easy, CURLINFO_RESPONSE_CODE, &status);
  response.status = static_cast<int>(status);
  // Nothing in the handle may point at this call's buffers once it returns.
  Curl().easy_setopt(easy, CURLOPT_ERRORBUFFER, nullptr);
  Curl().easy_setopt(easy, CURLOPT_CURLU, nullptr);
  Curl().easy_setopt(easy, CURLOPT_HTTPHEADER, nullptr);
  if (aborted) {
    // Nobody reads what arrived, and it may be most of a backup.
    for (std::string& chunk : transfer.chunks) SecureRelease(chunk);
    SecureRelease(response.body);
    response.error = "Cancelled.";
    return response;
  }
  JoinChunks(transfer);
  if (transfer.refused_redirect && result == CURLE_WRITE_ERROR) {
    Log("HTTP %s %s: redirect to another origin not followed", request.method.c_str(),
        UrlForLog(request.url).c_str());
    return response;
  }
  if (result == CURLE_OK) return response;
  response.error = transfer.too_large ? kTooLarge : HttpErrorText(result);
  Log("HTTP %s %s failed: %s (curl %d: %s)", request.method.c_str(),
      UrlForLog(request.url).c_str(), response.error.c_str(), static_cast<int>(result),
      detail[0] ? detail : Curl().easy_strerror(result));
  return response;
}

}  // namespace

// [SECTION] Worker pool: Init, Submit, WorkerMain, DispatchCompleted, Shutdown

struct HttpClient::State {
  struct Job {
    HttpRequest request;
    HttpDone done;
    uint64_t id = 0;
  };
  struct Worker;
  struct Completion {
    HttpResponse response;
    HttpDone done;
    uint64_t id = 0;
    bool cancelled = false;    // dropped in dispatch: `done` is released there, never run
    Worker* parked = nullptr;  // the pool worker this cancel freed, handed back in dispatch
  };
  struct Worker {
    // Made by the worker's thread, under the mutex; freed after it was joined, or by an own
    // worker as it ends.
    Multi multi;
    std::thread thread;
    bool own = false;  // of the workers started for kOwnWorker requests, outside the pool
    uint64_t current = 0;           // the request in progress, under the mutex; 0 when idle
    std::atomic<bool> cancel{false};  // set under the mutex while `current` is the request
    // Under the mutex. A pool worker whose request was cancelled takes no job until the UI
    // thread's next dispatch; an own worker that found no job and ended waits to be joined.
    bool parked = false;
    bool ended = false;
  };

  // Idle own workers kept for the next download or picture, with their connections.
  static constexpr size_t kIdleOwnWorkers = 2;

  std::mutex mutex;
  std::condition_variable wakeup;      // the pool's workers
  std::condition_variable own_wakeup;  // the own workers
  std::deque<Job> jobs;                // for the pool
  std::deque<Job> own_jobs;            // each taken at once by an own worker
  // A vector, unlike a deque, allocates nothing while empty: the UI thread swaps it out every
  // frame, and an idle frame must not touch the heap.
  std::vector<Completion> completed;
  std::atomic<bool> stop{false};
  uint64_t last_id = 0;  // under the mutex
  // The completions DispatchCompleted is handing out (UI thread only): a callback may cancel one
  // that comes later in the same batch.
  std::vector<Completion>* dispatching = nullptr;
  // Submitted and not yet handed to their callback.
  std::atomic<size_t> outstanding{0};
  std::function<void()> wake;
  std::string ca_bundle;
  std::vector<std::unique_ptr<Worker>> workers;  // the pool's, then own ones; under the mutex
  size_t worker_count = 0;  // of the pool, set before the workers start
  bool running = false;     // Init has run: own workers may start, under the mutex
  size_t busy = 0;          // pool workers on a request or parked, under the mutex
  size_t idle_own = 0;      // own workers waiting for a job, under the mutex

  void WorkerMain(Worker* self, int index);
  // Under the mutex, waiting as long as it must: the next job of this worker, or false when the
  // worker ends.
  bool TakeJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job);
  bool TakePoolJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job);
  bool TakeOwnJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job);
  // Under the mutex: whether a free pool worker may take a request of this kind now.
  bool MayStart(WorkerShare share) const;
  // Under the mutex: the first queued pool job a free worker may take now, or jobs.end().
  std::deque<Job>::iterator NextJob();
  // Under the mutex: an own worker for the job just queued, started when none is idle. Hands over
  // the own workers that have ended, to be joined once the mutex is let go.
  std::vector<std::unique_ptr<Worker>> StartOwnWorker();
};

bool HttpClient::State::MayStart(WorkerShare share) const {
  if (share == WorkerShare::kChange || worker_count < 2) return true;
  return busy + 2 <= worker_count;  // the last free worker waits for a change
}

std::deque<HttpClient::State::Job>::iterator HttpClient::State::NextJob() {
  return std::find_if(jobs.begin(), jobs.end(),
                      [this](const Job& job) { return MayStart(job.request.share); });
}

bool HttpClient::State::TakePoolJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job) {
  wakeup.wait(lock, [&] { return stop.load() || (!self->parked && NextJob() != jobs.end()); });
  if (stop.load()) return false;
  const auto next = NextJob();
  job = std::move(*next);
  jobs.erase(next);
  ++busy;
  return true;
}

bool HttpClient::State::TakeOwnJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job) {
  // Counted idle since it started or queued its last completion, so that a request submitted
  // from that completion's callback finds it.
  own_wakeup.wait(lock, [&] {
    return stop.load() || !own_jobs.empty() || idle_own > kIdleOwnWorkers;
  });
  if (stop.load()) return false;
  --idle_own;
  if (own_jobs.empty()) {  // more are idle than are kept
    self->ended = true;
    return false;
  }
  job = std::move(own_jobs.front());
  own_jobs.pop_front();
  return true;
}

bool HttpClient::State::TakeJob(Worker* self, std::unique_lock<std::mutex>& lock, Job& job) {
  const bool taken = self->own ? TakeOwnJob(self, lock, job) : TakePoolJob(self, lock, job);
  if (!taken) return false;
  self->current = job.id;
  self->cancel.store(false);
  return true;
}

std::vector<std::unique_ptr<HttpClient::State::Worker>> HttpClient::State::StartOwnWorker() {
  std::vector<std::unique_ptr<Worker>> ended;
  std::erase_if(workers, [&ended](std::unique_ptr<Worker>& w) {
    if (!w->ended) return false;
    ended.push_back(std::move(w));
    return true;
  });
  if (idle_own >= own_jobs.size()) {
    own_wakeup.notify_one();
    return ended;
  }
  auto worker = std::make_unique<Worker>();
  Worker* self = worker.get();
  self->own = true;
  const int index = static_cast<int>(workers.size());
  self->thread = std::thread([this, self, index] { WorkerMain(self, index); });
  workers.push_back(std::move(worker));
  return ended;
}

void HttpClient::State::WorkerMain(Worker* self, int index) {
  const CurlApi& curl = Curl();
  CURLM* multi = nullptr;
  {
    std::lock_guard lock(mutex);
    if (curl.ok) self->multi.reset(curl.multi_init());
    multi = self->multi.get();
    if (self->own) ++idle_own;
  }
  Easy easy(multi ? curl.easy_init() : nullptr);
  if (!easy) Log("HTTP worker %d could not be created", index);
  const WorkerContext ctx{easy.get(), multi, &stop, &self->cancel, &ca_bundle};
  for (;;) {
    Job job;
    {
      std::unique_lock lock(mutex);
      if (!TakeJob(self, lock, job)) {
        // An own worker beyond those kept closes its connections as it ends, rather than when
        // the next request or the shut-down joins it.
        if (self->ended) {
          easy.reset();
          self->multi.reset();
        }
        return;
      }
    }
    HttpResponse response;
    if (easy) {
      response = Perform(ctx, job.request);
    } else {
      response.error = HttpErrorText(CURLE_FAILED_INIT);
    }
    if (job.request.wipe_body) SecureWipe(job.request.body);
    if (job.request.on_worker && !ctx.Abandoned()) job.request.on_worker(response);
    // Cancelled once it had arrived: wiped here rather than on the UI thread.
    if (self->cancel.load()) SecureRelease(response.body);
    // Released here, before the completion can reach the UI thread, so that what the step shares
    // with the callback is released last on the UI thread.
    job.request = HttpRequest();
    {
      std::lock_guard lock(mutex);
      if (stop.load()) return;  // never dispatched after shut-down, so not queued either
      const bool cancelled = self->cancel.load();
      // A cancelled request is still queued, so that its callback is released on the UI thread.
      completed.push_back({std::move(response), std::move(job.done), job.id, cancelled,
                           cancelled && !self->own ? self : nullptr});
      self->current = 0;
      if (self->own) {
        ++idle_own;
      } else {
        self->parked = cancelled;
        if (!cancelled) --busy;  // this worker looks for a job that waited for one to end
      }
    }
    if (wake) wake();
  }
}

HttpClient::HttpClient() : state_(std::make_unique<State>()) {}

HttpClient::~HttpClient() { Shutdown(); }

HttpClient& HttpClient::Instance() {
  static HttpClient client;
  return client;
}

void HttpClient::SetCaBundleForTesting(std::string pem) { state_->ca_bundle = std::move(pem); }

size_t HttpClient::OwnWorkersForTesting() const {
  std::lock_guard lock(state_->mutex);
  return static_cast<size_t>(
      std::count_if(state_->workers.begin(), state_->workers.end(),
                    [](const std::unique_ptr<State::Worker>& w) { return w->own && !w->ended; }));
}

void HttpClient::Init(int worker_count, std::function<void()> wake) {
  State& s = *state_;
  s.wake = std::move(wake);
  // The workers start once all exist: the first one opens libcurl, and while the loader works a
  // new thread cannot be made, which would keep this (the UI) thread waiting.
  std::promise<void> all_made;
  std::shared_future<void> go = all_made.get_future().share();
  s.worker_count = static_cast<size_t>(std::max(0, worker_count));
  for (int i = 0; i < worker_count; ++i) {
    auto worker = std::make_unique<State::Worker>();
    State::Worker* self = worker.get();
    worker->thread = std::thread([&s, self, i, go] {
      go.wait();
      s.WorkerMain(self, i);
    });
    s.workers.push_back(std::move(worker));
  }
  all_made.set_value();
  std::lock_guard lock(s.mutex);
  s.running = true;
  for (size_t i = 0; i < s.own_jobs.size(); ++i) s.StartOwnWorker();  // those submitted before
}

uint64_t HttpClient::Submit(HttpRequest request, HttpDone done) {
  uint64_t id = 0;
  const bool own = request.share == WorkerShare::kOwnWorker;
  std::vector<std::unique_ptr<State::Worker>> ended;
  {
    std::lock_guard lock(state_->mutex);
    id = ++state_->last_id;
    (own ? state_->own_jobs : state_->jobs).push_back({std::move(request), std::move(done), id});
    state_->outstanding.fetch_add(1);
    if (own && state_->running && !state_->stop.load()) ended = state_->StartOwnWorker();
  }
  // They have left their loop and take no lock on their way out.
  for (auto& worker : ended) worker->thread.join();
  if (!own) state_->wakeup.notify_one();
  return id;
}

void HttpClient::Cancel(uint64_t id) {
  State& s = *state_;
  if (id == 0) return;
  if (s.dispatching) {
    for (State::Completion& c : *s.dispatching) {
      if (c.id == id) c.cancelled = true;
    }
  }
  State::Job dropped;  // released after the lock, like every callback
  std::lock_guard lock(s.mutex);
  for (std::deque<State::Job>* queue : {&s.jobs, &s.own_jobs}) {
    const auto queued = std::find_if(queue->begin(), queue->end(),
                                     [id](const State::Job& job) { return job.id == id; });
    if (queued == queue->end()) continue;
    dropped = std::move(*queued);
    queue->erase(queued);
    s.outstanding.fetch_sub(1);
    return;
  }
  for (auto& worker : s.workers) {
    if (worker->current != id) continue;
    worker->cancel.store(true);
    if (worker->multi) Curl().multi_wakeup(worker->multi.get());
    return;
  }
  for (State::Completion& c : s.completed) {
    if (c.id == id) c.cancelled = true;
  }
}

void HttpClient::DispatchCompleted() {
  std::vector<State::Completion> ready;
  bool unparked = false;
  {
    std::lock_guard lock(state_->mutex);
    if (state_->stop.load()) return;
    ready.swap(state_->completed);
    for (const State::Completion& c : ready) {
      if (!c.parked) continue;
      c.parked->parked = false;
      --state_->busy;
      unparked = true;
    }
  }
  if (unparked) state_->wakeup.notify_all();
  std::vector<State::Completion>* const outer = state_->dispatching;
  state_->dispatching = &ready;
  for (State::Completion& c : ready) {
    if (c.cancelled) {
      SecureRelease(c.response.body);  // cancelled while it waited here
    } else if (c.done) {
      c.done(c.response);
    }
    state_->outstanding.fetch_sub(1);
  }
  state_->dispatching = outer;
}

size_t HttpClient::Outstanding() const { return state_->outstanding.load(); }

void HttpClient::Shutdown() {
  State& s = *state_;
  std::deque<State::Job> dropped;
  {
    std::lock_guard lock(s.mutex);
    s.stop.store(true);
    dropped.swap(s.jobs);
    for (State::Job& job : s.own_jobs) dropped.push_back(std::move(job));
    s.own_jobs.clear();
  }
  s.wakeup.notify_all();
  s.own_wakeup.notify_all();
  {
    // A worker still opening libcurl has no handle yet, and sees the stop once it has one.
    std::lock_guard lock(s.mutex);
    for (auto& worker : s.workers) {
      if (worker->multi) Curl().multi_wakeup(worker->multi.get());
    }
  }
  for (auto& worker : s.workers) {
    if (worker->thread.joinable()) worker->thread.join();
  }
  s.workers.clear();
  std::vector<State::Completion> undelivered;
  {
    std::lock_guard lock(s.mutex);
    undelivered.swap(s.completed);
  }
}

std::string HttpErrorText(int curl_code) {
  switch (static_cast<CURLcode>(curl_code)) {
    case CURLE_OPERATION_TIMEDOUT:
      return "The server took too long to respond.";
    // Not CURLE_UNSUPPORTED_PROTOCOL: the URL was checked before libcurl saw it, so that code
    // comes from the peer (an answer that is no HTTP, a redirect to another scheme) and falls
    // to the network text below.
    case CURLE_URL_MALFORMAT:
      return kInvalidUrl;
    case CURLE_COULDNT_RESOLVE_HOST:
    case CURLE_COULDNT_RESOLVE_PROXY:
      return "Could not resolve the server address.";
    case CURLE_COULDNT_CONNECT:
      return "Could not connect to the server.";
    case CURLE_SEND_ERROR:
    case CURLE_RECV_ERROR:
    case CURLE_GOT_NOTHING:
    case CURLE_PARTIAL_FILE:
    case CURLE_HTTP2:
    case CURLE_HTTP2_STREAM:
      return "The connection to the server was reset.";
    case CURLE_SSL_CONNECT_ERROR:
    case CURLE_PEER_FAILED_VERIFICATION:
    case CURLE_SSL_CERTPROBLEM:
    case CURLE_SSL_CIPHER:
    case CURLE_SSL_CACERT_BADFILE:
    case CURLE_SSL_ISSUER_ERROR:
    case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
    case CURLE_SSL_INVALIDCERTSTATUS:
    case CURLE_SSL_CRL_BADFILE:
    case CURLE_SSL_ENGINE_NOTFOUND:
    case CURLE_SSL_ENGINE_SETFAILED:
    case CURLE_SSL_ENGINE_INITFAILED:
    case CURLE_SSL_SHUTDOWN_FAILED:
    case CURLE_USE_SSL_FAILED:
      return "Secure connection failed (TLS/certificate error).";
    default:
      return StrFormat("Network error (%d).", curl_code);
  }
}
