// A record a form reads from the service and saves back whole: a section's settings, a banner, a
// policy, a collaborator's permission set. What a form shows of a record it could not read passes
// for the service's, and its save writes that over what the service holds: a record of another
// shape is a failed read, as a failure is, and nothing built from it is sent.
//
//   load:  error = RecordAnswerError(r, r.data.Get("settings"), "Failed ...");
//          if (!error.empty()) { the form's failure path, no save offered; return; }
#pragma once

#include <initializer_list>
#include <string>
#include <string_view>

#include "core/api.h"
#include "core/json.h"

namespace tabkit {

// A record the form can take: an Object whose members named in `lists` are lists or left out
// (none until set). Anything else in its place (left out, text, a number, null) is no record.
bool IsRecord(const json::Value& record, std::initializer_list<std::string_view> lists = {});

// The failure a form's read is, where `record` is the part of the answer it shows and saves:
// empty when the answer succeeded and IsRecord; else the answer's message, or `failed`, and for
// a success that holds no record kUnexpectedAnswer.
std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              std::string_view failed,
                              std::initializer_list<std::string_view> lists = {});

}  // namespace tabkit
