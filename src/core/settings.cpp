/*
 * Keeps the program's settings in settings.json in the data folder and lets several running copies
 * share the file without undoing each other's changes. Each change is applied to the values at
 * once and also queued with its time and a function that replays it. Saving takes a lock file,
 * reads the file afresh, replays the queued changes over it unless the file holds a later change
 * to the same member or entry, and writes the result whole. Members this code does not know, and
 * change times it cannot read, are carried through unchanged.
 */
#include "core/settings.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>

#include "core/files.h"
#include "core/log.h"

std::string SettingsPath() { return DataDir() + "/settings.json"; }

void Settings::Load() { LoadFrom(SettingsPath()); }

bool Settings::Save(double patience_seconds) { return SaveTo(SettingsPath(), patience_seconds); }

Settings::Values Settings::Latest() const { return LatestFrom(SettingsPath()); }

namespace {

// The member of the file that records when each member was last changed.
constexpr char kChangedAt[] = "changed_at";
// Like remembered_accounts, its change times are kept per entry (sign-in id) rather than one per
// member.
constexpr char kUnremovedSignIns[] = "unremoved_sign_ins";

// Now, in microseconds since the epoch, and later than every time this process gave before, so
// that of two changes made in one process the later one is always the later.
int64_t ChangeTime() {
  static std::atomic<int64_t> last{0};
  const int64_t clock = std::chrono::duration_cast<std::chrono::microseconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
  // On a failed exchange, `before` is reloaded and the step repeats. For example, with a clock of
  // 1000 and a last time of 1000, the result is 1001.
  int64_t before = last.load();
  int64_t now;
  do {
    now = std::max(clock, before + 1);
  } while (!last.compare_exchange_weak(before, now));
  return now;
}

// Keeps what the damaged file at `path` held as "<path>.bad", for the user to take back.
void MoveAside(const std::string& path, const std::string& error, const char* instead) {
  const std::string aside = path + ".bad";
  const bool kept = std::rename(path.c_str(), aside.c_str()) == 0;
  Log("settings.json is damaged (%s); %s%s", error.empty() ? "not an object" : error.c_str(),
      instead, kept ? "; the file is kept as settings.json.bad" : "");
}

// A time as this version writes it: a whole number. A later version's other forms are not its.
std::optional<int64_t> TimeOf(const json::Value& at) {
  if (at.kind != json::Kind::Number) return std::nullopt;
  const int64_t time = at.AsInt();
  // A number is taken only when turning it into a whole number and back gives it unchanged, so 1.5
  // is refused.
  if (static_cast<double>(time) != at.number) return std::nullopt;
  return time;
}

}  // namespace

bool Settings::IsKnownMember(std::string_view key) {
  bool known = key == kChangedAt;
  // Folds over every entry of kNames, comparing the key with each entry's file name.
  std::apply([&](const auto&... entries) { ((known = known || key == entries.second), ...); },
             kNames);
  return known;
}

// These members hold objects whose entries are changed and timed one by one, so their times are
// nested one level deeper in changed_at.
bool Settings::PerEntry(std::string_view member) {
  return member == "remembered_accounts" || member == kUnremovedSignIns;
}

std::vector<std::string> Settings::Values::UnremovedSignIns(const std::string& server) const {
  std::vector<std::string> ids;
  for (const auto& [id, noted] : unremoved_sign_ins) {
    if (noted == server) ids.push_back(id);
  }
  return ids;
}

std::optional<std::string> Settings::Values::RememberedAccount(const std::string& server) const {
  const auto kept = remembered_accounts.find(server);
  if (kept == remembered_accounts.end()) return std::nullopt;
  return kept->second;
}

void Settings::ChangeRememberedAccount(const std::string& server, const std::string& account) {
  values_.remembered_accounts[server] = account;
  // Server by server: another copy's sign-in with another server is its own.
  Record("remembered_accounts", server,
         [server, account](Values& into) { into.remembered_accounts[server] = account; });
}

void Settings::ChangeUnremovedSignIn(const std::string& id, const std::string& server) {
  const auto apply = [id, server](Values& into) {
    // An empty server means the note is dropped, which matches Parse skipping notes with an empty
    // server.
    if (server.empty()) {
      into.unremoved_sign_ins.erase(id);
    } else {
      into.unremoved_sign_ins[id] = server;
    }
  };
  apply(values_);
  // Sign-in by sign-in: two copies' notes are both kept.
  Record(kUnremovedSignIns, id, apply);
}

void Settings::TakeLatestRememberedAccount(const std::string& server) {
  TakeLatestRememberedAccountFrom(SettingsPath(), server);
}

void Settings::TakeLatestRememberedAccountFrom(const std::string& path,
                                               const std::string& server) {
  bool damaged = false;
  // The file as it stands, with this copy's queued changes replayed over it, so the account taken
  // is the one a save would write.
  const Settings now = Onto(path, &damaged, nullptr);
  if (const std::optional<std::string> account = now.RememberedAccount(server)) {
    values_.remembered_accounts[server] = *account;
  } else {
    values_.remembered_accounts.erase(server);
    // With no account left for the server, last_username is also taken from that result.
    values_.last_username = now.last_username;
  }
  const Key key{"remembered_accounts", server};
  if (const auto at = now.changed_at_.find(key); at != now.changed_at_.end()) {
    changed_at_[key] = at->second;
  } else {
    changed_at_.erase(key);
  }
  // The time as the file wrote it, too: what a whole write of this record puts back.
  if (const json::Value* read = now.changed_at_read_.Get(key.first).Find(server)) {
    changed_at_read_[key.first].Set(server, *read);
  } else if (changed_at_read_.Has(key.first)) {
    changed_at_read_[key.first].Remove(server);
  }
}

// The same time goes into changed_at_ and the queued change; Onto compares it with the file's time
// for the same key.
void Settings::Record(std::string member, std::string entry,
                      std::function<void(Values&)> apply) {
  const int64_t made_at = ChangeTime();
  changed_at_[{member, entry}] = made_at;
  changes_.push_back({std::move(member), std::move(entry), made_at, std::move(apply)});
}

Settings::Settings(const Settings& other)
    : values_(other.values_),
      changes_(other.changes_),
      changed_at_(other.changed_at_),
      changed_at_read_(other.changed_at_read_),
      others_(other.others_),
      save_error_(other.save_error_) {}

Settings& Settings::operator=(const Settings& other) {
  values_ = other.values_;
  changes_ = other.changes_;
  changed_at_ = other.changed_at_;
  changed_at_read_ = other.changed_at_read_;
  others_ = other.others_;
  save_error_ = other.save_error_;
  return *this;
}

// A file that cannot be read leaves the current values as they are, with no log line. Only a file
// that reads but does not parse as an object is moved aside.
void Settings::LoadFrom(const std::string& path) {
  std::string text;
  if (!ReadFileAll(path, text)) return;
  std::string error;
  if (!Parse(text, &error)) MoveAside(path, error, "using the defaults");
}

bool Settings::Parse(std::string_view text, std::string* error) {
  const json::Value root = json::Parse(text, error);
  // On false, values_ and the change times are left untouched.
  if (root.kind != json::Kind::Object) return false;
  Values& v = values_;
  // An empty or missing server_url, captcha_site_key or lock_entropy keeps the value held before.
  // The other members are replaced, so a missing one becomes empty, or takes the default given to
  // AsBool.
  if (!root.Get("server_url").AsString().empty()) {
    v.server_url = root.Get("server_url").AsString();
  }
  v.last_login = root.Get("last_login").AsString();
  v.last_username = root.Get("last_username").AsString();
  v.remember_me = root.Get("remember_me").AsBool(true);
  v.light_theme = root.Get("light_theme").AsBool(false);
  v.last_app_id = root.Get("last_app_id").ToString();
  v.auto_update = root.Get("auto_update").AsBool(true);
  v.skipped_version = root.Get("skipped_version").AsString();
  if (!root.Get("captcha_site_key").AsString().empty()) {
    v.captcha_site_key = root.Get("captcha_site_key").AsString();
  }
  if (!root.Get("lock_entropy").AsString().empty()) {
    v.lock_entropy = root.Get("lock_entropy").AsString();
  }
  v.remembered_accounts.clear();
  for (const auto& member : root.Get("remembered_accounts").members) {
    v.remembered_accounts.emplace(member.first, member.second.ToString());
  }
  v.unremoved_sign_ins.clear();
  for (const auto& [id, server] : root.Get(kUnremovedSignIns).members) {
    if (!server.AsString().empty()) v.unremoved_sign_ins.emplace(id, server.AsString());
  }
  changed_at_.clear();
  // Kept whole so that entries this code skips below are written back unchanged.
  changed_at_read_ = root.Get(kChangedAt);
  for (const auto& [member, when] : changed_at_read_.members) {
    if (PerEntry(member)) {
      for (const auto& [entry, at] : when.members) {
        if (const std::optional<int64_t> time = TimeOf(at)) changed_at_[{member, entry}] = *time;
      }
    } else if (member != kChangedAt && IsKnownMember(member)) {
      if (const std::optional<int64_t> time = TimeOf(when)) {
        changed_at_[{member, std::string()}] = *time;
      }
    }
  }
  others_.clear();
  // Unknown top-level members are kept in their order, to be written back after the known ones.
  for (const auto& member : root.members) {
    if (!IsKnownMember(member.first)) others_.push_back(member);
  }
  return true;
}

Settings::Values Settings::LatestFrom(const std::string& path) const {
  bool damaged = false;
  return Onto(path, &damaged, nullptr).values_;
}

Settings Settings::Onto(const std::string& path, bool* damaged, std::string* error) const {
  Settings now;
  std::string text;
  const bool read = ReadFileAll(path, text);
  *damaged = read && !now.Parse(text, error);
  // With nothing usable on disk, the result is this copy as it is. Its queued changes are dropped
  // because they are already in values_.
  if (!read || *damaged) {
    now = *this;
    now.changes_.clear();
    return now;
  }
  // A change is not applied over one of the same member that another copy made after it; a time
  // past this clock's (written while a clock was set wrong) holds nothing back.
  const int64_t until = ChangeTime();
  for (const Pending& change : changes_) {
    // A key the file never timed is created as 0 here, so the change is always applied.
    int64_t& last = now.changed_at_[{change.member, change.entry}];
    // For example, a file time of 2000, a change at 1500 and a clock of 3000 skip the change. A
    // file time of 5000 is past the clock, so the change is applied.
    if (last > change.made_at && last <= until) continue;
    change.apply(now.values_);
    last = change.made_at;
  }
  return now;
}

bool Settings::SaveTo(const std::string& path, double patience_seconds) {
  save_error_.clear();
  const FileLock guard(path + ".lck", patience_seconds);
  // No write while another copy holds the lock. The queued changes stay queued for a later save.
  if (guard.HeldElsewhere()) return false;
  bool damaged = false;
  std::string error;
  const Settings now = Onto(path, &damaged, &error);
  if (damaged) MoveAside(path, error, "it is written anew");
  // Cleared so that a failure which sets no errno is reported as "not written" and not with an
  // earlier error.
  errno = 0;
  if (!now.WriteTo(path)) {
    save_error_ = errno != 0 ? std::strerror(errno) : "not written";
    return false;
  }
  // Cleared only after a successful write. Every other path keeps the changes for the next save.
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
  // A value equal to its default is left out, so reading the file gives the default anyway.
  if (captcha_site_key != kDefaultCaptchaSiteKey) root.Set("captcha_site_key", captcha_site_key);
  if (lock_entropy != kDefaultLockEntropy) root.Set("lock_entropy", lock_entropy);
  if (!remembered_accounts.empty()) {
    json::Value& accounts = root["remembered_accounts"];
    for (const auto& [server, account] : remembered_accounts) accounts.Set(server, account);
  }
  if (!unremoved_sign_ins.empty()) {
    json::Value& notes = root[kUnremovedSignIns];
    for (const auto& [id, server] : unremoved_sign_ins) notes.Set(id, server);
  }
  // Starts from the form read from the file, so entries not understood here survive, and the known
  // times are laid over it.
  json::Value changed_at = changed_at_read_;
  for (const auto& [key, at] : changed_at_) {
    if (key.second.empty()) {
      changed_at.Set(key.first, at);
    } else {
      changed_at[key.first].Set(key.second, at);
    }
  }
  // A dropped note leaves no time behind: the sign-in it named is gone from the keyring, and a
  // note of it that lands later only has the next start remove it again.
  if (changed_at.Get(kUnremovedSignIns).kind == json::Kind::Object) {
    json::Value& times = changed_at[kUnremovedSignIns];
    std::vector<std::string> dropped;
    for (const auto& [id, at] : times.members) {
      if (!unremoved_sign_ins.contains(id)) dropped.push_back(id);
    }
    for (const std::string& id : dropped) times.Remove(id);
    // An emptied object is removed rather than written as an empty member.
    if (times.members.empty()) changed_at.Remove(kUnremovedSignIns);
  }
  // Null only when the file had no changed_at and no time has been recorded.
  if (changed_at.kind != json::Kind::Null) root.Set(kChangedAt, std::move(changed_at));
  for (const auto& [key, value] : others_) root.Set(key, value);
  return WriteFileAtomic(path, root.Dump(true));
}
