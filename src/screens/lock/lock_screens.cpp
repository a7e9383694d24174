// What the app lock draws: the lock card over the backdrop while locked, and the app-lock card of
// the home screen's Security settings with its change and turn-off dialogs. Only AppLock's state
// is read here; every rule lives in app/app_lock.cpp.
#include <cmath>

#include "app/app.h"
#include "app/app_lock.h"
#include "core/crypto.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "ui/backdrop_view.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/context.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/remote_image.h"
#include "ui/text_input.h"
#include "ui/text_style.h"
#include "ui/theme.h"
#include "ui/toast.h"

namespace {

// Glyph code points for the passcode field's and the buttons' icons; nothing here depends on their
// values beyond being passed to the widgets.
constexpr uint32_t kIconLock = 0xE72E;
constexpr uint32_t kIconUnlock = 0xE785;
constexpr uint32_t kIconEdit = 0xE70F;
// The lock card is kCardWidth wide. kAvatar is the side of the square avatar, and kIdleComboWidth
// is the idle combo's width, which also sets how much of its row the label keeps.
constexpr float kCardWidth = 380;
constexpr float kAvatar = 64;
constexpr float kIdleComboWidth = 220;
// Every passcode field built through PasscodeOptions stops taking characters past this many.
constexpr size_t kMaxPasscode = 64;

// The countdown line that the lock card and both dialogs share. For example, 42 seconds left reads
// "Too many attempts. Try again in 42 s.".
std::string LockoutLine(int64_t seconds) {
  return StrFormat("Too many attempts. Try again in %lld s.", static_cast<long long>(seconds));
}

// One line centred in the row, in the given slot, size and colour.
void CentredText(std::string_view text, int slot, float size, Color colour) {
  TextEngine* engine = ui::GetTextSystem();
  // The rect spans the full width (0) and one line's height. The text starts at the rect's middle
  // minus half its measured width, rounded to a whole pixel. For a rect at x 100 and 380 wide,
  // with text 120 wide, the text starts at 100 + 190 - 60 = 230.
  const Rect rect = ui::NextItemRect(0, engine->LineHeight(slot, size));
  const float width = engine->MeasureText(text, slot, size);
  engine->DrawText(ui::GetRenderer(), Vec2{std::round(rect.x + rect.w * 0.5f - width * 0.5f), rect.y},
                   text, slot, size, colour);
}


// Every passcode field is masked and capped at kMaxPasscode. Autofocus applies only where the
// caller asks, so in the change dialog only the current passcode field takes the focus.
ui::TextInputOptions PasscodeOptions(bool autofocus, std::string_view placeholder = {}) {
  ui::TextInputOptions options;
  options.password = true;
  options.autofocus = autofocus;
  options.placeholder = placeholder;
  options.max_length = kMaxPasscode;
  return options;
}

}  // namespace

// Drawn each frame while the app is locked. It draws the backdrop, then one card holding the
// avatar, the name, the passcode field, the unlock button, a message line and one link. TryUnlock
// and FollowLockLink are the only ways this method acts on the lock.
void AppLock::DrawLockScreen() {
  const ui::Theme& theme = ui::GetTheme();
  ui::DrawBackdrop(ui::Now(), 0.6f);
  const Vec2 viewport = ui::GetViewportSize();
  // The card's top sits 210 above the viewport's middle but never above 40. A window 900 tall puts
  // the top at 240, and one 400 tall would put it at -10, so it is held at 40. The card is 460
  // tall.
  ui::PushLayout(Rect{std::round((viewport.x - kCardWidth) * 0.5f),
                      std::round(std::max(viewport.y * 0.5f - 210, 40.0f)), kCardWidth, 460});
  ui::BeginCard("##lockcard", 0, 28);

  const bool signed_in = SignedIn();
  // When signed in, the name and picture come from the live session. Otherwise the name is the
  // last username, or the last login when that is empty, and the picture address is empty. An
  // empty name gives the avatar the label "?" and the title "Locked".
  const std::string name =
      signed_in ? app_.session.user.Get("username").AsString()
                : FirstNonEmpty({app_.settings.last_username, app_.settings.last_login});
  // A row of the avatar's height is reserved, and a square layout of kAvatar is pushed at its
  // middle so the avatar is centred.
  const Rect row = ui::NextItemRect(0, kAvatar);
  ui::PushLayout(Rect{std::round(row.x + row.w * 0.5f - kAvatar * 0.5f), row.y, kAvatar, kAvatar});
  ui::DrawRemoteImage(name.empty() ? "?" : name, kAvatar,
                      signed_in ? app_.session.picture_url : std::string());
  ui::PopLayout(false);
  ui::Spacing(6);
  CentredText(name.empty() ? "Locked" : name, 2, theme.font_size_title, theme.text);
  CentredText(seal_pending ? "Enter your passcode to stay signed in"
                           : "Enter your passcode to unlock",
              0, theme.font_size_small + 1, theme.text_faint);
  ui::Spacing(10);

  // countdown_shown_ remembers whether the last frame was locked out, so the focus changes only on
  // the frame the state flips. Starting a lockout clears the focus and drops a pending request,
  // and ending one sets focus_pending. A remaining time of 0 counts as not locked out.
  const int64_t lockout = LockoutRemaining();
  const bool locked_out = lockout >= 1;
  if (locked_out != countdown_shown_) {
    countdown_shown_ = locked_out;
    if (locked_out) {
      ui::ClearFocus();
      focus_pending = false;
    } else {
      focus_pending = true;
    }
  }
  if (focus_pending) {
    // The request is cleared in the same frame, so the focus is asked for once and not on every
    // frame.
    ui::RequestFocus("##passcode");
    focus_pending = false;
  }
  // No autofocus while a lockout runs (the field takes no input then); it takes the focus when
  // the lockout ends.
  ui::TextInputOptions options = PasscodeOptions(!locked_out, "Passcode");
  // The field is read-only while a key is being derived or a lockout runs, so the passcode cannot
  // be edited then.
  options.read_only = Deriving() || locked_out;
  options.icon = kIconLock;
  ui::TextInput("##passcode", passcode_input, options);
  if (ui::TextInputSubmitted()) TryUnlock();
  ui::Spacing(2);
  // "Unlocking..." takes priority over the seal_pending wording. The button is enabled only with
  // no derivation, no lockout and a non-empty passcode.
  const char* label = Deriving() ? "Unlocking..." : seal_pending ? "Continue" : "Unlock";
  if (ui::Button(label, ui::ButtonVariant::Primary, kIconUnlock, ui::AvailableWidth(),
                 !Deriving() && !locked_out && !passcode_input.empty())) {
    TryUnlock();
  }

  // error_text is shown in the danger colour when error_alert is set, and muted otherwise. A
  // running lockout replaces it with the countdown in danger. The lockout also asks for a redraw
  // when the shown second will change, so the count ticks down without any input.
  std::string message = error_text;
  Color colour = error_alert ? theme.danger : theme.text_muted;
  if (locked_out) {
    message = LockoutLine(lockout);
    colour = theme.danger;
    ui::RequestRedrawIn(UntilCountdownChanges());
  }
  if (!message.empty()) {
    ui::Spacing(4);
    ui::TextWrapped(message, colour, theme.font_size_small + 1, 0);
  }

  ui::Spacing(8);
  ui::Divider();
  ui::BeginRow(24);
  // The link's wording follows startup_pending first, then seal_pending, and otherwise reads "Sign
  // out". The click is acted on only after EndCard and PopLayout, so the card and the layout are
  // closed before FollowLockLink runs.
  const bool follow = ui::Link(startup_pending ? "Sign in with password instead"
                               : seal_pending  ? "Skip (ask for my password next time)"
                                               : "Sign out");
  ui::EndRow();
  ui::EndCard();
  ui::PopLayout(false);
  if (follow) FollowLockLink();
}

// A row 44 high: the title at +3 and the description at +23, in a rect that leaves 60 at the right
// for the switch. Every flip of the switch saves the config at once.
void AppLock::ToggleRow(std::string_view title, std::string_view description, std::string_view id,
                        bool& value) {
  const ui::Theme& theme = ui::GetTheme();
  TextEngine* engine = ui::GetTextSystem();
  ui::BeginRow(44);
  const Rect rect = ui::NextItemRect(-60, 44);
  engine->DrawText(ui::GetRenderer(), Vec2{rect.x, rect.y + 3}, title, 1, theme.font_size,
                   theme.text);
  engine->DrawText(ui::GetRenderer(), Vec2{rect.x, rect.y + 23}, description, 0,
                   theme.font_size_small, theme.text_faint);
  ui::AlignRight(44);
  if (ui::Switch("##" + std::string(id), value)) Save();
  ui::EndRow();
}

// The card has three states. While the keyring has not answered, it shows only a caption. With the
// lock off, it shows the form to turn it on. With the lock on, it shows the idle choice, the two
// toggles, the buttons and the dialogs.
void AppLock::DrawSettingsCard() {
  const ui::Theme& theme = ui::GetTheme();
  ui::BeginCard("##applock", 0, 22);
  DrawSectionTitle("App lock",
                   "Ask for a passcode when the app opens and after it has been left idle. Your "
                   "remembered sign-in is encrypted with this passcode.");
  ui::Spacing(4);
  if (!StateKnown()) {
    // The lock may be on: offering to turn it on would replace it.
    ui::Caption("The app lock's settings are read once the system keyring answers.");
    ui::EndCard();
    return;
  }
  // The turn-on form writes into new_passcode and confirm_passcode, the same buffers the change
  // dialog uses. The button is disabled while a key is being derived.
  if (!config.enabled) {
    ui::BeginColumns(2, -1, nullptr);
    ui::TextField("Passcode", new_passcode, PasscodeOptions(false, "At least 6 characters"));
    ui::NextColumn();
    ui::TextField("Confirm passcode", confirm_passcode, PasscodeOptions(false));
    ui::EndColumns();
    ui::Caption("Digits or letters. A longer passcode is much harder to guess.");
    ui::Spacing(4);
    ui::BeginRow(theme.button_height);
    if (ui::Button(Deriving() ? "Turning on..." : "Turn on app lock", ui::ButtonVariant::Primary,
                   kIconLock, 0, !Deriving())) {
      TurnOn();
    }
    ui::EndRow();
    ui::EndCard();
    return;
  }

  ui::BeginRow(theme.control_height);
  // The label keeps the row's width less the combo and one spacing, and its text sits 8 below the
  // row's top.
  const Rect label = ui::NextItemRect(-(theme.spacing + kIdleComboWidth), theme.control_height);
  ui::GetTextSystem()->DrawText(ui::GetRenderer(), Vec2{label.x, label.y + 8},
                                "Auto-lock when idle for", 1, theme.font_size, theme.text);
  int index = applock::IdleChoiceIndex(config.idle_minutes);
  // The choice is stored and saved only for a non-negative index, which is then cast to size_t to
  // look up IdleChoiceMinutes.
  if (ui::Combo("##idle", index, applock::IdleChoiceLabels, kIdleComboWidth) && index >= 0) {
    config.idle_minutes = applock::IdleChoiceMinutes[static_cast<size_t>(index)];
    Save();
  }
  ui::EndRow();
  ui::Spacing(4);
  ToggleRow("Lock when minimised", "Locks as soon as the window is minimised", "min",
            config.lock_on_minimize);
  // The system's own lock on Linux is the desktop session's lock (logind), not a key of Windows.
  ToggleRow("Lock with the desktop", "Locks when you lock the desktop session or the PC sleeps",
            "sys", config.lock_on_system_lock);
  ui::Spacing(6);
  ui::BeginRow(theme.button_height);
  // Locking now needs a signed-in session. The tooltip attaches to this button, the one drawn just
  // before it.
  if (ui::Button("Lock now", ui::ButtonVariant::Primary, kIconLock, 0, SignedIn())) LockNow();
  ui::SetTooltip("Ctrl+L");
  if (ui::Button("Change passcode", ui::ButtonVariant::Secondary, kIconEdit, 0, !Deriving())) {
    // All three buffers are wiped before the change dialog opens. Nothing left from the turn-on
    // form, which shares new_passcode and confirm_passcode, or from an earlier dialog shows in it.
    SecureWipe(current_passcode);
    SecureWipe(new_passcode);
    SecureWipe(confirm_passcode);
    change_open = true;
  }
  if (ui::Button("Turn off", ui::ButtonVariant::DangerGhost, 0, 0, !Deriving())) {
    // The turn-off dialog uses only current_passcode, so only that buffer is wiped.
    SecureWipe(current_passcode);
    disable_open = true;
  }
  ui::EndRow();
  ui::EndCard();
  DrawModals();
}

// Both dialogs share one lockout reading per frame. The lambda draws the countdown, and asks for
// the next redraw, only while a lockout runs. Each dialog closes through the flag it passes to
// BeginModal.
void AppLock::DrawModals() {
  const ui::Theme& theme = ui::GetTheme();
  const int64_t lockout = LockoutRemaining();
  const bool locked_out = lockout >= 1;
  auto lockout_line = [&] {
    if (!locked_out) return;
    ui::TextWrapped(LockoutLine(lockout), theme.danger, theme.font_size_small + 1, 0);
    ui::RequestRedrawIn(UntilCountdownChanges());
  };

  if (ui::BeginModal("##lockchange", "Change passcode", &change_open, 460)) {
    ui::TextField("Current passcode", current_passcode, PasscodeOptions(true));
    ui::TextField("New passcode", new_passcode, PasscodeOptions(false, "At least 6 characters"));
    ui::TextField("Confirm new passcode", confirm_passcode, PasscodeOptions(false));
    lockout_line();
    ui::BeginModalFooter();
    if (ui::ModalFooterButton(Deriving() ? "Saving..." : "Change", ui::ButtonVariant::Primary,
                              !Deriving() && !locked_out)) {
      ChangePasscode();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) change_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }

  if (ui::BeginModal("##lockoff", "Turn off app lock", &disable_open, 460)) {
    ui::TextWrapped("Enter your passcode to turn the app lock off. Your remembered sign-in will "
                    "no longer be encrypted with it.",
                    theme.text_muted, theme.font_size, 0);
    ui::Spacing(6);
    ui::TextField("Passcode", current_passcode, PasscodeOptions(true));
    lockout_line();
    ui::BeginModalFooter();
    // Turning off needs a non-empty passcode, besides no derivation and no running lockout.
    if (ui::ModalFooterButton(Deriving() ? "Checking..." : "Turn off", ui::ButtonVariant::Danger,
                              !Deriving() && !locked_out && !current_passcode.empty())) {
      TurnOff();
    }
    if (ui::ModalFooterButton("Cancel", ui::ButtonVariant::Secondary, true)) disable_open = false;
    ui::EndModalFooter();
    ui::EndModal();
  }
}
