// The body of an edit whose request changes only the members it carries (a PATCH). What the user
// did not change goes back only where it is exactly what the service holds: the editor shows a
// member the record left out, or holds in a form the editor does not send back (a JSON value
// edited as text, a default put in place of a value not understood, a switch it sends as on),
// as what it read in its place, and sending that would change at the service what the user
// never touched. Left out of the save, the member stays as the service holds it.
//
//   json::Value body = BuildBody(form);                       // as the editor sends an edit
//   tabkit::LeaveOutUnaskedChanges(&body, BuildBody(FormOf(record)), record, {"limit"});
#pragma once

#include <initializer_list>
#include <string_view>

#include "core/json.h"

namespace tabkit {

// Removes from `body` each member whose value is the same as in `as_read` (the body the editor
// builds from the record as it read it: the user did not change it) and is not the value
// `record` holds for it (left out counts as none). The members in `kept` are no part of the
// record (a message limit) and stay.
void LeaveOutUnaskedChanges(json::Value* body, const json::Value& as_read,
                            const json::Value& record,
                            std::initializer_list<std::string_view> kept = {});

}  // namespace tabkit
