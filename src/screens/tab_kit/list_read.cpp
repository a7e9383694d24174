/*
 * Turns an answer into a list read's error text, and draws the error card, the loading skeleton or
 * nothing, according to the read's state.
 */
#include "screens/tab_kit/list_read.h"

#include "ui/context.h"

namespace tabkit {

std::string ListAnswerError(const ApiResult& r, const json::Value& list, std::string_view failed) {
  return ListAnswerError(r, list.kind == json::Kind::Array, failed);
}

std::string ListAnswerError(const ApiResult& r, bool listed, std::string_view failed) {
  // A failed call gives its own message, or `failed`. A successful call is an error only when its
  // list is not a list.
  if (!r.ok) return r.ErrorOr(failed);
  return listed ? std::string() : std::string(kUnexpectedAnswer);
}

bool ListOrLeftOut(const json::Value& record, std::string_view member) {
  const json::Value* list = record.Find(member);
  return list == nullptr || list->kind == json::Kind::Array;
}

bool ListRead::Ready(std::string_view loading, bool* retry, int shape) const {
  // The error card is drawn whether or not an answer came earlier. The list is still drawn beneath
  // it when one did, and when none did only the card shows.
  if (!error_.empty()) {
    // Scoped by the list: two lists of one screen may both have failed.
    ui::PushId(loading);
    DrawErrorCard(error_, retry);
    ui::PopId();
    return answered_;
  }
  if (answered_) return true;
  DrawSkeletonCards(loading, shape);
  return false;
}

}  // namespace tabkit
