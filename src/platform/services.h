// The operating-system services that the toolkit and the app reach outside the window itself:
// clipboard, opening links in the browser and message boxes. The window layer installs the
// desktop implementation when it creates the window; until then (and in headless tests) the
// built-in headless implementation answers, keeping the clipboard in memory and recording what
// was asked of it.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace platform {

// How handing an address to the browser went: true when the program that hands it over started
// and did not fail at once.
using OpenDone = std::function<void(bool opened)>;

class Services {
 public:
  virtual ~Services() = default;

  // Puts UTF-8 text on the clipboard; false when the clipboard did not take it.
  virtual bool SetClipboardText(std::string_view text) = 0;
  // The clipboard's text as UTF-8; empty when it holds no text or cannot be read.
  virtual std::string GetClipboardText() = 0;
  // Hands an http or https address to the user's browser without waiting for it. `done` (when
  // given) hears later, from DispatchOpenResults and never inside this call, whether it was
  // handed over: false for any other scheme, and when no browser could be started or its
  // starter failed at once.
  virtual void OpenUrl(std::string_view url, OpenDone done) = 0;
  // UI thread, before a frame: tells the `done` of every opening whose outcome has come since.
  virtual void DispatchOpenResults() = 0;
  // A blocking message box, for failures that happen before any screen can show them.
  virtual void ShowMessageBox(std::string_view title, std::string_view message) = 0;
};

// The in-memory implementation used without a window. Tests install their own instance to read
// what was asked and to make the clipboard fail.
class HeadlessServices final : public Services {
 public:
  bool SetClipboardText(std::string_view text) override;
  std::string GetClipboardText() override;
  void OpenUrl(std::string_view url, OpenDone done) override;
  void DispatchOpenResults() override;
  void ShowMessageBox(std::string_view title, std::string_view message) override;

  std::string clipboard;
  bool clipboard_fails = false;
  bool open_fails = false;                 // no browser can be started
  std::vector<std::string> opened_urls;    // the http and https addresses handed over
  std::vector<std::string> message_boxes;  // "title: message"

 private:
  std::vector<std::pair<OpenDone, bool>> ended_;
};

// The installed services (the headless one when none was installed). Installing null restores the
// headless default. UI thread only.
Services& GetServices();
void InstallServices(Services* services);

// True for the http and https addresses that OpenUrl may hand to the browser.
bool IsBrowsableUrl(std::string_view url);

}  // namespace platform
