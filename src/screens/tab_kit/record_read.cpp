/*
 * Reads service records defensively. Each reader of one kind turns a JSON value into an optional
 * that is empty when the value has the wrong shape. MemberReader applies these readers member by
 * member and returns a fallback for each miss. It writes the dotted path of every present but
 * unreadable member into an unread list, which every nested reader shares. RecordAnswerError fails
 * an answer whose record is not an object, whose named lists are not arrays, or, in one overload,
 * whose reader missed a member. RecordRead keeps whether the last answer held a form, next to a
 * ListRead that draws it.
 */
#include "screens/tab_kit/record_read.h"

#include <utility>

#include "ui/time_format.h"

namespace tabkit {

namespace {

// The value a member was given: none where it is null or left out (a value never set).
const json::Value* Given(const json::Value& record, std::string_view member) {
  const json::Value* v = record.Find(member);
  return v && v->kind != json::Kind::Null ? v : nullptr;
}

}  // namespace

// Only an object is a record. A named list that is null or left out passes, and only one that is
// present but not an array fails the record.
bool IsRecord(const json::Value& record, std::initializer_list<std::string_view> lists) {
  if (record.kind != json::Kind::Object) return false;
  for (const std::string_view member : lists) {
    const json::Value* list = Given(record, member);
    if (list && list->kind != json::Kind::Array) return false;
  }
  return true;
}

std::optional<bool> TrueOrFalseOf(const json::Value& v) {
  if (v.kind != json::Kind::Bool) return std::nullopt;
  return v.boolean;
}

// Bools and numbers are both accepted as switches. Null, arrays and objects are rejected.
std::optional<bool> SwitchOf(const json::Value& v) {
  switch (v.kind) {
    case json::Kind::Bool:
    case json::Kind::Number: return v.AsBool(false);
    case json::Kind::String: {
      // AsBool answers its fallback for text it cannot read: two different ones tell it apart.
      const bool on = v.AsBool(false);
      if (on != v.AsBool(true)) return std::nullopt;
      return on;
    }
    default: return std::nullopt;
  }
}

std::optional<std::string> TextOf(const json::Value& v) {
  if (v.kind != json::Kind::String) return std::nullopt;
  return v.string;
}

// Strings, numbers and bools become their text through ToString. Null, arrays and objects have no
// scalar text.
std::optional<std::string> ScalarTextOf(const json::Value& v) {
  if (v.kind != json::Kind::String && v.kind != json::Kind::Number &&
      v.kind != json::Kind::Bool) {
    return std::nullopt;
  }
  return v.ToString();
}

std::optional<int64_t> WholeOf(const json::Value& v) {
  // AsInt answers its fallback for what it cannot read: two different ones tell it apart.
  const int64_t low = v.AsInt(0);
  if (low != v.AsInt(1)) return std::nullopt;
  return low;
}

std::optional<int64_t> TimeOf(const json::Value& v) {
  if (v.kind == json::Kind::Number) return JsonTimeToEpoch(v);
  if (v.kind != json::Kind::String) return std::nullopt;
  // JsonTimeToEpoch answers 0 for text it cannot read as for no time: only empty text and the
  // text of a number (0 too) are read as that.
  const int64_t at = JsonTimeToEpoch(v);
  // Empty text and digit-only text ("0", "0.0") are accepted as time 0. Text such as "soon" that
  // also reads as 0 holds a letter, so it is rejected. Any non-zero result is accepted as it
  // stands.
  if (at == 0 && v.string.find_first_not_of("0123456789.") != std::string::npos) {
    return std::nullopt;
  }
  return at;
}

std::optional<std::vector<std::string>> NamesOf(const json::Value& v) {
  if (v.kind != json::Kind::Array) return std::nullopt;
  // One item that is not scalar text rejects the whole list; the other items are not kept. Records
  // does the opposite and skips a bad item.
  for (const json::Value& item : v.array) {
    if (!ScalarTextOf(item)) return std::nullopt;
  }
  return v.AsStringList();
}

// The top reader starts with an empty prefix and a fresh unread list. Every nested reader shares
// that list, so a miss at any depth shows on the top reader.
MemberReader::MemberReader(const json::Value& record)
    : MemberReader(record, "", std::make_shared<std::vector<std::string>>()) {}

MemberReader::MemberReader(const json::Value& record, std::string prefix,
                           std::shared_ptr<std::vector<std::string>> unread)
    : record_(record), prefix_(std::move(prefix)), unread_(std::move(unread)) {}

void MemberReader::NoteUnread(std::string_view member) {
  unread_->push_back(prefix_ + std::string(member));
}

// A path counts as read unless it appears in the shared unread list. The list is scanned in full
// on each call.
bool MemberReader::Read(std::string_view member) const {
  const std::string path = prefix_ + std::string(member);
  for (const std::string& unread : *unread_) {
    if (unread == path) return false;
  }
  return true;
}

// A member that is absent or null gives left_out and is not noted. One that is present but
// unreadable gives left_out and is noted as unread.
template <typename T, typename Reading>
T MemberReader::Take(std::string_view member, Reading reading, T left_out) {
  const json::Value* present = Given(record_, member);
  if (!present) return left_out;
  std::optional<T> value = reading(*present);
  if (!value) {
    NoteUnread(member);
    return left_out;
  }
  return std::move(*value);
}

bool MemberReader::TrueOrFalse(std::string_view member, bool left_out) {
  return Take<bool>(member, TrueOrFalseOf, left_out);
}

bool MemberReader::Switch(std::string_view member, bool left_out) {
  return Take<bool>(member, SwitchOf, left_out);
}

std::string MemberReader::Text(std::string_view member) {
  return Take<std::string>(member, TextOf, std::string());
}

std::string MemberReader::ScalarText(std::string_view member) {
  return Take<std::string>(member, ScalarTextOf, std::string());
}

int64_t MemberReader::Whole(std::string_view member, int64_t left_out) {
  return Take<int64_t>(member, WholeOf, left_out);
}

int64_t MemberReader::Time(std::string_view member) {
  return Take<int64_t>(member, TimeOf, 0);
}

std::vector<std::string> MemberReader::Names(std::string_view member) {
  const json::Value* v = Given(record_, member);
  if (!v) return {};
  std::optional<std::vector<std::string>> names = NamesOf(*v);
  if (!names) {
    NoteUnread(member);
    return {};
  }
  return std::move(*names);
}

// A non-object member is noted, and a missing or null one is not. Either way the nested reader
// runs over json::Value::Null(), with its prefix extended, for example "owner.". Members read
// through it are then reported as "owner.name".
MemberReader MemberReader::Record(std::string_view member) {
  const json::Value* v = Given(record_, member);
  if (v && v->kind != json::Kind::Object) NoteUnread(member);
  const json::Value& inner = v && v->kind == json::Kind::Object ? *v : json::Value::Null();
  return MemberReader(inner, prefix_ + std::string(member) + ".", unread_);
}

std::vector<MemberReader> MemberReader::Records(std::string_view member) {
  std::vector<MemberReader> items;
  const json::Value* v = Given(record_, member);
  if (!v) return items;
  if (v->kind != json::Kind::Array) {
    NoteUnread(member);
    return items;
  }
  const std::string path = prefix_ + std::string(member) + ".";
  for (size_t i = 0; i < v->array.size(); ++i) {
    if (v->array[i].kind != json::Kind::Object) {
      // A non-object item is skipped and noted by its index. In a top-level "rows", the third item
      // becomes "rows.2", and a good first item gets the prefix "rows.0.".
      unread_->push_back(path + std::to_string(i));
      continue;
    }
    items.push_back(MemberReader(v->array[i], path + std::to_string(i) + ".", unread_));
  }
  return items;
}

std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              std::string_view failed,
                              std::initializer_list<std::string_view> lists) {
  return ListAnswerError(r, IsRecord(record, lists), failed);
}

std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              const MemberReader& read, std::string_view failed,
                              std::initializer_list<std::string_view> lists) {
  // This overload also fails an otherwise valid answer when the reader noted any member as unread.
  return ListAnswerError(r, IsRecord(record, lists) && read.AllRead(), failed);
}

// Every answer sets answered_, but held_ follows the latest answer only. A failure after a good
// read therefore clears held_, even though the ListRead keeps its earlier answer.
bool RecordRead::Take(std::string error) {
  answered_ = true;
  held_ = error.empty();
  if (held_) {
    read_.Answered();
  } else {
    read_.Failed(std::move(error));
  }
  return held_;
}

bool RecordRead::Ready(std::string_view loading, bool* retry, int shape) const {
  // The card of a failure, or the form it holds; else a read is out for a form that holds none.
  if (held_ || !read_.error().empty()) return read_.Ready(loading, retry, shape) && held_;
  DrawSkeletonCards(loading, shape);
  return false;
}

}  // namespace tabkit
