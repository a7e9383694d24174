/*
 * Rebuilds one list row after a save: SavedRow puts the answer's record over the row, or, failing
 * that, the sent members minus not_kept, and HoldSaved finds the row in an array by predicate and
 * replaces it with that result.
 */
#include "screens/tab_kit/saved_row.h"

#include <algorithm>

namespace tabkit {

json::Value SavedRow(const json::Value& row, const json::Value& sent, const json::Value& answered,
                     std::initializer_list<std::string_view> not_kept) {
  // A row of another kind (a bare name) has no members to hold.
  if (row.kind != json::Kind::Object) return row;
  json::Value saved = row;
  // A non-empty answered record wins outright, and `sent` is ignored, so not_kept has no effect
  // here; e.g. answered {name:"b"} over row {id:1,name:"a"} gives {id:1,name:"b"}.
  if (answered.kind == json::Kind::Object && !answered.members.empty()) {
    for (const json::Value::Member& m : answered.members) saved.Set(m.first, m.second);
    return saved;
  }
  for (const json::Value::Member& m : sent.members) {
    if (std::find(not_kept.begin(), not_kept.end(), m.first) != not_kept.end()) continue;
    saved.Set(m.first, m.second);
  }
  return saved;
}

bool HoldSaved(json::Value* list, const std::function<bool(const json::Value&)>& is_row,
               const json::Value& sent, const json::Value& answered,
               std::initializer_list<std::string_view> not_kept) {
  if (list->kind != json::Kind::Array) return false;
  // Only the first row that is_row accepts is replaced; any later match is left as it was.
  for (json::Value& row : list->array) {
    if (!is_row(row)) continue;
    row = SavedRow(row, sent, answered, not_kept);
    return true;
  }
  return false;
}

}  // namespace tabkit
