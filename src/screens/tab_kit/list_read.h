// A list a screen reads from the service, and what the screen may say of it. Until the first
// answer nothing is known of the list, so neither its rows nor its empty text ("No ...") are
// drawn, only that it loads; a failed read says so with a Retry, above the last list that did
// arrive, if any. A list draws its rows or its empty text only when Ready says so, so that no
// list is called empty before it answered. An answer whose list is no list is a failure too.
//
//   load:   read.Sent(); Get(..., [](r) { if (read.Take(r, r.data.Get("rows"), "Failed ..."))
//                                           rows = r.data.Get("rows"); })
//   draw:   bool retry = false;
//           if (read.Ready("Loading ...", &retry)) { rows, or the empty text }
//           if (retry) load again;
#pragma once

#include <string>
#include <string_view>
#include <utility>

#include "core/api.h"
#include "core/json.h"
#include "ui/composites.h"

namespace tabkit {

// The failure a list read's answer is, where `list` is the part of it the screen reads: empty
// when the answer succeeded and `list` is a list; else the answer's message, or `failed`, and
// for a success whose list has another shape (a list that is no list) kUnexpectedAnswer.
std::string ListAnswerError(const ApiResult& r, const json::Value& list, std::string_view failed);
// The same for an answer whose list a reader of its own found or not (`listed`): one that reads
// several shapes, or several lists, or a list the answer may leave out, or a record beside it
// (IsRecord, record_read.h).
std::string ListAnswerError(const ApiResult& r, bool listed, std::string_view failed);
// A list the record may leave out (one that is none until set) or a list; false for any other
// value in its place.
bool ListOrLeftOut(const json::Value& record, std::string_view member);

class ListRead {
 public:
  // The list is read (first or again): a failure shown goes; an earlier answer stays shown
  // meanwhile.
  void Sent() { error_.clear(); }
  // Its answer arrived; the rows are the caller's.
  void Answered() {
    answered_ = true;
    error_.clear();
  }
  // Its read failed: the failure is shown until the list is read again.
  void Failed(std::string error) { error_ = std::move(error); }
  // The answer to its read, `list` being the part the screen reads: true when it is a list and
  // the read has answered (the rows are the caller's to take); else the read failed
  // (ListAnswerError), and the rows shown before stay.
  bool Take(const ApiResult& r, const json::Value& list, std::string_view failed) {
    return Take(r, list.kind == json::Kind::Array, failed);
  }
  bool Take(const ApiResult& r, bool listed, std::string_view failed) {
    std::string error = ListAnswerError(r, listed, failed);
    if (!error.empty()) {
      Failed(std::move(error));
      return false;
    }
    Answered();
    return true;
  }

  bool answered() const { return answered_; }
  const std::string& error() const { return error_; }

  // After a failure draws the error card, whose Retry sets *retry (no Retry when retry is null);
  // before the first answer, and no failure, the loading caption over a skeleton of the shape
  // given. True when the list (its rows or its empty text) is to be drawn: once it has answered,
  // under the card of a later failure too.
  bool Ready(std::string_view loading, bool* retry, int shape = kSkeletonList) const;

 private:
  bool answered_ = false;
  std::string error_;
};

}  // namespace tabkit
