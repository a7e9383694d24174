// The service API client: every JSON call to the service's REST API. A call names a verb, a path
// below the server's base URL, query pairs or a JSON body, a callback, a weak reference to the
// caller's liveness token and per-call options. The session token is added in three places, the
// request is framed as JSON and run by the HTTP client; back on the UI thread the answer is
// dropped when its owner has gone, else classified into an ApiResult and handed on.
//
//   Api::Get/Post/... -> Call -> Send -> HttpClient::Submit -> (worker: transfer, parse the
//   body) -> DispatchCompleted -> owner alive, slot's own? -> HandleResponse -> classify ->
//   401 expiry hook | error toast -> callback
//
// Everything here runs on the UI thread, but for the parse of each answer.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/http_client.h"
#include "core/json.h"

class RequestSlot;

struct CallOpts {
  bool auth = true;            // add the session token (when one is set)
  bool toast_errors = false;   // show an error toast from Api itself when the call fails
  int timeout_ms = 30000;      // for each phase of the exchange
  bool expire_on_401 = true;   // a 401 to an authenticated call expires the session instead
  // The list or read this call loads: the call replaces the slot's request still out (see
  // RequestSlot and RequestGroup).
  RequestSlot* slot = nullptr;
  // What the call is to the user (WorkerShare): a screen's read never takes the last free pool
  // worker, and a read that outlives its screen runs on a worker of its own. Tab::Fetch,
  // Tab::ListLoad and RequestGroup make their calls reads.
  WorkerShare share = WorkerShare::kChange;
};

// The request in flight for one list or download. A reload made through the slot aborts the one
// still out, whose callback then never runs: however often a list is reloaded while its server is
// slow, it holds one worker at most, and the answer shown is that of the last reload. Destroying
// the slot (with its screen or tab) aborts its request too, so that a request nobody is left to
// receive frees its worker at once instead of holding it until the server answers. UI thread
// only.
class RequestSlot {
 public:
  RequestSlot() = default;
  ~RequestSlot() { Cancel(); }
  RequestSlot(const RequestSlot&) = delete;
  RequestSlot& operator=(const RequestSlot&) = delete;

  // Ends the request out, and drops one held back.
  void Cancel();
  // A request is out, or held back until Resume.
  bool InFlight() const { return id_ != 0 || (held_ && send_); }
  // For the reads of a screen the user has left: the call still out is ended and kept, as is a
  // call made through the slot meanwhile, and Resume sends it again; its callback runs only for
  // the answer to that. Raw transfers are not kept: Hold ends them.
  void Hold();
  void Resume();

 private:
  friend class Api;
  HttpClient* http_ = nullptr;
  uint64_t id_ = 0;
  bool held_ = false;
  // Sends the call the slot holds (again); set while it is out or held back.
  std::function<void()> send_;
};

// The reads of one screen or tab whose answers only it wants (a form's values, a panel, a poll),
// each under a name of what it reads. A read sent under a name replaces the read of that name
// still out, whose callback then never runs: a repeat (F5, a reload, a poll, a new filter or
// search) never leaves a copy beside it, however slow the service, so at most one copy of each
// read holds a worker, and none takes the last free worker (WorkerShare::kRead). Destroying
// the group (with its screen or tab) ends every read still out; holding it (the screen is left)
// ends them too, and resuming it asks again for those that had not answered. UI thread only.
class RequestGroup {
 public:
  RequestGroup() = default;
  RequestGroup(const RequestGroup&) = delete;
  RequestGroup& operator=(const RequestGroup&) = delete;

  // The options of the read of this name: the call goes through the name's slot.
  CallOpts Read(std::string_view name, CallOpts opts = {});
  // Ends the read of this name still out, if any: a repeat that has nothing to send (a search
  // cut below its shortest) must not leave the earlier one holding a worker.
  void End(std::string_view name);
  size_t InFlight() const;
  // Every read, those asked for while held too, waits until Resume (RequestSlot::Hold).
  void Hold();
  void Resume();

 private:
  std::map<std::string, RequestSlot, std::less<>> reads_;
  bool held_ = false;
};

// The user text of an answer that is not what the program reads.
inline constexpr char kUnexpectedAnswer[] = "Unexpected response from server.";

struct ApiResult {
  int status = 0;        // 0 when no HTTP answer arrived
  bool ok = false;
  json::Value data;      // the parsed body; Null when there was none or it did not parse
  std::string message;   // the server's message, or a fallback text
  std::string code;      // the server's error code, or "NETWORK", "BAD_JSON", "HTTP_ERROR"
  int retry_after = 0;   // whole seconds from the retry-after header

  // On success: a success toast with `success_text`, else with `message`, when either is set.
  // On failure: an error toast with `message`, else `error_text`, else "Request failed".
  void Toast(std::string_view success_text = {}, std::string_view error_text = {}) const;
  std::string ErrorOr(std::string_view fallback) const;
};

using ApiCallback = std::function<void(const ApiResult&)>;
// May take the body over (move it out): a download can be as large as a whole backup.
using DownloadCallback = std::function<void(HttpResponse&)>;
using QueryPairs = std::vector<std::pair<std::string, std::string>>;
// A weak reference to a screen's or tab's liveness token. An empty one means "no owner": the
// result is always delivered.
using Liveness = std::weak_ptr<void>;

class Api {
 public:
  explicit Api(HttpClient& http = HttpClient::Instance());

  // Called instead of the callback when an authenticated call gets 401 (see CallOpts).
  std::function<void(const ApiResult&)> on_unauthorized;
  std::string base_url;       // as normalised by SetBaseUrl, without a trailing slash
  std::string session_token;  // empty when signed out; each request copies it when made

  // Trims, removes trailing slashes and puts "https://" in front of a URL without a scheme.
  void SetBaseUrl(std::string_view url);

  // GET and DELETE carry the token in the query; POST, PUT and PATCH in the body; DELETE with a
  // body in both. A body that is not an Object becomes an empty Object when the token is added.
  void Get(std::string_view path, QueryPairs query, ApiCallback callback, Liveness owner = {},
           CallOpts opts = {});
  void Post(std::string_view path, json::Value body, ApiCallback callback, Liveness owner = {},
            CallOpts opts = {});
  void Put(std::string_view path, json::Value body, ApiCallback callback, Liveness owner = {},
           CallOpts opts = {});
  void Patch(std::string_view path, json::Value body, ApiCallback callback, Liveness owner = {},
             CallOpts opts = {});
  void Delete(std::string_view path, QueryPairs query, ApiCallback callback,
              Liveness owner = {}, CallOpts opts = {});
  void Delete(std::string_view path, json::Value body, ApiCallback callback,
              Liveness owner = {}, CallOpts opts = {});

  // A raw GET of a path below the base URL, or of a whole URL (one containing "://"), without
  // any header or token; nothing is parsed, logged or shown. An export or a backup may run for
  // minutes after its screen has gone: a download runs on a worker of its own, unless `share`
  // says it is a screen's read. `timeout_ms` bounds each phase of
  // the exchange, as for calls (an export may take minutes before its first byte); a body past
  // `max_bytes` fails the download. A URL whose query carries the session token follows
  // redirects only within its origin, as calls do. A slot holds the download as it holds a
  // list's load: destroyed with its tab, it aborts the download. `total_timeout_ms` above 0
  // bounds the whole download, for one that must never run long (a picture).
  void Download(std::string_view url_or_path, DownloadCallback callback, Liveness owner = {},
                int timeout_ms = 30000, size_t max_bytes = kDefaultMaxResponseBytes,
                RequestSlot* slot = nullptr, int total_timeout_ms = 0,
                WorkerShare share = WorkerShare::kOwnWorker);

  // A raw POST of `body` with one "Content-Type" header, to a path below the base URL or a whole
  // URL, without any other header or token (a token belongs in the URL's query); nothing is
  // parsed, logged or shown. With `secret_body` the sent text is wiped once the transfer ends.
  // Redirects are followed only within the URL's origin: the body may be a decrypted backup. An
  // upload runs on a worker of its own, as a download does, and a slot holds it as it holds one.
  void Upload(std::string_view url_or_path, std::string body, std::string_view content_type,
              DownloadCallback callback, Liveness owner = {}, int timeout_ms = 30000,
              bool secret_body = false, RequestSlot* slot = nullptr);

  // Both raw transfers hand a transfer that did not end cleanly (cut short, past the cap) to the
  // callback as no answer: status 0, no body or headers, and the transport's error text, so that
  // a part of a file never passes for the whole by its status.

  // The base URL, the path, then the pairs URL-encoded ("?" first, or "&" when the path already
  // has a query).
  std::string BuildUrl(std::string_view path, const QueryPairs& query) const;

 private:
  struct Pending;
  // Through a slot, the call is kept in it (RequestSlot::Hold) and sent unless the slot is held.
  void Call(std::string_view method, std::string_view path, QueryPairs query,
            json::Value* body, ApiCallback callback, Liveness owner, CallOpts opts,
            bool token_in_query);
  void SendCall(std::string_view method, std::string_view path, QueryPairs query,
                json::Value* body, ApiCallback callback, Liveness owner, CallOpts opts,
                bool token_in_query);
  // `body` is the answer as parsed on the worker; `parsed` is false when it did not parse.
  void HandleResponse(const Pending& call, const HttpResponse& response, json::Value body,
                      bool parsed);

  void SubmitRaw(HttpRequest request, std::string_view url_or_path, DownloadCallback callback,
                 Liveness owner, RequestSlot* slot);
  // Submits the request and delivers its answer while the owner lives; through a slot (whose
  // request still out the caller has ended), only the answer to this request is delivered.
  void Send(HttpRequest request, RequestSlot* slot, Liveness owner, HttpDone deliver);

  HttpClient& http_;
};
