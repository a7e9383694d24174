#include "core/settings.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "core/files.h"
#include "core/log.h"

std::string SettingsPath() { return DataDir() + "/settings.json"; }

void Settings::Load() { LoadFrom(SettingsPath()); }

bool Settings::Save(double patience_seconds) { return SaveTo(SettingsPath(), patience_seconds); }

Settings Settings::Latest() const { return LatestFrom(SettingsPath()); }

namespace {

// The members this version reads and writes, as their keys are named in the file.
constexpr std::string_view kKnownMembers[] = {
    "server_url",  "last_login",      "last_username",    "remember_me",
    "light_theme", "last_app_id",     "auto_update",      "skipped_version",
    "captcha_site_key", "lock_entropy", "remembered_accounts"};

bool IsKnownMember(std::string_view key) {
  return std::find(std::begin(kKnownMembers), std::end(kKnownMembers), key) !=
         std::end(kKnownMembers);
}

}  // namespace

std::optional<std::string> Settings::RememberedAccount(const std::string& server) const {
  const auto kept = remembered_accounts.find(server);
  if (kept == remembered_accounts.end()) return std::nullopt;
  return kept->second;
}

void Settings::ChangeRememberedAccount(const std::string& server, const std::string& account) {
  remembered_accounts[server] = account;
  // Server by server: another copy's sign-in with another server is its own.
  changes_.push_back([server, account](Settings& into) {
    into.remembered_accounts[server] = account;
  });
}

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
  if (!ReadFileAll(path, text)) return;
  std::string error;
  if (Parse(text, &error)) return;
  const std::string aside = path + ".bad";
  const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
  Log("settings.json is damaged (%s); using the defaults%s",
      error.empty() ? "not an object" : error.c_str(),
      kept ? "; the file is kept as settings.json.bad" : "");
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
  others_.clear();
  for (const auto& member : root.members) {
    if (!IsKnownMember(member.first)) others_.push_back(member);
  }
  return true;
}

Settings Settings::LatestFrom(const std::string& path) const {
  Settings now;
  std::string text;
  if (ReadFileAll(path, text) && now.Parse(text, nullptr)) {
    for (const auto& change : changes_) change(now);
  } else {
    now = *this;
    now.changes_.clear();
  }
  return now;
}

bool Settings::SaveTo(const std::string& path, double patience_seconds) {
  save_error_.clear();
  const FileLock guard(path + ".lck", patience_seconds);
  if (guard.HeldElsewhere()) return false;
  errno = 0;
  if (!LatestFrom(path).WriteTo(path)) {
    save_error_ = errno != 0 ? std::strerror(errno) : "not written";
    return false;
  }
  changes_.clear();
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
  for (const auto& [key, value] : others_) root.Set(key, value);
  return WriteFileAtomic(path, root.Dump(true));
}
