// Answers that arrive late. A list applies only the answer to its newest request; a dialog closes
// only on the answer to the request it sent itself, not on that of an earlier opening, which the
// user may have left (for another record) while it was out.
#pragma once

#include <cstdint>

namespace tabkit {

// Numbers a list's requests: an older search, filter or page that answers last is dropped.
class LatestRequest {
 public:
  uint64_t Next() { return ++sequence_; }
  bool IsLatest(uint64_t ticket) const { return ticket == sequence_; }

 private:
  uint64_t sequence_ = 0;
};

// A dialog that sends one request at a time and closes on its success. `open` is the flag its
// modal is bound to; `busy` is true while its own request is out.
class DialogRequest {
 public:
  // Opening starts afresh: whatever an earlier opening still waits for is not this one's.
  void Open() {
    open = true;
    busy = false;
    ++opening_;
  }
  // Marks the dialog busy; the ticket goes with the request to its answer.
  uint64_t Send() {
    busy = true;
    return opening_;
  }
  // The answer to the request with this ticket: when it is the current opening's, the dialog is
  // no longer busy and closes on success. False for an answer to an earlier opening.
  bool Answered(uint64_t ticket, bool ok) {
    if (ticket != opening_) return false;
    busy = false;
    if (ok) open = false;
    return true;
  }

  bool open = false;
  bool busy = false;

 private:
  uint64_t opening_ = 0;
};

}  // namespace tabkit
