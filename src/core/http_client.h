// The program's only network transport: HTTP and HTTPS requests run synchronously on worker
// threads (libcurl, one reused connection cache per worker), a small pool for the screens' reads
// and the user's changes and a worker of its own for each request that may outlive its screen
// (WorkerShare), and each finished request is handed back on the UI thread, which drains them at
// the start of every frame.
//
//   UI thread: Submit -> jobs | own_jobs -> worker: Perform -> on_worker(response) -> completed
//   -> wake() -> UI thread: DispatchCompleted -> done(response)
//
// Worker threads never touch UI state; only the queues, the stop flag and the wake callback
// cross threads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

inline constexpr size_t kDefaultMaxResponseBytes = size_t{64} << 20;

struct HttpResponse;

// What a request is to the user, which decides where it runs. Changes and a screen's reads share
// the pool of workers, and a read never takes the last free one, so that a change never waits
// behind reads. What may outlive its screen or drip for minutes (a download the user started, a
// picture, a read only a button waits for) runs on a worker of its own, started for it (or an
// idle one kept from an earlier such request): however many of them the service holds, they never
// keep the pool from the shown screen's reads or a change, nor wait for each other. Their number
// is bounded by their owners (a download per click, the picture cache's transfers).
enum class WorkerShare : uint8_t {
  kChange,     // a change the user asked for, the session's own requests: any free pool worker
  kRead,       // what a screen shows: never the last free pool worker
  kOwnWorker,  // a download or upload, a picture, a read the screen shows nothing of
};

struct HttpRequest {
  std::string method = "GET";
  std::string url;   // absolute http or https URL
  std::string body;  // empty: no body
  std::vector<std::pair<std::string, std::string>> headers;  // sent in order
  // Bounds each phase (connecting, and any stretch without a byte sent or received), never the
  // whole transfer, so a long download is not cut while it moves.
  int timeout_ms = 30000;
  // Bounds the whole exchange when above 0: for a transfer that must never run long, however
  // steadily its bytes drip in.
  int total_timeout_ms = 0;
  size_t max_bytes = kDefaultMaxResponseBytes;  // cap on the decoded body
  // A redirect to another scheme, host or port is not followed and its 3xx answer is the
  // response: a 307 or 308 would replay the body, and with it any credentials, to that origin.
  bool same_origin_redirects_only = false;
  // The body is a secret (such as a decrypted backup): zeroed once the transfer has ended.
  bool wipe_body = false;
  // Where the request runs (see WorkerShare). In the pool it waits in the queue while its kind may
  // not take a worker (in a pool of one, never), and requests behind it may go first.
  WorkerShare share = WorkerShare::kChange;
  // Runs on the worker once the transfer has ended, before the completion is queued: for work on
  // the answer, such as parsing a large body, that must not stall the UI thread.
  std::function<void(HttpResponse&)> on_worker;
};

struct HttpResponse {
  int status = 0;     // 0 when no HTTP answer arrived
  std::string body;   // decoded when the server used gzip or deflate
  std::string error;  // empty on success; else the user text of the failure
  // Lower-cased, trimmed names; trimmed values; the last of a repeated header wins.
  std::map<std::string, std::string> headers;
};

using HttpDone = std::function<void(HttpResponse&)>;

class HttpClient {
 public:
  HttpClient();
  ~HttpClient();  // shuts down when still running
  HttpClient(const HttpClient&) = delete;
  HttpClient& operator=(const HttpClient&) = delete;

  // The process-wide client that the program runs on.
  static HttpClient& Instance();

  // Once, UI thread: stores the wake callback (called on a worker after each completion is
  // queued, so it must be safe on any thread) and starts the pool's workers.
  void Init(int worker_count, std::function<void()> wake);

  // Any thread: queues the request; `done` later runs on the UI thread with the response. Pool
  // requests wait in order until a worker may take them (see WorkerShare); one of kOwnWorker
  // starts at once. Once the client is shut down, every request waits forever.
  // Returns the request's id for Cancel (never 0).
  uint64_t Submit(HttpRequest request, HttpDone done);

  // UI thread: drops a request that is queued, aborts it when a worker is on it, and in every
  // case never runs its `done`; what arrived of its answer (it may be a backup) is wiped and
  // freed. Nothing happens for an id that has already been dispatched. A pool worker freed so
  // takes its next request only from the next DispatchCompleted on: what the UI thread ends in one
  // go (a screen left, its reads and exports) is never sent by a worker an earlier cancel freed.
  void Cancel(uint64_t id);

  // UI thread, start of every frame: runs the callbacks of the requests finished so far, in the
  // order they finished. A callback may submit new requests; those finish in a later call.
  void DispatchCompleted();

  // Any thread: requests submitted whose callback has not run yet (screenshots wait for zero).
  size_t Outstanding() const;

  // Once, UI thread: drops queued requests without calling them, aborts transfers in progress and
  // joins the workers. Nothing is dispatched afterwards and the client cannot start again.
  void Shutdown();

  // Tests only, before Init: trust exactly this PEM bundle instead of the system's authorities.
  void SetCaBundleForTesting(std::string pem);
  // Tests only: the workers of their own (outside the pool) that have not ended, busy or idle.
  size_t OwnWorkersForTesting() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// The user text for a libcurl result code.
std::string HttpErrorText(int curl_code);
