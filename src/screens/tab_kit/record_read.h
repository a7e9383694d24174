// A record a form reads from the service and saves back whole: a section's settings, a banner, a
// policy, a collaborator's permission set. What a form shows of a record it could not read passes
// for the service's, and its save writes that over what the service holds: a record of another
// shape is a failed read, as a failure is, and nothing built from it is sent.
//
// The same holds one level down, for each member the form shows and sends back: it is read only
// where its reading understands its value. A member left out, or null (a value never set), reads
// as its default (a list as none, a record as empty), as the record of an older service or one
// never saved does. A member present with a value that the reading would replace by its default,
// or a list with an item of another kind, was not read: a form that saves the record whole takes
// its failure path, and an editor that saves only the parts it read leaves that member out of its
// save.
//
// A form reads its record again (F5, its reload, the read after a save) while another client
// may have changed it: a read again that fails, or answers a record the form cannot read, takes
// the failure path of a first read, and the save stays withheld until a read succeeds. Kept, the
// record shown before would pass for the service's, and its save would write it over the change.
//
//   load:  tabkit::MemberReader in(record);
//          form.on = in.Switch("enabled", false); form.name = in.Text("name"); ...
//          error = RecordAnswerError(r, record, in, "Failed ...");
//          if (!read.Take(error)) { the form's failure path; return; }   (read: a RecordRead)
//   draw:  the save is offered only while read.held()
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/api.h"
#include "core/json.h"
#include "screens/tab_kit/list_read.h"
#include "ui/composites.h"

namespace tabkit {

// A record the form can take: an Object whose members named in `lists` are lists, or left out or
// null (none until set). Anything else in the record's place (left out, text, a number, null) is
// no record.
bool IsRecord(const json::Value& record, std::initializer_list<std::string_view> lists = {});

// The readings of one value, each nullopt where it does not understand it.
// true or false, and nothing else.
std::optional<bool> TrueOrFalseOf(const json::Value& v);
// A switch: true or false, a number (0 is off), or the text "true", "1", "false", "0" or "".
std::optional<bool> SwitchOf(const json::Value& v);
// Text, and nothing else.
std::optional<std::string> TextOf(const json::Value& v);
// Text, or a number or true/false as its text.
std::optional<std::string> ScalarTextOf(const json::Value& v);
// A number, text that reads whole as one, or true/false as 1/0 (as json AsInt); rounded.
std::optional<int64_t> WholeOf(const json::Value& v);
// A time: ISO text, or epoch seconds (milliseconds above 1e12) as a number or its text, as epoch
// seconds; empty text is no time (0).
std::optional<int64_t> TimeOf(const json::Value& v);
// A list of names or ids: texts, numbers or true/false, each as its text. A list with an item of
// any other kind (a record, a list, null) is not understood: taken without that item, it would
// be saved without it.
std::optional<std::vector<std::string>> NamesOf(const json::Value& v);

// Reads the members of one record through the readings above. A member left out or null reads
// as the default given (a list as none, a record as empty); one present with a value its reading
// does not understand reads as that default too, but is noted as not read. A reader of a record
// inside this one (Record) notes into the same list, by its path ("permissions.key_prefixes").
class MemberReader {
 public:
  explicit MemberReader(const json::Value& record);

  bool TrueOrFalse(std::string_view member, bool left_out);
  bool Switch(std::string_view member, bool left_out);
  std::string Text(std::string_view member);
  std::string ScalarText(std::string_view member);
  int64_t Whole(std::string_view member, int64_t left_out);
  // Left out or null reads as no time (0).
  int64_t Time(std::string_view member);
  // A list member left out or null reads as none.
  std::vector<std::string> Names(std::string_view member);
  // A record inside this one: an Object, or left out or null (read as empty). Anything else is
  // not read, and the reader returned reads an empty record.
  MemberReader Record(std::string_view member);
  // A list of records: a reader of each item. Left out or null, it reads as none; an item that
  // is no record is not read ("providers.0"), nor is a list that is no list.
  std::vector<MemberReader> Records(std::string_view member);

  // The record itself, as given.
  const json::Value& record() const { return record_; }
  // Whether `member` (as named to this reader) was read: false only once it was found not read.
  bool Read(std::string_view member) const;
  // True while every member read so far (by this reader and those it made) was understood.
  bool AllRead() const { return unread_->empty(); }
  // The paths of the members not read, in the order found.
  const std::vector<std::string>& Unread() const { return *unread_; }

 private:
  MemberReader(const json::Value& record, std::string prefix,
               std::shared_ptr<std::vector<std::string>> unread);
  void NoteUnread(std::string_view member);
  // The member through `reading`: its value where understood, `left_out` where it holds none,
  // and `left_out`, noted as not read, otherwise.
  template <typename T, typename Reading>
  T Take(std::string_view member, Reading reading, T left_out);

  const json::Value& record_;
  std::string prefix_;
  std::shared_ptr<std::vector<std::string>> unread_;
};

// The failure a form's read is, where `record` is the part of the answer it shows and saves:
// empty when the answer succeeded and IsRecord; else the answer's message, or `failed`, and for
// a success that holds no record kUnexpectedAnswer.
std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              std::string_view failed,
                              std::initializer_list<std::string_view> lists = {});
// The same where the form read the record's members through `read`: a member it did not read
// makes the answer one that holds no record the form can save.
std::string RecordAnswerError(const ApiResult& r, const json::Value& record,
                              const MemberReader& read, std::string_view failed,
                              std::initializer_list<std::string_view> lists = {});

// The reads of one form's record, first and again: whether the form holds the record as the
// service answered it, which its save may then write back. Every read's answer goes through
// Take, so a read again that the form could not take leaves no record to save. A read that
// fails without an answer is no exception: the form cannot tell what the service now holds.
class RecordRead {
 public:
  // The record is read (first or again): a failure shown goes.
  void Sent() { read_.Sent(); }
  // The answer, as its failure (RecordAnswerError, ListAnswerError: empty when the form read its
  // record whole, or for a record never saved that its defaults stand for). True when the form
  // is to take the record; else the form holds none until a later read succeeds.
  bool Take(std::string error);

  // Some read has answered, read or not.
  bool answered() const { return answered_; }
  // The form holds the service's record as its last read answered it: its save may go.
  bool held() const { return held_; }
  // For a form whose failure is said in its card: after a failure the error card, whose Retry
  // sets *retry; while no record is held, the loading caption over a skeleton of the shape
  // given. True when the form is to be drawn: it holds its record.
  bool Ready(std::string_view loading, bool* retry, int shape = kSkeletonList) const;

 private:
  ListRead read_;
  bool answered_ = false;
  bool held_ = false;
};

}  // namespace tabkit
