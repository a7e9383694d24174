#include "core/settings.h"

#include <cstdio>

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"

std::string SettingsPath() { return DataDir() + "/settings.json"; }

void Settings::Load() { LoadFrom(SettingsPath()); }

bool Settings::Save() const { return SaveTo(SettingsPath()); }

namespace {

// What `own` changed since `seen` is taken into `into` (the file as it is now).
template <typename T>
void TakeChange(T Settings::*member, const Settings& own, const Settings& seen, Settings& into) {
  if (own.*member != seen.*member) into.*member = own.*member;
}

void TakeChanges(const Settings& own, const Settings& seen, Settings& into) {
  TakeChange(&Settings::server_url, own, seen, into);
  TakeChange(&Settings::last_login, own, seen, into);
  TakeChange(&Settings::last_username, own, seen, into);
  TakeChange(&Settings::remember_me, own, seen, into);
  TakeChange(&Settings::light_theme, own, seen, into);
  TakeChange(&Settings::last_app_id, own, seen, into);
  TakeChange(&Settings::auto_update, own, seen, into);
  TakeChange(&Settings::skipped_version, own, seen, into);
  TakeChange(&Settings::captcha_site_key, own, seen, into);
  TakeChange(&Settings::lock_entropy, own, seen, into);
  // Server by server: another copy's sign-in with another server is its own.
  for (const auto& [server, account] : own.remembered_accounts) {
    const auto before = seen.remembered_accounts.find(server);
    if (before == seen.remembered_accounts.end() || before->second != account) {
      into.remembered_accounts[server] = account;
    }
  }
}

}  // namespace

bool Settings::operator==(const Settings& o) const {
  return server_url == o.server_url && last_login == o.last_login &&
         last_username == o.last_username && remember_me == o.remember_me &&
         light_theme == o.light_theme && last_app_id == o.last_app_id &&
         auto_update == o.auto_update && skipped_version == o.skipped_version &&
         captcha_site_key == o.captcha_site_key && lock_entropy == o.lock_entropy &&
         remembered_accounts == o.remembered_accounts;
}

void Settings::LoadFrom(const std::string& path) {
  std::string text;
  if (ReadFileAll(path, text)) {
    std::string error;
    if (!Parse(text, &error)) {
      const std::string aside = path + ".bad";
      const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
      Log("settings.json is damaged (%s); using the defaults%s",
          error.empty() ? "not an object" : error.c_str(),
          kept ? "; the file is kept as settings.json.bad" : "");
    }
  }
  auto seen = std::make_shared<Settings>(*this);
  seen->seen_.reset();
  seen_ = std::move(seen);
}

bool Settings::Parse(std::string_view text, std::string* error) {
  const json::Value root = json::Parse(text, error);
  if (root.kind != json::Kind::Object) return false;
  if (!root.Get("server_url").AsString().empty()) server_url = root.Get("server_url").AsString();
  last_login = root.Get("last_login").AsString();
  last_username = root.Get("last_username").AsString();
  remember_me = root.Get("remember_me").AsBool(true);
  light_theme = root.Get("light_theme").AsBool(false);
  last_app_id = root.Get("last_app_id").ToString();
  auto_update = root.Get("auto_update").AsBool(true);
  skipped_version = root.Get("skipped_version").AsString();
  if (!root.Get("captcha_site_key").AsString().empty()) {
    captcha_site_key = root.Get("captcha_site_key").AsString();
  }
  if (!root.Get("lock_entropy").AsString().empty()) {
    lock_entropy = root.Get("lock_entropy").AsString();
  }
  remembered_accounts.clear();
  for (const auto& member : root.Get("remembered_accounts").members) {
    remembered_accounts.emplace(member.first, member.second.ToString());
  }
  return true;
}

bool Settings::SaveTo(const std::string& path) const {
  const FileLock guard(path + ".lck");
  if (guard.HeldElsewhere()) return false;
  // The file as it is now, with this record's changes; a file gone or damaged leaves nothing to
  // change, and the whole record is written.
  Settings merged;
  std::string text;
  const bool onto_file = seen_ && ReadFileAll(path, text) && merged.Parse(text, nullptr);
  if (onto_file) {
    TakeChanges(*this, *seen_, merged);
  } else {
    merged = *this;
  }
  if (!merged.WriteTo(path)) return false;
  auto seen = std::make_shared<Settings>(*this);
  seen->seen_.reset();
  seen_ = std::move(seen);
  return true;
}

bool Settings::WriteTo(const std::string& path) const {
  json::Value root = json::Value::Object();
  root.Set("server_url", server_url);
  root.Set("last_login", last_login);
  root.Set("last_username", last_username);
  root.Set("remember_me", remember_me);
  root.Set("light_theme", light_theme);
  root.Set("last_app_id", last_app_id);
  root.Set("auto_update", auto_update);
  root.Set("skipped_version", skipped_version);
  if (captcha_site_key != kDefaultCaptchaSiteKey) root.Set("captcha_site_key", captcha_site_key);
  if (lock_entropy != kDefaultLockEntropy) root.Set("lock_entropy", lock_entropy);
  if (!remembered_accounts.empty()) {
    json::Value& accounts = root["remembered_accounts"];
    for (const auto& [server, account] : remembered_accounts) accounts.Set(server, account);
  }
  return WriteFileAtomic(path, root.Dump(true));
}
