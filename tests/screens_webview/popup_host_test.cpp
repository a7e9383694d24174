// The popup host's contract, with stand-in helper programs (small shell scripts) in place of the
// browser: every popup ends in exactly one result or one cancel, delivered from Poll and never
// from inside the call that opened or closed it.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "platform/services.h"
#include "screens/webview/captcha_popup.h"
#include "screens/webview/oauth_popup.h"
#include "screens/webview/webview.h"

namespace {

namespace fs = std::filesystem;

// The path is dropped: start URLs and the origin are built from scheme, host and port alone, as
// the open requests below show.
constexpr char kServer[] = "http://127.0.0.1:1/base/path";
// The exact prefix a finishing OAuth redirect must start with to be taken.
constexpr char kDone[] = "http://127.0.0.1:1/__desktop_oauth_done";

// Each test gets a fresh temporary directory and headless services, so message boxes are recorded
// in services_ rather than shown.
class PopupHost : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp fills in the X's in place, so pattern then names the new directory.
    char pattern[] = "/tmp/vd-webview-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    platform::InstallServices(&services_);
  }

  void TearDown() override {
    // Closing then polling lets any pending end of a popup be handled before the helper path and
    // the services are reset.
    webview::ClosePopup();
    webview::Poll();
    webview::SetHelperPathForTesting({});
    platform::InstallServices(nullptr);
    std::error_code ec;
    fs::remove_all(dir_, ec);
  }

  // A stand-in helper: records the open request, runs `body`, and leaves a mark when it exits.
  void UseHelper(const std::string& body) {
    const std::string path = dir_ + "/helper.sh";
    // The trap writes the exit mark however the script ends. IFS= read -r keeps the request line's
    // whitespace and backslashes as sent.
    std::ofstream(path) << "#!/bin/sh\n"
                        << "trap 'touch \"" << dir_ << "/exited\"' EXIT\n"
                        << "IFS= read -r line\n"
                        << "printf '%s\\n' \"$line\" > \"" << dir_ << "/open.json\"\n"
                        << body << "\n";
    chmod(path.c_str(), 0755);
    webview::SetHelperPathForTesting(path);
  }

  // Polls every 2 ms for up to 20 s, returning false on timeout so the assert fails rather than
  // hanging.
  static bool PollUntil(const std::function<bool()>& done) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < deadline) {
      webview::Poll();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return false;
  }

  // Waits for the helper to be gone, then polls again: nothing further may be delivered.
  void SettleAfterHelper() {
    EXPECT_TRUE(PollUntil([&] { return fs::exists(dir_ + "/exited"); }));
    webview::Poll();
    webview::Poll();
  }

  // The first line the helper read on its input: the JSON open request.
  json::Value OpenRequest() const {
    std::ifstream in(dir_ + "/open.json");
    std::stringstream text;
    text << in.rdbuf();
    return json::Parse(text.str());
  }

  std::string dir_;
  platform::HeadlessServices services_;
};

// The helper sends two message tokens and then waits on its input. Only the first may reach the
// callback, and never inside Captcha itself.
TEST_F(PopupHost, CaptchaDeliversTheFirstTokenOnceAfterTheOpeningCallReturned) {
  UseHelper(R"(printf '{"type":"message","data":"tok-1"}\n{"type":"message","data":"tok-2"}\n'
cat > /dev/null)");
  std::vector<std::string> tokens;
  webview::Captcha(kServer, "site-KEY_1", [&](const std::string& t) { tokens.push_back(t); });
  EXPECT_TRUE(tokens.empty());
  EXPECT_TRUE(webview::IsOpen());
  ASSERT_TRUE(PollUntil([&] { return !tokens.empty(); }));
  // The popup counts as closed once its token is delivered.
  EXPECT_FALSE(webview::IsOpen());
  SettleAfterHelper();
  EXPECT_EQ(tokens, std::vector<std::string>{"tok-1"});

  const json::Value open = OpenRequest();
  EXPECT_EQ(open.Get("start_url").AsString(), "http://127.0.0.1:1/__desktop_captcha");
  EXPECT_EQ(open.Get("origin").AsString(), "http://127.0.0.1:1");
  EXPECT_NE(open.Get("html").AsString().find("sitekey:'site-KEY_1'"), std::string::npos);
  EXPECT_TRUE(open.Get("watch_messages").AsBool());
  // A captcha only watches page messages, so it has no redirect prefix and no session cookie.
  EXPECT_EQ(open.Get("redirect_prefix").AsString(), "");
  EXPECT_EQ(open.Get("session_cookie").AsString(), "");
  EXPECT_EQ(open.Get("width").AsInt(), 440);
  EXPECT_EQ(open.Get("height").AsInt(), 360);
  EXPECT_TRUE(services_.message_boxes.empty());
}

// Each way a popup can end without a token gives exactly one empty token. A message box appears
// only for a reported error or a missing helper.
TEST_F(PopupHost, EveryEndWithoutAResultIsOneEmptyToken) {
  struct Case {
    const char* name;
    const char* body;  // empty: no helper program at all
    bool message_box;
  } cases[] = {
      {"user closed the window", R"(printf '{"type":"closed"}\n')", false},
      {"helper crashed", "exit 3", false},
      {"garbage then crash", "printf 'not json\\n{\"type\":\"message\"}\\n'; exit 1", false},
      {"browser could not start",
       R"(printf '{"type":"error","stage":"gtk_init","detail":"no display"}\n')", true},
      {"helper missing", "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    services_.message_boxes.clear();
    fs::remove(dir_ + "/exited");
    // An empty body means pointing the helper path at a file that does not exist.
    if (*c.body) {
      UseHelper(c.body);
    } else {
      webview::SetHelperPathForTesting(dir_ + "/no-such-helper");
    }
    std::vector<std::string> tokens;
    webview::Captcha(kServer, "key", [&](const std::string& t) { tokens.push_back(t); });
    EXPECT_TRUE(tokens.empty()) << "delivered inside Captcha";
    ASSERT_TRUE(PollUntil([&] { return !tokens.empty(); }));
    // Only a script that ran leaves an exit mark to wait for.
    if (*c.body) SettleAfterHelper();
    webview::Poll();
    EXPECT_EQ(tokens, std::vector<std::string>{""});
    EXPECT_EQ(services_.message_boxes.size(), c.message_box ? 1u : 0u);
    EXPECT_FALSE(webview::IsOpen());
  }
}

// The key is placed inside sitekey:'…' in the page. This key, with quotes in it, is refused before
// any helper starts, so no open.json appears, and the cancel still comes only from Poll.
TEST_F(PopupHost, RefusedSiteKeyCancelsWithoutStartingTheBrowser) {
  UseHelper("cat > /dev/null");
  std::vector<std::string> tokens;
  webview::Captcha(kServer, "key'-alert(1)-'", [&](const std::string& t) { tokens.push_back(t); });
  EXPECT_TRUE(tokens.empty());
  webview::Poll();
  EXPECT_EQ(tokens, std::vector<std::string>{""});
  EXPECT_FALSE(fs::exists(dir_ + "/open.json"));
}

TEST_F(PopupHost, OAuthTakesOnlyTheDonePathOfTheServiceOrigin) {
  const std::string body = std::string("printf '%s\\n' ") +
      R"('{"type":"message","data":"ignored: not watched"}')" +
      R"( '{"type":"redirect","url":"http://other:1/__desktop_oauth_done?oauth_session=bad"}')" +
      R"( '{"type":"redirect","url":")" + kDone +
      R"(?oauth_session=s%2B1&provider=github&email=a%40b.c"}')" +
      R"( '{"type":"redirect","url":")" + kDone + R"(?oauth_session=second"}')" +
      "\ncat > /dev/null";
  UseHelper(body);
  std::vector<webview::OAuthResult> results;
  // The provider is percent-encoded into the path ("git hub" becomes git%20hub), and the session
  // token is passed as the cookie.
  webview::OAuth(kServer, "git hub", "link", "sess-token",
                 [&](const webview::OAuthResult& r) { results.push_back(r); });
  EXPECT_TRUE(results.empty());
  ASSERT_TRUE(PollUntil([&] { return !results.empty(); }));
  SettleAfterHelper();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_FALSE(results[0].cancelled);
  EXPECT_EQ(results[0].session, "s+1");
  EXPECT_EQ(results[0].provider, "github");
  EXPECT_EQ(results[0].email, "a@b.c");

  const json::Value open = OpenRequest();
  EXPECT_EQ(open.Get("start_url").AsString(),
            "http://127.0.0.1:1/api/oauth/admin/git%20hub/authorize?action=link"
            "&redirect_uri=/__desktop_oauth_done");
  EXPECT_EQ(open.Get("redirect_prefix").AsString(), kDone);
  EXPECT_EQ(open.Get("session_cookie").AsString(), "sess-token");
  EXPECT_FALSE(open.Get("watch_messages").AsBool());
  EXPECT_EQ(open.Get("html").AsString(), "");
  EXPECT_EQ(open.Get("width").AsInt(), 520);
  EXPECT_EQ(open.Get("height").AsInt(), 680);
}

// A closed window is one result, with cancelled set and every other field left empty.
TEST_F(PopupHost, OAuthClosedIsOneCancelledResultWithNothingElseSet) {
  UseHelper(R"(printf '{"type":"closed"}\n')");
  std::vector<webview::OAuthResult> results;
  webview::OAuth(kServer, "github", "login", "",
                 [&](const webview::OAuthResult& r) { results.push_back(r); });
  ASSERT_TRUE(PollUntil([&] { return !results.empty(); }));
  SettleAfterHelper();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_TRUE(results[0].cancelled);
  EXPECT_FALSE(results[0].link_required);
  EXPECT_TRUE(results[0].session.empty() && results[0].error.empty() &&
              results[0].provider.empty());
}

// The helper never ends by itself, so every end here comes from replacing or closing the popup.
TEST_F(PopupHost, ClosingOrReplacingCancelsOnTheNextPollAndTheHelperGoes) {
  UseHelper("cat > /dev/null");
  std::vector<std::string> first;
  std::vector<webview::OAuthResult> second;
  webview::Captcha(kServer, "key", [&](const std::string& t) { first.push_back(t); });
  // Waiting for open.json makes sure the first helper is running and has read its request before
  // it is replaced.
  ASSERT_TRUE(PollUntil([&] { return fs::exists(dir_ + "/open.json"); }));

  // A newer popup replaces the open one, which still hears of its end exactly once.
  webview::OAuth(kServer, "github", "login", "",
                 [&](const webview::OAuthResult& r) { second.push_back(r); });
  EXPECT_TRUE(first.empty()) << "delivered inside OAuth";
  webview::Poll();
  EXPECT_EQ(first, std::vector<std::string>{""});
  EXPECT_TRUE(second.empty());
  EXPECT_TRUE(webview::IsOpen());
  ASSERT_TRUE(PollUntil([&] { return fs::exists(dir_ + "/exited"); }))
      << "the replaced helper was not told to go";
  // The mark is removed so that SettleAfterHelper waits for the second helper's exit.
  fs::remove(dir_ + "/exited");

  // ClosePopup marks the popup closed at once, while its cancel waits for a later Poll.
  webview::ClosePopup();
  EXPECT_TRUE(second.empty()) << "delivered inside ClosePopup";
  EXPECT_FALSE(webview::IsOpen());
  SettleAfterHelper();
  ASSERT_EQ(second.size(), 1u);
  EXPECT_TRUE(second[0].cancelled);
  EXPECT_EQ(first.size(), 1u);
}

// Both popups run the same closing script. The first callback opens the second from inside Poll's
// delivery, and the second still ends with its own single empty token.
TEST_F(PopupHost, ACallbackMayOpenTheNextPopup) {
  UseHelper(R"(printf '{"type":"closed"}\n')");
  std::vector<std::string> tokens;
  webview::Captcha(kServer, "key", [&](const std::string& t) {
    tokens.push_back("first:" + t);
    webview::Captcha(kServer, "key",
                     [&](const std::string& u) { tokens.push_back("second:" + u); });
  });
  ASSERT_TRUE(PollUntil([&] { return tokens.size() == 2; }));
  webview::Poll();
  EXPECT_EQ(tokens, (std::vector<std::string>{"first:", "second:"}));
}

}  // namespace
