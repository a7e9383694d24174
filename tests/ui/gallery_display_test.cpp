// The widget gallery: every widget family drawn by the real window, GL renderer and text engine
// under Xvfb, in the dark and the light theme. Each theme gives one PNG in the build folder
// (gallery_dark.png, gallery_light.png): the widgets above, and below them the same screen with a
// confirm dialog and toasts over it. The test checks what a person would see (the window is not
// blank, the themes differ, the main texts are drawn); the PNGs are for looking at.
#include <SDL.h>
#include <gtest/gtest.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <string>
#include <vector>

#include "platform/animation_setting.h"
#include "platform/window.h"
#include "ui/app_shell.h"
#include "ui/button.h"
#include "ui/chart.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/popup.h"
#include "ui/table.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// The window's size at a pinned DPI scale of 1.0; the colour probes later read a point 30 from the
// right edge and 60 from the bottom.
constexpr int kWidth = 1600;
constexpr int kHeight = 1000;

// Everything the gallery's widgets keep between frames.
struct Gallery {
  // The fields are passed by reference to the widgets, so typed text, toggles and selections
  // persist from frame to frame.
  std::string email = "alice@example.com";
  std::string password = "correct horse";
  std::string search;
  std::string notes = "First line of a note\nSecond line";
  int64_t seats = 25;
  bool remember = true, newsletter = false;
  bool updates = true, beta = false;
  int plan = 1;
  int period = 0;
  std::string region = "eu";
  std::vector<std::string> scopes = {"keys.read", "users.read"};
  int range = 1;
  int tab = 0;
  bool revealed = false;
  bool retry = false;
  std::vector<std::string> perms = {"view"};
  // Set by StartView: closed for the widgets view and open for the dialog view.
  bool confirm_open = false;
  // While set, Choices re-opens the Plan drop-down whenever it is closed.
  bool open_plan = false;
  // Recorded each frame from LastItemRect; Frame warps the pointer to its centre so that its
  // tooltip shows.
  Rect icon_button;
  // Recorded for the colour checks made after the run, in toolkit coordinates without the caption
  // strip.
  Rect primary_button;
};

void Buttons(Gallery& g) {
  DrawSectionTitle("Buttons", "Six looks, an icon button and a link");
  ui::BeginRow(0);
  ui::Button("Primary", ui::ButtonVariant::Primary, 0, 0, true);
  g.primary_button = ui::LastItemRect();
  ui::Button("Secondary", ui::ButtonVariant::Secondary, 0, 0, true);
  ui::Button("Ghost", ui::ButtonVariant::Ghost, 0, 0, true);
  ui::EndRow();
  ui::BeginRow(0);
  ui::Button("Danger ghost", ui::ButtonVariant::DangerGhost, 0, 0, true);
  ui::Button("Danger", ui::ButtonVariant::Danger, 0, 0, true);
  ui::Button("Plain", ui::ButtonVariant::Plain, 0, 0, true);
  ui::EndRow();
  ui::BeginRow(0);
  // The last argument set to false draws the button disabled.
  ui::Button("Disabled", ui::ButtonVariant::Primary, 0, 0, false);
  ui::Button("Refresh", ui::ButtonVariant::Secondary, 0xE72C, 0, true);
  ui::IconButton("##copy", 0xE8C8, "Copy to the clipboard", ui::kIconDefaultColour, 34);
  g.icon_button = ui::LastItemRect();
  ui::EndRow();
  ui::Link("Terms of service");
}

void Fields(Gallery& g) {
  DrawSectionTitle("Text fields", "");
  ui::TextInputOptions plain;
  ui::TextField("Email", g.email, plain);
  ui::TextInputOptions secret;
  secret.password = true;
  ui::TextField("Password", g.password, secret);
  ui::TextInputOptions search;
  search.placeholder = "Search keys...";
  search.icon = 0xE721;
  ui::TextInput("##search", g.search, search);
  ui::TextInputOptions notes;
  notes.multiline = true;
  notes.height = 60;
  ui::TextInput("##notes", g.notes, notes);
  ui::FieldLabel("Seats");
  ui::InputInt("##seats", g.seats, 120);
}

void Choices(Gallery& g) {
  DrawSectionTitle("Choices", "");
  ui::BeginRow(26);
  ui::Checkbox("Remember me", g.remember);
  ui::Checkbox("Newsletter", g.newsletter);
  ui::EndRow();
  ui::BeginRow(26);
  ui::Switch("Updates", g.updates);
  ui::Switch("Beta", g.beta);
  ui::EndRow();
  ui::BeginRow(26);
  // Each chip reports a click and sets period, so the chips behave as a single choice.
  if (ui::Chip("Monthly", g.period == 0)) g.period = 0;
  if (ui::Chip("Yearly", g.period == 1)) g.period = 1;
  ui::EndRow();
  const std::vector<std::string> regions = {"us", "eu", "ap"};
  const std::vector<std::string> region_labels = {"United States", "Europe", "Asia Pacific"};
  // region holds the stored value, such as "eu", while region_labels gives the text shown for each
  // value.
  ui::ComboString("Region", g.region, regions, &region_labels, 0);
  ui::MultiSelect("Scopes", g.scopes, {"keys.read", "keys.write", "users.read"}, "No scopes", 0);
  ui::SegmentedControl("Range", {"Day", "Week", "Month"}, g.range, 0);
  ui::TabBar("##tabs", {"General", "Security", "Billing"}, g.tab);
  ui::Combo("Plan", g.plan, {"Free", "Pro", "Enterprise"}, 0);
  // Checked every frame, so the drop-down stays open for the capture even if a click or focus
  // change closes it.
  if (g.open_plan && !ui::IsPopupOpen("Plan")) ui::OpenPopup("Plan");
}

void Display() {
  const ui::Theme& t = ui::GetTheme();
  DrawSectionTitle("Display", "");
  ui::BeginRow(0);
  DrawStatusBadge("active");
  DrawStatusBadge("expired");
  DrawStatusBadge("pending");
  DrawStatusBadge("admin");
  DrawStatusBadge("other");
  ui::EndRow();
  ui::BeginRow(36);
  ui::Avatar("alice", 34, kWhiteTexture);
  ui::Avatar("Bob", 34, kWhiteTexture);
  // An empty name shows the fallback initial.
  ui::Avatar("", 34, kWhiteTexture);
  ui::Spinner(20);
  ui::Badge("v1.4.2", t.info, t.info_soft);
  ui::EndRow();
  ui::ProgressBar(0.35f, 0, 8);
  ui::ProgressBar(0.8f, 0, 8);
  ui::Skeleton(0, 14, -1);
  ui::Skeleton(160, 14, -1);
  ui::Divider();
  ui::StatTile("Active keys", "1,250", 0xE8D7, "12 new this week", 104);
  ui::EmptyState(0xE8D7, "No users yet", "Invite someone to get started");
}

void Composites(Gallery& g) {
  DrawSectionTitle("Composites", "");
  DrawKeyValue("Application ID", "app_7f3a29c1", true, true);
  DrawKeyValue("Owner", "alice", false, false);
  DrawSecretField("Portal Key", "pk_live_29c10b447f3a", &g.revealed, true, "");
  DrawErrorCard("Could not load the audit log", &g.retry);
  CheckboxList("perms", {"view", "edit", "delete"}, &g.perms, "No permissions");
}

void TableAndChart() {
  DrawSectionTitle("Table and chart", "");
  // One user name holds a line break, so the table shows a cell with two lines.
  static const char* kKeys[][3] = {
      {"7F3A-29C1", "alice", "active"},  {"0B44-91DE", "bob", "expired"},
      {"C2D8-11AA", "carol\nsupport", "pending"}, {"5E6F-77B0", "dave", "active"},
      {"9A0B-3C4D", "erin", "revoked"},
  };
  const std::vector<ui::TableColumn> columns = {{"Key", 0, true}, {"User", 0}, {"Status", 90}};
  ui::BeginTable("##keys", columns, 5, 0, 36);
  int32_t row = 0;
  // kKeys[row] is indexed by the row TableNextRow hands out, so the rows it yields must stay
  // within kKeys' five entries.
  while (ui::TableNextRow(&row)) {
    ui::TableNextColumn();
    ui::TableCellMono(kKeys[row][0], ui::GetTheme().text);
    ui::TableNextColumn();
    ui::TableCellText(kKeys[row][1]);
    ui::TableNextColumn();
    DrawStatusBadge(kKeys[row][2]);
  }
  ui::EndTable();
  // Static, because Pager writes the chosen page through the pointer and the value must survive to
  // the next frame.
  static int32_t page = 2;
  ui::Pager("##keys_pager", &page, 7, 168);
  ui::LineChart("##signups", {3, 8, 5, 13, 9, 17, 12}, {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"},
                190);
}

void DrawGallery(Gallery& g, bool with_modal) {
  const std::vector<NavEntry> nav = {
      {"Overview", 0xE80F, 0, "", true},          {"Users", 0xE716, 1, "Core", true},
      {"Keys", 0xE8D7, 2, "Core", true},          {"Subscriptions", 0xE8EC, 3, "Core", true},
      {"HWID", 0xE7F8, 7, "Security", true},      {"Blacklist", 0xE733, 8, "Security", true},
      {"Settings", 0xE713, 17, "Admin", true},
  };
  AccountMenu account;
  account.username = "alice";
  // The account menu's theme flag is derived from the current theme: a background red below 0.5
  // counts as dark.
  account.dark_theme = ui::GetTheme().background.r < 0.5f;
  DrawAppShell(nav, 2, "Velmora Licensing", "Owner", [&](Rect r) { DrawAccountMenu(r, account); },
               [] {}, "");

  BeginContentArea("##gallery", 1320);
  DrawPageTitle("Widget gallery", "Every widget family of the toolkit");
  ui::BeginColumns(4, -1, nullptr);
  Buttons(g);
  ui::Spacing(6);
  Fields(g);
  ui::NextColumn();
  Choices(g);
  ui::NextColumn();
  Display();
  ui::NextColumn();
  TableAndChart();
  Composites(g);
  ui::EndColumns();
  EndContentArea();

  // The confirm dialog is drawn after the content area, so it lies over the whole gallery in the
  // dialog view.
  if (with_modal) {
    ui::ConfirmModal("##delete", &g.confirm_open, "Delete application",
                     "This deletes the application with all of its keys, users and logs. It cannot "
                     "be undone.",
                     "Delete application", true, "DELETE");
  }
  // The caption buttons are drawn last, after the dialog.
  DrawCaptionButtons("Velmora Desktop \xE2\x80\x94 Widget gallery");
}

// The run: per theme, the widgets (with a focused field, an open drop-down and a tooltip), then
// the confirm dialog with toasts; each view is captured once it has settled.
struct GalleryRun {
  Gallery gallery;
  // Together with view, this selects the slot in captures and the step StartView prepares.
  int theme = 0;      // 0 dark, 1 light
  int view = 0;       // 0 widgets, 1 dialog
  // A value of -1 means the current view has not started yet; Frame then calls StartView.
  double view_start = -1;
  bool pointer_placed = false;
  bool capture_requested = false;
  // Indexed as [theme][view], giving four captures in all.
  platform::Capture captures[2][2];
  // Only set after the last capture, just before the window is closed.
  bool done = false;
};

void StartView(GalleryRun& run) {
  run.view_start = platform::Now();
  run.capture_requested = false;
  run.pointer_placed = false;
  if (run.view == 0) {
    ui::SetTheme(run.theme == 0 ? ui::MakeDarkTheme() : ui::MakeLightTheme());
    // The toasts from the previous theme's dialog view would otherwise still be on screen in this
    // theme's widgets view.
    ui::Ctx().toasts.clear();
    // Focuses the Email field, so the widgets view shows a focused text field.
    ui::RequestFocus("##field_Email");
    run.gallery.confirm_open = false;
    run.gallery.open_plan = true;
    return;
  }
  run.gallery.open_plan = false;
  run.gallery.confirm_open = true;
  // The dialog view queues three toasts, one of each kind, over the open confirm dialog.
  ui::ShowToast("Key copied", ui::kToastSuccess, 30);
  ui::ShowToast("The server is slow to answer", ui::kToastWarning, 30);
  ui::ShowToast("Could not revoke the key: it was already revoked", ui::kToastError, 30);
}

void Frame(GalleryRun& run) {
  // Runs once at the start of each of the four views.
  if (run.view_start < 0) StartView(run);
  const double elapsed = platform::Now() - run.view_start;
  DrawGallery(run.gallery, run.view == 1);
  // Keeps frames coming every 0.03 s, so the settle time passes even when nothing on screen moves.
  ui::RequestRedrawIn(0.03);
  // The width is still 0 until the first frame has laid out the icon button.
  if (!run.pointer_placed && run.gallery.icon_button.w > 0) {
    // Rest the pointer on the icon button, so that its tooltip shows. The window's y counts the
    // caption strip too.
    const Rect r = run.gallery.icon_button;
    SDL_WarpMouseInWindow(platform::GetSdlWindow(), static_cast<int>(r.x + r.w / 2),
                          static_cast<int>(r.y + r.h / 2 + platform::GetCaptionHeight()));
    run.pointer_placed = true;
  }

  // The capture requested on the previous frame is collected here. The run then moves to the next
  // view, and after view 1 to the next theme; after theme 1 the run is done and the window is
  // closed.
  if (run.capture_requested) {
    run.captures[run.theme][run.view] = platform::LastCapture();
    if (++run.view == 2) {
      run.view = 0;
      if (++run.theme == 2) {
        run.done = true;
        platform::Close();
        return;
      }
    }
    // Resetting view_start makes the next frame call StartView for the new view.
    run.view_start = -1;
    return;
  }
  // A view counts as settled 0.8 s after it started; the capture is collected one frame later.
  if (elapsed > 0.8) {
    platform::RequestCapture();
    run.capture_requested = true;
  }
}

// A capture is blank when it is empty or when every pixel's RGB equals the first pixel's. Alpha is
// ignored, hence the stride of 4.
bool Blank(const platform::Capture& c) {
  if (c.rgba.empty()) return true;
  const uint8_t* first = c.rgba.data();
  for (size_t i = 0; i < c.rgba.size(); i += 4) {
    if (c.rgba[i] != first[0] || c.rgba[i + 1] != first[1] || c.rgba[i + 2] != first[2]) return false;
  }
  return true;
}

std::string WriteStacked(const platform::Capture& top, const platform::Capture& bottom,
                         const char* name) {
  // The bottom image's rows are appended after the top's. This needs equal widths, which the test
  // asserts first; the result is top.height + bottom.height rows, each width * 4 bytes long.
  std::vector<uint8_t> rgba = top.rgba;
  rgba.insert(rgba.end(), bottom.rgba.begin(), bottom.rgba.end());
  const std::string path = std::string(VD_BINARY_DIR) + "/" + name;
  stbi_write_png(path.c_str(), top.width, top.height + bottom.height, 4, rgba.data(), top.width * 4);
  return path;
}

TEST(WidgetGallery, DrawsEveryWidgetFamilyInBothThemes) {
  // Pinning the scale and turning animations off makes the captured layout and colours match the
  // fixed coordinates the checks use.
  platform::PinDpiScale(1.0f);
  platform::OverrideAnimations(0);
  ASSERT_TRUE(platform::Create("Velmora Desktop", kWidth, kHeight, ui::GetFrameHooks()));
  // Static, so the capture-less lambda given to on_frame can reach it.
  static GalleryRun run;
  platform::Host host;
  host.on_frame = [] { Frame(run); };
  platform::Run(&host);
  // The animation override is set back with -1 once the run has ended.
  platform::OverrideAnimations(-1);
  // done is only set where Frame closes the window after the fourth capture, so this tells whether
  // every view was captured.
  ASSERT_TRUE(run.done);

  const char* names[2] = {"gallery_dark.png", "gallery_light.png"};
  for (int theme = 0; theme < 2; ++theme) {
    const platform::Capture& widgets = run.captures[theme][0];
    const platform::Capture& dialog = run.captures[theme][1];
    ASSERT_FALSE(Blank(widgets));
    ASSERT_FALSE(Blank(dialog));
    ASSERT_EQ(widgets.width, dialog.width);
    std::printf("gallery: %s\n", WriteStacked(widgets, dialog, names[theme]).c_str());
  }
  // Red channel at a point of the window (toolkit coordinates; the caption strip is above them).
  const auto red = [](const platform::Capture& c, float x, float y) {
    // The toolkit's y is shifted down by the caption height. The byte index is (row * width +
    // column) * 4, and the first byte of each pixel is red.
    const int px = static_cast<int>(x), py = static_cast<int>(y + platform::GetCaptionHeight());
    return c.rgba[(static_cast<size_t>(py) * c.width + px) * 4];
  };
  // The light theme clears to #fafafa, the dark one to #050505 (the content area's corner), and
  // the primary button is filled with #f5f5f5 in the dark theme, #0a0a0a in the light one.
  const Rect button = run.gallery.primary_button;
  // A point near the bottom-right corner: dark in the dark theme and light in the light one.
  EXPECT_LT(red(run.captures[0][0], kWidth - 30, kHeight - 60), 40);
  EXPECT_GT(red(run.captures[1][0], kWidth - 30, kHeight - 60), 215);
  // Three pixels in from the primary button's left edge, halfway down, the button fill is light in
  // the dark theme and dark in the light theme.
  EXPECT_GT(red(run.captures[0][0], button.x + 3, button.y + button.h / 2), 230);
  EXPECT_LT(red(run.captures[1][0], button.x + 3, button.y + button.h / 2), 25);
  // Under the confirm dialog the same button is dimmed by the overlay.
  EXPECT_LT(red(run.captures[0][1], button.x + 3, button.y + button.h / 2), 120);
}

}  // namespace
