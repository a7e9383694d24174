// The body of a save. A new record's body (a POST) carries every member the editor builds. An edit
// whose request changes only the members it carries (a PATCH) carries a member only where the
// user changed a field it is built from, and what names the request (a message limit). Whether a
// field changed is judged on the field as the user left it against the field as the editor showed
// it when it opened, before any trimming, parsing or conversion: edge spaces taken off a text are
// a change, though both trim to the same. A member the user left is not sent, so the service
// keeps what it holds whatever the editor's copy of the record says: that copy can be older than
// the service (another client changed the record since it was read, or a re-read after a save has
// not answered), and it shows a member the record left out, or holds in a form the editor does
// not send back, as what it read in its place.
//
//   tabkit::SaveBody body(editing);
//   body.Set("notes", form.notes, shown.notes, Trim(form.notes));
//   body.Always("limit", LimitNumber(limit));
//   return body.Take();
#pragma once

#include <string_view>
#include <utility>

#include "core/json.h"

namespace tabkit {

class SaveBody {
 public:
  // `editing`: the save of a record the service holds (a PATCH); false for a new one.
  explicit SaveBody(bool editing) : editing_(editing) {}

  // Sets `member` to `value`, built from a field (several compared as one: a tuple) that the user
  // left as `left` and the editor showed as `shown`; an edit leaves it out where they are equal.
  template <class Field>
  void Set(std::string_view member, const Field& left, const Field& shown, json::Value value) {
    if (!editing_ || !(left == shown)) body_.Set(member, std::move(value));
  }
  // A member only a new record's body carries (what it starts with).
  void New(std::string_view member, json::Value value);
  // A member that names the request rather than the record: in every body.
  void Always(std::string_view member, json::Value value) { body_.Set(member, std::move(value)); }

  json::Value Take() { return std::move(body_); }

 private:
  bool editing_;
  json::Value body_ = json::Value::Object();
};

}  // namespace tabkit
