#include "screens/tab_kit/record_read.h"

#include "screens/tab_kit/list_read.h"

namespace tabkit {

bool IsRecord(const json::Value& record, std::initializer_list<std::string_view> lists) {
  if (record.kind != json::Kind::Object) return false;
  for (const std::string_view member : lists) {
    if (!ListOrLeftOut(record, member)) return false;
  }
  return true;
}

std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              std::string_view failed,
                              std::initializer_list<std::string_view> lists) {
  return ListAnswerError(r, IsRecord(record, lists), failed);
}

}  // namespace tabkit
