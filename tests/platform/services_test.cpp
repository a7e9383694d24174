/*
 * Tests the platform service layer through its headless fake: which addresses count as browsable,
 * and how the installed services report clipboard and opening results. Opening results are queued
 * and reach their callbacks only through DispatchOpenResults, so the test checks the order of
 * calls as well as the values. Installing null at the end replaces the fake with some other
 * services object.
 */
#include "platform/services.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace {

TEST(PlatformServices, OnlyHttpAndHttpsAddressesAreBrowsable) {
  // Scheme case does not matter, a scheme with nothing after it is refused, and a line break or
  // leading character rejects an otherwise valid address.
  const std::pair<const char*, bool> cases[] = {
      {"https://velmora.example/docs", true}, {"HTTP://host", true},  {"http://", false},
      {"https://", false},                    {"file:///etc/passwd", false},
      {"javascript:alert(1)", false},         {"ftp://host", false},  {"", false},
      {"https://host/\npath", false},         {"-https://host", false},
  };
  for (const auto& [url, ok] : cases) EXPECT_EQ(platform::IsBrowsableUrl(url), ok) << url;
}

TEST(PlatformServices, HeadlessServicesRecordAndCanFail) {
  platform::HeadlessServices fake;
  platform::InstallServices(&fake);
  platform::Services& s = platform::GetServices();
  EXPECT_TRUE(s.SetClipboardText("key-123"));
  EXPECT_EQ(s.GetClipboardText(), "key-123");
  fake.clipboard_fails = true;
  EXPECT_FALSE(s.SetClipboardText("other"));
  // While the fake fails, reading the clipboard gives an empty string, not the earlier text.
  EXPECT_EQ(s.GetClipboardText(), "");

  // Openings are told on the next dispatch, never inside the call; the fake can fail them all.
  std::vector<std::pair<std::string, bool>> told;
  const auto open = [&](const char* url) {
    s.OpenUrl(url, [&told, url](bool opened) { told.emplace_back(url, opened); });
  };
  // The refused file address is told false and never reaches the fake's list of opened addresses.
  open("file:///tmp/x");
  open("https://velmora.example");
  EXPECT_TRUE(told.empty());
  s.DispatchOpenResults();
  fake.open_fails = true;
  open("https://velmora.example/forum");
  s.DispatchOpenResults();
  // A second dispatch with nothing queued tells nothing more, so each opening is told once.
  s.DispatchOpenResults();
  const std::vector<std::pair<std::string, bool>> expected = {
      {"file:///tmp/x", false}, {"https://velmora.example", true},
      {"https://velmora.example/forum", false}};
  EXPECT_EQ(told, expected);
  // A failing opening is still recorded as tried.
  EXPECT_EQ(fake.opened_urls,
            (std::vector<std::string>{"https://velmora.example", "https://velmora.example/forum"}));
  platform::InstallServices(nullptr);
  EXPECT_NE(&platform::GetServices(), static_cast<platform::Services*>(&fake));
}

}  // namespace
