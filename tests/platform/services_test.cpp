#include "platform/services.h"

#include <gtest/gtest.h>

namespace {

TEST(PlatformServices, OnlyHttpAndHttpsAddressesAreBrowsable) {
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
  EXPECT_EQ(s.GetClipboardText(), "");
  EXPECT_FALSE(s.OpenUrl("file:///tmp/x"));
  EXPECT_TRUE(s.OpenUrl("https://velmora.example"));
  EXPECT_EQ(fake.opened_urls, std::vector<std::string>{"https://velmora.example"});
  platform::InstallServices(nullptr);
  EXPECT_NE(&platform::GetServices(), static_cast<platform::Services*>(&fake));
}

}  // namespace
