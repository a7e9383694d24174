// A row of a list that an editor opens on, after a save of its record: until the list is read
// again, the row holds what was saved, so that the editor opened again meanwhile shows the saved
// values and its next save does not send the older ones back. The save's answer is the record as
// the service now holds it where it carries one; else what was sent stands for it, put over the
// row (a PATCH changes only the members it carries; a record sent whole carries them all).
//
//   done:  if (r.ok) tabkit::HoldSaved(&rows, [id](const json::Value& row) { ... }, sent,
//                                      r.data.Get("record"));
//          then the list is read again through its slot, which ends a read sent before the save.
#pragma once

#include <functional>
#include <initializer_list>
#include <string_view>

#include "core/json.h"

namespace tabkit {

// The row as the save left it: the members of `answered` (the record the save's answer carries)
// put over the row when it is a record (a non-empty Object); else the members of `sent`, but those
// in `not_kept` (a secret the row never carries, a choice that is no part of the record).
json::Value SavedRow(const json::Value& row, const json::Value& sent, const json::Value& answered,
                     std::initializer_list<std::string_view> not_kept = {});

// The row of `list` (an array) that `is_row` picks now holds what was saved (SavedRow); false
// when the list holds no such row (a read again has dropped it meanwhile).
bool HoldSaved(json::Value* list, const std::function<bool(const json::Value&)>& is_row,
               const json::Value& sent, const json::Value& answered,
               std::initializer_list<std::string_view> not_kept = {});

}  // namespace tabkit
