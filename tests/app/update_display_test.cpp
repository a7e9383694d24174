// The update dialog in the real window, over the settings page's "Updates" card, in both themes:
// screenshots/update_dark.png and update_light.png in the build folder.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>

#include "app/update_dialog.h"
#include "app/updater.h"
#include "core/api.h"
#include "core/http_client.h"
#include "core/settings.h"
#include "display_capture.h"
#include "platform/display_capture.h"
#include "ui/layout.h"
#include "ui/theme.h"

namespace {

void CaptureTheme(const ui::Theme& theme, const std::string& name) {
  HttpClient http;  // never started: nothing is requested while the dialog is only shown
  Api api(http);
  Settings settings;
  Updater updater(api, http, settings);
  updater.state = Updater::kAvailable;
  updater.version = "1.0.6";
  updater.notes =
      "Faster start-up, a fix for key exports with long notes, and the audit log filters by "
      "collaborator. <b>Markup</b> and https://example.com stay plain text.";
  updater.show_banner = true;

  int frame = 0;
  uitest::CaptureOptions options;
  const platform::Capture shot = uitest::CaptureScreen(options, [&] {
    if (frame++ == 0) ui::SetTheme(theme);
    ui::PushLayout({40, 40, 640, 400});
    DrawUpdateSettingsCard(updater);
    ui::PopLayout(false);
    DrawUpdateDialog(updater);
  });
  ASSERT_GT(shot.width, 0) << "the window could not be opened";
  mkdir((std::string(VD_BINARY_DIR) + "/screenshots").c_str(), 0755);
  const std::string path = display::WritePng(shot, "screenshots/" + name);
  SCOPED_TRACE(path);

  auto near = [](display::Pixel p, Color c) {
    return std::abs(p.r - c.r * 255) < 4 && std::abs(p.g - c.g * 255) < 4 &&
           std::abs(p.b - c.b * 255) < 4;
  };
  // The dialog's panel in the middle of the window, the dimmed page around it.
  EXPECT_TRUE(near(display::At(shot, shot.width / 2 - 232, shot.height / 2), theme.surface));
  const display::Pixel corner = display::At(shot, shot.width - 10, shot.height - 10);
  const display::Pixel page = {static_cast<int>(theme.background.r * 255),
                               static_cast<int>(theme.background.g * 255),
                               static_cast<int>(theme.background.b * 255)};
  EXPECT_LT(corner.r + corner.g + corner.b, page.r + page.g + page.b) << "the overlay dims the page";
}

TEST(UpdateDisplay, DarkTheme) { CaptureTheme(ui::MakeDarkTheme(), "update_dark.png"); }
TEST(UpdateDisplay, LightTheme) { CaptureTheme(ui::MakeLightTheme(), "update_light.png"); }

}  // namespace
