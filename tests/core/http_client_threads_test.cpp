#include "core/http_client.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <future>
#include <map>
#include <memory>
#include <mutex>

#include "core/http_pump.h"
#include "net/fixture_server.h"
#include "net/held_lookup.h"
#include "net/test_pki.h"

namespace {

using testnet::Connection;
using testnet::FixtureServer;
using testnet::Request;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using ::testing::MatchesRegex;
using ::testing::Not;

constexpr char kReset[] = "The connection to the server was reset.";
constexpr char kTls[] = "Secure connection failed (TLS/certificate error).";
constexpr char kInvalidUrl[] = "Invalid server URL.";

std::string LongText() {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "line " + std::to_string(i) + " of a compressible body\n";
  return text;
}

// One server for the plain exchanges: the path picks the behaviour.
void Answer(const Request& req, Connection& conn) {
  const std::string path = req.Path();
  if (path == "/404") {
    conn.Respond(404, "no such thing");
  } else if (path == "/500") {
    conn.Respond(500, "{\"message\":\"broken\"}");
  } else if (path == "/headers") {
    conn.Respond(200, "ok",
                 {{"X-Twice", "first"}, {"x-twice", "second"}, {"Retry-After", "  30 "},
                  {"X-Empty", ""}});
  } else if (path == "/gzip") {
    conn.Respond(200, testnet::Gzip(LongText()), {{"Content-Encoding", "gzip"}});
  } else if (path == "/reset") {
    conn.Reset();
  } else if (path == "/garbage") {
    conn.Write("HELLO\r\n\r\n");
    conn.Close();
  } else if (path == "/bad-status") {
    conn.Write("HTTP/1.1 OK fine\r\n\r\n");
    conn.Close();
  } else if (path == "/cut") {
    conn.Write("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nonly ten b");
    conn.Close();
  } else if (path == "/redirect") {
    conn.Respond(302, "", {{"Location", "/landed?x=1"}});
  } else if (path == "/landed") {
    conn.Respond(200, "landed " + req.target);
  } else if (path == "/echo") {
    std::string text = req.method + " " + req.target + "\n";
    for (const auto& [name, value] : req.headers) text += name + ": " + value + "\n";
    text += "\n" + req.body;
    conn.Respond(200, text);
  } else {
    conn.Respond(200, "hello");
  }
}

class HttpClientTest : public ::testing::Test {
 protected:
  FixtureServer server{Answer};
};

TEST_F(HttpClientTest, AnswersKeepTheirStatusBodyAndHeaders) {
  HttpPump pump(2);
  struct Case {
    const char* path;
    int status;
    std::string body;
    std::string error;
  };
  const Case cases[] = {
      {"/", 200, "hello", ""},
      {"/404", 404, "no such thing", ""},
      {"/500", 500, "{\"message\":\"broken\"}", ""},
      {"/gzip", 200, LongText(), ""},
      {"/redirect", 200, "landed /landed?x=1", ""},
      {"/cut", 200, "only ten b", kReset},  // a failure after the status keeps the status
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.path);
    const HttpResponse r = pump.Fetch(Get(server.Url(c.path)));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.body, c.body);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST_F(HttpClientTest, HeadersAreLowerCasedTrimmedAndTheLastRepeatWins) {
  HttpPump pump(1);
  const HttpResponse r = pump.Fetch(Get(server.Url("/headers")));
  ASSERT_EQ(r.status, 200);
  EXPECT_EQ(r.headers.at("x-twice"), "second");
  EXPECT_EQ(r.headers.at("retry-after"), "30");
  EXPECT_EQ(r.headers.at("x-empty"), "");
  EXPECT_EQ(r.headers.count("X-Twice"), 0u);
  EXPECT_EQ(r.headers.count("http/1.1 200 ok"), 0u);  // the status line is not a header
}

TEST_F(HttpClientTest, TransportFailuresGiveStatusZeroAndTheUserText) {
  // A port that was free a moment ago refuses connections.
  const int probe = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  ASSERT_EQ(bind(probe, reinterpret_cast<sockaddr*>(&addr), len), 0);
  getsockname(probe, reinterpret_cast<sockaddr*>(&addr), &len);
  close(probe);
  const std::string refused = "http://127.0.0.1:" + std::to_string(ntohs(addr.sin_port)) + "/";

  HttpPump pump(2);
  const std::pair<std::string, const char*> cases[] = {
      {refused, "Could not connect to the server."},
      {"http://no-such-host.invalid/", "Could not resolve the server address."},
      {server.Url("/reset"), kReset},
      {"ftp://127.0.0.1/file", kInvalidUrl},
      {"file:///etc/passwd", kInvalidUrl},
      {"127.0.0.1/no-scheme", kInvalidUrl},
      {"", kInvalidUrl},
      {"http://127.0.0.1/with space", kInvalidUrl},
      {"https://" + std::string(256, 'a') + ".com/", kInvalidUrl},
      {server.Url("/" + std::string(4096, 'p')), kInvalidUrl},
  };
  for (const auto& [url, text] : cases) {
    SCOPED_TRACE(url.substr(0, 80));
    const HttpResponse r = pump.Fetch(Get(url));
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.error, text);
  }
  // A peer that answers with something other than HTTP: the server is at fault, not the URL.
  for (const char* path : {"/garbage", "/bad-status"}) {
    SCOPED_TRACE(path);
    const HttpResponse r = pump.Fetch(Get(server.Url(path)));
    EXPECT_EQ(r.status, 0);
    EXPECT_THAT(r.error, MatchesRegex("Network error \\([0-9]+\\)\\."));
  }
}

TEST_F(HttpClientTest, SendsTheRequestAsGiven) {
  HttpPump pump(1);
  HttpRequest post = Get(server.Url("/echo?q=1"));
  post.method = "POST";
  post.body = "{\"a\":1}";
  post.headers = {{"Accept", "application/json"}, {"Content-Type", "application/json"},
                  {"Cookie", "admin_session_token=t"}};
  const HttpResponse r = pump.Fetch(post);
  ASSERT_EQ(r.status, 200);
  EXPECT_THAT(r.body, HasSubstr("POST /echo?q=1\n"));
  EXPECT_THAT(r.body, HasSubstr("User-Agent: VelmoraDesktop/1.0\n"));
  EXPECT_THAT(r.body, HasSubstr("Accept: application/json\n"));
  EXPECT_THAT(r.body, HasSubstr("Content-Type: application/json\n"));
  EXPECT_THAT(r.body, HasSubstr("Cookie: admin_session_token=t\n"));
  EXPECT_THAT(r.body, HasSubstr("Accept-Encoding: gzip, deflate\n"));
  EXPECT_THAT(r.body, Not(HasSubstr("Expect:")));
  EXPECT_TRUE(r.body.ends_with("\n\n{\"a\":1}"));

  struct Case {
    const char* method;
    std::string body;
    const char* expect;
    const char* absent;
  };
  const Case cases[] = {
      {"DELETE", "", "DELETE /echo", "Content-Length"},
      {"DELETE", "{}", "Content-Length: 2\n", "application/x-www-form-urlencoded"},
      {"PUT", "", "Content-Length: 0\n", "Content-Type"},
      {"PATCH", "x", "PATCH /echo", "Content-Type"},
      {"GET", "", "GET /echo", "Content-Length"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.method) + " '" + c.body + "'");
    HttpRequest req = Get(server.Url("/echo"));
    req.method = c.method;
    req.body = c.body;
    const HttpResponse echo = pump.Fetch(req);
    EXPECT_THAT(echo.body, HasSubstr(c.expect));
    EXPECT_THAT(echo.body, Not(HasSubstr(c.absent)));
  }
}

TEST_F(HttpClientTest, RefusesHeaderTextThatWouldForgeHeaders) {
  HttpPump pump(1);
  const std::pair<std::string, std::string> bad[] = {
      {"X-Token", "abc\r\nX-Injected: 1"}, {"X-Token", "abc\nX-Injected: 1"},
      {"Bad Name", "v"}, {"", "v"}, {"X-Nul", std::string("a\0b", 3)}};
  for (const auto& header : bad) {
    HttpRequest req = Get(server.Url("/echo"));
    req.headers = {header};
    const HttpResponse r = pump.Fetch(req);
    EXPECT_EQ(r.status, 0);
    EXPECT_FALSE(r.error.empty());
  }
  EXPECT_EQ(server.requests(), 0);
}

TEST_F(HttpClientTest, OversizedBodyIsCutWithItsStatus) {
  FixtureServer big([](const Request&, Connection& conn) {
    const size_t size = kDefaultMaxResponseBytes + 1;
    conn.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(size) + "\r\n\r\n");
    const std::string block(1 << 20, 'x');
    for (size_t sent = 0; sent < size; sent += block.size()) {
      if (!conn.Write(std::string_view(block).substr(0, std::min(block.size(), size - sent)))) {
        return;
      }
    }
  });
  HttpPump pump(1);
  const HttpResponse r = pump.Fetch(Get(big.Url("/big")), testwait::kHeavyStepGuardSeconds);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "Response too large.");
  EXPECT_GT(r.body.size(), kDefaultMaxResponseBytes);

  HttpRequest small = Get(server.Url("/gzip"));
  small.max_bytes = 1000;  // the cap counts decoded bytes, not the compressed ones
  const HttpResponse capped = pump.Fetch(small);
  EXPECT_EQ(capped.error, "Response too large.");
  EXPECT_EQ(capped.status, 200);
}

// A body of several hundred MB is gathered in pieces and joined once it has arrived: every byte
// comes back in place, and the cap counts the whole of it.
TEST_F(HttpClientTest, ALargeBodyArrivesByteForByteAndItsCapCountsAllOfIt) {
  std::string sent((size_t{150} << 20) + 12345, '\0');
  for (size_t i = 0; i < sent.size(); ++i) {
    sent[i] = static_cast<char>((i * 2654435761u) >> 13);
  }
  FixtureServer large([&sent](const Request&, Connection& conn) {
    conn.Write("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(sent.size()) + "\r\n\r\n");
    constexpr size_t kBlock = size_t{1} << 20;
    for (size_t at = 0; at < sent.size(); at += kBlock) {
      if (!conn.Write(std::string_view(sent).substr(at, kBlock))) return;
    }
  });
  HttpPump pump(1);
  const struct {
    size_t max_bytes;
    const char* error;
  } cases[] = {{size_t{1} << 30, ""}, {size_t{100} << 20, "Response too large."}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.max_bytes);
    HttpRequest req = Get(large.Url("/large"));
    req.max_bytes = c.max_bytes;
    const HttpResponse r = pump.Fetch(req, testwait::kHeavyStepGuardSeconds);
    EXPECT_EQ(r.status, 200);
    EXPECT_EQ(r.error, c.error);
    if (*c.error) {
      ASSERT_GT(r.body.size(), c.max_bytes);
      ASSERT_LT(r.body.size(), sent.size());
      EXPECT_TRUE(std::string_view(sent).starts_with(r.body)) << "what arrived is kept in order";
    } else {
      ASSERT_EQ(r.body.size(), sent.size());
      EXPECT_TRUE(r.body == sent);
    }
  }
}

TEST_F(HttpClientTest, SilentServerTimesOut) {
  FixtureServer silent([](const Request&, Connection& conn) { conn.Sleep(10000); });
  HttpPump pump(1);
  HttpRequest req = Get(silent.Url("/"));
  req.timeout_ms = 1000;
  const HttpResponse r = pump.Fetch(req);
  EXPECT_EQ(r.status, 0);
  EXPECT_EQ(r.error, "The server took too long to respond.");
}

// The timeout bounds each stretch without a byte, never the whole transfer.
TEST_F(HttpClientTest, ATransferThatKeepsMovingOutlastsItsTimeout) {
  FixtureServer trickle([](const Request&, Connection& conn) {
    conn.Write("HTTP/1.1 200 OK\r\nContent-Length: 20\r\n\r\n");
    for (int i = 0; i < 20; ++i) {
      if (!conn.Sleep(150) || !conn.Write("x")) return;
    }
  });
  HttpPump pump(1);
  HttpRequest req = Get(trickle.Url("/"));
  // The body takes half as long again, with gaps of under a tenth of it: a busy machine may
  // stretch a gap many times over before it comes near the timeout.
  req.timeout_ms = 2000;
  const HttpResponse r = pump.Fetch(req);
  EXPECT_EQ(r.status, 200);
  EXPECT_EQ(r.error, "");
  EXPECT_EQ(r.body, std::string(20, 'x'));
}

TEST_F(HttpClientTest, SequentialRequestsReuseOneConnectionPerWorker) {
  HttpPump pump(1);
  for (int i = 0; i < 20; ++i) ASSERT_EQ(pump.Fetch(Get(server.Url("/"))).status, 200);
  EXPECT_EQ(server.requests(), 20);
  EXPECT_EQ(server.connections(), 1);
}

TEST(HttpClientTls, TrustsOnlyTheGivenAuthorityForTheRightName) {
  testnet::TestAuthority authority;
  FixtureServer right([](const Request&, Connection& c) { c.Respond(200, "secure"); },
                      authority.Issue("DNS:localhost,IP:127.0.0.1"));
  FixtureServer wrong_name([](const Request&, Connection& c) { c.Respond(200, "secure"); },
                           authority.Issue("DNS:elsewhere.example"));
  struct Case {
    const char* name;
    bool trust;
    std::string url;
    int status;
    const char* error;
  };
  const Case cases[] = {
      {"trusted authority", true, right.Url("/"), 200, ""},
      {"trusted authority, host name", true,
       "https://localhost:" + std::to_string(right.port()) + "/", 200, ""},
      {"unknown authority", false, right.Url("/"), 0, kTls},
      {"name not in the certificate", true, wrong_name.Url("/"), 0, kTls},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    HttpPump pump(1, c.trust ? authority.certificate_pem() : std::string());
    const HttpResponse r = pump.Fetch(Get(c.url));
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.error, c.error);
    if (c.status == 200) {
      EXPECT_EQ(r.body, "secure");
    }
  }
}

TEST(HttpClientTls, RedirectFromHttpsToPlainHttpIsRefused) {
  testnet::TestAuthority authority;
  FixtureServer plain([](const Request&, Connection& c) { c.Respond(200, "downgraded"); });
  FixtureServer secure(
      [&](const Request&, Connection& c) {
        c.Respond(302, "", {{"Location", plain.Url("/")}});
      },
      authority.Issue("IP:127.0.0.1"));
  HttpPump pump(1, authority.certificate_pem());
  const HttpResponse r = pump.Fetch(Get(secure.Url("/")));
  EXPECT_NE(r.body, "downgraded");
  EXPECT_FALSE(r.error.empty());
  EXPECT_EQ(plain.requests(), 0);
}

// A POST whose redirect keeps method and body: followed elsewhere, it would hand the body (with
// any credentials in it) to another server.
TEST(HttpClientRedirects, SameOriginOnlyRequestsStopAtARedirectElsewhere) {
  FixtureServer other([](const Request& req, Connection& c) {
    c.Respond(200, "other " + req.method + " " + req.body);
  });
  std::mutex mutex;
  std::string location;
  FixtureServer server([&](const Request& req, Connection& c) {
    if (req.Path() == "/landed") {
      c.Respond(200, "landed " + req.method + " " + req.body);
      return;
    }
    std::lock_guard lock(mutex);
    c.Respond(307, "{\"moved\":true}", {{"Location", location}, {"X-Hop", "first"}});
  });
  const std::string port = std::to_string(server.port());
  struct Case {
    const char* name;
    std::string location;
    bool same_origin_only;
    bool followed;
  };
  const Case cases[] = {
      {"a path on the same server", "/landed", true, true},
      {"the same origin spelt in capitals", "HTTP://127.0.0.1:" + port + "/landed", true, true},
      {"another port", other.Url("/landed"), true, false},
      {"another port, scheme-relative", "//127.0.0.1:" + std::to_string(other.port()) + "/",
       true, false},
      {"another host name for the same server", "http://localhost:" + port + "/landed", true,
       false},
      {"another scheme", "https://127.0.0.1:" + port + "/landed", true, false},
      {"another port, followed when not asked to stop", other.Url("/landed"), false, true},
  };
  HttpPump pump(1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard lock(mutex);
      location = c.location;
    }
    const int other_before = other.requests();
    const int server_before = server.requests();
    HttpRequest post = Get(server.Url("/moved"));
    post.method = "POST";
    post.body = "session_token=secret";
    post.same_origin_redirects_only = c.same_origin_only;
    const HttpResponse r = pump.Fetch(post);
    EXPECT_EQ(r.error, "");
    if (c.followed) {
      EXPECT_EQ(r.status, 200);
      EXPECT_THAT(r.body, HasSubstr("POST session_token=secret"));
      continue;
    }
    // The redirect itself is the answer, and nobody else heard of the request.
    EXPECT_EQ(r.status, 307);
    EXPECT_EQ(r.headers.count("location"), 1u);
    EXPECT_EQ(r.headers.count("x-hop"), 1u);
    EXPECT_EQ(other.requests(), other_before);
    EXPECT_EQ(server.requests(), server_before + 1);
  }
}

TEST(HttpClientOrder, OneWorkerCompletesInSubmissionOrder) {
  FixtureServer server([](const Request& req, Connection& conn) {
    if (req.Path() == "/slow") conn.Sleep(200);
    conn.Respond(200, req.Path());
  });
  HttpPump pump(1);
  std::vector<std::string> order;
  for (const char* path : {"/slow", "/fast", "/slow", "/fast"}) {
    pump.client.Submit(Get(server.Url(path)),
                       [&order](HttpResponse& r) { order.push_back(r.body); });
  }
  ASSERT_TRUE(pump.RunUntil([&] { return order.size() == 4; }));
  EXPECT_THAT(order, ElementsAre("/slow", "/fast", "/slow", "/fast"));
}

TEST(HttpClientOrder, SeveralWorkersCompleteInFinishingOrder) {
  FixtureServer server([](const Request& req, Connection& conn) {
    if (req.Path() == "/held" && !conn.Hold()) return;
    conn.Respond(200, req.Path());
  });
  HttpPump pump(2);
  std::vector<std::string> order;
  auto record = [&order](HttpResponse& r) { order.push_back(r.body); };
  pump.client.Submit(Get(server.Url("/held")), record);
  pump.client.Submit(Get(server.Url("/free")), record);
  ASSERT_TRUE(pump.RunUntil([&] { return order.size() == 1; }));
  server.ReleaseHeld();
  ASSERT_TRUE(pump.RunUntil([&] { return order.size() == 2; }));
  EXPECT_THAT(order, ElementsAre("/free", "/held"));
}

// A request that spares a worker never takes the last free one: with three held on a pool of
// four, the fourth waits and a request not so marked goes out beside them; in a pool of one, it
// runs.
TEST(HttpClientOrder, ARequestThatSparesAWorkerLeavesTheLastOneFree) {
  std::atomic<int> held{0};
  FixtureServer server([&held](const Request& req, Connection& conn) {
    if (req.Path() == "/held") {
      ++held;
      if (!conn.Hold()) return;
    }
    conn.Respond(200, req.Path());
  });
  HttpPump pump(4);
  std::vector<std::string> order;
  auto record = [&order](HttpResponse& r) { order.push_back(r.body); };
  for (int i = 0; i < 4; ++i) {
    HttpRequest read = Get(server.Url("/held"));
    read.share = WorkerShare::kRead;
    pump.client.Submit(std::move(read), record);
  }
  pump.client.Submit(Get(server.Url("/change")), record);
  ASSERT_TRUE(pump.RunUntil([&] { return order.size() == 1; }));
  EXPECT_THAT(order, ElementsAre("/change"));
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (held.load() < 3 && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  EXPECT_EQ(held.load(), 3) << "the fourth took the last free worker";
  server.ReleaseHeld();
  ASSERT_TRUE(pump.RunUntil([&] { return order.size() == 5; }));
  EXPECT_EQ(held.load(), 4);

  HttpPump one(1);
  HttpRequest read = Get(server.Url("/alone"));
  read.share = WorkerShare::kRead;
  EXPECT_EQ(one.Fetch(std::move(read)).body, "/alone");
}

// Counts arrivals at a fixture server by the path's first segment and holds every answer but a
// change's and the shown screen's read until released.
class HeldByKind {
 public:
  HeldByKind()
      : server_([this](const Request& req, Connection& conn) {
          const std::string path = req.Path();
          const std::string kind = path.substr(0, path.find('/', 1));
          {
            std::lock_guard lock(mutex_);
            ++arrived_[kind];
          }
          if (kind != "/change" && kind != "/shown" && !conn.Hold()) return;
          conn.Respond(200, path);
        }) {}

  int Count(const std::string& kind) {
    std::lock_guard lock(mutex_);
    return arrived_[kind];
  }
  // Polls the server's record: an arrival wakes nothing on the client's side.
  static bool WaitFor(const std::function<bool()>& done) {
    const auto deadline = testwait::Deadline(testwait::kHangGuardSeconds);
    while (!done() && testwait::Clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return done();
  }
  FixtureServer& server() { return server_; }

 private:
  std::mutex mutex_;
  std::map<std::string, int> arrived_;
  FixtureServer server_;  // last: its thread calls into the members above
};

// What runs on after its screen (downloads the user started, pictures, reads the screen shows
// nothing of) runs on workers of its own: held by the server in any mix and number, each goes out
// at once, none waits for another, and a screen's read and a change still go out beside them.
// Reads alone may hold all but the last pool worker, which a change still finds.
TEST(HttpClientOrder, NoMixOfRequestsOnWorkersOfTheirOwnKeepsAnyRequestWaiting) {
  const struct {
    const char* name;
    int own;          // downloads, pictures, background reads: all held
    int reads;        // reads of the screen, held too
    bool read_waits;  // the read shown next waits for a worker
  } mixes[] = {
      {"a backup download", 1, 0, false},
      {"three exports and two pictures", 5, 0, false},
      {"eight held at once", 8, 0, false},
      {"a backup, a picture and two reads", 2, 2, false},
      {"three reads", 0, 3, true},
  };
  for (const auto& mix : mixes) {
    SCOPED_TRACE(mix.name);
    HeldByKind held;
    HttpPump pump(4);
    int done = 0;
    std::vector<std::string> answered;
    const auto submit = [&](const std::string& path, WorkerShare share) {
      HttpRequest request = Get(held.server().Url(path));
      request.share = share;
      pump.client.Submit(std::move(request), [&](HttpResponse& r) {
        ++done;
        answered.push_back(r.body);
      });
    };
    for (int i = 0; i < mix.own; ++i) submit("/own/" + std::to_string(i), WorkerShare::kOwnWorker);
    for (int i = 0; i < mix.reads; ++i) submit("/read/" + std::to_string(i), WorkerShare::kRead);
    ASSERT_TRUE(HeldByKind::WaitFor([&] {
      return held.Count("/own") == mix.own && held.Count("/read") == mix.reads;
    })) << held.Count("/own") << " of " << mix.own << " own, " << held.Count("/read") << " reads";

    submit("/shown", WorkerShare::kRead);
    submit("/change", WorkerShare::kChange);
    if (mix.read_waits) {
      ASSERT_TRUE(pump.RunUntil([&] { return done == 1; }));
      EXPECT_THAT(answered, ElementsAre("/change")) << "a change goes out beside them";
    } else {
      ASSERT_TRUE(pump.RunUntil([&] { return done == 2; })) << "the screen's read waits";
    }
    held.server().ReleaseHeld();
    const int all = mix.own + mix.reads + 2;
    ASSERT_TRUE(pump.RunUntil([&] { return done == all; })) << "what waited never goes out";
  }
}

// Workers of their own are kept for the next download or picture, with their connections, and
// cancelling what runs on one frees it at once.
TEST(HttpClientOrder, OwnWorkersAreKeptForTheNextRequestAndACancelEndsTheirTransfer) {
  HeldByKind held;
  HttpPump pump(2);
  for (int i = 0; i < 5; ++i) {
    HttpRequest request = Get(held.server().Url("/change/" + std::to_string(i)));
    request.share = WorkerShare::kOwnWorker;
    ASSERT_EQ(pump.Fetch(std::move(request)).status, 200);
  }
  EXPECT_EQ(held.server().connections(), 1);

  HttpRequest download = Get(held.server().Url("/own/held"));
  download.share = WorkerShare::kOwnWorker;
  bool called = false;
  const uint64_t id = pump.client.Submit(std::move(download), [&](HttpResponse&) { called = true; });
  ASSERT_TRUE(HeldByKind::WaitFor([&] { return held.Count("/own") == 1; }));
  pump.client.Cancel(id);
  ASSERT_TRUE(pump.RunUntil([&] { return pump.client.Outstanding() == 0; }));
  EXPECT_FALSE(called);
}

// A burst of requests on workers of their own starts a worker for each. Once they have all
// answered, the idle ones beyond the two kept end and close their connections, without waiting
// for the next request to join them: neither threads nor connections pile up to the most
// requests ever out at once. The next such request takes a kept one, and its connection.
TEST(HttpClientOrder, IdleOwnWorkersBeyondTheTwoKeptEndWithTheirConnections) {
  constexpr size_t kBurst = 8;
  constexpr size_t kKept = 2;
  HeldByKind held;
  HttpPump pump(4);
  size_t done = 0;
  for (size_t i = 0; i < kBurst; ++i) {
    HttpRequest request = Get(held.server().Url("/own/" + std::to_string(i)));
    request.share = WorkerShare::kOwnWorker;
    pump.client.Submit(std::move(request), [&](HttpResponse&) { ++done; });
  }
  ASSERT_TRUE(HeldByKind::WaitFor([&] { return held.Count("/own") == kBurst; }));
  EXPECT_EQ(pump.client.OwnWorkersForTesting(), kBurst);
  EXPECT_EQ(held.server().open_connections(), static_cast<int>(kBurst));
  held.server().ReleaseHeld();
  ASSERT_TRUE(pump.RunUntil([&] { return done == kBurst; }));
  EXPECT_TRUE(HeldByKind::WaitFor([&] { return pump.client.OwnWorkersForTesting() <= kKept; }))
      << pump.client.OwnWorkersForTesting() << " of the " << kBurst << " own workers are left";
  EXPECT_TRUE(HeldByKind::WaitFor([&] {
    return held.server().open_connections() <= static_cast<int>(kKept);
  })) << held.server().open_connections() << " connections are still open after the burst";

  HttpRequest next = Get(held.server().Url("/change/next"));
  next.share = WorkerShare::kOwnWorker;
  ASSERT_EQ(pump.Fetch(std::move(next)).status, 200);
  EXPECT_TRUE(HeldByKind::WaitFor([&] {
    return held.server().open_connections() <= static_cast<int>(kKept);
  })) << held.server().open_connections() << " connections are still open";
  EXPECT_EQ(pump.client.OwnWorkersForTesting(), kKept) << "the kept workers end too";
  EXPECT_EQ(held.server().connections(), static_cast<int>(kBurst))
      << "the next request opened a connection of its own instead of a kept one's";
}

// What the UI thread ends in one go (a screen left: its reads out and those queued behind them)
// is never sent: the workers that the first cancels free take nothing until the next dispatch,
// by which time the rest has been ended too. A change submitted after them goes out at once.
TEST(HttpClientOrder, RequestsEndedTogetherAreNeverSentByAWorkerAnEarlierCancelFreed) {
  HeldByKind held;
  HttpPump pump(4);
  std::vector<uint64_t> running, queued;
  for (int i = 0; i < 3; ++i) {
    HttpRequest read = Get(held.server().Url("/read/" + std::to_string(i)));
    read.share = WorkerShare::kRead;
    running.push_back(pump.client.Submit(std::move(read), nullptr));
  }
  ASSERT_TRUE(HeldByKind::WaitFor([&] { return held.Count("/read") == 3; }));
  for (int i = 0; i < 2; ++i) {
    HttpRequest read = Get(held.server().Url("/queued/" + std::to_string(i)));
    read.share = WorkerShare::kRead;
    queued.push_back(pump.client.Submit(std::move(read), nullptr));
  }
  const int wakes = pump.wakes();
  for (uint64_t id : running) pump.client.Cancel(id);
  // Each freed worker has queued its completion, and would look for its next job now.
  ASSERT_TRUE(HeldByKind::WaitFor([&] { return pump.wakes() == wakes + 3; }));
  for (uint64_t id : queued) pump.client.Cancel(id);

  bool changed = false;
  pump.client.Submit(Get(held.server().Url("/change")), [&](HttpResponse&) { changed = true; });
  ASSERT_TRUE(pump.RunUntil([&] { return changed && pump.client.Outstanding() == 0; }));
  EXPECT_EQ(held.Count("/queued"), 0) << "a request ended with the others was sent";
}

TEST(HttpClientOrder, WakeRunsOnAWorkerAndCallbacksOnTheDispatchingThread) {
  FixtureServer server([](const Request&, Connection& conn) { conn.Respond(200, "x"); });
  HttpPump pump(2);
  std::vector<std::thread::id> callback_threads;
  for (int i = 0; i < 3; ++i) {
    pump.client.Submit(Get(server.Url("/")), [&](HttpResponse&) {
      callback_threads.push_back(std::this_thread::get_id());
    });
  }
  // A worker calls wake just after it queues its completion, so the last callback can run
  // before the last wake: wait for both.
  ASSERT_TRUE(pump.RunUntil([&] { return callback_threads.size() == 3 && pump.wakes() >= 3; }));
  EXPECT_EQ(pump.wakes(), 3);
  for (std::thread::id id : callback_threads) EXPECT_EQ(id, std::this_thread::get_id());
  for (std::thread::id id : pump.wake_threads()) EXPECT_NE(id, std::this_thread::get_id());
}

TEST(HttpClientOrder, TheWorkerStepRunsOnTheWorkerBeforeTheCompletionIsQueued) {
  FixtureServer server([](const Request&, Connection& conn) { conn.Respond(200, "payload"); });
  auto token = std::make_shared<int>(0);
  std::thread::id step_thread;
  auto request = [&] {
    HttpRequest req = Get(server.Url("/"));
    req.on_worker = [&step_thread, token](HttpResponse& r) {
      step_thread = std::this_thread::get_id();
      r.body = "stepped " + r.body;
    };
    return req;
  };
  {
    HttpPump pump(1);
    const HttpResponse r = pump.Fetch(request());
    EXPECT_EQ(r.body, "stepped payload");
    EXPECT_NE(step_thread, std::thread::id());
    EXPECT_NE(step_thread, std::this_thread::get_id());
  }
  // A completion dispatched the moment it is queued finds the step already released, with all
  // it holds: what a step shares with its callback is never last released on a worker.
  HttpClient client;
  std::string body;
  long token_users = 0;
  std::atomic<bool> finished{false};
  client.Init(1, [&] { client.DispatchCompleted(); });
  client.Submit(request(), [&](HttpResponse& r) {
    body = r.body;
    token_users = token.use_count();
    finished = true;
  });
  for (int i = 0; i < 2000 && !finished.load(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.Shutdown();
  EXPECT_EQ(body, "stepped payload");
  EXPECT_EQ(token_users, 1);
}

// Callbacks run outside the client's lock: one may submit, and the workers go on queueing
// completions while it runs.
TEST(HttpClientOrder, ACallbackMaySubmitWhileWorkersKeepCompleting) {
  FixtureServer server([](const Request& req, Connection& conn) {
    if (req.Path() == "/held" && !conn.Hold()) return;
    conn.Respond(200, req.Path());
  });
  HttpPump pump(2);
  int dispatch = 1;  // the number of the DispatchCompleted call running
  std::vector<std::string> order;
  std::map<std::string, int> dispatched_in;
  bool held_queued_meanwhile = false;
  auto record = [&](HttpResponse& r) {
    order.push_back(r.body);
    dispatched_in[r.body] = dispatch;
  };
  pump.client.Submit(Get(server.Url("/held")), record);
  pump.client.Submit(Get(server.Url("/first")), [&](HttpResponse& r) {
    record(r);
    server.ReleaseHeld();
    // The worker of "/held" needs the client's lock to queue its completion.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (pump.wakes() < 2 && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    held_queued_meanwhile = pump.wakes() >= 2;
    if (held_queued_meanwhile) pump.client.Submit(Get(server.Url("/next")), record);
  });
  ASSERT_TRUE(pump.RunUntil([&] {
    ++dispatch;
    return order.size() == 3;
  }));
  EXPECT_TRUE(held_queued_meanwhile);
  EXPECT_THAT(order, ElementsAre("/first", "/held", "/next"));
  // What finished while a callback ran is dispatched by a later call, not the running one.
  EXPECT_GT(dispatched_in["/held"], dispatched_in["/first"]);
}

TEST(HttpClientLifecycle, RequestsSubmittedBeforeInitWaitForTheWorkers) {
  FixtureServer server([](const Request&, Connection& conn) { conn.Respond(200, "later"); });
  HttpClient client;
  std::string body;
  client.Submit(Get(server.Url("/")), [&](HttpResponse& r) { body = r.body; });
  std::atomic<int> wakes{0};
  client.Init(1, [&] { ++wakes; });
  for (int i = 0; i < 2000 && wakes.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  client.DispatchCompleted();
  EXPECT_EQ(body, "later");
  client.Shutdown();
}

TEST(HttpClientLifecycle, ShutdownDropsQueuedRequestsWithoutCallingThem) {
  std::atomic<int> arrived{0};
  FixtureServer server([&](const Request&, Connection& conn) {
    ++arrived;
    if (conn.Hold()) conn.Respond(200, "late");
  });
  auto pump = std::make_unique<HttpPump>(1);
  int called = 0;
  auto token = std::make_shared<int>(0);
  for (int i = 0; i < 4; ++i) {
    pump->client.Submit(Get(server.Url("/")), [&called, token](HttpResponse&) { ++called; });
  }
  for (int i = 0; i < 2000 && arrived.load() == 0; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(arrived.load(), 1);  // one in flight, three queued

  std::thread release([&server] {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    server.ReleaseHeld();
  });
  pump->client.Shutdown();
  release.join();
  pump->client.DispatchCompleted();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(token.use_count(), 1);  // every dropped callback has been destroyed

  pump->client.Submit(Get(server.Url("/")), [&called](HttpResponse&) { ++called; });
  pump.reset();
  EXPECT_EQ(called, 0);
  EXPECT_EQ(server.requests(), 1);
}

// The workers make their handles after Init returns: a shut-down that comes first, or while some
// have theirs and others not, ends them all and answers nothing.
TEST(HttpClientLifecycle, ShutdownRightAfterInitEndsEveryWorker) {
  FixtureServer server([](const Request&, Connection& conn) { conn.Respond(200, "ok"); });
  for (int round = 0; round < 20; ++round) {
    HttpClient client;
    int called = 0;
    client.Submit(Get(server.Url("/")), [&](HttpResponse&) { ++called; });
    client.Init(4, nullptr);
    if (round % 2) std::this_thread::sleep_for(std::chrono::microseconds(200 * round));
    client.Shutdown();
    client.DispatchCompleted();
    EXPECT_EQ(called, 0) << "round " << round;
    EXPECT_EQ(client.Outstanding(), 1u) << "dropped, never answered; round " << round;
  }
}

TEST(HttpClientLifecycle, ShutdownDoesNotWaitOutATransfer) {
  struct Case {
    const char* name;
    testnet::Handler handler;
  };
  const Case cases[] = {
      {"trickling body",
       [](const Request&, Connection& conn) {
         conn.Write("HTTP/1.1 200 OK\r\nContent-Length: 100000\r\n\r\n");
         while (conn.Write("x") && conn.Sleep(50)) {
         }
       }},
      {"silent server", [](const Request&, Connection& conn) { conn.Sleep(60000); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FixtureServer server(c.handler);
    HttpClient client;
    client.Init(1, nullptr);
    bool called = false;
    client.Submit(Get(server.Url("/")), [&](HttpResponse&) { called = true; });
    for (int i = 0; i < 2000 && server.requests() == 0; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(server.requests(), 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto start = std::chrono::steady_clock::now();
    client.Shutdown();
    const auto took = std::chrono::steady_clock::now() - start;
    // The transfer alone would last 60 seconds or more.
    EXPECT_LT(took, std::chrono::seconds(5));
    client.DispatchCompleted();
    EXPECT_FALSE(called);
  }
}

// A name look-up that has not answered (a DNS server that is slow or gone) holds neither the exit
// nor the worker: a shut-down, or a cancel, leaves the look-up to end on its own.
TEST(HttpClientLifecycle, ANameLookupThatHasNotAnsweredHoldsNeitherTheExitNorTheWorker) {
  FixtureServer server([](const Request&, Connection& conn) { conn.Respond(200, "next"); });
  for (const bool cancel : {false, true}) {
    SCOPED_TRACE(cancel ? "cancelled, then the next request" : "shut down");
    auto pump = std::make_unique<HttpPump>(1);
    testnet::LookupHold held;  // and released before the client goes, however the case ends
    const int started = testnet::LookupsStarted();
    bool called = false;
    const uint64_t id = pump->client.Submit(
        Get(std::string("http://") + testnet::kHeldHost + "/"), [&](HttpResponse&) { called = true; });
    ASSERT_TRUE(testnet::WaitForLookups(started + 1, 60));

    // Without a bound a failure would hang: the look-up is let go only after the answer is in.
    std::future<std::string> next = std::async(std::launch::async, [&]() -> std::string {
      if (!cancel) {
        pump->client.Shutdown();
        return "ended";
      }
      pump->client.Cancel(id);
      return pump->Fetch(Get(server.Url("/")), 60).body;
    });
    const bool prompt = next.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
    testnet::ReleaseLookups();
    EXPECT_TRUE(prompt) << "waited for the name look-up";
    EXPECT_EQ(next.get(), cancel ? "next" : "ended");
    pump.reset();
    EXPECT_FALSE(called);
  }
}

}  // namespace
