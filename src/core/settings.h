// The user's settings, kept as settings.json in the data folder: one indented JSON object with
// the members below, in this order. Loaded once at start-up, saved after each change. UI thread.
// Other running copies of the program share the file: a save writes what this record changed
// since it was read or last saved onto the file as it is then, under settings.json.lck, so that
// each copy's change lands on the others' instead of its whole memory over them.
#pragma once

#include <map>
#include <memory>
#include <string>
#include <string_view>

// The service's public origin, the server used until the user chooses another.
inline constexpr char kDefaultServerUrl[] = "https://auth.velmora.example";
// The captcha site key used when the server's sign-in page names none of its own.
inline constexpr char kDefaultCaptchaSiteKey[] = "0x7KqzR2mWvT9nLbY3cXhP5d";
// The text bound into the seal of the app lock's file (25 characters); a file sealed with another
// text does not open.
inline constexpr char kDefaultLockEntropy[] = "Velmora.Desktop.AppLock.1";

struct Settings {
  std::string server_url = kDefaultServerUrl;
  std::string last_login;       // login name typed at the last password sign-in
  std::string last_username;    // "username" of the user signed in last
  bool remember_me = true;      // keep the sign-in for the next start
  bool light_theme = false;
  std::string last_app_id;      // the application opened last
  bool auto_update = true;
  std::string skipped_version;  // the update the user chose to skip
  // Written only once it differs from the default, so that files of users who never changed it
  // keep their eight members.
  std::string captcha_site_key = kDefaultCaptchaSiteKey;
  // Written only once it differs from the default, like the site key.
  std::string lock_entropy = kDefaultLockEntropy;
  // Per server (the normalised base URL): the "id" (as text) of the account whose sign-in is kept
  // for the next start, written with the sign-in itself, since the keyring may never take the
  // save or the removal of the one before: a saved sign-in of another account is not resumed.
  // Empty: none may be. A server without an entry (a file of an earlier version): the account
  // named last_username, as those versions took it. Written only once it has an entry.
  std::map<std::string, std::string> remembered_accounts;

  // Fills the members from SettingsPath(). A missing file leaves the defaults. A file that is no
  // JSON object leaves them too, and is first moved aside to "settings.json.bad" so that the next
  // save does not destroy what the user may want back.
  void Load();
  // Replaces SettingsPath() atomically with what it holds now and this record's changes; false
  // when it could not be written (the old file stays), another process holding its lock
  // included (never waited for: the changes go with the next save).
  bool Save() const;

  void LoadFrom(const std::string& path);
  bool SaveTo(const std::string& path) const;

  // The members compared (not what was last read or written).
  bool operator==(const Settings& other) const;

 private:
  // Fills the members from the text; false (nothing changed) when it is no JSON object.
  bool Parse(std::string_view text, std::string* error);
  // Replaces the file with the members, whatever it holds.
  bool WriteTo(const std::string& path) const;
  // This record as last read or written: what differs from it is this copy's change. Null
  // before either: the whole record is its change.
  mutable std::shared_ptr<const Settings> seen_;
};

// The data folder followed by "/settings.json".
std::string SettingsPath();
