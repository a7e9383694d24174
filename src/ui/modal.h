// Modal dialogs: a dim overlay over the whole window, a centred panel with a title, a close
// button, a scrolling body and a row of footer buttons. The caller owns a bool that says whether
// the modal is open and passes it every frame; the close button, Escape and the footer buttons
// only clear it. A modal raises the drawing layer (2 at the top level, 4 inside another, ...) and
// blocks everything under it.
//
//   if (BeginModal(...)) { body... BeginModalFooter(); ModalFooterButton... (rightmost first);
//                          EndModalFooter(); EndModal(); }
#pragma once

#include <string_view>

namespace ui {

// False, drawing nothing, when open is null or false; otherwise draws the modal's frame, opens its
// body and returns true, and the caller must call EndModal.
bool BeginModal(std::string_view label, std::string_view title, bool* open, float width);
void EndModal();

// The footer row: buttons are placed right to left, the first one called rightmost.
void BeginModalFooter();
bool ModalFooterButton(std::string_view label, int variant, bool enabled);
void EndModalFooter();
// The footer of an editing dialog: "Save", which reads "Saving..." and is disabled while `busy`,
// and "Cancel", which closes the dialog through *open. True when Save was clicked. The dialog
// stays open until its owner closes it, so that a failed save loses nothing typed.
bool SaveCancelFooter(bool busy, bool* open);

// A complete confirmation dialog: 1 in the frame its confirm button is clicked, -1 for Cancel,
// 0 otherwise (also when closed by Escape or the close button). With a typed word, the confirm
// button stays disabled until the user has typed exactly that word; each opening starts empty.
int ConfirmModal(std::string_view label, bool* open, std::string_view title,
                 std::string_view message, std::string_view confirm_label, bool danger,
                 std::string_view typed_word);

}  // namespace ui
