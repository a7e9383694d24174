// The frame the Forum and Portal tabs share: the header with "Open forum" and refresh, the bar of
// the sections of one group the signed-in user may see (or "No access"), loading a section once
// or on request, and the one confirmation dialog of the tab. A tab adds its sections' loading and
// drawing.
#pragma once

#include <array>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "screens/tab.h"
#include "tabs/forum/forum_model.h"

namespace forum {

class FrameTab : public Tab {
 public:
  // portal: the Portal group of the section table instead of the Forum group; first: the section
  // shown until the user picks another.
  FrameTab(DashboardScreen& owner, bool portal, int first);

  void Draw() final;
  void OnOpen() final;
  void Refresh() final { LoadSection(section, true); }

 protected:
  // Starts loading a section of this tab's group.
  virtual void LoadSectionData(int id) = 0;
  // Draws the current section under the bar.
  virtual void DrawSection(int id) = 0;

  // The sections of this tab's group the user may view or edit, in table order.
  std::vector<int> Viewable() const;
  bool CanView(int id) const;
  bool CanEdit(int id) const;
  // Loads a section the first time it is shown, or again when forced.
  void LoadSection(int id, bool force);

  // Opens the tab's confirmation; on_confirm runs once when the user confirms.
  void Ask(std::string title, std::string message, std::string confirm_label,
           std::function<void()> on_confirm, bool danger);
  void OpenForum();

  int section;

 private:
  void DrawConfirmation();

  const bool portal_;
  std::array<bool, kSectionCount> loaded_{};

  bool ask_open_ = false;
  bool ask_danger_ = true;
  std::string ask_title_;
  std::string ask_message_;
  std::string ask_confirm_label_;
  std::function<void()> ask_on_confirm_;
};

// A setting with its switch at the right; the value changes only when editable.
void ToggleRow(std::string_view id, std::string_view title, std::string_view description,
               bool* value, bool editable);

}  // namespace forum
