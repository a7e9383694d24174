#include "core/settings.h"

#include <cstdio>

#include "core/files.h"
#include "core/json.h"
#include "core/log.h"

std::string SettingsPath() { return DataDir() + "/settings.json"; }

void Settings::Load() { LoadFrom(SettingsPath()); }

bool Settings::Save() const { return SaveTo(SettingsPath()); }

void Settings::LoadFrom(const std::string& path) {
  std::string text;
  if (!ReadFileAll(path, text)) return;
  std::string error;
  const json::Value root = json::Parse(text, &error);
  if (root.kind != json::Kind::Object) {
    const std::string aside = path + ".bad";
    const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
    Log("settings.json is damaged (%s); using the defaults%s",
        error.empty() ? "not an object" : error.c_str(),
        kept ? "; the file is kept as settings.json.bad" : "");
    return;
  }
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
}

bool Settings::SaveTo(const std::string& path) const {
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
