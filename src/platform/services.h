// The operating-system services that the toolkit and the app reach outside the window itself:
// clipboard, opening links in the browser and message boxes. The window layer installs the
// desktop implementation when it creates the window; until then (and in headless tests) the
// built-in headless implementation answers, keeping the clipboard in memory and recording what
// was asked of it.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace platform {

class Services {
 public:
  virtual ~Services() = default;

  // Puts UTF-8 text on the clipboard; false when the clipboard did not take it.
  virtual bool SetClipboardText(std::string_view text) = 0;
  // The clipboard's text as UTF-8; empty when it holds no text or cannot be read.
  virtual std::string GetClipboardText() = 0;
  // Opens an http or https address in the user's browser; any other scheme is refused (false).
  virtual bool OpenUrl(std::string_view url) = 0;
  // A blocking message box, for failures that happen before any screen can show them.
  virtual void ShowMessageBox(std::string_view title, std::string_view message) = 0;
};

// The in-memory implementation used without a window. Tests install their own instance to read
// what was asked and to make the clipboard fail.
class HeadlessServices final : public Services {
 public:
  bool SetClipboardText(std::string_view text) override;
  std::string GetClipboardText() override;
  bool OpenUrl(std::string_view url) override;
  void ShowMessageBox(std::string_view title, std::string_view message) override;

  std::string clipboard;
  bool clipboard_fails = false;
  std::vector<std::string> opened_urls;
  std::vector<std::string> message_boxes;  // "title: message"
};

// The installed services (the headless one when none was installed). Installing null restores the
// headless default. UI thread only.
Services& GetServices();
void InstallServices(Services* services);

// True for the http and https addresses that OpenUrl may hand to the browser.
bool IsBrowsableUrl(std::string_view url);

}  // namespace platform
