// The pure pieces of the web popups: reading addresses, the OAuth outcome, the captcha page.
#include <gtest/gtest.h>

#include <string>

#include "screens/webview/captcha_popup.h"
#include "screens/webview/oauth_popup.h"
#include "screens/webview/webview.h"

namespace {

TEST(WebviewOrigin, KeepsSchemeHostAndPortOnly) {
  struct Case {
    const char* url;
    const char* origin;
  } cases[] = {
      {"https://host:8443/api/x?y=1", "https://host:8443"},
      {"https://host", "https://host"},
      {"host/path", "host"},
      {"https://host?x=1", "https://host?x=1"},  // no '/' after the host: left whole
      {"http://127.0.0.1:5000/base/path/", "http://127.0.0.1:5000"},
      {"https://", "https://"},
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(webview::OriginOf(c.url), c.origin) << c.url;
}

TEST(WebviewQueryParam, FindsTheFirstExactKeyAndDecodes) {
  struct Case {
    const char* url;
    const char* name;
    const char* value;
  } cases[] = {
      {"x?a=1&b=2#b=3", "b", "2"},
      {"x?a=1&b=2#b=3", "a", "1"},
      {"x?ab=1&b=2", "b", "2"},          // the key must begin the piece
      {"x?b", "b", ""},                  // no '=': never matches
      {"x?b=1&b=2", "b", "1"},           // the first of a repeated key
      {"x?B=1", "b", ""},                // letter case counts
      {"x?v=x+y%20z", "v", "x y z"},
      {"x?v=%C3%A9", "v", "\xC3\xA9"},   // UTF-8 sequences become their character
      {"x?v=a%2", "v", "a%2"},           // too near the end: kept
      {"x?v=%zz1", "v", "%zz1"},         // not hex: kept, no stray byte
      {"x?v=%FF", "v", "\xEF\xBF\xBD"},  // not UTF-8: U+FFFD
      {"x?v=", "v", ""},
      {"no-query", "v", ""},
      {"", "v", ""},
      {"x?v=1#", "v", "1"},
      {"x#frag?v=1", "v", "1"},  // the first '?' starts the query wherever it is
  };
  for (const Case& c : cases) {
    EXPECT_EQ(webview::QueryParam(c.url, c.name), c.value) << c.url << " " << c.name;
  }
}

TEST(WebviewOAuthResult, ReadsEveryFieldFromTheRedirect) {
  const webview::OAuthResult r = webview::ParseOAuthResult(
      "http://h/__desktop_oauth_done?oauth_link_required=true&link_token=lt%2B1&provider=github"
      "&email=a%40b.c&oauth_error=Access+denied&oauth_session=s1");
  EXPECT_FALSE(r.cancelled);
  EXPECT_EQ(r.session, "s1");
  EXPECT_TRUE(r.link_required);
  EXPECT_EQ(r.link_token, "lt+1");
  EXPECT_EQ(r.provider, "github");
  EXPECT_EQ(r.email, "a@b.c");
  EXPECT_EQ(r.error, "Access denied");

  const webview::OAuthResult empty = webview::ParseOAuthResult("http://h/__desktop_oauth_done");
  EXPECT_FALSE(empty.cancelled);
  EXPECT_FALSE(empty.link_required);
  EXPECT_TRUE(empty.session.empty() && empty.link_token.empty() && empty.provider.empty() &&
              empty.email.empty() && empty.error.empty());
}

TEST(WebviewOAuthResult, LinkRequiredOnlyForTheExactWordTrue) {
  struct Case {
    const char* value;
    bool required;
  } cases[] = {{"true", true}, {"TRUE", false}, {"1", false}, {"yes", false}, {"", false},
               {"true ", false}};
  for (const Case& c : cases) {
    const std::string url = std::string("h/d?oauth_link_required=") + c.value;
    EXPECT_EQ(webview::ParseOAuthResult(url).link_required, c.required) << c.value;
  }
}

TEST(WebviewOAuthStartUrl, EncodesProviderAndActionSoTheyStayOneValue) {
  EXPECT_EQ(webview::OAuthStartUrl("http://h:1", "github", "login"),
            "http://h:1/api/oauth/admin/github/authorize?action=login"
            "&redirect_uri=/__desktop_oauth_done");
  // A provider or action cannot add a path segment or a query key of its own.
  EXPECT_EQ(webview::OAuthStartUrl("http://h", "../x?a=b", "link&redirect_uri=//evil"),
            "http://h/api/oauth/admin/..%2Fx%3Fa%3Db/authorize"
            "?action=link%26redirect_uri%3D%2F%2Fevil"
            "&redirect_uri=/__desktop_oauth_done");
}

TEST(WebviewCaptchaPage, AcceptsOnlyKeysThatCannotLeaveTheScriptString) {
  struct Case {
    const char* key;
    bool ok;
  } cases[] = {
      {"0x4AAAAAAADevServiceLocal1", true},
      {"a-b_C9", true},
      {"", false},
      {"key'", false},
      {"key\\", false},
      {"k</script>", false},
      {"k\"y", false},
      {"k y", false},
      {"k\xC3\xA9", false},
  };
  for (const Case& c : cases) EXPECT_EQ(webview::IsSiteKeyShape(c.key), c.ok) << c.key;
  EXPECT_TRUE(webview::IsSiteKeyShape(std::string(128, 'k')));
  EXPECT_FALSE(webview::IsSiteKeyShape(std::string(129, 'k')));
}

}  // namespace
