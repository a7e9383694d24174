// The user's settings, kept as settings.json in the data folder: one indented JSON object with
// the members below, in this order, then "changed_at" (when each member was last changed, once
// one was), then the members this version does not know (a hand edit, a newer version's), kept
// as they were. Loaded once at start-up; each change is made through Change and saved. UI thread.
// Other running copies of the program share the file: a save writes this record's changes, and
// only those, onto the file as it is then, under settings.json.lck, so that each copy's change
// lands on the others' instead of its whole memory over them, and a change that another
// process's hold on the file kept back never lands over one another copy made after it. A
// decision that another copy's change may alter reads the file as it is at that moment (Latest).
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"

// The service's public origin, the server used until the user chooses another.
inline constexpr char kDefaultServerUrl[] = "https://auth.velmora.example";
// The captcha site key used when the server's sign-in page names none of its own.
inline constexpr char kDefaultCaptchaSiteKey[] = "0x7KqzR2mWvT9nLbY3cXhP5d";
// The text bound into the seal of the app lock's file (25 characters); a file sealed with another
// text does not open.
inline constexpr char kDefaultLockEntropy[] = "Velmora.Desktop.AppLock.1";

struct Settings {
  // The members as plain data. A Settings shows them read-only, below: Change is the one way to
  // set them, since a member set any other way would never be saved.
  struct Values {
    std::string server_url = kDefaultServerUrl;
    std::string last_login;       // login name typed at the last password sign-in
    std::string last_username;    // "username" of the user signed in last
    bool remember_me = true;      // keep the sign-in for the next start
    bool light_theme = false;
    std::string last_app_id;      // the application opened last
    bool auto_update = true;
    std::string skipped_version;  // the update the user chose to skip
    // Written only once it differs from the default, so that files of users who never changed
    // it keep their eight members.
    std::string captcha_site_key = kDefaultCaptchaSiteKey;
    // Written only once it differs from the default, like the site key.
    std::string lock_entropy = kDefaultLockEntropy;
    // Per server (the normalised base URL): the "id" (as text) of the account whose sign-in is
    // kept for the next start, written with the sign-in itself, since the keyring may never take
    // the save or the removal of the one before: a saved sign-in of another account is not
    // resumed. Empty: none may be. A server without an entry (a file of an earlier version): the
    // account named last_username, as those versions took it. Written only once it has an entry.
    std::map<std::string, std::string> remembered_accounts;
    // remembered_accounts' entry for the server; none where it has none.
    std::optional<std::string> RememberedAccount(const std::string& server) const;
    // Each saved sign-in (by its identity, "sign_in" in the keyring) whose removal at a sign-out
    // or an expiry the keyring did not take, with its server: the next start there removes it,
    // and no sign-in of another identity, such as another copy's later one of the same account.
    // Nothing of its token is in it. Written only once it has an entry.
    std::map<std::string, std::string> unremoved_sign_ins;
    // The identities unremoved_sign_ins notes for the server.
    std::vector<std::string> UnremovedSignIns(const std::string& server) const;

    bool operator==(const Values&) const = default;
  };

 private:
  Values values_;  // declared before the views of it below

 public:
  Settings() = default;
  // A copy's views show its own values.
  Settings(const Settings& other);
  Settings& operator=(const Settings& other);

  // The members, read-only (Values says what each is). They are views of this record's values,
  // which a reference taken from them does not outlive; Latest gives plain values.
  const std::string& server_url = values_.server_url;
  const std::string& last_login = values_.last_login;
  const std::string& last_username = values_.last_username;
  const bool& remember_me = values_.remember_me;
  const bool& light_theme = values_.light_theme;
  const std::string& last_app_id = values_.last_app_id;
  const bool& auto_update = values_.auto_update;
  const std::string& skipped_version = values_.skipped_version;
  const std::string& captcha_site_key = values_.captcha_site_key;
  const std::string& lock_entropy = values_.lock_entropy;
  const std::map<std::string, std::string>& remembered_accounts = values_.remembered_accounts;
  const std::map<std::string, std::string>& unremoved_sign_ins = values_.unremoved_sign_ins;
  std::optional<std::string> RememberedAccount(const std::string& server) const {
    return values_.RememberedAccount(server);
  }

  // Fills the members from SettingsPath(). A missing file leaves the defaults. A file that is no
  // JSON object leaves them too, and is first moved aside to "settings.json.bad" so that the next
  // save does not destroy what the user may want back.
  void Load();
  // Replaces SettingsPath() atomically with what it holds now and this record's changes (the
  // whole record where it is missing or damaged; a damaged one is first moved aside as Load
  // does). False when it could not be written (the old file stays), another process holding its
  // lock included; the changes then stay this record's, for the next save. That holder is waited
  // for up to `patience_seconds`.
  bool Save(double patience_seconds = 0);

  void LoadFrom(const std::string& path);
  bool SaveTo(const std::string& path, double patience_seconds = 0);

  // Sets a member as this copy's change, made now, for the next save to write whatever the file
  // holds by then: also a value equal to what this record read or held, since another copy may
  // have written another one since. Not where another copy has made a change of that member
  // after this one by then (this one was held up): the later change stays.
  template <typename T, typename V>
  void Change(T Values::*member, V&& value) {
    values_.*member = std::forward<V>(value);
    Record(NameOf(member), std::string(),
           [member, changed = values_.*member](Values& into) { into.*member = changed; });
  }
  // The account of one server's saved sign-in (remembered_accounts), as a change of that server's
  // alone.
  void ChangeRememberedAccount(const std::string& server, const std::string& account);
  // Notes the saved sign-in `id` of the server as one the keyring did not remove
  // (unremoved_sign_ins), or drops the note where `server` is empty, as a change of that entry
  // alone.
  void ChangeUnremovedSignIn(const std::string& id, const std::string& server);
  // Takes the server's naming of its saved sign-in as settings.json holds it now, with this
  // record's unsaved changes on it (as Latest gives it): the entry of remembered_accounts and
  // when it was changed, or, where the file has no entry, last_username, which names the account
  // then. Another running copy may have named a sign-in of its own since this record read the
  // file. The other members stay as this record holds them; where the file is missing or
  // damaged, all of them do.
  void TakeLatestRememberedAccount(const std::string& server);
  void TakeLatestRememberedAccountFrom(const std::string& path, const std::string& server);
  // Changes that no save has written yet (the file's lock was held, or the write failed).
  bool Unsaved() const { return !changes_.empty(); }
  // Why the last save could not write the file, in the system's words; empty when it wrote it,
  // or only found another process holding its lock.
  const std::string& SaveError() const { return save_error_; }

  // settings.json as it is now, with this record's unsaved changes on it: what another running
  // copy wrote since this one read it included. This record's where the file is missing or
  // damaged (the next save writes it whole). Nothing is moved aside. Plain values, so that a
  // member read from the result lives as long as a reference to it (a loop over its accounts).
  Values Latest() const;
  Values LatestFrom(const std::string& path) const;

  // The members compared (not the changes, nor the members this version does not know).
  bool operator==(const Settings& other) const { return values_ == other.values_; }

 private:
  // A change not yet saved, and when it was made.
  struct Pending {
    std::string member;  // as settings.json names it
    std::string entry;   // the entry of a map member (PerEntry); empty for the other members
    int64_t made_at;
    std::function<void(Values&)> apply;
  };
  // What a change is recorded for: a member, or one entry of a map member.
  using Key = std::pair<std::string, std::string>;

  // The name in the file of each member of Values.
  static constexpr auto kNames = std::make_tuple(
      std::pair{&Values::server_url, "server_url"},
      std::pair{&Values::last_login, "last_login"},
      std::pair{&Values::last_username, "last_username"},
      std::pair{&Values::remember_me, "remember_me"},
      std::pair{&Values::light_theme, "light_theme"},
      std::pair{&Values::last_app_id, "last_app_id"},
      std::pair{&Values::auto_update, "auto_update"},
      std::pair{&Values::skipped_version, "skipped_version"},
      std::pair{&Values::captcha_site_key, "captcha_site_key"},
      std::pair{&Values::lock_entropy, "lock_entropy"},
      std::pair{&Values::remembered_accounts, "remembered_accounts"},
      std::pair{&Values::unremoved_sign_ins, "unremoved_sign_ins"});
  template <typename T>
  static const char* NameOf(T Values::*member) {
    const char* name = nullptr;
    const auto match = [&](const auto& entry) {
      if constexpr (std::is_same_v<std::remove_cvref_t<decltype(entry.first)>, T Values::*>) {
        if (entry.first == member) name = entry.second;
      }
    };
    std::apply([&](const auto&... entries) { (match(entries), ...); }, kNames);
    return name;
  }
  static bool IsKnownMember(std::string_view key);
  // The members whose entries are changed one by one, each with a time of its own.
  static bool PerEntry(std::string_view member);

  void Record(std::string member, std::string entry, std::function<void(Values&)> apply);
  // Fills the members from the text; false (nothing changed) when it is no JSON object.
  bool Parse(std::string_view text, std::string* error);
  // What the file holds with this record's changes on it; this record where it is missing or
  // damaged (`damaged` tells which, and `error` why).
  Settings Onto(const std::string& path, bool* damaged, std::string* error) const;
  // Replaces the file with the members, whatever it holds.
  bool WriteTo(const std::string& path) const;

  // Each member below is copied by the copy constructor and assignment as well.
  // The changes made since the last save that wrote them, in their order.
  std::vector<Pending> changes_;
  // When each member, and each entry of a map member, was last changed by any copy as far as
  // this record knows, in microseconds since the epoch.
  std::map<Key, int64_t> changed_at_;
  // The file's "changed_at" as read: the times this version does not use (of members it does not
  // know, or in a form it does not write) are written back as they were.
  json::Value changed_at_read_;
  // The file's members that this version does not know, as read.
  std::vector<json::Value::Member> others_;
  // Why the last save could not write the file; empty when it did, or when another process's
  // hold on the file kept it back.
  std::string save_error_;
};

// The data folder followed by "/settings.json".
std::string SettingsPath();
