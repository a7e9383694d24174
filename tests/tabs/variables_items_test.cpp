// The Variables tab's data variables against devservice: the cards, the schema editor and its
// rules, schema detection, the items editor (add, edit, move, delete with undo) with its
// failures, the items file, and banner uploads with their limit and late answers.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "app_harness.h"
#include "variables_fixture.h"
#include "core/json.h"
#include "core/text.h"
#include "ui/context_internal.h"

namespace {

using vartest::kApp;

// Fixture for the data-variable tests: helpers read the service's stored state directly over its
// API, so assertions check what was really saved and not only what the tab draws; files written
// for the file dialogs are tracked so they can be removed.
class VariablesItemsTest : public vartest::VariablesFixture {
 protected:
  // Runs before the base fixture stops the harness, and removes every file WriteFile made, whether
  // or not the test passed.
  ~VariablesItemsTest() override {
    for (const std::string& f : files_) std::remove(f.c_str());
  }

  // Each test starts here: sign in, open the demo application and switch to the Variables tab,
  // which counts as loaded once the data section's heading is drawn.
  void Open() {
    ASSERT_TRUE(h.SignIn("demo", "demo-password"));
    ASSERT_TRUE(h.OpenApplication("Nebula Launcher"));
    h.ui.Click("Variables");
    ASSERT_TRUE(h.WaitForText("Structured JSON data (lists of items)")) << h.ui.DescribeFrame();
  }

  // Looks a data variable up by name in the service's own /manage answer, bypassing the UI; when
  // no row has that name the result is a default json::Value, which a test checks as Kind::Null
  // after a delete.
  json::Value DataVar(const std::string& name) {
    // The token is fetched once and reused, so repeated lookups sign in only on the first call.
    if (token_.empty()) token_ = h.service.SignIn("demo", "demo-password");
    const json::Value rows = h.service.Api("GET", std::string(kApp) + "/manage", "", token_)
                                 .body.Get("data").Get("data_variables");
    for (size_t i = 0; i < rows.Size(); ++i) {
      if (rows.At(i).Get("name").AsString() == name) return rows.At(i);
    }
    return json::Value();
  }
  // The titles of a data variable's items as the service holds them.
  std::string Titles(const std::string& name, const char* key) {
    // The stored value is a JSON string, so it is parsed again; key names the array inside it,
    // such as "rows" or "items".
    const json::Value doc = json::Parse(DataVar(name).Get("value").AsString());
    std::vector<std::string> titles;
    for (const json::Value& item : doc.Get(key).array) titles.push_back(item.Get("title").AsString());
    // Yields the titles in stored order, e.g. "A2,B,D", so one comparison checks both content and
    // order.
    return JoinStrings(titles, ",");
  }
  // Gives the path below kApp for one variable, e.g. "/data-variables/" followed by its id, for
  // both journal lookups and faults.
  std::string Base(const std::string& name) {
    return "/data-variables/" + DataVar(name).Get("id").ToString();
  }

  // A text of the item form, which stands over the items dialog.
  bool FormShows(std::string_view text) {
    // Only texts on layer 4 or above count, so the same string drawn in the items list beneath the
    // form does not match.
    for (const uitest::DrawnText& t : h.ui.Texts()) {
      if (t.layer >= 4 && t.text == text) return true;
    }
    return false;
  }
  // Registers a fault for one path and method answering status 500, which the tab reports with the
  // "Injected failure." toast the tests wait for.
  void Fail(const std::string& suffix, const char* method) {
    h.service.AddFault(R"({"path": ")" + std::string(kApp) + suffix + R"(", "method": ")" +
                       method + R"(", "action": "status", "status": 500})");
  }

  // The process id in the name keeps concurrent runs from sharing a file; the temporary stream is
  // closed at the end of its statement, so the bytes are on disk before the path is returned.
  std::string WriteFile(const std::string& name, const std::string& bytes) {
    const std::string path =
        ::testing::TempDir() + "vd_items_" + std::to_string(getpid()) + "_" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    files_.push_back(path);
    return path;
  }
  static std::string ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  // Toasts are dismissed first because they can sit over the button at the bottom right; the
  // dialog counts as open once its title is drawn.
  void OpenItems(const std::string& button, const std::string& title) {
    DismissToasts();
    h.ui.ScrollIntoView(button);
    h.ui.Click(button);
    ASSERT_TRUE(h.WaitForText(title)) << h.ui.DescribeFrame();
  }

  // Every path WriteFile returned, removed by the destructor.
  std::vector<std::string> files_;
};

TEST_F(VariablesItemsTest, CardsShowCountsSizesAndAccess) {
  Open();
  // The products card is further down the tab, so it is scrolled to before the texts are looked
  // up.
  h.ui.ScrollIntoView("Items (8)");
  for (const char* shown : {"changelog", "Items (2)", "products", "Items (8)", "faq", "Items (3)",
                            "launcher_settings", "Subs: pro, lifetime", "Logged-in users only",
                            "Anyone can access", "Schema", "Portal"}) {
    EXPECT_TRUE(h.ui.HasText(shown)) << shown;
  }
  EXPECT_TRUE(RowHas("launcher_settings", "Edit"));
  // launcher_settings holds a single object, so its card offers Edit but no items button.
  EXPECT_FALSE(RowHas("launcher_settings", "Items (0)")) << "a single object has no items";
  const std::string value = DataVar("products").Get("value").AsString();
  // The value must exceed 1024 bytes for the size to be shown in KB at all.
  ASSERT_GT(value.size(), 1024u);
  // The size shown is the byte length over 1024 with one decimal, e.g. 1536 bytes gives "1.5 KB".
  EXPECT_TRUE(h.ui.HasText(StrFormat("%.1f KB", static_cast<double>(value.size()) / 1024)));
  // The card's preview is the first 120 characters followed by "...".
  EXPECT_TRUE(h.ui.HasText(value.substr(0, 120) + "...")) << "the preview";
}

TEST_F(VariablesItemsTest, SchemaEditorRefusesBadNamesAndEditSendsNoValue) {
  Open();
  h.ui.Click("Add##data");
  ASSERT_TRUE(h.WaitForText("Add data variable"));
  EXPECT_TRUE(h.ui.HasText("No fields yet. Items will be edited as raw JSON."));
  h.ui.TypeInto("Name", "deals");
  h.ui.Click("Add field");
  h.ui.Click("Add field");
  h.ui.Click("Add field");
  // "Price" and "price" are expected to clash as duplicates, and "2nd" breaks the rule that a name
  // starts with a letter.
  const char* names[] = {"Price", "price", "2nd"};
  for (int i = 0; i < 3; ++i) {
    // The index picks the i-th field's name input; Ctrl+A selects its text so typing replaces it.
    h.ui.Click("##fname", i);
    h.ui.Press(ui::Key::A, uitest::Modifiers{.ctrl = true});
    h.ui.Type(names[i]);
  }
  EXPECT_TRUE(h.ui.HasText("Duplicate field name"));
  EXPECT_TRUE(h.ui.HasText("Letters, numbers & _ only; must start with a letter"));
  h.ui.Click("Save");
  EXPECT_TRUE(h.ui.HasToast("Fix the highlighted field names before saving"));
  // The save is refused before any request is sent.
  EXPECT_EQ(Requests("/data-variables", "POST").Size(), 0u);
  h.ui.Click("Cancel");

  // Editing keeps the name, sends no value, and the stored schema as the editor shows it, with
  // the array key the user changed.
  const std::string base = Base("products");
  // The expected schema is the stored one with only the array key changed; the PATCH body must
  // equal exactly {"schema": ...}, with no name or value.
  json::Value schema = DataVar("products").Get("schema");
  schema.Set("arrayKey", "catalogue");
  h.ui.ScrollIntoView("Items (8)");
  ClickInRow("products", "Edit");
  ASSERT_TRUE(h.WaitForText("Edit data variable"));
  EXPECT_TRUE(h.ui.HasText("Object (nested)"));
  h.ui.TypeInto("##arraykey", "catalogue");
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Data variable updated"));
  const json::Value patch = Requests(base, "PATCH");
  ASSERT_EQ(patch.Size(), 1u);
  EXPECT_EQ(Sent(patch.At(0)).Dump(), R"({"schema":)" + schema.Dump() + "}");
}

TEST_F(VariablesItemsTest, DeleteByIdAndDetectSchemaFromTheEditor) {
  Open();
  const std::string id = DataVar("changelog").Get("id").ToString();
  h.ui.ScrollIntoView("Items (2)");
  ClickInRow("changelog", "menu");
  h.ui.Click("Delete");
  // The confirmation names the variable by its id, in quotes.
  ASSERT_TRUE(h.WaitForText("Delete \"" + id + "\"?"));
  h.ui.Click("Delete");
  ASSERT_TRUE(WaitForToast("Variable deleted"));
  EXPECT_EQ(Requests("/data-variables/" + id, "DELETE").Size(), 1u);
  EXPECT_EQ(DataVar("changelog").kind, json::Kind::Null);
  // The list is read again after the delete: the rows move up once it lands.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return !h.ui.FindText("changelog"); })) << h.ui.DescribeFrame();

  h.ui.ScrollIntoView("Items (3)");
  ClickInRow("faq", "Edit");
  ASSERT_TRUE(h.WaitForText("Edit data variable"));
  // faq has no fields before detection, so none of its keys appear in the editor yet.
  EXPECT_FALSE(h.ui.HasText("question"));
  h.ui.Click("Detect from data");
  ASSERT_TRUE(WaitForToast("Schema detected!"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.ui.HasText("question") && h.ui.HasText("answer"); }))
      << "the editor opens again with the detected fields";
  EXPECT_TRUE(h.ui.HasText("Edit data variable"));
}

TEST_F(VariablesItemsTest, ImportEditItemsWithUndoExportAndImportAgain) {
  Open();
  // The file has an object under "meta" and the only array under "rows", which the import takes as
  // the array key.
  const std::string source = WriteFile(
      "source.json", R"({"meta": {"v": 1}, "rows": [{"title": "A", "price": 1},
                         {"title": "B", "price": 2}, {"title": "C", "price": 3}]})");
  h.ui.Click("Add##data");
  ASSERT_TRUE(h.WaitForText("Add data variable"));
  h.ui.TypeInto("Name", "deals");
  h.files.answers.push_back(source);
  h.ui.Click("Import items from file...");
  ASSERT_TRUE(h.WaitForText("Loaded 3 item(s) under \"rows\" with 2 detected field(s)"));
  h.ui.Click("Save");
  ASSERT_TRUE(WaitForToast("Data variable created"));
  const json::Value created = Sent(Requests("/data-variables", "POST").At(0));
  EXPECT_EQ(json::Parse(created.Get("value").AsString()).Get("rows").Size(), 3u);
  // Fields come in the order they appear in the first item, typed from their values and never
  // required.
  EXPECT_EQ(created.Get("schema").Dump(),
            R"({"type":"array","arrayKey":"rows","itemSchema":{"fields":[)"
            R"({"name":"title","type":"string","required":false},)"
            R"({"name":"price","type":"number","required":false}]}})");
  ASSERT_TRUE(h.WaitForText("deals"));
  const std::string base = Base("deals");

  // Detection from the card's menu.
  h.ui.ScrollIntoView("Items (3)", 1);
  // The schema is detected a second time, here from the card's menu, and must send one
  // detect-schema request.
  ClickInRow("deals", "menu");
  DismissToasts();
  h.ui.Click("Detect schema");
  ASSERT_TRUE(WaitForToast("Schema detected!"));
  EXPECT_EQ(Requests(base + "/detect-schema", "POST").Size(), 1u);

  ClickInRow("deals", "Items (3)");
  ASSERT_TRUE(h.WaitForText("Manage items: deals"));
  EXPECT_TRUE(h.ui.HasText("3 item(s)  \xC2\xB7  array key: rows"));

  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(h.WaitForText("Add new item"));
  h.ui.TypeInto("title  (string)", "D");
  // "4.50" is sent as the number 4.5, not as text.
  h.ui.TypeInto("price  (number)", "4.50");
  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(WaitForToast("Item added!"));
  ASSERT_TRUE(h.WaitForText("#4  D"));
  EXPECT_EQ(Sent(Requests(base + "/items", "POST").At(0)).Dump(),
            R"({"item":{"title":"D","price":4.5}})");

  ClickInRow("#1  A", "edit");
  ASSERT_TRUE(h.WaitForText("Edit item #1"));
  // The edit form opens filled with the item's values; item A's price 1 is drawn in it.
  EXPECT_TRUE(FormShows("1"));
  h.ui.TypeInto("title  (string)", "A2");
  DismissToasts();
  h.ui.Click("Save changes");
  ASSERT_TRUE(WaitForToast("Item updated!"));
  ASSERT_TRUE(h.WaitForText("#1  A2"));

  EXPECT_TRUE(RowHas("#1  A2", "dup"));
  // The first row offers dup but no up.
  EXPECT_FALSE(RowHas("#1  A2", "up")) << "the first item cannot move up";
  // Rows are numbered from 1 but indices from 0, so moving "#3  C" up sends from 2 to 1.
  ClickInRow("#3  C", "up");
  ASSERT_TRUE(h.WaitForText("#2  C"));
  EXPECT_EQ(Sent(Requests(base + "/reorder", "POST").At(0)).Dump(),
            R"({"from_index":2,"to_index":1})");

  // The reorder's answer changed the data while a reload was out, which is asked again: a click
  // while that answer lands can be lost (noted), so the delete waits for it.
  ASSERT_TRUE(h.WaitForQuiet());
  ClickInRow("#2  C", "del");
  ASSERT_TRUE(h.WaitForText("Deleted \"C\""));
  EXPECT_EQ(Titles("deals", "rows"), "A2,B,D");
  // The journal is emptied so only requests caused by the undo are counted.
  h.service.ClearJournal();
  DismissToasts();
  h.ui.Click("Undo");
  ASSERT_TRUE(WaitForToast("Item restored"));
  ASSERT_TRUE(h.ui.WaitUntil([&] { return Requests(base + "/reorder", "POST").Size() == 1; }));
  // The undo adds the item back at the end of the four-item list (index 3) and then moves it to
  // where it was deleted from (index 1).
  EXPECT_EQ(Sent(Requests(base + "/reorder", "POST").At(0)).Dump(),
            R"({"from_index":3,"to_index":1})");
  ASSERT_TRUE(h.WaitForText("#2  C"));
  // The Undo button goes away once it has been used.
  EXPECT_FALSE(h.ui.HasItem("Undo"));
  EXPECT_EQ(Titles("deals", "rows"), "A2,C,B,D");

  // The search hides what does not match and offers no moves.
  h.ui.TypeInto("##isearch", "b");
  // Filtered rows keep their full-list numbers: B is still "#3".
  EXPECT_TRUE(h.ui.HasText("#3  B"));
  EXPECT_FALSE(h.ui.HasText("#1  A2"));
  EXPECT_FALSE(h.ui.HasItem("up"));
  h.ui.TypeInto("##isearch", "");

  // An empty file serves as the save target the file dialog answers with.
  const std::string exported = WriteFile("exported.json", "");
  h.files.answers.push_back(exported);
  DismissToasts();
  h.ui.Click("Export");
  ASSERT_TRUE(WaitForToast("4 item(s) exported"));
  ASSERT_FALSE(h.files.suggested_names.empty());
  // The suggested name is the variable's name followed by "-items.json".
  EXPECT_EQ(h.files.suggested_names.back(), "deals-items.json");
  const std::string written = ReadFile(exported);
  // The export is a bare array pretty-printed with two-space indentation, as the parse of its size
  // confirms.
  EXPECT_NE(written.find("\n  {\n    \"title\": \"A2\""), std::string::npos) << written;
  EXPECT_EQ(json::Parse(written).Size(), 4u);
  DismissToasts();
  h.ui.Click("Close");

  h.ui.Click("Add##data");
  h.files.answers.push_back(exported);
  h.ui.Click("Import items from file...");
  // An imported bare array has no key of its own, so the import falls back to "items".
  EXPECT_TRUE(h.ui.HasText("Loaded 4 item(s) under \"items\" with 2 detected field(s)"));
}

TEST_F(VariablesItemsTest, FailedItemRequestsLoseNothingAndOfferNoUndo) {
  Open();
  const std::string base = Base("products");
  OpenItems("Items (8)", "Manage items: products");

  // Item paths use 0-based indices, so items/0 is "#1  Starter Pack".
  Fail(base + "/items/0", "DELETE");
  ClickInRow("#1  Starter Pack", "del");
  ASSERT_TRUE(WaitForToast("Injected failure."));
  EXPECT_FALSE(h.ui.HasItem("Undo")) << "nothing was deleted, so nothing to undo";
  EXPECT_TRUE(h.ui.HasText("#1  Starter Pack"));

  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(h.WaitForText("Add new item"));
  EXPECT_TRUE(h.ui.HasItem("Upload banner"));
  DismissToasts();
  h.ui.Click("Add item");
  // Required fields and number parsing are checked in the form, before any request.
  EXPECT_TRUE(h.ui.HasToast("\"title\" is required"));
  h.ui.TypeInto("title *  (string)", "Hat");
  h.ui.TypeInto("price *  (number)", "12abc");
  DismissToasts();
  h.ui.Click("Add item");
  EXPECT_TRUE(h.ui.HasToast("\"price\" must be a number"));
  EXPECT_EQ(Requests(base + "/items", "POST").Size(), 0u);

  h.ui.TypeInto("price *  (number)", "3");
  h.ui.TypeInto("platform  (string)", "Linux");
  Fail(base + "/items", "POST");
  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(WaitForToast("Injected failure."));
  // After a failed add the form stays open and keeps what was typed.
  EXPECT_TRUE(h.ui.HasText("Add new item")) << "the form stays open";
  EXPECT_TRUE(FormShows("Hat"));

  h.service.AddFault(R"({"path": ")" + std::string(kApp) + base +
                     R"(/items", "method": "POST", "action": "hold", "seconds": 60})");
  h.service.ClearJournal();
  DismissToasts();
  // The button's rect is taken before the first click, since the second click goes to the same
  // spot while the request is held.
  const Rect add = h.ui.RectOf("Add item");
  h.ui.ClickNoSettle("Add item");
  h.ui.ClickAt(Vec2{add.x + add.w / 2, add.y + add.h / 2});
  h.WaitForService([&] { return !Requests(base + "/items", "POST").Empty(); });
  h.ReleaseHeld();
  ASSERT_TRUE(WaitForToast("Item added!"));
  // Two clicks while the add was in flight still send only one POST, after which the form closes.
  EXPECT_EQ(Requests(base + "/items", "POST").Size(), 1u);
  EXPECT_FALSE(h.ui.HasText("Add new item"));
  // platform is nested under details, and the untouched size_mb is sent as an empty string.
  EXPECT_EQ(Sent(Requests(base + "/items", "POST").At(0)).Get("item").Get("details").Dump(),
            R"({"platform":"Linux","size_mb":""})");
}

// The restored item is put back in its place in its own data variable, even when the user has
// opened the items of another one before the restore answered.
TEST_F(VariablesItemsTest, AnUndoAnsweredAfterSwitchingVariablesMovesItsOwnItem) {
  Open();
  const std::string products = Base("products");
  const std::string faq = Base("faq");
  const std::string faq_before = DataVar("faq").Get("value").AsString();
  OpenItems("Items (8)", "Manage items: products");
  // Pro Toolkit is at index 1 of the eight products items.
  ClickInRow("#2  Pro Toolkit", "del");
  ASSERT_TRUE(h.WaitForText("Deleted \"Pro Toolkit\""));
  ASSERT_TRUE(h.WaitForQuiet());

  h.service.AddFault(R"({"path": ")" + std::string(kApp) + products +
                     R"(/items", "method": "POST", "action": "hold", "seconds": 60})");
  h.service.ClearJournal();
  DismissToasts();
  h.ui.Click("Undo");
  // The restore request must reach the service and be held there before the user switches to faq.
  ASSERT_TRUE(h.WaitForService([&] { return !Requests(products + "/items", "POST").Empty(); }));
  DismissToasts();
  h.ui.Click("Close");
  h.ui.ScrollIntoView("Items (3)");
  ClickInRow("faq", "Items (3)");
  ASSERT_TRUE(h.WaitForText("Manage items: faq"));

  ASSERT_TRUE(h.ReleaseHeld());
  ASSERT_TRUE(WaitForToast("Item restored"));
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_EQ(Requests(faq + "/reorder", "POST").Size(), 0u) << "the other variable is left alone";
  ASSERT_EQ(Requests(products + "/reorder", "POST").Size(), 1u);
  // The restore appended the item to products' eight items (index 7) and moves it to index 1,
  // while faq's data stays as it was.
  EXPECT_EQ(Sent(Requests(products + "/reorder", "POST").At(0)).Dump(),
            R"({"from_index":7,"to_index":1})");
  EXPECT_EQ(DataVar("faq").Get("value").AsString(), faq_before);
  EXPECT_EQ(json::Parse(DataVar("products").Get("value").AsString())
                .Get("items").At(1).Get("title").AsString(),
            "Pro Toolkit");
}

TEST_F(VariablesItemsTest, BannerUploadUpToFourMebibytesAndLateAnswersIgnored) {
  Open();
  const std::string base = Base("products");
  const json::Value items =
      json::Parse(DataVar("products").Get("value").AsString()).Get("items");
  OpenItems("Items (8)", "Manage items: products");
  ClickInRow("#1  Starter Pack", "edit");
  ASSERT_TRUE(h.WaitForText("Edit item #1"));

  const std::string png = "\x89PNG\r\n\x1a\n";
  // 4194305 bytes is one byte over 4 MiB and is refused before any upload; the next file is
  // exactly 4194304 bytes and is accepted.
  const std::string too_big = WriteFile("big.png", png + std::string(4194305 - png.size(), 'x'));
  h.files.answers.push_back(too_big);
  h.ui.Click("Upload banner");
  EXPECT_TRUE(h.ui.HasToast("Could not read banner; choose an image up to 4 MiB"));
  EXPECT_EQ(Requests(base + "/banner-images", "POST").Size(), 0u);

  const std::string exact = WriteFile("exact.png", png + std::string(4194304 - png.size(), 'x'));
  h.files.answers.push_back(exact);
  h.ui.Click("Upload banner");
  // Save stays disabled until the upload answers.
  EXPECT_FALSE(h.ui.IsEnabled("Save changes")) << "no save while the upload runs";
  ASSERT_TRUE(WaitForToast("Banner uploaded; save the item to publish it"));
  DismissToasts();
  h.ui.Click("Save changes");
  ASSERT_TRUE(WaitForToast("Item updated!"));
  const std::string banner =
      Sent(Requests(base + "/items/0", "PATCH").At(0)).Get("item").Get("bannerUrl").AsString();
  const std::string prefix = h.service.Url() + "/api/catalog-images/";
  // The uploaded banner's URL lies under the service's catalog images and can be fetched.
  ASSERT_EQ(banner.rfind(prefix, 0), 0u) << banner;
  EXPECT_EQ(h.service.Api("GET", banner.substr(h.service.Url().size())).status, 200);

  // An upload that answers after its form was closed and another opened changes nothing.
  const size_t uploads = Requests(base + "/banner-images", "POST").Size();
  // The toast count is reset so that only a toast from the late answer would be counted.
  h.ui.ClearToastsShown();
  // No method is given, so the fault holds any request to banner-images.
  h.service.AddFault(R"({"path": ")" + std::string(kApp) + base +
                     R"(/banner-images", "action": "hold", "seconds": 60})");
  ClickInRow("#2  Pro Toolkit", "edit");
  ASSERT_TRUE(h.WaitForText("Edit item #2"));
  h.files.answers.push_back(exact);
  h.ui.Click("Upload banner");
  EXPECT_TRUE(h.ui.HasText("Uploading..."));
  h.ui.Click("Cancel");
  ClickInRow("#3  Soundtrack", "edit");
  ASSERT_TRUE(h.WaitForText("Edit item #3"));
  h.WaitForService([&] { return Requests(base + "/banner-images", "POST").Size() > uploads; });
  h.ReleaseHeld();
  // Waiting until no HTTP request is outstanding makes sure the late upload answer has landed
  // before the checks.
  ASSERT_TRUE(h.ui.WaitUntil([&] { return h.http->Outstanding() == 0; }));
  h.ui.Settle();
  EXPECT_EQ(h.ui.ToastsShownWith("Banner uploaded; save the item to publish it"), 0);
  EXPECT_TRUE(h.ui.IsEnabled("Upload banner"));
  h.service.ClearJournal();
  DismissToasts();
  h.ui.Click("Save changes");
  ASSERT_TRUE(WaitForToast("Item updated!"));
  // The third item (index 2) keeps the banner it already had, untouched by the late upload.
  EXPECT_EQ(Sent(Requests(base + "/items/2", "PATCH").At(0)).Get("item").Get("bannerUrl").Dump(),
            items.At(2).Get("bannerUrl").Dump());
}

// Detecting a schema reloads the application data; when that reload's answer comes after the
// answer of an item added meanwhile, it holds the data from before the item and must not replace
// the list the item's own answer updated: it is asked for again.
TEST_F(VariablesItemsTest, AnItemAddedWhileAReloadIsOnItsWayStaysInTheList) {
  Open();
  ASSERT_TRUE(h.WaitForQuiet());
  // Reloads are counted from here, so the later waits look for exactly one and then two more.
  const size_t reloads = Requests("/manage", "GET").Size();
  h.service.AddFault(std::string(R"({"path": ")") + kApp +
                     R"(/manage", "method": "GET", "action": "hold", "seconds": 60})");
  h.ui.ScrollIntoView("Items (3)");
  ClickInRow("faq", "menu");
  // Detecting the schema starts a reload of /manage, which the fault holds.
  h.ui.Click("Detect schema");
  ASSERT_TRUE(WaitForToast("Schema detected!"));
  ASSERT_TRUE(WaitForRequests("/manage", "GET", reloads + 1));

  ClickInRow("faq", "Items (3)");
  ASSERT_TRUE(h.WaitForText("Manage items: faq"));
  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(h.WaitForText("Add new item"));
  // The detected schema comes with the reload: until then the item is written as JSON.
  h.ui.TypeInto("##raw", R"({"question": "Can I pay by card?", "answer": "Yes."})");
  DismissToasts();
  h.ui.Click("Add item");
  ASSERT_TRUE(WaitForToast("Item added!"));
  ASSERT_TRUE(h.WaitForText("#4  Can I pay by card?"));
  EXPECT_EQ(Requests("/manage", "GET").Size(), reloads + 1) << "the slow reload is still out";

  h.service.ReleaseHeld();
  // The stale reload answer is not applied; the tab asks for the data again instead.
  ASSERT_TRUE(WaitForRequests("/manage", "GET", reloads + 2)) << "the slow answer is asked again";
  ASSERT_TRUE(h.WaitForQuiet());
  EXPECT_TRUE(h.ui.HasText("#4  Can I pay by card?"));
  // The list still holds four items after the fresh reload.
  EXPECT_TRUE(h.ui.HasText("4 item(s)  \xC2\xB7  array key: items"));
}

}  // namespace
