// The fixture both Variables tab tests stand on: the program signed in against devservice, with
// readers of what the tab sent and clicks that get past the toasts.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "app_harness.h"
#include "core/json.h"
#include "ui/context_internal.h"

namespace vartest {

inline constexpr const char* kApp = "/api/applications/1";

class VariablesFixture : public ::testing::Test {
 protected:
  ~VariablesFixture() override { h.Stop(); }

  // The requests of one method to a path below the application, in the order sent.
  json::Value Requests(const std::string& suffix, const char* method) {
    json::Value out = json::Value::FromStringList({});
    const json::Value all = h.service.Journal(std::string(kApp) + suffix);
    for (size_t i = 0; i < all.Size(); ++i) {
      if (all.At(i).Get("method").AsString() == method) out.Push(all.At(i));
    }
    return out;
  }
  // The body as the tab built it, without the session token the client adds.
  static json::Value Sent(const json::Value& request) {
    json::Value body = request.Get("body");
    body.Remove("session_token");
    return body;
  }
  bool WaitForRequests(const std::string& suffix, const char* method, size_t n) {
    return h.ui.WaitUntil([&] { return Requests(suffix, method).Size() >= n; });
  }
  // Toasts stack over the bottom right of the content; a click on one dismisses it.
  void DismissToasts() { h.DismissToasts(); }
  // Whether the row where row_text is drawn holds an item labelled label.
  bool RowHas(std::string_view row_text, std::string_view label) {
    const uitest::DrawnText* anchor = h.ui.FindText(row_text);
    if (!anchor) return false;
    const float y = anchor->rect.y + anchor->rect.h / 2;
    for (const ui::RecordedItem* item : h.ui.FindAll(label)) {
      if (item->rect.y <= y && y <= item->rect.y + item->rect.h) return true;
    }
    return false;
  }
  void ClickInRow(std::string_view row_text, std::string_view label) {
    DismissToasts();
    h.ui.ClickInRow(row_text, label);
  }
  bool WaitForToast(std::string_view text) {
    return h.ui.WaitUntil([&] { return h.ui.HasToast(text); });
  }

  apptest::AppHarness h;
  std::string token_;
};

}  // namespace vartest
