/*
 * Pure helpers for the account and settings pages. They turn form fields, counts and service
 * answers into check results, toast texts, day counts and provider lists. They draw nothing and
 * keep no state.
 */
#include "screens/account/account_rules.h"

#include "core/text.h"
#include "ui/time_format.h"

namespace {

// size() counts bytes, so a character that takes several UTF-8 bytes counts for more than one
// toward this minimum.
constexpr size_t kMinPasswordBytes = 6;
constexpr int64_t kSecondsPerDay = 86400;

}  // namespace

std::string CheckPasswordForm(std::string_view current, std::string_view new_password,
                              std::string_view confirm) {
  // The checks run in a fixed order and the first one that fails wins: empty fields, then length,
  // then the match. For example, "abc" typed into both new fields gets the length message, not a
  // match check.
  if (current.empty() || new_password.empty() || confirm.empty()) {
    return "Please complete all password fields.";
  }
  if (new_password.size() < kMinPasswordBytes) {
    return "New password must be at least 6 characters long.";
  }
  if (new_password != confirm) return "New passwords do not match.";
  return {};
}

std::string PasswordChangedText(std::string_view server_message, int64_t sessions_revoked) {
  std::string text = server_message.empty() ? "Password updated." : std::string(server_message);
  if (sessions_revoked > 0) {
    // For example, 1 gives " Signed out from 1 other session." and 3 gives "... 3 other
    // sessions."; zero or a negative count adds nothing.
    text += StrFormat(" Signed out from %lld other session%s.",
                      static_cast<long long>(sessions_revoked), sessions_revoked == 1 ? "" : "s");
  }
  return text;
}

std::string CleanupText(int64_t deleted_count) {
  // A zero count and any negative count both give the "none found" text.
  if (deleted_count < 1) return "No invalid databases found";
  return StrFormat("Cleaned up %lld invalid database(s)", static_cast<long long>(deleted_count));
}

int64_t DaysAsMember(const json::Value& created_at, int64_t now_seconds) {
  const int64_t since = JsonTimeToEpoch(created_at);
  // An epoch of zero or below counts as unreadable, and so does a time not before now. For
  // example, since = now − 90000 gives 90000 / 86400 = 1 whole day, because the division
  // truncates.
  if (since <= 0 || now_seconds <= since) return 0;
  return (now_seconds - since) / kSecondsPerDay;
}

std::string LastLoginText(const json::Value& last_login) {
  if (last_login.kind == json::Kind::Null) return "Never";
  return FormatTime(last_login, true);
}

std::vector<ExternalProvider> EnabledProviders(const json::Value& data) {
  std::vector<ExternalProvider> out;
  const json::Value& list = data.Get("providers");
  for (size_t i = 0; i < list.Size(); ++i) {
    const json::Value& p = list.At(i);
    // Only a real JSON bool true counts; a missing field or a string such as "true" skips the
    // provider.
    if (p.Get("enabled").kind != json::Kind::Bool || !p.Get("enabled").boolean) continue;
    out.push_back({p.Get("name").AsString(), p.Get("display_name").AsString()});
  }
  return out;
}

std::vector<ExternalProvider> ProvidersToLink(const std::vector<ExternalProvider>& providers,
                                              const json::Value& status) {
  const json::Value& links = status.Get("links");
  std::vector<ExternalProvider> out;
  for (const ExternalProvider& p : providers) {
    bool linked = false;
    // A linear scan that stops at the first link whose provider equals the name. The name
    // comparison is exact, so case matters.
    for (size_t i = 0; i < links.Size() && !linked; ++i) {
      linked = links.At(i).Get("provider").AsString() == p.name;
    }
    if (!linked) out.push_back(p);
  }
  return out;
}

std::string DeleteAccountWord(std::string_view username) {
  // For a username "u1" this gives "delete u1".
  return "delete " + std::string(username);
}
