// A keyring for tests and benchmarks that runs its jobs on the program's own keyring worker (its
// queue and detached thread) but never asks a real keyring: writes and deletes answer at once,
// and a read does what the caller gives it, on the worker (block for good, or until some event).
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/credential_store.h"

class WorkerKeyring final : public CredentialStore {
 public:
  explicit WorkerKeyring(std::function<Lookup(SavedItem& saved)> read) : read_(std::move(read)) {}
  // A read of the value alone: the item has no identity.
  explicit WorkerKeyring(std::function<Lookup(std::string& value)> read)
      : read_([read = std::move(read)](SavedItem& saved) { return read(saved.value); }) {}

  Lookup Read(std::string_view, SavedItem& saved) override { return read_(saved); }
  bool Write(std::string_view, std::string_view, std::string_view) override { return true; }
  bool Delete(std::string_view) override { return true; }
  Replaced Add(std::string_view, std::string_view, const SavedItem&, bool) override {
    return Replaced::kDone;
  }
  Replaced Replace(std::string_view, const SavedItem&, std::string_view,
                   std::string_view) override {
    return Replaced::kDone;
  }
  Replaced Remove(std::string_view, const SavedItem&) override { return Replaced::kDone; }
  Lookup Search(std::string_view, std::vector<std::string>&) override { return Lookup::kAbsent; }
  void Schedule(std::function<void()> job, KeyringJob kind) override {
    worker_.Schedule(std::move(job), kind);
  }
  bool WaitIdle(double seconds) override { return worker_.WaitIdle(seconds); }

 private:
  std::function<Lookup(SavedItem& saved)> read_;
  SecretServiceStore worker_;  // its queue and thread; its keyring is never asked
};
