// The composite widgets every screen and tab shares, built from the toolkit's widgets: an error
// card with a retry action, loading placeholders, a label/value row, page and section titles, a
// status badge coloured by its word, a secret field with reveal, copy and generate, and a
// multi-select list of checkboxes. What must survive between frames (a revealed flag, the
// selected items) belongs to the caller and is passed by pointer.
#pragma once

#include <functional>
#include <initializer_list>
#include <string>
#include <string_view>
#include <vector>

// A card with a warning glyph and the message; with a retry flag, a "Retry" button sets it.
void DrawErrorCard(const std::string& message, bool* retry);

// Loading placeholders under a spinner and a caption: 0 nothing more, 1 a list, 2 two cards,
// 3 a dashboard.
enum SkeletonShape : int {
  kSkeletonCaptionOnly = 0,
  kSkeletonList = 1,
  kSkeletonCards = 2,
  kSkeletonDashboard = 3,
};
void DrawSkeletonCards(std::string_view caption, int shape);

// A label on the left and its value on the right of a 26-DIP row; a copyable value copies itself.
void DrawKeyValue(std::string_view label, std::string_view value, bool monospace, bool copyable);

void DrawPageTitle(std::string_view title, std::string_view subtitle);
void DrawSectionTitle(std::string_view title, std::string_view subtitle);

// A badge whose colours follow the status word ("active" success, "expired" danger, ...); the
// word is shown with its first letter upper-cased.
void DrawStatusBadge(std::string_view status);

// 20 asterisks, "...", then the last keep characters (the whole secret when it is not longer);
// the empty secret stays empty.
std::string MaskSecret(const std::string& secret, size_t keep);

// A masked secret with reveal and copy buttons and, with generate, a Generate/Regenerate button;
// true when that one was clicked. revealed may be null (always masked, no reveal button).
bool DrawSecretField(std::string_view label, const std::string& secret, bool* revealed,
                     bool generate, std::string_view placeholder);

// Checkboxes for the options, flowing into rows; checking appends to selected, unchecking removes
// every equal entry. label_for, when set, adds a description after each option. True when the
// selection changed; with no options only empty_text is shown.
bool CheckboxList(std::string_view id, const std::vector<std::string>& options,
                  std::vector<std::string>* selected, std::string_view empty_text,
                  const std::function<std::string(const std::string&)>& label_for = {});

// The first non-empty text ("message", else "error", else a fixed text); empty when all are.
std::string FirstNonEmpty(std::initializer_list<std::string_view> texts);
