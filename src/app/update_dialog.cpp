/*
 * Draws the updater's two faces from the Updater's public fields each frame: the "Update
 * available" modal and the settings card. Neither keeps state of its own. They read state,
 * version, notes and error. They act by setting show_banner or by calling Install, SkipVersion,
 * Check and the settings' Change and Save. The dialog returns at once unless show_banner is set,
 * and the card's install button only sets that flag, so an install always starts from the dialog.
 */
#include "app/update_dialog.h"

#include "app/updater.h"
#include "core/settings.h"
#include "core/text.h"
#include "platform/text_engine.h"
#include "ui/button.h"
#include "ui/choice.h"
#include "ui/composites.h"
#include "ui/display.h"
#include "ui/layout.h"
#include "ui/modal.h"
#include "ui/text_style.h"
#include "ui/theme.h"

namespace {

// Icon code points passed to ui::Button: the card's install button uses the first and its check
// button the second.
constexpr uint32_t kGlyphDownload = 0xE896;
constexpr uint32_t kGlyphRefresh = 0xE72C;

}  // namespace

// The modal is bound to show_banner, so closing it clears the flag. `installing` is read once
// before the buttons, so a click on Update now changes the labels and enabled buttons only from
// the next frame.
void DrawUpdateDialog(Updater& u) {
  if (!u.show_banner) return;
  const ui::Theme& t = ui::GetTheme();
  const bool installing = u.state == Updater::kInstalling;
  if (ui::BeginModal("update", "Update available", &u.show_banner, 480)) {
    ui::TextWrappedMuted(
        StrFormat("Version %s is available. You have %s.", u.version.c_str(), Updater::kCurrentVersion));
    if (!u.notes.empty()) {
      // The notes are not signed: plain text, never a link.
      ui::Spacing(4);
      ui::TextWrapped(u.notes, t.text_muted, t.font_size, kFontRegular);
    }
    if (installing) {
      ui::Spacing(6);
      ui::BeginRow(24);
      ui::Spinner(16);
      ui::TextStyled("Downloading and verifying...", t.text_muted, kFontRegular, t.font_size);
      ui::EndRow();
    }
    ui::BeginModalFooter();
    // Enabled only in kAvailable, so after a failed install (kFailed) the dialog offers only Later
    // and Skip this version.
    if (ui::ModalFooterButton(installing ? "Updating..." : "Update now", ui::ButtonVariant::Primary,
                              u.state == Updater::kAvailable)) {
      u.Install();
    }
    // Later only clears the flag and saves nothing, unlike Skip this version, which records the
    // version in the settings.
    if (ui::ModalFooterButton("Later", ui::ButtonVariant::Secondary, !installing)) {
      u.show_banner = false;
    }
    if (ui::ModalFooterButton("Skip this version", ui::ButtonVariant::Ghost, !installing)) {
      u.SkipVersion();
    }
    ui::EndModalFooter();
    ui::EndModal();
  }
  // A download in progress cannot be dismissed (Escape, the close button).
  if (installing && !u.show_banner) u.show_banner = true;
}

// The two text lines are drawn at fixed offsets (3 and 23) inside a 44-high row, starting at the
// row's next x. The switch is right-aligned in 40 units, and taking 60 from the text width leaves
// room for it.
void DrawUpdateSettingsCard(Updater& u) {
  const ui::Theme& t = ui::GetTheme();
  Settings& settings = u.settings();
  ui::BeginCard("##updates", 0, 22);
  DrawSectionTitle("Updates", StrFormat("Velmora Desktop %s. Updates are signed and verified "
                                            "before they are installed.",
                                            Updater::kCurrentVersion));
  ui::Spacing(4);
  ui::BeginRow(44);
  const ui::LayoutFrame* row = ui::CurrentLayout();
  const float x = row->row_next_x;
  const float top = row->row_y;
  const float text_width = ui::AvailableWidth() - 60;
  ui::TextCut({x, top + 3}, "Check for updates automatically", text_width, kFontMedium, t.font_size,
              t.text);
  ui::TextCut({x, top + 23}, "At startup and every few hours", text_width, kFontRegular,
              t.font_size_small, t.text_faint);
  ui::AlignRight(40);
  // The switch edits a local copy; only a change goes through Settings::Change and is saved at
  // once.
  bool automatic = settings.auto_update;
  if (ui::Switch("##autoupdate", automatic)) {
    settings.Change(&Settings::Values::auto_update, automatic);
    settings.Save();
  }
  ui::EndRow();
  ui::Spacing(4);
  ui::BeginRow(t.button_height);
  // With an update found, the button only opens the dialog. Otherwise it checks, and it is
  // disabled while checking or installing. Check(true) marks the check as manual, so its outcome
  // is toasted.
  if (u.state == Updater::kAvailable) {
    if (ui::Button("Install " + u.version, ui::ButtonVariant::Primary, kGlyphDownload, 0, true)) {
      u.show_banner = true;
    }
  } else {
    const bool busy = u.state == Updater::kChecking || u.state == Updater::kInstalling;
    if (ui::Button(u.state == Updater::kChecking ? "Checking..." : "Check for updates",
                   ui::ButtonVariant::Secondary, kGlyphRefresh, 0, !busy)) {
      u.Check(true);
    }
  }
  // A network failure returns to kIdle, so no line shows here. Only an invalid manifest or a
  // failed install reaches kFailed with error set.
  if (u.state == Updater::kUpToDate) ui::TextMuted("You're up to date.");
  if (u.state == Updater::kFailed) {
    ui::TextStyled(u.error, t.danger, kFontRegular, t.font_size_small);
  }
  ui::EndRow();
  ui::EndCard();
}
