// The saved sign-in: one opaque value per server, kept in the desktop's keyring (the Secret
// Service) and never in a file. The keyring sits behind a small interface so that tests, and
// machines without a keyring, use a store in memory instead.
#pragma once

#include <map>
#include <string>
#include <string_view>

// What a keyring read found: a keyring that does not answer is not one that holds nothing.
enum class Lookup { kFound, kAbsent, kUnreachable };

class CredentialStore {
 public:
  virtual ~CredentialStore() = default;

  // The value saved under the target; `value` is replaced only when found.
  virtual Lookup Read(std::string_view target, std::string& value) = 0;
  // Saves the value (any bytes) under the target with the given user name, replacing what was
  // saved under that target; false when the store did not take it.
  virtual bool Write(std::string_view target, std::string_view user, std::string_view value) = 0;
  // Removes what is saved under the target; true when nothing is left under it (a target with
  // nothing saved included), false when the store could not be asked.
  virtual bool Delete(std::string_view target) = 0;
};

// The Secret Service through libsecret: items of the schema "com.velmora.Desktop.Credential"
// with the attributes "target" and "user", in the default (persistent) collection. Where no
// Secret Service answers, nothing is saved anywhere; the log says why, once per run.
class SecretServiceStore final : public CredentialStore {
 public:
  Lookup Read(std::string_view target, std::string& value) override;
  bool Write(std::string_view target, std::string_view user, std::string_view value) override;
  bool Delete(std::string_view target) override;
};

// Values in memory for the run; `fail` makes every write fail, as a store that refuses would;
// `unreachable` answers as a keyring that cannot be asked: reads find nothing to tell, writes and
// deletes fail.
class MemoryCredentialStore final : public CredentialStore {
 public:
  Lookup Read(std::string_view target, std::string& value) override;
  bool Write(std::string_view target, std::string_view user, std::string_view value) override;
  bool Delete(std::string_view target) override;

  struct Entry {
    std::string user;
    std::string value;
  };
  std::map<std::string, Entry, std::less<>> entries;
  bool fail = false;
  int fail_deletes = 0;
  bool unreachable = false;
};

// The installed store: the Secret Service one unless another was installed. Installing null
// restores it. UI thread.
CredentialStore& GetCredentialStore();
void InstallCredentialStore(CredentialStore* store);

// "VelmoraDesktop:" followed by the key (the API client's normalised base URL).
std::string CredentialTarget(std::string_view key);

// The saved sign-in of one server, with the user name "session", through the installed store.
bool SaveCredential(std::string_view key, std::string_view value);
// True only when a value exists and is not empty; `out` is replaced then, and untouched otherwise.
bool LoadCredential(std::string_view key, std::string& out);
// False when the store could not remove it.
bool DeleteCredential(std::string_view key);
