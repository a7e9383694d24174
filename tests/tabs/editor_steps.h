// What the end-to-end tables over the editors share: the App against devservice, the records as
// the service holds them (read as the owner, demo), and a person's way to a row's control.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "core/text.h"
#include "open_steps.h"

namespace tabtest {

// The value at a dotted path ("schema.fields.2.required"), as JSON text; "left out" where there is
// none.
inline std::string ValueAt(const json::Value& record, const std::string& path) {
  const json::Value* at = &record;
  for (const std::string& step : SplitString(path, '.', false)) {
    at = at->kind == json::Kind::Array
             ? (std::stoul(step) < at->Size() ? &at->At(std::stoul(step)) : nullptr)
             : at->Find(step);
    if (!at) return "left out";
  }
  return at->Dump();
}

class EditorSteps {
 public:
  // What the service answers the owner.
  json::Value Owner(const std::string& path) {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const svc::Reply reply = h.service.Api("GET", path, {}, token_);
    EXPECT_EQ(reply.status, 200) << path << " " << reply.body.Dump();
    return reply.body;
  }
  // The first element of a list whose member holds the text.
  static json::Value Where(const json::Value& list, const char* member, const std::string& text) {
    for (const json::Value& item : list.array) {
      if (item.Get(member).ToString() == text) return item;
    }
    ADD_FAILURE() << "no " << member << " " << text << " in " << list.Dump();
    return json::Value();
  }
  // A record of Nebula Launcher's application data, by its member.
  json::Value DataRecord(const char* list, const char* member, const std::string& text) {
    const json::Value answer = Owner("/api/applications/1/manage");
    const json::Value& rows = answer.Get("data").Get(list);
    return Where(rows.Get("entries").kind == json::Kind::Array ? rows.Get("entries") : rows,
                 member, text);
  }
  // A data variable with its document read, so that it compares member by member.
  json::Value DataVariable(const std::string& name) {
    json::Value row = DataRecord("data_variables", "name", name);
    row.Set("value", json::Parse(row.Get("value").AsString()));
    return row;
  }

  // The first customer of Nebula Launcher's first page (with a note), chosen into `picked` at the
  // first read, as the service holds it now.
  json::Value PickedCustomer(bool with_note) {
    const std::string customers = "/api/applications/1/customers";
    const json::Value page = Owner(customers + "?page=1&limit=50");
    for (const json::Value& c : page.Get("customer_accounts").array) {
      if (picked.empty() && (!with_note || !c.Get("note").AsString().empty())) {
        picked = c.Get("username").AsString();
      }
    }
    return Owner(customers + "?search=" + UrlEncode(picked)).Get("customer_accounts").At(0);
  }

  // The sidebar's row and the steps to the list or form, with every read it makes answered.
  void Go(const char* tab, const std::vector<const char*>& steps = {}) {
    OpenTheList(h, tab, steps);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
  }
  // Clicks label in the row that shows row_text, rolled into view clear of the toasts.
  void InRow(const std::string& row_text, const char* label) {
    ASSERT_TRUE(h.WaitForText(row_text)) << h.ui.DescribeFrame();
    const ui::RecordedItem* item = h.ui.FindInRow(row_text, label);
    ASSERT_NE(item, nullptr) << "no " << label << " in the row of " << row_text
                             << h.ui.DescribeFrame();
    const std::vector<const ui::RecordedItem*> all = h.ui.FindAll(label);
    int nth = 0;
    while (nth < static_cast<int>(all.size()) && all[static_cast<size_t>(nth)] != item) ++nth;
    h.DismissToasts();
    h.ui.ScrollIntoView(label, nth);
    h.ui.Wait(0.5);
    h.ui.ClickInRow(row_text, label);
  }

  apptest::AppHarness h;
  std::string picked;  // which record of a list the case edits

 private:
  std::string token_;
};

}  // namespace tabtest
