// What the sign-in screen's tests read from a frame: texts as drawn (wrapped over lines or
// not) and in which colour, and what devservice received.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "screens/webview/webview.h"
#include "ui/theme.h"

namespace authtest {

using apptest::AppHarness;

inline constexpr char kNoPopupForCaptcha[] =
    "A security check is required, but the WebKitGTK 4.1 runtime is not installed.";

// While it lives, the web popups' helper program is the one at path; the default after.
struct PopupHelper {
  explicit PopupHelper(std::string path) { webview::SetHelperPathForTesting(std::move(path)); }
  ~PopupHelper() { webview::SetHelperPathForTesting({}); }
  PopupHelper(const PopupHelper&) = delete;
  PopupHelper& operator=(const PopupHelper&) = delete;
};

// No helper program: the popups are unavailable.
struct NoPopups : PopupHelper {
  NoPopups() : PopupHelper("/nonexistent/velmora-webhost") {}
};

inline size_t Received(AppHarness& h, std::string_view path) {
  return h.service.Journal(path).Size();
}

// The body of the last request to path; Null when none came.
inline json::Value LastBody(AppHarness& h, std::string_view path) {
  const json::Value requests = h.service.Journal(path);
  return requests.Empty() ? json::Value() : requests.At(requests.Size() - 1).Get("body");
}

// The first line of text as drawn, wrapped over consecutive lines or not; null when absent.
inline const uitest::DrawnText* FindWrapped(AppHarness& h, std::string_view text) {
  const std::vector<uitest::DrawnText>& texts = h.ui.Texts();
  for (size_t i = 0; i < texts.size(); ++i) {
    std::string joined;
    for (size_t j = i; j < texts.size() && joined.size() < text.size(); ++j) {
      joined += (j == i ? "" : " ") + texts[j].text;
      if (!text.starts_with(joined)) break;
      if (joined == text) return &texts[i];
    }
  }
  return nullptr;
}

inline bool WaitForWrapped(AppHarness& h, std::string_view text) {
  const bool shown = h.ui.WaitUntil([&] { return FindWrapped(h, text) != nullptr; });
  EXPECT_TRUE(shown) << "\"" << text << "\" did not come; the frame shows:"
                     << h.ui.DescribeFrame();
  return shown;
}

inline bool ShownIn(AppHarness& h, std::string_view text, Color colour) {
  const uitest::DrawnText* drawn = FindWrapped(h, text);
  return drawn && drawn->color.r == colour.r && drawn->color.g == colour.g &&
         drawn->color.b == colour.b && drawn->color.a == colour.a;
}

inline bool ShownAsError(AppHarness& h, std::string_view text) {
  return ShownIn(h, text, ui::GetTheme().danger);
}

inline bool ShownMuted(AppHarness& h, std::string_view text) {
  return ShownIn(h, text, ui::GetTheme().text_muted);
}

// The provider buttons arrive after the first frame and move what lies below them: wait for
// the start-up requests before clicking there.
inline void SignInPageLoaded(AppHarness& h) {
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Settle();
}

inline void CaptchaOff(AppHarness& h) {
  ASSERT_EQ(h.service.Control("POST", "config", R"({"captcha_mode": "off"})").status, 200);
}

}  // namespace authtest
