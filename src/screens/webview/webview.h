// The web popup host: one modal browser window at a time, run by the helper program
// velmora-webhost (GTK + WebKitGTK) beside the main binary, so that GTK stays out of the SDL loop
// and the main window keeps drawing while a popup is open. The captcha and OAuth popups
// (captcha_popup.h, oauth_popup.h) are built on it.
//
//   Start -> spawn helper, send the popup as one JSON line -> reader thread queues the helper's
//   lines and wakes the loop -> Poll (UI thread) claims the first result, tears the helper down
//   and calls the caller's callback
//
// Every popup ends in exactly one call of its result or its cancel callback, always from Poll,
// never from inside Start or ClosePopup.
#pragma once

#include <string>
#include <string_view>

namespace webview {

// UI thread, at the start of every frame (App::Poll): reads what the helper reported and runs the
// callbacks of popups that have ended. Cheap when nothing is open.
void Poll();

// True while a popup is open (from Start until its end is seen by Poll).
bool IsOpen();

// UI thread: closes the current popup, if any; its cancel callback runs on the next Poll.
void ClosePopup();

// True when the helper program is installed beside the running binary.
bool Available();

// Opens an http or https address in the user's default browser; says so when none can be started.
void OpenInBrowser(std::string_view url);

// Scheme, host and port of an address: everything before the first '/' after "://" (or from the
// start when there is no "://"); the whole address when no '/' follows.
std::string OriginOf(std::string_view url);

// The first value of query parameter `name` in `url`, percent- and '+'-decoded; empty when absent.
// The query ends at the first '#'.
std::string QueryParam(std::string_view url, std::string_view name);

// Tests only: runs JavaScript in the current popup's top frame (to click through a page).
void EvaluateForTesting(std::string_view script);

// Tests only: writes the current popup's page as a PNG at png_path once the JavaScript
// expression `when` is true there (asked once per call; nothing is written otherwise).
void SnapshotForTesting(std::string_view png_path, std::string_view when);

// Tests only: the helper program to start instead of velmora-webhost beside the binary; empty
// restores the default.
void SetHelperPathForTesting(std::string path);

}  // namespace webview
