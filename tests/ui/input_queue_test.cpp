// Input as the window hands it on: SDL events that all arrive before the next frame go through the
// window's input queue into real toolkit frames, and each widget sees them in the order they came.
#include <SDL_events.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "platform/services.h"
#include "support/sdl_events.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/context.h"
#include "ui/context_internal.h"
#include "ui/scroll.h"
#include "ui/text_input.h"
#include "ui_driver.h"

namespace {

using sdltest::KeyDown;
using sdltest::KeyUp;
using sdltest::Text;

SDL_Event Motion(Vec2 p) { return sdltest::Motion(static_cast<int>(p.x), static_cast<int>(p.y)); }

SDL_Event Button(bool down, Vec2 p, uint8_t clicks = 1) {
  return sdltest::Button(down, SDL_BUTTON_LEFT, static_cast<int>(p.x), static_cast<int>(p.y), clicks);
}

// A character as a keyboard types it: the key goes down, the character comes, the key goes up.
void TypeKeys(std::vector<SDL_Event>& events, const char* text) {
  for (const char* p = text; *p; ++p) {
    const char one[2] = {*p, 0};
    const SDL_Keycode sym = *p == '\n' ? SDLK_RETURN : static_cast<SDL_Keycode>(*p);
    events.push_back(KeyDown(sym));
    if (*p != '\n') events.push_back(Text(one));
    events.push_back(KeyUp(sym));
  }
}

struct Form {
  std::string name, password, notes;
  int saves = 0;
  bool remember = false;
  bool save_seen_held = false;
};

// A sign-in-like form: two single-line fields, a multi-line one, a button and a checkbox.
void DrawForm(Form& f) {
  ui::TextField("Name", f.name, {});
  ui::TextInputOptions secret;
  secret.password = true;
  ui::TextField("Password", f.password, secret);
  ui::TextInputOptions multi;
  multi.multiline = true;
  ui::TextField("Notes", f.notes, multi);
  if (ui::Button("Save", ui::ButtonVariant::Primary, 0, 0, true)) ++f.saves;
  if (ui::Ctx().active_id == ui::GetId("Save") && ui::GetInput()->mouse_down[0]) {
    f.save_seen_held = true;
  }
  ui::Checkbox("Remember me", f.remember);
}

// A table that scrolls at the top left of a page that scrolls too.
void DrawTableInPage() {
  ui::BeginScrollArea("page", Rect{0, 0, 800, 600}, true);
  ui::BeginScrollArea("table", Rect{0, 0, 400, 200}, true);
  ui::NextItemRect(0, 900);
  ui::EndScrollArea();
  ui::NextItemRect(0, 1200);
  ui::EndScrollArea();
}

class InputQueue : public ::testing::Test {
 protected:
  void SetUp() override {
    ui.Show([this] { DrawForm(form); });
    ui.MoveTo(1300, 800);  // over nothing
  }

  Vec2 At(std::string_view label, float dx = 0) {
    const Rect r = ui.RectOf(label);
    return Vec2{r.x + r.w * 0.5f + dx, r.y + r.h * 0.5f};
  }
  // The first character of a field's text.
  Vec2 TextStart(std::string_view label) {
    const Rect r = ui.RectOf(label);
    return Vec2{r.x + 12, r.y + r.h * 0.5f};
  }
  void Focus(std::string_view field) { ui.Click(field); }
  // Two clicks of a quick series as SDL counts them, at the start of the name's text and `apart`
  // from there, then X typed.
  std::vector<SDL_Event> TwoClicksThenX(Vec2 apart) {
    const Vec2 p = TextStart("##field_Name");
    const Vec2 q{p.x + apart.x, p.y + apart.y};
    std::vector<SDL_Event> e{Motion(p), Button(true, p, 1), Button(false, p, 1), Motion(q),
                             Button(true, q, 2), Button(false, q, 2)};
    TypeKeys(e, "X");
    return e;
  }

  uitest::UiDriver ui;
  Form form;
};

TEST_F(InputQueue, EachWidgetSeesTheEventsInTheOrderTheyCame) {
  struct Case {
    const char* what;
    std::function<void()> before;                    // the state the events find
    std::function<std::vector<SDL_Event>()> events;  // what arrives before the next frame
    std::function<void()> check;
  };
  const Case cases[] = {
      {"a click that comes with the pointer's arrival", [] {},
       [&] { return std::vector{Motion(At("Save")), Button(true, At("Save")), Button(false, At("Save"))}; },
       [&] { EXPECT_EQ(form.saves, 1); }},
      {"a checkbox clicked on arrival", [] {},
       [&] {
         const Vec2 p = At("Remember me");
         return std::vector{Motion(p), Button(true, p), Button(false, p)};
       },
       [&] { EXPECT_TRUE(form.remember); }},
      {"click and move on in one batch", [] {},
       [&] {
         return std::vector{Motion(At("Save")), Button(true, At("Save")), Button(false, At("Save")),
                            Motion(Vec2{1300, 800})};
       },
       [&] { EXPECT_EQ(form.saves, 1); }},
      {"press and release of the same button in one batch", [&] { ui.Hover("Save"); },
       [&] { return std::vector{Button(true, At("Save")), Button(false, At("Save"))}; },
       [&] {
         EXPECT_EQ(form.saves, 1);
         EXPECT_TRUE(form.save_seen_held) << "the press has a frame of its own";
       }},
      {"press while moving, then drag out: the selection starts at the press",
       [&] { form.name = "hello world"; },
       [&] {
         const Vec2 from = TextStart("##field_Name");
         const Rect r = ui.RectOf("##field_Name");
         const Vec2 to{r.x + r.w - 4, from.y};
         std::vector<SDL_Event> e{Motion(from), Button(true, from), Motion(to),
                                  Motion(Vec2{to.x + 40, to.y}), Button(false, Vec2{to.x + 40, to.y})};
         TypeKeys(e, "X");
         return e;
       },
       [&] { EXPECT_EQ(form.name, "X") << "the whole text was selected and replaced"; }},
      {"text typed right after a click into a field drawn later",
       [&] {
         form.name = "demo";
         Focus("##field_Name");
       },
       [&] {
         const Vec2 p = At("##field_Password");
         std::vector<SDL_Event> e{Motion(p), Button(true, p), Button(false, p)};
         TypeKeys(e, "secret");
         return e;
       },
       [&] {
         EXPECT_EQ(form.name, "demo");
         EXPECT_EQ(form.password, "secret");
       }},
      {"text typed right after a click into a field drawn earlier",
       [&] {
         form.name = "demo";
         Focus("##field_Password");
       },
       [&] {
         const Vec2 p = At("##field_Name");
         std::vector<SDL_Event> e{Motion(p), Button(true, p), Button(false, p)};
         TypeKeys(e, "x");
         return e;
       },
       [&] {
         EXPECT_EQ(form.name, "demox");
         EXPECT_EQ(form.password, "");
       }},
      {"text, Tab, text", [&] { Focus("##field_Name"); },
       [&] {
         std::vector<SDL_Event> e;
         TypeKeys(e, "ab");
         e.push_back(KeyDown(SDLK_TAB));
         e.push_back(KeyUp(SDLK_TAB));
         TypeKeys(e, "cd");
         return e;
       },
       [&] {
         EXPECT_EQ(form.name, "ab");
         EXPECT_EQ(form.password, "cd");
       }},
      {"ab, Enter, cd in a multi-line field", [&] { Focus("##field_Notes"); },
       [&] {
         std::vector<SDL_Event> e;
         TypeKeys(e, "ab\ncd");
         return e;
       },
       [&] { EXPECT_EQ(form.notes, "ab\ncd"); }},
      {"ab, Backspace, c in a multi-line field", [&] { Focus("##field_Notes"); },
       [&] {
         std::vector<SDL_Event> e;
         TypeKeys(e, "ab");
         e.push_back(KeyDown(SDLK_BACKSPACE));
         e.push_back(KeyUp(SDLK_BACKSPACE));
         TypeKeys(e, "c");
         return e;
       },
       [&] { EXPECT_EQ(form.notes, "ac"); }},
      {"Ctrl+A pressed and released in one batch, then a letter",
       [&] {
         form.name = "abc";
         Focus("##field_Name");
       },
       [&] {
         std::vector<SDL_Event> e{KeyDown(SDLK_LCTRL, KMOD_LCTRL), KeyDown(SDLK_a, KMOD_LCTRL),
                                  KeyUp(SDLK_a, KMOD_LCTRL), KeyUp(SDLK_LCTRL)};
         TypeKeys(e, "z");
         return e;
       },
       [&] { EXPECT_EQ(form.name, "z"); }},
      {"Ctrl held through a click, released, then a",
       [&] { form.name = "abc"; },
       [&] {
         const Vec2 p = At("##field_Name", 60);
         std::vector<SDL_Event> e{KeyDown(SDLK_LCTRL, KMOD_LCTRL), Motion(p), Button(true, p),
                                  Button(false, p), Motion(Vec2{p.x + 1, p.y}), KeyUp(SDLK_LCTRL)};
         TypeKeys(e, "a");
         return e;
       },
       [&] { EXPECT_EQ(form.name, "abca"); }},
      {"Ctrl+V after a plain press",
       [&] {
         form.name = "abc";
         ui.Services().clipboard = "XYZ";
       },
       [&] {
         const Vec2 p = At("##field_Name", 60);
         return std::vector{Motion(p), Button(true, p), Button(false, p), Motion(Vec2{p.x + 1, p.y}),
                            KeyDown(SDLK_LCTRL, KMOD_LCTRL), KeyDown(SDLK_v, KMOD_LCTRL),
                            KeyUp(SDLK_v, KMOD_LCTRL), KeyUp(SDLK_LCTRL)};
       },
       [&] { EXPECT_EQ(form.name, "abcXYZ"); }},
      {"a double-click selects the word under it", [&] { form.name = "hello world"; },
       [&] { return TwoClicksThenX(Vec2{0, 0}); }, [&] { EXPECT_EQ(form.name, "X world"); }},
      {"a double-click with the hand's wobble between its clicks",
       [&] { form.name = "hello world"; }, [&] { return TwoClicksThenX(Vec2{3, -2}); },
       [&] { EXPECT_EQ(form.name, "X world"); }},
      {"two clicks 24 DIPs apart, which SDL counts as a pair, are two clicks",
       [&] { form.name = "hello world"; }, [&] { return TwoClicksThenX(Vec2{24, 0}); },
       [&] { EXPECT_EQ(form.name, "hellXo world") << "the second click placed the caret"; }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form = Form{};
    ui::ClearFocus();
    ui.MoveTo(1300, 800);
    c.before();
    ui.Deliver(c.events());
    c.check();
  }
}

// A mouse that moves and scrolls at once over the form, with a letter typed into a field and a
// click on Save among the moves: the window hands it all on in a few frames, every notch, the
// letter and the click included.
TEST_F(InputQueue, MovingAndScrollingAtOnceTakesAFewFrames) {
  float notches = 0;
  ui.SetScreen([&] {
    DrawForm(form);
    for (const ui::WheelTurn& turn : ui::GetInput()->wheel) notches += turn.notches;
  });
  Focus("##field_Name");
  const Vec2 save = At("Save");
  std::vector<SDL_Event> e;
  for (int i = 0; i < 500; ++i) {
    e.push_back(Motion(Vec2{400.0f + static_cast<float>(i % 200), 700}));
    e.push_back(sdltest::Wheel(1));
    if (i == 100) TypeKeys(e, "x");
    if (i == 300) {
      e.insert(e.end(), {Motion(save), Button(true, save), Button(false, save)});
    }
  }
  const int before = ui.FramesDrawn();
  ui.Deliver(e);
  EXPECT_LE(ui.FramesDrawn() - before, 12) << "a frame for each move and each notch";
  EXPECT_FLOAT_EQ(notches, 500.0f);
  EXPECT_EQ(form.name, "x");
  EXPECT_EQ(form.saves, 1);
}

// Notches turned over a table, then the pointer moves on over the page around it, all while the
// window is behind: the table scrolls by every notch and the page not at all.
TEST_F(InputQueue, NotchesScrollWhatWasUnderThePointerWhenTheyWereTurned) {
  ui.SetScreen(DrawTableInPage);
  ui.MoveTo(1300, 800);
  std::vector<SDL_Event> e;
  // Moves and notches alternate over the table: a frame each, until the window has been behind
  // for three frames and they go together.
  for (const int y : {100, 104, 108}) {
    e.push_back(Motion(Vec2{100, static_cast<float>(y)}));
    e.push_back(sdltest::Wheel(-1));
  }
  e.push_back(sdltest::Wheel(-1));
  e.push_back(sdltest::Wheel(-1));
  for (const int y : {180, 260, 340, 420}) e.push_back(Motion(Vec2{100, static_cast<float>(y)}));
  ui.Deliver(e);
  EXPECT_FLOAT_EQ(ui::ScrollStateOf(ui::GetId("table")).target, 5 * 90.0f);
  EXPECT_FLOAT_EQ(ui::ScrollStateOf(ui::GetId("page")).target, 0) << "notches reached the page";
}

// A table inside a page, and notches turned over each in one burst with quick moves between
// them, as a stalled window gets them: each notch scrolls what was under the pointer when it was
// turned, whichever came first, though the burst goes in a few frames.
TEST_F(InputQueue, NotchesAtDifferentSpotsOfOneBurstScrollWhereEachWasTurned) {
  ui.SetScreen(DrawTableInPage);
  // Each spot's notches, then a quick move on.
  const auto notches_at = [](std::vector<SDL_Event>& e, int x, int y, int n) {
    sdltest::AppendNotchesAt(e, x, y, n);
    e.push_back(Motion(Vec2{300, 220}));
  };
  for (const bool table_first : {true, false}) {
    SCOPED_TRACE(table_first ? "3 over the table, then 2 over the page"
                             : "2 over the page, then 3 over the table");
    ui::ScrollStateOf(ui::GetId("table")).target = 0;
    ui::ScrollStateOf(ui::GetId("page")).target = 0;
    ui.MoveTo(1300, 800);
    std::vector<SDL_Event> e;
    if (table_first) notches_at(e, 100, 100, 3);
    notches_at(e, 600, 300, 2);
    if (!table_first) notches_at(e, 100, 100, 3);
    const int before = ui.FramesDrawn();
    ui.Deliver(e);
    EXPECT_FLOAT_EQ(ui::ScrollStateOf(ui::GetId("table")).target, 3 * 90.0f);
    EXPECT_FLOAT_EQ(ui::ScrollStateOf(ui::GetId("page")).target, 2 * 90.0f);
    EXPECT_LE(ui.FramesDrawn() - before, 8) << "a frame for each move and each notch";
  }
}

// While another window holds the input the toolkit sees no pointer, whatever the pointer does
// over this one; the first click once the input is given back lands all the same, after a frame
// has shown the pointer where it is.
TEST_F(InputQueue, AClickRightAfterBlockedInputLands) {
  struct Case {
    const char* what;
    bool move_while_blocked;
  };
  const Case cases[] = {
      {"the pointer came to rest over the button while blocked", true},
      {"the pointer was over the button before and stayed", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    form = Form{};
    const Vec2 save = At("Save");
    ui.Deliver({Motion(c.move_while_blocked ? Vec2{1300, 800} : save)});
    ui::BlockInput(true);
    if (c.move_while_blocked) ui.Deliver({Motion(Vec2{save.x + 1, save.y}), Motion(save)});
    ui.Frame();
    ui::BlockInput(false);
    ui.Deliver({Button(true, save), Button(false, save)});
    EXPECT_EQ(form.saves, 1);
  }
}

}  // namespace
