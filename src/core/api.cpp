/*
 * Carries the UI's JSON calls and raw transfers to the HTTP client and brings their answers back
 * as ApiResults or raw responses. A call made through a RequestSlot is stored in the slot as a
 * resend closure and sent unless the slot is held. SendCall adds the session token to the query,
 * body and headers, builds the URL, and has the worker parse the body into a ParsedBody. Send
 * delivers an answer only while its owner lives and only if it answers the slot's latest request.
 * HandleResponse then classifies the answer, handles 429 and 401, shows an error toast and calls
 * back. Raw downloads and uploads skip parsing, and a cut-short transfer is blanked on the worker.
 */
#include "core/api.h"

#include <cerrno>
#include <climits>
#include <cstdlib>

#include "core/log.h"
#include "core/text.h"
#include "core/toast_sink.h"

namespace {

constexpr int kToastSuccess = 1;
constexpr int kToastError = 3;
constexpr float kToastSeconds = 4.0f;
constexpr char kTokenField[] = "session_token";

// A weak_ptr that never had an owner is ordered neither before nor after a default one, so only
// that case is empty. An expired weak_ptr keeps its control block, so it still counts as an owner
// and its answers are dropped.
bool IsEmpty(const Liveness& owner) {
  return !owner.owner_before(Liveness{}) && !Liveness{}.owner_before(owner);
}

// The leading integer, as the C library's atoi reads it; 0 when the text starts otherwise.
int LeadingInt(const std::string& text) {
  // strtol sets errno only on overflow, so a stale ERANGE from earlier would wrongly clamp a
  // normal value. For example, "30" gives 30, "abc" gives 0, and "99999999999" gives INT_MAX.
  errno = 0;
  const long value = std::strtol(text.c_str(), nullptr, 10);
  if (errno == ERANGE || value > INT_MAX) return value < 0 ? INT_MIN : INT_MAX;
  if (value < INT_MIN) return INT_MIN;
  return static_cast<int>(value);
}

// The method and the path without its query, which may carry identifiers the log should not.
std::string Label(std::string_view method, std::string_view path) {
  // With no '?', find gives npos and the whole path is kept, so "/items?session_token=x" logs as
  // "GET /items".
  return std::string(method) + " " + std::string(path.substr(0, path.find('?')));
}

// An answer cut short (too large, connection lost) is never parsed: a partial body is no result.
bool ArrivedWhole(const HttpResponse& response) {
  // Status 0 means no HTTP answer came at all; a status with an error text means the body was cut
  // short.
  return response.status != 0 && response.error.empty();
}

// Fills the result from an HTTP answer whose body arrived whole, given that body as parsed.
void ClassifyAnswer(json::Value body, bool parsed, ApiResult& result) {
  // A body that did not parse gives HTTP_ERROR for 4xx and 5xx, otherwise BAD_JSON. A 502 with an
  // HTML page gives "Server error (502).", while a 200 with a broken body gives kUnexpectedAnswer
  // and is never ok.
  if (!parsed) {
    result.code = result.status >= 400 ? "HTTP_ERROR" : "BAD_JSON";
    if (result.status >= 500) {
      result.message = StrFormat("Server error (%d).", result.status);
    } else if (result.status >= 400) {
      result.message = StrFormat("Request failed (%d).", result.status);
    } else {
      result.message = kUnexpectedAnswer;
    }
  } else {
    // The message falls back from "message" to "error", and the code from "error_code" to "code".
    result.message = body.Get("message").AsString();
    if (result.message.empty()) result.message = body.Get("error").AsString();
    result.code = body.Get("error_code").AsString();
    if (result.code.empty()) result.code = body.Get("code").AsString();
  }
  // A body without a "success" field counts as a success. When the field is present, it is read
  // with AsBool and a default of false.
  const json::Value* success = parsed ? body.Find("success") : nullptr;
  const bool success_flag = success ? success->AsBool(false) : true;
  result.ok = result.status >= 200 && result.status <= 299 && success_flag && parsed;
  // The body moves only after Find has been used, because `success` points into it.
  if (parsed) result.data = std::move(body);
  // A 200 answer carrying {"success":false} with no message becomes "Request failed (200)."
  if (!result.ok && result.message.empty()) {
    result.message = StrFormat("Request failed (%d).", result.status);
  }
}

// The answer's body, parsed on the worker before the completion is queued so that the UI thread
// only takes it over. Kept apart from the call's callback and owner, which belong to the UI thread.
struct ParsedBody {
  json::Value value;
  bool ok = false;

  void Parse(HttpResponse& response) {
    // An incomplete answer leaves ok false and value Null, and the body is never parsed.
    if (!ArrivedWhole(response)) return;
    std::string error;
    value = json::Parse(response.body, &error);
    ok = error.empty();
    // Swapping with an empty string releases the buffer's memory, which clear() would keep.
    std::string().swap(response.body);  // not needed again: freed here rather than on the UI
  }
};

// A raw transfer cut short keeps the status it began with: it becomes no answer, and the part
// that arrived goes (it may be most of a large file).
void DropPartialAnswer(HttpResponse& response) {
  // Status 0 is already no answer, and an empty error means the body is whole; both are left
  // unchanged.
  if (response.status == 0 || response.error.empty()) return;
  response.status = 0;
  std::string().swap(response.body);
  response.headers.clear();
}

// The URL's query has a session_token pair.
bool CarriesToken(std::string_view url) {
  // The key must match exactly, and the fragment is ignored. "h/f?a=1&session_token=x#y" is true,
  // while "?my_session_token=x" is false.
  const size_t query = url.find('?');
  if (query == std::string_view::npos) return false;
  std::string_view rest = url.substr(query + 1);
  rest = rest.substr(0, rest.find('#'));
  while (!rest.empty()) {
    const size_t amp = rest.find('&');
    const std::string_view pair = rest.substr(0, amp);
    if (pair.substr(0, pair.find('=')) == kTokenField) return true;
    if (amp == std::string_view::npos) break;
    rest.remove_prefix(amp + 1);
  }
  return false;
}

}  // namespace

// Held in a shared_ptr by the delivery lambda, so it outlives SendCall until the answer is
// handled.
struct Api::Pending {
  ApiCallback callback;
  CallOpts opts;
  std::string label;
};

void ApiResult::Toast(std::string_view success_text, std::string_view error_text) const {
  if (ok) {
    // With neither text set, a success shows no toast at all.
    const std::string_view text = success_text.empty() ? std::string_view(message) : success_text;
    if (!text.empty()) ShowToastThroughSink(text, kToastSuccess, kToastSeconds);
    return;
  }
  std::string_view text = message;
  if (text.empty()) text = error_text;
  if (text.empty()) text = "Request failed";
  ShowToastThroughSink(text, kToastError, kToastSeconds);
}

std::string ApiResult::ErrorOr(std::string_view fallback) const {
  return message.empty() ? std::string(fallback) : message;
}

Api::Api(HttpClient& http) : http_(http) {}

void Api::SetBaseUrl(std::string_view url) {
  std::string trimmed = Trim(url);
  while (!trimmed.empty() && trimmed.back() == '/') trimmed.pop_back();
  if (!trimmed.empty() && trimmed.find("://") == std::string::npos) {
    trimmed.insert(0, "https://");
  }
  base_url = std::move(trimmed);
}

std::string Api::BuildUrl(std::string_view path, const QueryPairs& query) const {
  std::string url = base_url + std::string(path);
  // When the path already has a query, the first pair starts with '&'.
  bool first = path.find('?') == std::string_view::npos;
  for (const auto& [key, value] : query) {
    url += first ? '?' : '&';
    first = false;
    url += UrlEncode(key);
    url += '=';
    url += UrlEncode(value);
  }
  return url;
}

void Api::Get(std::string_view path, QueryPairs query, ApiCallback callback, Liveness owner,
              CallOpts opts) {
  Call("GET", path, std::move(query), nullptr, std::move(callback), std::move(owner), opts,
       false);
}

void Api::Post(std::string_view path, json::Value body, ApiCallback callback, Liveness owner,
               CallOpts opts) {
  Call("POST", path, {}, &body, std::move(callback), std::move(owner), opts, false);
}

void Api::Put(std::string_view path, json::Value body, ApiCallback callback, Liveness owner,
              CallOpts opts) {
  Call("PUT", path, {}, &body, std::move(callback), std::move(owner), opts, false);
}

void Api::Patch(std::string_view path, json::Value body, ApiCallback callback, Liveness owner,
                CallOpts opts) {
  Call("PATCH", path, {}, &body, std::move(callback), std::move(owner), opts, false);
}

void Api::Delete(std::string_view path, QueryPairs query, ApiCallback callback, Liveness owner,
                 CallOpts opts) {
  Call("DELETE", path, std::move(query), nullptr, std::move(callback), std::move(owner), opts,
       false);
}

void Api::Delete(std::string_view path, json::Value body, ApiCallback callback, Liveness owner,
                 CallOpts opts) {
  // Only this overload passes token_in_query, so the token goes in both the body and the query.
  Call("DELETE", path, {}, &body, std::move(callback), std::move(owner), opts, true);
}

void Api::Call(std::string_view method, std::string_view path, QueryPairs query,
               json::Value* body, ApiCallback callback, Liveness owner, CallOpts opts,
               bool token_in_query) {
  RequestSlot* const slot = opts.slot;
  if (!slot) {
    SendCall(method, path, std::move(query), body, std::move(callback), std::move(owner), opts,
             token_in_query);
    return;
  }
  // Ending the earlier request and dropping its stored call keeps one request per slot.
  slot->Cancel();
  // Each send frames the call afresh (the session token as it is then) from copies kept here.
  slot->send_ = [this, method = std::string(method), path = std::string(path),
                 query = std::move(query), has_body = body != nullptr,
                 body = body ? std::move(*body) : json::Value(), callback = std::move(callback),
                 owner = std::move(owner), opts, token_in_query] {
    // SendCall moves out of the body it is given, so each send works on a fresh copy. This lets
    // Resume send the same call again and again.
    json::Value sent = body;
    SendCall(method, path, query, has_body ? &sent : nullptr, callback, owner, opts,
             token_in_query);
  };
  // A held slot only stores the call; RequestSlot::Resume sends it later.
  if (!slot->held_) slot->send_();
}

void Api::SendCall(std::string_view method, std::string_view path, QueryPairs query,
                   json::Value* body, ApiCallback callback, Liveness owner, CallOpts opts,
                   bool token_in_query) {
  HttpRequest request;
  request.method = std::string(method);
  request.timeout_ms = opts.timeout_ms;
  request.share = opts.share;
  request.same_origin_redirects_only = true;  // the request carries the session token
  json::Value framed = body ? std::move(*body) : json::Value();
  // The token is added only when the call is authenticated and a token is set. A non-Object body
  // is replaced by an empty Object, and a body that already has a session_token keeps its own.
  if (opts.auth && !session_token.empty()) {
    if (body) {
      if (framed.kind != json::Kind::Object) framed = json::Value::Object();
      if (!framed.Has(kTokenField)) framed.Set(kTokenField, session_token);
      if (token_in_query) query.emplace_back(kTokenField, session_token);
    } else {
      query.emplace_back(kTokenField, session_token);
    }
    request.headers.emplace_back("Authorization", "Bearer " + session_token);
    request.headers.emplace_back("Cookie", "admin_session_token=" + session_token);
  }
  // The URL is built after the token pair has joined the query.
  request.url = BuildUrl(path, query);
  request.headers.emplace_back("Accept", "application/json");
  if (body) {
    request.body = framed.Dump(false);
    request.headers.emplace_back("Content-Type", "application/json");
  }

  auto pending =
      std::make_shared<Pending>(Pending{std::move(callback), opts, Label(method, path)});
  // The worker writes this object, and the UI-thread callback later moves its value out.
  auto parsed = std::make_shared<ParsedBody>();
  request.on_worker = [parsed](HttpResponse& response) { parsed->Parse(response); };
  Send(std::move(request), opts.slot, std::move(owner),
       [this, pending, parsed](HttpResponse& r) {
         HandleResponse(*pending, r, std::move(parsed->value), parsed->ok);
       });
}

void Api::Send(HttpRequest request, RequestSlot* slot, Liveness owner, HttpDone deliver) {
  // Keeps an empty owner (always deliver) apart from an expired one (drop).
  const bool has_owner = !IsEmpty(owner);
  // The slot outlives the request it holds (its destructor cancels it), so an answer that is
  // delivered may look at it.
  auto id = slot ? std::make_shared<uint64_t>(0) : nullptr;
  const uint64_t sent = http_.Submit(
      std::move(request), [slot, id, owner = std::move(owner), has_owner,
                           deliver = std::move(deliver)](HttpResponse& response) {
        if (has_owner && owner.expired()) return;  // and the slot with it
        if (slot) {
          // The slot's id has changed because of a later Submit, or has been zeroed by Cancel or
          // Hold.
          if (slot->id_ != *id) return;  // replaced while its answer was on its way
          // Clearing both marks the slot as idle, so InFlight turns false.
          slot->id_ = 0;
          slot->send_ = nullptr;
        }
        if (deliver) deliver(response);
      });
  if (slot) {
    *id = sent;
    slot->http_ = &http_;
    slot->id_ = sent;
  }
}

CallOpts RequestGroup::Read(std::string_view name, CallOpts opts) {
  auto it = reads_.find(name);
  if (it == reads_.end()) {
    // std::map nodes never move, so the slot pointer placed in opts stays valid. A name first
    // asked for while the group is held starts held.
    it = reads_.try_emplace(std::string(name)).first;
    if (held_) it->second.Hold();
  }
  opts.slot = &it->second;
  opts.share = WorkerShare::kRead;
  return opts;
}

void RequestGroup::Hold() {
  held_ = true;
  for (auto& [name, slot] : reads_) slot.Hold();
}

void RequestGroup::Resume() {
  held_ = false;
  for (auto& [name, slot] : reads_) slot.Resume();
}

void RequestGroup::End(std::string_view name) {
  const auto it = reads_.find(name);
  if (it != reads_.end()) it->second.Cancel();
}

size_t RequestGroup::InFlight() const {
  size_t n = 0;
  for (const auto& [name, slot] : reads_) n += slot.InFlight() ? 1 : 0;
  return n;
}

void RequestSlot::Cancel() {
  if (id_ != 0 && http_) http_->Cancel(id_);
  id_ = 0;
  send_ = nullptr;
}

void RequestSlot::Hold() {
  held_ = true;
  // Unlike Cancel, this keeps send_ so Resume can send the call again. Raw transfers never set
  // send_, so they are only ended.
  if (id_ != 0 && http_) http_->Cancel(id_);
  id_ = 0;
}

void RequestSlot::Resume() {
  // Resuming a slot that was never held would otherwise send its call a second time.
  if (!held_) return;
  held_ = false;
  if (send_) send_();
}

void Api::HandleResponse(const Pending& call, const HttpResponse& response, json::Value body,
                         bool parsed) {
  ApiResult result;
  result.status = response.status;
  if (!ArrivedWhole(response)) {
    result.code = "NETWORK";
    result.message = response.error.empty() ? "Network error." : response.error;
    // Status 0 means no answer arrived at all; a nonzero status means a transfer that started but
    // ended early.
    if (response.status == 0) {
      Log("%s -> network error: %s", call.label.c_str(), result.message.c_str());
    } else {
      Log("%s -> %d NETWORK %s", call.label.c_str(), result.status, result.message.c_str());
    }
  } else {
    ClassifyAnswer(std::move(body), parsed, result);
    if (const auto it = response.headers.find("retry-after"); it != response.headers.end()) {
      // A negative or unreadable value stays at or below 0, and the 429 text below then leaves out
      // the wait.
      result.retry_after = LeadingInt(it->second);
    }
    if (!result.ok) {
      Log("%s -> %d %s %s", call.label.c_str(), result.status, result.code.c_str(),
          result.message.c_str());
    }
  }

  // With retry-after "30" and no message, the text becomes "Too many requests. Try again in 30 s."
  // The fallback "Request failed (429)." is replaced in the same way.
  if (result.status == 429) {
    if (result.message.empty() || result.message.starts_with("Request failed")) {
      result.message = "Too many requests.";
    }
    if (result.retry_after > 0) {
      result.message += StrFormat(" Try again in %d s.", result.retry_after);
    }
  }
  // The hook replaces both the toast and the callback.
  if (call.opts.auth && call.opts.expire_on_401 && result.status == 401 && on_unauthorized) {
    on_unauthorized(result);
    return;
  }
  if (call.opts.toast_errors && !result.ok) {
    ShowToastThroughSink(result.message.empty() ? "Request failed" : result.message, kToastError,
                         kToastSeconds);
  }
  if (call.callback) call.callback(result);
}

void Api::Download(std::string_view url_or_path, DownloadCallback callback, Liveness owner,
                   int timeout_ms, size_t max_bytes, RequestSlot* slot, int total_timeout_ms,
                   WorkerShare share) {
  HttpRequest request;
  request.timeout_ms = timeout_ms;
  request.total_timeout_ms = total_timeout_ms;
  request.max_bytes = max_bytes;
  request.share = share;
  SubmitRaw(std::move(request), url_or_path, std::move(callback), std::move(owner), slot);
}

void Api::Upload(std::string_view url_or_path, std::string body, std::string_view content_type,
                 DownloadCallback callback, Liveness owner, int timeout_ms, bool secret_body,
                 RequestSlot* slot) {
  HttpRequest request;
  request.method = "POST";
  request.body = std::move(body);
  request.headers.emplace_back("Content-Type", std::string(content_type));
  request.timeout_ms = timeout_ms;
  request.wipe_body = secret_body;
  request.same_origin_redirects_only = true;
  request.share = WorkerShare::kOwnWorker;  // a whole backup may take minutes to send
  SubmitRaw(std::move(request), url_or_path, std::move(callback), std::move(owner), slot);
}

void Api::SubmitRaw(HttpRequest request, std::string_view url_or_path, DownloadCallback callback,
                    Liveness owner, RequestSlot* slot) {
  // A URL containing "://" is used as given; anything else is placed after the base URL.
  request.url = url_or_path.find("://") != std::string_view::npos
                    ? std::string(url_or_path)
                    : base_url + std::string(url_or_path);
  // Same-origin-only redirects keep a token in the query from being passed to another origin.
  if (CarriesToken(request.url)) request.same_origin_redirects_only = true;
  request.on_worker = DropPartialAnswer;
  // Send expects the slot's earlier request to be ended already.
  if (slot) slot->Cancel();
  Send(std::move(request), slot, std::move(owner), std::move(callback));
}
