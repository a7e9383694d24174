// What the end-to-end tables over the editors share: the App against devservice, the records as
// the service holds them (read as the owner, demo, or stored past the API's checks), and a
// person's way to a row's control and through a save.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <utility>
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

// Sets the value at a dotted path of a record, every step of which is there.
inline void SetAt(json::Value& record, const std::string& path, json::Value value) {
  json::Value* at = &record;
  for (const std::string& step : SplitString(path, '.', false)) {
    at = at->kind == json::Kind::Array ? &at->array.at(std::stoul(step)) : &(*at)[step];
  }
  *at = std::move(value);
}

class EditorSteps {
 public:
  // What the service answers the owner.
  json::Value Owner(const std::string& path) {
    const svc::Reply reply = h.service.Api("GET", path, {}, Token());
    EXPECT_EQ(reply.status, 200) << path << " " << reply.body.Dump();
    return reply.body;
  }
  // The owner's session at the service, as another client of the same account holds it.
  const std::string& Token() {
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    return token_;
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

  // The record's member at a dotted path stored as `value`, past the API's checks: `as` names
  // the record at devservice's "stored" control ("record": a list row's data, or "customer").
  void Store(const char* as, const json::Value& record, const std::string& path,
             json::Value value) {
    const size_t dot = path.find('.');
    const std::string top = path.substr(0, dot);
    json::Value member = std::move(value);
    if (dot != std::string::npos) {
      json::Value whole = record.Get(top);
      SetAt(whole, path.substr(dot + 1), std::move(member));
      member = std::move(whole);
    }
    json::Value body = json::Value::Object();
    body.Set(as, record.Get("id"));
    body["set"].Set(top, std::move(member));
    const svc::Reply reply = h.service.Control("POST", "stored", body.Dump());
    ASSERT_EQ(reply.status, 200) << body.Dump() << " " << reply.body.Dump();
  }

  // The sidebar's row and the steps to the list or form, with every read it makes answered.
  void Go(const char* tab, const std::vector<const char*>& steps = {}) {
    OpenTheList(h, tab, steps);
    ASSERT_TRUE(h.WaitForQuiet());
    h.ui.Settle();
  }
  // Clicks label in the row of the text drawn as `shows`, else of the first drawn that holds it
  // (a chat pattern is drawn between slashes, a text held with edge spaces with its edges),
  // rolled into view clear of the toasts.
  void InRow(const std::string& shows, const char* label) {
    std::string anchor;
    ASSERT_TRUE(h.ui.WaitUntil([&] {
      const std::vector<const uitest::DrawnText*> found = h.ui.TextsContaining(shows);
      anchor = found.empty() || h.ui.HasText(shows) ? shows : found.front()->text;
      return !found.empty();
    })) << "no row shows " << shows << h.ui.DescribeFrame();
    const ui::RecordedItem* item = h.ui.FindInRow(anchor, label);
    ASSERT_NE(item, nullptr) << "no " << label << " in the row of " << shows
                             << h.ui.DescribeFrame();
    const std::vector<const ui::RecordedItem*> all = h.ui.FindAll(label);
    int nth = 0;
    while (nth < static_cast<int>(all.size()) && all[static_cast<size_t>(nth)] != item) ++nth;
    h.DismissToasts();
    h.ui.ScrollIntoView(label, nth);
    h.ui.Wait(0.5);
    h.ui.ClickInRow(anchor, label);
  }

  // Presses the save button and waits for its toast, whatever else is out (a read held back).
  void PressSave(const char* button, const char* toast) {
    h.ui.ClearToastsShown();
    h.Press(button);
    ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.ToastsShownWith(toast) >= 1; }))
        << "no \"" << toast << "\"" << h.ui.DescribeFrame();
  }
  // The same once nothing is out, and waits for the reads that follow.
  void Save(const char* button, const char* toast) {
    ASSERT_TRUE(h.WaitForQuiet());
    PressSave(button, toast);
    if (::testing::Test::HasFatalFailure()) return;
    ASSERT_TRUE(h.WaitForQuiet());
  }

  apptest::AppHarness h;
  std::string picked;  // which record of a list the case edits

 private:
  std::string token_;
};

}  // namespace tabtest
