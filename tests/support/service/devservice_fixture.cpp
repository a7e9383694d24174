/*
 * Runs one devservice Python process per test binary and talks to it over HTTP with libcurl.
 * Shared makes it on first use; the constructor starts the child and polls the port file until a
 * port appears. Send is the plain request path; Control wraps it for the /__devservice/ endpoints
 * and expects status 200, and the fault, clock, journal and outbox helpers build their JSON for
 * it. A gtest listener ends held requests after each test, and the destructor stops the child and
 * removes its folder.
 */
#include "devservice_fixture.h"

#include <curl/curl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "core/text.h"
#include "support/child_process.h"

namespace svc {
namespace {

// Seconds the constructor waits for the port file before the start counts as failed.
constexpr double kStartSeconds = 30;

// libcurl write callback: appends each chunk and returns its full size, which tells libcurl every
// byte was taken.
size_t Collect(char* data, size_t size, size_t count, void* user) {
  static_cast<std::string*>(user)->append(data, size * count);
  return size * count;
}

// Empty until the service has written its port; Trim drops the newline.
std::string ReadPort(const std::string& file) {
  std::ifstream in(file);
  std::string port;
  std::getline(in, port);
  return Trim(port);
}

// The service once a test of the binary has started it.
DevService* g_started = nullptr;

// Ends, when each test ends, what the test left held or dripping at the service.
class EndHeldWhenATestEnds : public ::testing::EmptyTestEventListener {
  // Acts only once Shared has run and the child is still running, so a binary that never used the
  // service sends nothing.
  void OnTestEnd(const ::testing::TestInfo&) override {
    if (g_started && g_started->Running()) g_started->EndHeld();
  }
};

// Registered during static initialization, before the tests run; gtest owns the listener after
// Append.
[[maybe_unused]] const bool g_listening = [] {
  ::testing::UnitTest::GetInstance()->listeners().Append(new EndHeldWhenATestEnds);
  return true;
}();

}  // namespace

DevService& DevService::Shared() {
  // Made on the first call and destroyed at exit; g_started lets the listener find it.
  static DevService service;
  g_started = &service;
  return service;
}

DevService::DevService() {
  // mkdtemp fills in the XXXXXX in place, so pattern becomes the new folder's path.
  char pattern[] = "/tmp/vd-devservice-XXXXXX";
  if (!mkdtemp(pattern)) {
    ADD_FAILURE() << "no folder for devservice";
    return;
  }
  run_dir_ = pattern;
  const std::string port_file = run_dir_ + "/port";
  std::vector<std::string> args = {"/usr/bin/python3", "-m", "devservice", "--port", "0",
                                   "--port-file", port_file, "--quiet", "--test-mode",
                                   "--pbkdf2-iterations", "1000", "--demo"};
  // Every test process starts its own devservice: its compiled modules are kept in the build
  // folder (not beside the sources) and reused, instead of compiling them again at each start.
  ChildOptions options;
  options.env = {"PYTHONPYCACHEPREFIX=" VD_BINARY_DIR "/pycache"};
  // Copies this process's environment but drops its own values of the two Python cache variables,
  // so the one set above is the only one.
  for (char** e = environ; *e; ++e) {
    const std::string_view entry(*e);
    if (entry.starts_with("PYTHONDONTWRITEBYTECODE=") || entry.starts_with("PYTHONPYCACHEPREFIX=")) {
      continue;
    }
    options.env.emplace_back(entry);
  }
  options.dir = VD_SOURCE_DIR;
  options.death_signal = SIGTERM;
  process_ = std::make_unique<ChildProcess>(std::move(args), std::move(options));
  // A child that did not start leaves url_ empty, so every later Send returns an empty Reply.
  if (!process_->Started()) return;

  const auto deadline = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(kStartSeconds));
  while (std::chrono::steady_clock::now() < deadline) {
    const std::string port = ReadPort(port_file);
    if (!port.empty()) {
      url_ = "http://127.0.0.1:" + port;
      return;
    }
    // A child that has already exited ends the wait at once instead of after the full 30 s.
    if (process_->WaitForExit(0)) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  ADD_FAILURE() << "devservice did not start within " << kStartSeconds << " s";
}

DevService::~DevService() {
  if (getpid() != owner_) return;  // a forked copy of the test process leaves its parent's alone
  if (process_ && process_->Started()) {
    process_->Signal(SIGTERM);
    // A service that does not stop must not hold the test binary, and with it the suite, forever.
    if (!process_->WaitForExit(20)) {
      ADD_FAILURE() << "devservice did not stop within 20 s of SIGTERM";
    }
  }
  process_.reset();
  if (!run_dir_.empty()) {
    std::error_code ignored;
    std::filesystem::remove_all(run_dir_, ignored);
  }
}

Reply DevService::Send(std::string_view method, std::string_view path, std::string_view body_json,
                       std::string_view token) {
  Reply reply;
  // The Reply as default-constructed means there is no service or no HTTP answer.
  if (url_.empty()) return reply;
  CURL* curl = curl_easy_init();
  if (!curl) return reply;
  const std::string url = url_ + std::string(path);
  const std::string m(method);
  const std::string body(body_json);
  std::string received;
  curl_slist* headers = curl_slist_append(nullptr, "Accept: application/json");
  if (!body.empty()) headers = curl_slist_append(headers, "Content-Type: application/json");
  if (!token.empty()) {
    headers = curl_slist_append(headers, ("Authorization: Bearer " + std::string(token)).c_str());
  }
  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_CUSTOMREQUEST, m.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
  // "*" keeps any proxy set in the environment off these loopback requests.
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "*");
  curl_easy_setopt(curl, CURLOPT_TIMEOUT, 30L);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, Collect);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  // Methods that carry a body always send one, even empty: POST with "" sends Content-Length 0;
  // CUSTOMREQUEST still sets the method name.
  if (!body.empty() || m == "POST" || m == "PATCH" || m == "PUT") {
    curl_easy_setopt(curl, CURLOPT_POSTFIELDS, body.c_str());
    curl_easy_setopt(curl, CURLOPT_POSTFIELDSIZE, static_cast<long>(body.size()));
  }
  if (curl_easy_perform(curl) == CURLE_OK) {
    long status = 0;
    curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    std::string error;
    reply.body = json::Parse(received, &error);
    // A body that is not JSON becomes Null, and the status is kept.
    if (!error.empty()) reply.body = json::Value();
  }
  curl_slist_free_all(headers);
  curl_easy_cleanup(curl);
  return reply;
}

Reply DevService::Control(std::string_view method, std::string_view path,
                          std::string_view body_json) {
  // A changing request with no body gets "{}", so these endpoints always receive a JSON object.
  const bool changes = method != "GET";
  const Reply reply =
      Send(method, "/__devservice/" + std::string(path), changes && body_json.empty() ? "{}" : body_json, {});
  // A non-200 status, no answer included, fails the current test, but the reply is still returned.
  EXPECT_EQ(reply.status, 200) << method << " /__devservice/" << path << " was refused: "
                               << reply.body.Dump(false);
  return reply;
}

void DevService::Reset(bool demo) {
  Control("POST", "reset", demo ? R"({"demo": true})" : R"({"demo": false})");
}

void DevService::AddFault(std::string_view rule_json) { Control("POST", "faults", rule_json); }
// A fault rule with action "status" and status 200 whose body is the given value, dumped to JSON
// text inside the rule.
void DevService::AnswerNext(std::string_view method, std::string_view path,
                            const json::Value& body) {
  json::Value rule = json::Value::Object();
  rule.Set("path", std::string(path));
  rule.Set("method", std::string(method));
  rule.Set("action", "status");
  rule.Set("status", 200);
  rule.Set("body", body.Dump());
  AddFault(rule.Dump());
}

void DevService::HoldRead(std::string_view path) {
  json::Value rule = json::Value::Object();
  rule.Set("path", std::string(path));
  rule.Set("method", "GET");
  rule.Set("action", "hold");
  rule.Set("seconds", 60);
  AddFault(rule.Dump());
}

void DevService::FailRead(std::string_view path, std::string_view message) {
  json::Value body = json::Value::Object();
  body.Set("success", false);
  body.Set("message", std::string(message));
  json::Value rule = json::Value::Object();
  rule.Set("path", std::string(path));
  rule.Set("method", "GET");
  rule.Set("action", "status");
  rule.Set("status", 500);
  rule.Set("body", body.Dump());
  AddFault(rule.Dump());
}

void DevService::ClearFaults() { Control("DELETE", "faults"); }
void DevService::ReleaseHeld() { Control("POST", "faults/release", "{}"); }
// Outside any test's checks: a test that ended cannot take a failure.
void DevService::EndHeld() { Send("POST", "/__devservice/faults/end", "{}", {}); }

json::Value DevService::Journal(std::string_view path) {
  // UrlEncode keeps a path holding '?' or '&' intact as one query value.
  const std::string query = path.empty() ? "" : "?path=" + UrlEncode(path);
  return Control("GET", "journal" + query).body.Get("requests");
}

void DevService::ClearJournal() { Control("DELETE", "journal"); }

void DevService::AdvanceClock(double seconds) {
  // Three decimals: 1.5 seconds sends {"advance": 1.500}.
  Control("POST", "clock", StrFormat(R"({"advance": %.3f})", seconds));
}

void DevService::HoldClock() { Control("POST", "clock", R"({"hold": true})"); }
void DevService::ReleaseClock() { Control("POST", "clock", R"({"hold": false})"); }

json::Value DevService::Outbox(std::string_view to) {
  const std::string query = to.empty() ? "" : "?to=" + UrlEncode(to);
  return Control("GET", "outbox" + query).body.Get("mails");
}

Reply DevService::Api(std::string_view method, std::string_view path, std::string_view body_json,
                      std::string_view token) {
  // Goes straight to Send, so unlike Control it expects no particular status.
  return Send(method, path, body_json, token);
}

std::string DevService::SignIn(std::string_view login, std::string_view password) {
  json::Value body = json::Value::Object();
  body.Set("username_or_email", std::string(login));
  body.Set("password", std::string(password));
  // Uses Send, not Control: a refused sign-in shows as a missing session_token, checked below.
  const Reply reply = Send("POST", "/api/login", body.Dump(false), {});
  const std::string token = reply.body.Get("session_token").AsString();
  EXPECT_FALSE(token.empty()) << "devservice refused the sign-in of " << login << ": "
                              << reply.body.Dump(false);
  return token;
}

}  // namespace svc
