// The popups with the real browser helper under X, against devservice: the captcha page gets a
// token from devservice's stand-in widget that the service accepts, and the OAuth popup goes
// through devservice's stand-in provider and ends on the done path with a session or a link.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>

#include "core/json.h"
#include "devservice_fixture.h"
#include "platform/services.h"
#include "screens/webview/captcha_popup.h"
#include "screens/webview/oauth_popup.h"
#include "screens/webview/webview.h"

namespace {

// Clicks the first element matching the selector once per page (the page's flag goes with it).
std::string ClickOnce(const std::string& selector) {
  return "(function(){if(window.__vdClicked)return;var e=document.querySelector('" + selector +
         "');if(e){window.__vdClicked=1;e.click();}})()";
}

// A screenshot of the popup's page, taken once the expression `when` holds there.
struct Shot {
  const char* name = nullptr;  // none: no screenshot
  const char* when = nullptr;
};

class PopupInBrowser : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(service_.Running());
    service_.Reset();
    webview::SetHelperPathForTesting(VD_BINARY_DIR "/velmora-webhost");
    webview::SetCaptchaScriptUrlForTesting(service_.Url() + "/turnstile/v0/api.js");
    platform::InstallServices(&services_);
  }
  void TearDown() override {
    webview::ClosePopup();
    webview::Poll();
    webview::SetHelperPathForTesting({});
    webview::SetCaptchaScriptUrlForTesting({});
    platform::InstallServices(nullptr);
    EXPECT_TRUE(services_.message_boxes.empty());
  }

  // Polls the host until `done`, running `script` in the popup's page now and then.
  static bool DriveUntil(const std::function<bool()>& done, const std::string& script) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    auto next_script = std::chrono::steady_clock::now();
    while (std::chrono::steady_clock::now() < deadline) {
      webview::Poll();
      if (done()) return true;
      if (std::chrono::steady_clock::now() >= next_script) {
        webview::EvaluateForTesting(script);
        next_script += std::chrono::milliseconds(200);
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return false;
  }

  // Writes screenshots/<name>.png in the build folder once `when` is true in the popup's page.
  static bool Screenshot(const std::string& name, const std::string& when) {
    const std::string folder = std::string(VD_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(folder);
    const std::string path = folder + "/" + name + ".png";
    std::filesystem::remove(path);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (std::chrono::steady_clock::now() < deadline) {
      webview::Poll();
      if (!webview::IsOpen()) return false;
      if (std::filesystem::exists(path)) return true;
      webview::SnapshotForTesting(path, when);
      std::this_thread::sleep_for(std::chrono::milliseconds(200));
    }
    return false;
  }

  std::string SiteKey() {
    return service_.Control("GET", "config").body.Get("config").Get("captcha_site_key").AsString();
  }

  // Opens a popup through `open` (which hands it the callback), writes the screenshot, runs
  // `script` in the page until the popup ends, and checks that it ended with exactly one call.
  template <typename Result, typename Open>
  std::optional<Result> RunPopup(Open open, const std::string& script, Shot shot) {
    std::optional<Result> result;
    int calls = 0;
    open([&](const Result& r) {
      result = r;
      ++calls;
    });
    if (shot.name) {
      EXPECT_TRUE(Screenshot(shot.name, shot.when));
    }
    EXPECT_TRUE(DriveUntil([&] { return calls > 0; }, script));
    // The callback refers to this frame: end the popup here whatever happened.
    webview::ClosePopup();
    webview::Poll();
    EXPECT_EQ(calls, 1);
    return result;
  }

  std::optional<std::string> RunCaptcha(const std::string& server, const std::string& key,
                                        const std::string& script, Shot shot = {}) {
    return RunPopup<std::string>(
        [&](webview::CaptchaDone done) { webview::Captcha(server, key, std::move(done)); }, script,
        shot);
  }

  std::optional<webview::OAuthResult> RunOAuth(const std::string& action,
                                               const std::string& session,
                                               const std::string& script, Shot shot = {}) {
    return RunPopup<webview::OAuthResult>(
        [&](webview::OAuthDone done) {
          webview::OAuth(service_.Url(), "github", action, session, std::move(done));
        },
        script, shot);
  }

  svc::DevService& service_ = svc::DevService::Shared();
  platform::HeadlessServices services_;
};

TEST_F(PopupInBrowser, CaptchaTokenIsAcceptedByTheService) {
  const std::string key = SiteKey();
  ASSERT_FALSE(key.empty());
  // The page is ours (the widget inside it is the provider's), so it is looked at.
  const auto token = RunCaptcha(service_.Url() + "/some/base", key, ClickOnce("#ts button"),
                                {"popup_captcha", "document.querySelector('#ts button')!==null"});
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->rfind("DEVSERVICE." + key + ".", 0), 0u) << *token;
  json::Value body = json::Value::Object();
  body.Set("username_or_email", "demo");
  body.Set("password", "demo-password");
  body.Set("cf_turnstile_response", *token);
  EXPECT_EQ(service_.Api("POST", "/api/login", body.Dump()).status, 200);
}

TEST_F(PopupInBrowser, CaptchaTakesNoMessageFromAFrameInsideThePage) {
  // A frame of another origin (as the widget's frames are) tries every way to post a result
  // before the real widget is clicked; it then tells the page, which only then lets the click go.
  const std::string frame =
      "<script>"
      "try{parent.chrome.webview.postMessage('forged-parent')}catch(e){}"
      "try{window.chrome.webview.postMessage('forged-own')}catch(e){}"
      "try{var h=window.webkit.messageHandlers.velmoraPopup;"
      "h.postMessage('forged-raw');h.postMessage(JSON.stringify({n:'',m:'forged-envelope'}))}"
      "catch(e){}"
      "parent.postMessage('vd-forged','*')</script>";
  const std::string setup =
      "(function(){if(window.__vdFrame)return;window.__vdFrame=1;"
      "addEventListener('message',function(e){if(e.data==='vd-forged')window.__vdForged=1});"
      "var f=document.createElement('iframe');f.sandbox='allow-scripts';f.srcdoc=\"" + frame +
      "\";document.body.appendChild(f)})();"
      "(function(){if(!window.__vdForged||window.__vdClicked)return;"
      "var b=document.querySelector('#ts button');if(b){window.__vdClicked=1;b.click()}})()";
  const std::string key = SiteKey();
  const auto token = RunCaptcha(service_.Url(), key, setup);
  ASSERT_TRUE(token.has_value());
  EXPECT_EQ(token->rfind("DEVSERVICE." + key + ".", 0), 0u) << *token;
}

TEST_F(PopupInBrowser, OAuthSignInEndsOnTheDonePathWithAWorkingSession) {
  // The first identity on the stand-in provider's page is linked to demo.
  // The provider's page is the service's; it is captured only to show the popup as it opens.
  const auto result = RunOAuth("login", "", ClickOnce("a.account"),
                               {"popup_oauth", "document.querySelector('a.account')!==null"});
  ASSERT_TRUE(result.has_value());
  EXPECT_FALSE(result->cancelled);
  EXPECT_EQ(result->error, "");
  EXPECT_EQ(result->provider, "github");
  ASSERT_FALSE(result->session.empty());
  const svc::Reply check = service_.Api("POST", "/api/validate-session", "", result->session);
  EXPECT_EQ(check.status, 200);
  EXPECT_EQ(check.body.Get("user").Get("username").AsString(), "demo");
}

TEST_F(PopupInBrowser, OAuthLinkCarriesTheSessionCookieOnlyWhileThePopupIsOpen) {
  const std::string bob = service_.SignIn("bob", "bob-password");
  ASSERT_FALSE(bob.empty());
  // The third identity has no account yet, so it can be linked to bob.
  const auto linked = RunOAuth("link", bob, ClickOnce("a.account:nth-of-type(3)"));
  ASSERT_TRUE(linked.has_value());
  EXPECT_FALSE(linked->cancelled);
  EXPECT_EQ(linked->error, "");
  const svc::Reply status = service_.Api("GET", "/api/oauth/admin/status", "", bob);
  ASSERT_EQ(status.status, 200);
  ASSERT_EQ(status.body.Get("links").Size(), 1u);
  EXPECT_EQ(status.body.Get("links").At(0).Get("provider").AsString(), "github");

  // The profile is kept between popups, but the link cookie is not: a link without one fails.
  const auto refused = RunOAuth("link", "", ClickOnce("a.account"));
  ASSERT_TRUE(refused.has_value());
  EXPECT_FALSE(refused->cancelled);
  EXPECT_FALSE(refused->error.empty());
  EXPECT_TRUE(refused->session.empty());
}

}  // namespace
