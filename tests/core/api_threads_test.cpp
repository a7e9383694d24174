#include "core/api.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <mutex>
#include <new>
#include <thread>

#include "core/files.h"
#include "core/http_pump.h"
#include "core/log.h"
#include "core/temp_dir.h"
#include "core/toast_sink.h"
#include "net/fixture_server.h"

// Heap allocations of each thread, so that a test can tell on which thread work ran: parsing a
// document allocates for its elements wherever it runs. Replaces the allocator of this binary.
namespace {
thread_local uint64_t t_allocations = 0;
}  // namespace

// Kept out of line: inlined into their callers, GCC takes malloc and free behind them for a
// mismatched pair.
__attribute__((noinline)) void* operator new(size_t size) {
  ++t_allocations;
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, size_t) noexcept { std::free(p); }

namespace {

using testnet::Connection;
using testnet::Request;
using Headers = std::vector<std::pair<std::string, std::string>>;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::Not;
using ::testing::Pair;

// Answers with `head`, then one byte every 20 ms until the client goes: an answer that never stalls
// long enough for a per-phase timeout and never ends.
void DripUntilTheClientGoes(Connection& conn, const char* head) {
  conn.Write(head);
  while (conn.Write(" ") && conn.Sleep(20)) {
  }
  conn.Close();
}

struct ShownToast {
  std::string text;
  int kind;
  float seconds;
  bool operator==(const ShownToast&) const = default;
};

std::vector<ShownToast>& Toasts() {
  static std::vector<ShownToast> toasts;
  return toasts;
}

void RecordToast(std::string_view text, int kind, float seconds) {
  Toasts().push_back({std::string(text), kind, seconds});
}

enum class Body { kWhole, kCut, kTooLarge };

struct Reply {
  int status = 200;
  std::string body = "{\"success\":true}";
  Headers headers = {};
  Body shape = Body::kWhole;
};

// Api over the real HttpClient against a loopback server that answers every request with
// `reply` and remembers what it was sent.
class ApiTest : public ::testing::Test {
 protected:
  ApiTest() {
    SetToastSink(RecordToast);
    Toasts().clear();
    api.SetBaseUrl(server.Url(""));
  }
  ~ApiTest() override { SetToastSink(nullptr); }

  void SetReply(Reply r) {
    std::lock_guard lock(mutex_);
    reply_ = std::move(r);
  }

  std::vector<Request> Seen() {
    std::lock_guard lock(mutex_);
    return seen_;
  }

  // Waits until the next request's completion has been queued, then dispatches it. The limit
  // only ends a hung case: a 64 MiB answer under a sanitizer on a busy machine takes its time.
  void Settle() {
    ++completions_;
    ASSERT_TRUE(pump.RunUntil([this] { return pump.wakes() >= completions_; }, 180));
    pump.client.DispatchCompleted();
  }

 private:
  void Serve(const Request& req, Connection& conn) {
    Reply r;
    {
      std::lock_guard lock(mutex_);
      seen_.push_back(req);
      r = reply_;
    }
    if (r.shape == Body::kWhole) {
      conn.Respond(r.status, r.body, r.headers);
      return;
    }
    const size_t length = r.shape == Body::kCut ? r.body.size() + 100 : kDefaultMaxResponseBytes + 1;
    conn.Write("HTTP/1.1 " + std::to_string(r.status) + " X\r\nContent-Length: " +
               std::to_string(length) + "\r\n\r\n" + r.body);
    if (r.shape == Body::kTooLarge) conn.Write(std::string(length - r.body.size(), ' '));
    conn.Close();
  }

  std::mutex mutex_;
  Reply reply_;
  std::vector<Request> seen_;
  int completions_ = 0;

 protected:
  testnet::FixtureServer server{[this](const Request& req, Connection& conn) { Serve(req, conn); }};
  HttpPump pump{2};
  Api api{pump.client};
};

enum class Reached { kCallback, kExpiryHook };

struct ClassifyCase {
  const char* name;
  Reply reply;
  CallOpts opts;
  bool ok;
  const char* code;
  std::string message;
  Reached reached = Reached::kCallback;
  bool toast = false;
  int retry_after = 0;
  json::Kind data = json::Kind::Null;
};

CallOpts Opts(bool auth, bool toast_errors, bool expire_on_401) {
  CallOpts o;
  o.auth = auth;
  o.toast_errors = toast_errors;
  o.expire_on_401 = expire_on_401;
  return o;
}

const CallOpts kDefault;
const CallOpts kToastErrors = Opts(true, true, true);

TEST_F(ApiTest, ClassifiesEachAnswer) {
  const ClassifyCase cases[] = {
      {"success", {200, R"({"success":true,"items":[1]})"}, kDefault, true, "", "",
       Reached::kCallback, false, 0, json::Kind::Object},
      {"array body without success member", {200, "[1,2]"}, kDefault, true, "", "",
       Reached::kCallback, false, 0, json::Kind::Array},
      {"success with a message", {201, R"({"message":"Created"})"}, kDefault, true, "", "Created",
       Reached::kCallback, false, 0, json::Kind::Object},
      {"204 without a body", {204, ""}, kDefault, false, "BAD_JSON",
       "Unexpected response from server."},
      {"200 with text", {200, "<html>"}, kDefault, false, "BAD_JSON",
       "Unexpected response from server."},
      {"500 with text", {502, "<html>Bad gateway</html>"}, kDefault, false, "HTTP_ERROR",
       "Server error (502)."},
      {"404 without a body", {404, ""}, kDefault, false, "HTTP_ERROR", "Request failed (404)."},
      {"server message and code",
       {400, R"({"success":false,"message":"Bad input","error_code":"BAD_INPUT"})"}, kDefault,
       false, "BAD_INPUT", "Bad input", Reached::kCallback, false, 0, json::Kind::Object},
      {"error and code members", {403, R"({"error":"Forbidden","code":"NO_PERMISSION"})"},
       kDefault, false, "NO_PERMISSION", "Forbidden", Reached::kCallback, false, 0,
       json::Kind::Object},
      {"empty message falls back to error", {400, R"({"message":"","error":"E"})"}, kDefault,
       false, "", "E", Reached::kCallback, false, 0, json::Kind::Object},
      {"message that is no text", {400, R"({"message":{"x":1}})"}, kDefault, false, "",
       "Request failed (400).", Reached::kCallback, false, 0, json::Kind::Object},
      {"success null", {200, R"({"success":null})"}, kDefault, false, "",
       "Request failed (200).", Reached::kCallback, false, 0, json::Kind::Object},
      {"success as the text false", {200, R"({"success":"false"})"}, kDefault, false, "",
       "Request failed (200).", Reached::kCallback, false, 0, json::Kind::Object},
      {"success as the text yes", {200, R"({"success":"yes"})"}, kDefault, false, "",
       "Request failed (200).", Reached::kCallback, false, 0, json::Kind::Object},
      {"429 with a message and retry-after", {429, R"({"message":"Slow down"})",
       {{"Retry-After", "30"}}}, kDefault, false, "", "Slow down Try again in 30 s.",
       Reached::kCallback, false, 30, json::Kind::Object},
      {"429 with nothing", {429, ""}, kDefault, false, "HTTP_ERROR", "Too many requests."},
      {"429 with retry-after that is no number", {429, "{}", {{"Retry-After", "soon"}}},
       kDefault, false, "", "Too many requests.", Reached::kCallback, false, 0,
       json::Kind::Object},
      {"429 with a retry-after read as atoi does", {429, "", {{"Retry-After", "12s"}}},
       kDefault, false, "HTTP_ERROR", "Too many requests. Try again in 12 s.",
       Reached::kCallback, false, 12},
      {"401 expires the session", {401, R"({"message":"Session expired"})"}, kToastErrors,
       false, "", "Session expired", Reached::kExpiryHook, false, 0, json::Kind::Object},
      {"401 without auth reaches the callback", {401, ""}, Opts(false, false, true), false,
       "HTTP_ERROR", "Request failed (401)."},
      {"401 with expiry off reaches the callback", {401, ""}, Opts(true, false, false), false,
       "HTTP_ERROR", "Request failed (401)."},
      {"error toast", {500, ""}, kToastErrors, false, "HTTP_ERROR", "Server error (500).",
       Reached::kCallback, true},
      {"no toast on success", {200, "{}"}, kToastErrors, true, "", "", Reached::kCallback, false,
       0, json::Kind::Object},
      {"body cut short keeps its status but fails", {200, R"({"success":true,)", {}, Body::kCut},
       kDefault, false, "NETWORK", "The connection to the server was reset."},
      {"body over the size cap fails", {200, R"({"success":true})", {}, Body::kTooLarge},
       kToastErrors, false, "NETWORK", "Response too large.", Reached::kCallback, true},
  };
  api.session_token = "tok";
  for (const ClassifyCase& c : cases) {
    SCOPED_TRACE(c.name);
    SetReply(c.reply);
    Toasts().clear();
    std::vector<ApiResult> called, expired;
    api.on_unauthorized = [&expired](const ApiResult& r) { expired.push_back(r); };
    api.Get("/api/t", {}, [&called](const ApiResult& r) { called.push_back(r); }, {}, c.opts);
    Settle();

    const bool via_callback = c.reached == Reached::kCallback;
    ASSERT_EQ(called.size(), via_callback ? 1u : 0u);
    ASSERT_EQ(expired.size(), via_callback ? 0u : 1u);
    const ApiResult& r = via_callback ? called[0] : expired[0];
    EXPECT_EQ(r.status, c.reply.status);
    EXPECT_EQ(r.ok, c.ok);
    EXPECT_EQ(r.code, c.code);
    EXPECT_EQ(r.message, c.message);
    EXPECT_EQ(r.retry_after, c.retry_after);
    EXPECT_EQ(r.data.kind, c.data);
    if (c.toast) {
      EXPECT_THAT(Toasts(), ElementsAre(ShownToast{c.message, 3, 4.0f}));
    } else {
      EXPECT_TRUE(Toasts().empty());
    }
  }
}

TEST_F(ApiTest, NoAnswerIsANetworkResult) {
  api.SetBaseUrl("http://127.0.0.1:1");  // nothing listens on port 1
  std::vector<ApiResult> called;
  api.Get("/api/t", {}, [&](const ApiResult& r) { called.push_back(r); }, {}, kToastErrors);
  Settle();
  ASSERT_EQ(called.size(), 1u);
  EXPECT_EQ(called[0].status, 0);
  EXPECT_FALSE(called[0].ok);
  EXPECT_EQ(called[0].code, "NETWORK");
  EXPECT_EQ(called[0].message, "Could not connect to the server.");
  EXPECT_EQ(called[0].data.kind, json::Kind::Null);
  EXPECT_THAT(Toasts(), ElementsAre(ShownToast{"Could not connect to the server.", 3, 4.0f}));
}

// What reached the server for one call.
struct Framing {
  const char* name;
  std::function<void(Api&, ApiCallback)> call;
  std::string target;
  std::string body;
  Headers headers;  // all headers the call set, in order
};

const Headers kTokenHeaders = {{"Authorization", "Bearer t k+n"},
                               {"Cookie", "admin_session_token=t k+n"},
                               {"Accept", "application/json"}};
const Headers kTokenJsonHeaders = {{"Authorization", "Bearer t k+n"},
                                   {"Cookie", "admin_session_token=t k+n"},
                                   {"Accept", "application/json"},
                                   {"Content-Type", "application/json"}};

json::Value Body(std::string_view text) { return json::Parse(text); }

TEST_F(ApiTest, FramesRequestsAndPlacesTheToken) {
  const CallOpts no_auth = Opts(false, false, true);
  const Framing cases[] = {
      {"GET with a token",
       [](Api& a, ApiCallback cb) { a.Get("/api/t", {{"a", "x y"}}, cb); },
       "/api/t?a=x%20y&session_token=t%20k%2Bn", "", kTokenHeaders},
      {"GET without auth",
       [&](Api& a, ApiCallback cb) { a.Get("/api/t", {{"a", "x y"}}, cb, {}, no_auth); },
       "/api/t?a=x%20y", "", {{"Accept", "application/json"}}},
      {"GET on a path with a query",
       [](Api& a, ApiCallback cb) { a.Get("/api/t?page=2", {{"q", "é"}}, cb); },
       "/api/t?page=2&q=%C3%A9&session_token=t%20k%2Bn", "", kTokenHeaders},
      {"POST adds the token to the body",
       [](Api& a, ApiCallback cb) { a.Post("/api/t", Body(R"({"x":1})"), cb); }, "/api/t",
       R"({"x":1,"session_token":"t k+n"})", kTokenJsonHeaders},
      {"POST keeps a token the body has",
       [](Api& a, ApiCallback cb) { a.Post("/api/t", Body(R"({"session_token":"o"})"), cb); },
       "/api/t", R"({"session_token":"o"})", kTokenJsonHeaders},
      {"POST of an array becomes an object",
       [](Api& a, ApiCallback cb) { a.Post("/api/t", Body("[1]"), cb); }, "/api/t",
       R"({"session_token":"t k+n"})", kTokenJsonHeaders},
      {"POST without auth sends the body as it is",
       [&](Api& a, ApiCallback cb) { a.Post("/api/t", Body("[1]"), cb, {}, no_auth); },
       "/api/t", "[1]", {{"Accept", "application/json"}, {"Content-Type", "application/json"}}},
      {"PUT", [](Api& a, ApiCallback cb) { a.Put("/api/t", json::Value::Object(), cb); },
       "/api/t", R"({"session_token":"t k+n"})", kTokenJsonHeaders},
      {"PATCH", [](Api& a, ApiCallback cb) { a.Patch("/api/t", Body(R"({"n":null})"), cb); },
       "/api/t", R"({"n":null,"session_token":"t k+n"})", kTokenJsonHeaders},
      {"DELETE puts the token in the query",
       [](Api& a, ApiCallback cb) { a.Delete("/api/t/1", QueryPairs{}, cb); },
       "/api/t/1?session_token=t%20k%2Bn", "", kTokenHeaders},
      {"DELETE with a body puts it in both",
       [](Api& a, ApiCallback cb) { a.Delete("/api/t", Body(R"({"ids":[1]})"), cb); },
       "/api/t?session_token=t%20k%2Bn", R"({"ids":[1],"session_token":"t k+n"})",
       kTokenJsonHeaders},
  };
  api.session_token = "t k+n";
  for (const Framing& c : cases) {
    SCOPED_TRACE(c.name);
    bool called = false;
    c.call(api, [&called](const ApiResult&) { called = true; });
    Settle();
    EXPECT_TRUE(called);
    const Request sent = Seen().back();
    EXPECT_EQ(sent.target, c.target);
    EXPECT_EQ(sent.body, c.body);
    Headers set;  // the ones the call chose, leaving out what the transport adds
    for (const auto& h : sent.headers) {
      for (const char* name : {"Authorization", "Cookie", "Accept", "Content-Type"}) {
        if (h.first == name) set.push_back(h);
      }
    }
    EXPECT_EQ(set, c.headers);
  }
}

TEST_F(ApiTest, EachRequestCarriesTheTokenOfItsMoment) {
  api.session_token = "first";
  api.Get("/api/t", {}, nullptr);
  api.session_token.clear();  // signed out before the request ran
  Settle();
  EXPECT_EQ(Seen().back().target, "/api/t?session_token=first");
}

TEST_F(ApiTest, DownloadSendsNoHeadersAndParsesNothing) {
  api.session_token = "tok";
  SetReply({500, "raw <bytes>", {{"X-Kind", "file"}}});
  std::vector<HttpResponse> got;
  api.Download("/download/desktop/app.bin", [&](const HttpResponse& r) { got.push_back(r); });
  Settle();
  api.Download(server.Url("/elsewhere?x=1"), [&](const HttpResponse& r) { got.push_back(r); });
  Settle();
  ASSERT_EQ(got.size(), 2u);
  EXPECT_EQ(got[0].status, 500);
  EXPECT_EQ(got[0].body, "raw <bytes>");
  EXPECT_EQ(got[0].headers.at("x-kind"), "file");
  const std::vector<Request> seen = Seen();
  EXPECT_EQ(seen[0].target, "/download/desktop/app.bin");
  EXPECT_EQ(seen[1].target, "/elsewhere?x=1");
  for (const Request& r : seen) {
    EXPECT_EQ(r.method, "GET");
    EXPECT_EQ(r.HeaderCount("Authorization") + r.HeaderCount("Cookie"), 0);
    EXPECT_NE(r.Header("Accept"), "application/json");
  }
  EXPECT_TRUE(Toasts().empty());
}

TEST_F(ApiTest, ADroppedOwnerHearsNothing) {
  api.session_token = "tok";
  SetReply({401, R"({"message":"gone"})"});
  int called = 0, expired = 0;
  api.on_unauthorized = [&expired](const ApiResult&) { ++expired; };
  auto count = [&called](const ApiResult&) { ++called; };

  auto tab = std::make_shared<int>(0);
  api.Get("/api/t", {}, count, tab, kToastErrors);
  api.Download("/file", [&called](const HttpResponse&) { ++called; }, tab);
  tab.reset();  // the tab closes before the answers arrive
  Settle();
  Settle();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(expired, 0);
  EXPECT_TRUE(Toasts().empty());

  auto alive = std::make_shared<int>(0);
  SetReply({500, ""});
  api.Get("/api/t", {}, count, alive);
  Settle();
  api.Get("/api/t", {}, count);  // no owner at all: always delivered
  Settle();
  EXPECT_EQ(called, 2);
}

// Points the program's log at a file for the scope, and away from it again however the test ends.
class ScopedLogFile {
 public:
  explicit ScopedLogFile(const std::string& path) { LogOpenFile(path); }
  ~ScopedLogFile() { LogOpenFile("/dev/null"); }
  ScopedLogFile(const ScopedLogFile&) = delete;
  ScopedLogFile& operator=(const ScopedLogFile&) = delete;
};

TEST_F(ApiTest, FailuresAreLoggedWithoutQueryOrToken) {
  TempDir dir;
  {
    ScopedLogFile log(dir / "app.log");
    api.session_token = "s3cret-token";
    SetReply({500, "oops"});
    api.Get("/api/apps", {{"page", "2"}}, nullptr);
    Settle();
    api.Delete("/api/apps/7?force=1", json::Value::Object(), nullptr);
    Settle();
    api.SetBaseUrl("http://127.0.0.1:1");
    api.Get("/api/apps", {{"page", "3"}}, nullptr);
    Settle();
  }

  std::string log;
  ASSERT_TRUE(ReadFileAll(dir / "app.log", log));
  EXPECT_THAT(log, HasSubstr("GET /api/apps -> 500 HTTP_ERROR Server error (500)."));
  EXPECT_THAT(log, HasSubstr("DELETE /api/apps/7 -> 500"));
  EXPECT_THAT(log, HasSubstr("GET /api/apps -> network error: Could not connect to the server."));
  EXPECT_THAT(log, Not(HasSubstr("s3cret-token")));
  EXPECT_THAT(log, Not(HasSubstr("page=")));
  EXPECT_THAT(log, Not(HasSubstr("force=")));
}

// The token travels in the body and the headers: a redirect may keep to the server that was
// asked, never lead the request to another one.
TEST_F(ApiTest, CallsFollowRedirectsOnlyWithinTheServer) {
  testnet::FixtureServer elsewhere([](const Request&, Connection& conn) {
    conn.Respond(200, R"({"success":true})");
  });
  std::mutex mutex;
  std::string location;
  std::vector<Request> landed;
  testnet::FixtureServer service([&](const Request& req, Connection& conn) {
    std::lock_guard lock(mutex);
    if (req.Path() == "/api/moved") {
      conn.Respond(307, "", {{"Location", location}});
      return;
    }
    landed.push_back(req);
    conn.Respond(200, R"({"success":true})");
  });
  struct Case {
    const char* name;
    std::string location;
    bool ok;
    int status;
  };
  const Case cases[] = {
      {"another server", elsewhere.Url("/api/t"), false, 307},
      {"the same server", service.Url("/api/t"), true, 200},
  };
  api.SetBaseUrl(service.Url(""));
  api.session_token = "tok";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      location = c.location;
    }
    std::vector<ApiResult> called;
    api.Post("/api/moved", Body(R"({"x":1})"), [&](const ApiResult& r) { called.push_back(r); });
    ASSERT_TRUE(pump.RunUntil([&] { return !called.empty(); }));
    EXPECT_EQ(called[0].ok, c.ok);
    EXPECT_EQ(called[0].status, c.status);
  }
  EXPECT_EQ(elsewhere.requests(), 0);
  std::lock_guard lock(mutex);
  ASSERT_EQ(landed.size(), 1u);
  EXPECT_EQ(landed[0].method, "POST");  // a 307 keeps the method and the body
  EXPECT_EQ(landed[0].body, R"({"x":1,"session_token":"tok"})");
}

// A raw transfer that did not end cleanly is no file, whatever its status said: it reaches the
// callback as no answer, with the transport's words and nothing of the part that arrived.
TEST_F(ApiTest, RawTransfersThatDidNotEndCleanlyAreFailures) {
  struct Case {
    const char* name;
    Reply reply;
    bool upload;
    size_t max_bytes;
    const char* error;
  };
  const Case cases[] = {
      {"a download cut short", {200, "the first half of a file", {}, Body::kCut}, false,
       kDefaultMaxResponseBytes, "The connection to the server was reset."},
      {"an upload whose answer is cut short", {202, R"({"job_id":"j1")", {}, Body::kCut}, true,
       kDefaultMaxResponseBytes, "The connection to the server was reset."},
      {"a download past its cap", {200, std::string(2000, 'b')}, false, 1000,
       "Response too large."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetReply(c.reply);
    std::vector<HttpResponse> got;
    auto keep = [&got](const HttpResponse& r) { got.push_back(r); };
    if (c.upload) {
      api.Upload("/restore/upload", "{}", "application/json", keep);
    } else {
      api.Download("/backup", keep, {}, 30000, c.max_bytes);
    }
    Settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, 0);
    EXPECT_EQ(got[0].error, c.error);
    EXPECT_EQ(got[0].body, "");
  }
  // A whole answer is handed over as it came, whatever its status.
  SetReply({404, "missing"});
  std::vector<HttpResponse> got;
  api.Download("/backup", [&got](const HttpResponse& r) { got.push_back(r); });
  Settle();
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].status, 404);
  EXPECT_EQ(got[0].body, "missing");
  EXPECT_EQ(got[0].error, "");
}

// A raw transfer whose address carries the session token, and every upload (its body may be a
// decrypted backup), follow redirects only within the server, as calls do: the answer is the
// redirect itself. Another download goes where it is sent.
TEST_F(ApiTest, RawTransfersWithTheTokenOrABodyStayOnTheServer) {
  testnet::FixtureServer elsewhere([](const Request&, Connection& conn) {
    conn.Respond(200, "a file of another server");
  });
  SetReply({307, "", {{"Location", elsewhere.Url("/file")}}});
  struct Case {
    const char* name;
    std::function<void(Api&, DownloadCallback)> send;
    int status;
  };
  const Case cases[] = {
      {"a download with the token",
       [](Api& a, DownloadCallback cb) {
         a.Download("/backup?sections=users%2Ckeys&session_token=tok", std::move(cb));
       },
       307},
      {"an upload with the token",
       [](Api& a, DownloadCallback cb) {
         a.Upload("/restore/upload?session_token=tok", R"({"secret":1})", "application/json",
                  std::move(cb), {}, 30000, true);
       },
       307},
      {"an upload without it",
       [](Api& a, DownloadCallback cb) {
         a.Upload("/upload", R"({"secret":1})", "application/json", std::move(cb));
       },
       307},
      {"a download without it", [](Api& a, DownloadCallback cb) { a.Download("/login", cb); },
       200},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const int before = elsewhere.requests();
    std::vector<HttpResponse> got;
    c.send(api, [&got](const HttpResponse& r) { got.push_back(r); });
    Settle();
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].status, c.status);
    EXPECT_EQ(got[0].error, "");
    EXPECT_EQ(elsewhere.requests(), before + (c.status == 200 ? 1 : 0));
  }
}
// A large answer is parsed on the worker that received it, so the UI thread's dispatch only takes
// the parsed value over.
TEST_F(ApiTest, AnswersAreParsedOnTheWorker) {
  constexpr size_t kElements = 20000;
  std::string body = "[";
  for (size_t i = 0; i < kElements; ++i) {
    body += i ? "," : "";
    body += R"({"name":"a name too long to live inside its string"})";
  }
  body += "]";

  uint64_t before = t_allocations;
  ASSERT_EQ(json::Parse(body).Size(), kElements);
  ASSERT_GT(t_allocations - before, kElements);  // what parsing costs the thread it runs on

  SetReply({200, body});
  size_t elements = 0;
  bool called = false;
  api.Get("/api/big", {}, [&](const ApiResult& r) {
    elements = r.data.Size();
    called = r.ok;
  });
  before = t_allocations;
  ASSERT_TRUE(pump.RunUntil([&] { return called; }));
  EXPECT_LT(t_allocations - before, 1000u);
  EXPECT_EQ(elements, kElements);
}

TEST_F(ApiTest, TheCallsTimeoutReachesTheRequest) {
  testnet::FixtureServer hanging([](const Request&, Connection& conn) { conn.Sleep(60000); });
  api.SetBaseUrl(hanging.Url(""));
  CallOpts opts;
  opts.timeout_ms = 300;
  std::vector<ApiResult> called;
  api.Get("/api/t", {}, [&](const ApiResult& r) { called.push_back(r); }, {}, opts);
  // The default timeout would keep the call waiting 30 s, past this bound.
  ASSERT_TRUE(pump.RunUntil([&] { return !called.empty(); }, 15));
  EXPECT_FALSE(called[0].ok);
  EXPECT_EQ(called[0].code, "NETWORK");
  EXPECT_EQ(called[0].message, "The server took too long to respond.");
}

TEST(ApiBaseUrl, IsTrimmedAndGetsAScheme) {
  const std::pair<const char*, const char*> cases[] = {
      {"  auth.example.com/// ", "https://auth.example.com"},
      {"http://127.0.0.1:8080/", "http://127.0.0.1:8080"},
      {"https://auth.example.com/base", "https://auth.example.com/base"},
      {"", ""},
      {"   ", ""},
      {"///", ""},
  };
  HttpClient idle;
  Api api(idle);
  for (const auto& [in, out] : cases) {
    api.SetBaseUrl(in);
    EXPECT_EQ(api.base_url, out) << "'" << in << "'";
  }
}

TEST(ApiResultFeedback, ToastAndErrorOr) {
  SetToastSink(RecordToast);
  struct Case {
    bool ok;
    std::string message;
    const char* success_text;
    const char* error_text;
    std::vector<ShownToast> shown;
  };
  const Case cases[] = {
      {true, "Saved on server", "Saved", "", {{"Saved", 1, 4.0f}}},
      {true, "Saved on server", "", "", {{"Saved on server", 1, 4.0f}}},
      {true, "", "", "Failed", {}},
      {false, "Key exists", "Saved", "Could not save", {{"Key exists", 3, 4.0f}}},
      {false, "", "Saved", "Could not save", {{"Could not save", 3, 4.0f}}},
      {false, "", "", "", {{"Request failed", 3, 4.0f}}},
  };
  for (const Case& c : cases) {
    Toasts().clear();
    ApiResult r;
    r.ok = c.ok;
    r.message = c.message;
    r.Toast(c.success_text, c.error_text);
    EXPECT_EQ(Toasts(), c.shown) << c.message << " / " << c.success_text;
    EXPECT_EQ(r.ErrorOr("fallback"), c.message.empty() ? "fallback" : c.message);
  }
  SetToastSink(nullptr);
  Toasts().clear();
  ApiResult failed;
  failed.Toast();  // without a sink nothing happens
  EXPECT_TRUE(Toasts().empty());
}

// A list whose server trickles its answer holds a worker for as long as the bytes keep coming.
// Reloading it through its slot aborts the request still out, so repeated reloads hold one worker
// at most: a call queued behind them still gets through, and only the last reload's answer is
// handed on. An aborted request can reach the server after the one that replaced it, so each
// answer names the reload that sent it.
TEST(ApiRequestSlot, AReloadReplacesTheRequestStillOut) {
  std::atomic<bool> trickle{true};
  testnet::FixtureServer server([&](const Request& req, Connection& conn) {
    if (req.Path() == "/list") {
      if (trickle) {
        DripUntilTheClientGoes(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n{");
        return;
      }
      conn.Respond(200, R"({"success":true,"sent_as":")" + req.target + "\"}");
      return;
    }
    conn.Respond(200, R"({"success":true})");
  });
  HttpPump pump{4};
  Api api{pump.client};
  api.SetBaseUrl(server.Url(""));

  RequestSlot slot;
  std::vector<std::string> answers;
  int reloads = 0;
  auto reload = [&] {
    CallOpts opts;
    opts.slot = &slot;
    api.Get("/list", {{"reload", std::to_string(++reloads)}},
            [&](const ApiResult& r) { answers.push_back(r.data.Get("sent_as").AsString()); }, {},
            opts);
  };
  for (int i = 0; i < 6; ++i) reload();  // F5, again and again
  EXPECT_TRUE(slot.InFlight());

  bool other_done = false;
  api.Get("/other", {}, [&](const ApiResult& r) { other_done = r.ok; });
  ASSERT_TRUE(pump.RunUntil([&] { return other_done; }));
  EXPECT_TRUE(answers.empty());

  // The server answers again: the next reload shows its answer, and only that one.
  trickle = false;
  reload();
  ASSERT_TRUE(pump.RunUntil([&] { return !answers.empty(); }));
  ASSERT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 0; }));
  EXPECT_THAT(answers, ElementsAre("/list?reload=7"));
  EXPECT_FALSE(slot.InFlight());
}

// A download bounded as a whole ends however steadily its bytes come (a byte every 20 ms never
// trips the per-phase limit), with the timeout's text and no part of the body.
TEST(ApiDownloadLimit, ATotalLimitEndsADripThatNeverStalls) {
  testnet::FixtureServer server([](const Request&, Connection& conn) {
    DripUntilTheClientGoes(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1000000\r\n\r\n");
  });
  HttpPump pump{1};
  Api api{pump.client};
  api.SetBaseUrl(server.Url(""));
  HttpResponse got;
  bool called = false;
  api.Download("/picture.png", [&](HttpResponse& r) { got = r, called = true; }, {}, 30000,
               kDefaultMaxResponseBytes, nullptr, 300);
  ASSERT_TRUE(pump.RunUntil([&] { return called; }));
  EXPECT_EQ(got.status, 0);
  EXPECT_EQ(got.error, "The server took too long to respond.");
  EXPECT_TRUE(got.body.empty());
}

// A slot destroyed with its screen or tab aborts its request, a list's load or a raw download or
// upload: the callback never runs.
TEST(ApiRequestSlot, DestroyingTheSlotAbortsItsRequest) {
  testnet::FixtureServer server([](const Request&, Connection& conn) {
    DripUntilTheClientGoes(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n{");
  });
  HttpPump pump{1};
  Api api{pump.client};
  api.SetBaseUrl(server.Url(""));
  for (const std::string kind : {"list", "download", "upload"}) {
    SCOPED_TRACE(kind);
    bool called = false;
    {
      RequestSlot slot;
      if (kind == "download") {
        api.Download("/backup", [&](HttpResponse&) { called = true; }, {}, 1800000,
                     size_t{2} << 30, &slot);
      } else if (kind == "upload") {
        api.Upload("/restore/upload", "{}", "application/json",
                   [&](HttpResponse&) { called = true; }, {}, 1800000, true, &slot);
      } else {
        CallOpts opts;
        opts.slot = &slot;
        api.Get("/list", {}, [&](const ApiResult&) { called = true; }, {}, opts);
      }
      EXPECT_TRUE(slot.InFlight());
    }
    // The one worker is free again.
    ASSERT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 0; }));
    EXPECT_FALSE(called);
  }
}

// A group holds a screen's reads, each under its name: a read sent under a name ends the read of
// that name still out (its callback never runs, its worker is free at once), reads of other
// names run beside it, an answer delivered leaves the group, and destroying the group ends those
// still out.
TEST(ApiRequestGroup, AReadReplacesTheReadOfItsNameAndTheGroupsGoingEndsThemAll) {
  testnet::FixtureServer server([](const Request& request, Connection& conn) {
    if (request.Path() == "/quick") {
      conn.Respond(200, R"({"success": true})");
      return;
    }
    DripUntilTheClientGoes(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n{");
  });
  HttpPump pump{4};
  Api api{pump.client};
  api.SetBaseUrl(server.Url(""));
  std::vector<std::string> slow_answers;
  bool quick = false;
  {
    RequestGroup group;
    const auto slow = [&](const char* name) {
      api.Get("/slow", {}, [&, name](const ApiResult&) { slow_answers.emplace_back(name); }, {},
              group.Read(name));
    };
    slow("panel");
    slow("poll");
    EXPECT_EQ(group.InFlight(), 2u);
    for (int again = 0; again < 5; ++again) slow("panel");  // F5, again and again
    EXPECT_EQ(group.InFlight(), 2u);
    api.Get("/quick", {}, [&](const ApiResult& r) { quick = r.ok; }, {}, group.Read("quick"));
    ASSERT_TRUE(pump.RunUntil([&] { return quick; }))
        << "waits behind copies of the panel's read on the workers it may take";
    EXPECT_EQ(group.InFlight(), 2u);
    EXPECT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 2; }))
        << pump.client.Outstanding() << " requests out: copies of the panel's read are left";
  }
  // The workers are free again.
  ASSERT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 0; }));
  EXPECT_TRUE(slow_answers.empty());
}

// A group held (its screen was left) ends its reads still out and keeps them, with a read asked
// for meanwhile; resumed, it sends them again, framed with the session token of that moment, and
// only the answers to those arrive. A read that had answered is not asked again.
TEST(ApiRequestGroup, AHeldGroupEndsItsReadsAndSendsThemAgainWhenResumed) {
  std::mutex mutex;
  std::vector<std::string> arrived;  // the targets, in the order they came
  testnet::FixtureServer server([&](const Request& request, Connection& conn) {
    {
      std::lock_guard lock(mutex);
      arrived.push_back(request.target);
    }
    if (request.Path() == "/slow") {
      DripUntilTheClientGoes(conn, "HTTP/1.1 200 OK\r\nContent-Length: 1000000000\r\n\r\n{");
      return;
    }
    conn.Respond(200, R"({"success": true})");
  });
  const auto targets = [&] {
    std::lock_guard lock(mutex);
    return arrived;
  };
  // The service's side wakes no dispatch: its count is looked at every millisecond.
  const auto arrive = [&](size_t n) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (targets().size() < n && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return targets().size() == n;
  };
  HttpPump pump{4};
  Api api{pump.client};
  api.SetBaseUrl(server.Url(""));
  api.session_token = "first";
  std::vector<std::string> answers;
  const auto read = [&](RequestGroup& group, const char* name, const char* path) {
    api.Get(path, {}, [&answers, name](const ApiResult&) { answers.emplace_back(name); }, {},
            group.Read(name));
  };
  RequestGroup group;
  read(group, "done", "/done");
  ASSERT_TRUE(pump.RunUntil([&] { return answers.size() == 1; }));
  read(group, "panel", "/slow");
  ASSERT_TRUE(arrive(2));

  group.Hold();
  EXPECT_EQ(group.InFlight(), 1u);
  read(group, "list", "/quick");
  EXPECT_EQ(group.InFlight(), 2u);
  ASSERT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 0; }))
      << "the held group's read still holds a worker";
  EXPECT_EQ(targets().size(), 2u) << "a read asked for while held went out";

  api.session_token = "later";
  group.Resume();
  ASSERT_TRUE(pump.RunUntil([&] { return answers.size() == 2; }));
  ASSERT_TRUE(arrive(4));
  EXPECT_THAT(answers, ElementsAre("done", "list"));
  const std::vector<std::string> sent = targets();
  EXPECT_THAT(std::vector<std::string>(sent.begin() + 2, sent.end()),
              ::testing::UnorderedElementsAre("/slow?session_token=later",
                                              "/quick?session_token=later"));
  EXPECT_EQ(group.InFlight(), 1u);
}

}  // namespace
