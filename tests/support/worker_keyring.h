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
  explicit WorkerKeyring(std::function<Lookup(std::string& value)> read)
      : read_(std::move(read)) {}

  Lookup Read(std::string_view, std::string& value) override { return read_(value); }
  bool Write(std::string_view, std::string_view, std::string_view) override { return true; }
  bool Delete(std::string_view) override { return true; }
  Lookup Search(std::string_view, std::vector<std::string>&) override { return Lookup::kAbsent; }
  void Schedule(std::function<void()> job, KeyringJob kind) override {
    worker_.Schedule(std::move(job), kind);
  }
  bool WaitIdle(double seconds) override { return worker_.WaitIdle(seconds); }

 private:
  std::function<Lookup(std::string& value)> read_;
  SecretServiceStore worker_;  // its queue and thread; its keyring is never asked
};
