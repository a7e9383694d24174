/*
 * Keeps the headless Services in memory and holds the one installed pointer that GetServices
 * returns, falling back to a HeadlessServices built on first use. OpenUrl only queues each
 * callback with its verdict, and DispatchOpenResults runs the queue later.
 */
#include "platform/services.h"

#include "core/text.h"

namespace platform {

namespace {

HeadlessServices& DefaultServices() {
  static HeadlessServices services;
  return services;
}

Services* g_installed = nullptr;

}  // namespace

bool HeadlessServices::SetClipboardText(std::string_view text) {
  if (clipboard_fails) return false;
  clipboard.assign(text);
  return true;
}

std::string HeadlessServices::GetClipboardText() { return clipboard_fails ? std::string() : clipboard; }

void HeadlessServices::OpenUrl(std::string_view url, OpenDone done) {
  const bool browsable = IsBrowsableUrl(url);
  if (browsable) opened_urls.emplace_back(url);
  if (done) ended_.emplace_back(std::move(done), browsable && !open_fails);
}

void HeadlessServices::DispatchOpenResults() {
  // The queue is moved out before any callback runs, so a callback that calls OpenUrl again is
  // told at the next dispatch, not in this loop.
  std::vector<std::pair<OpenDone, bool>> ended = std::move(ended_);
  ended_.clear();
  for (auto& [done, opened] : ended) done(opened);
}

void HeadlessServices::ShowMessageBox(std::string_view title, std::string_view message) {
  message_boxes.push_back(std::string(title) + ": " + std::string(message));
}

Services& GetServices() { return g_installed ? *g_installed : DefaultServices(); }

void InstallServices(Services* services) { g_installed = services; }

bool IsBrowsableUrl(std::string_view url) {
  const std::string lower = ToLower(url.substr(0, 8));
  const bool http = lower.starts_with("http://") && url.size() > 7;
  const bool https = lower.starts_with("https://") && url.size() > 8;
  if (!http && !https) return false;
  // Control characters have no place in an address handed to another program.
  for (char c : url) {
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return false;
  }
  return true;
}

}  // namespace platform
