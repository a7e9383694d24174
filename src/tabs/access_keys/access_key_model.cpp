/*
 * Builds what the access keys tab shows and sends from the service's JSON, with no drawing or
 * requests of its own. List helpers turn records into titles and status words. The Fill functions
 * copy a record into a form only after every member has been read. The Body functions turn a form
 * back into a request body: Null with *error set when the typed text is refused. PolicyBody
 * depends on the loaded lifetime that FillPolicyForm stores, so that an untouched lifetime goes
 * back to the service unrounded.
 */
#include "tabs/access_keys/access_key_model.h"

#include <cstdio>
#include <ctime>

#include "core/text.h"
#include "screens/tab_kit/record_read.h"
#include "ui/composites.h"
#include "ui/time_format.h"

namespace akeys {

// Each function-local static vector is built once, on first call, and is then shared by reference.
const std::vector<std::string>& UsageModes() {
  static const std::vector<std::string> v = {"reusable", "single"};
  return v;
}
const std::vector<std::string>& UsageModeLabels() {
  static const std::vector<std::string> v = {"Reusable until expiry", "Single activation"};
  return v;
}
const std::vector<std::string>& RefreshModes() {
  static const std::vector<std::string> v = {"replace", "parallel"};
  return v;
}
const std::vector<std::string>& RefreshModeLabels() {
  static const std::vector<std::string> v = {"Replace previous active key",
                                             "Keep overlapping keys active"};
  return v;
}
const std::vector<std::string>& Statuses() {
  static const std::vector<std::string> v = {"active", "issuance_paused", "disabled"};
  return v;
}
const std::vector<std::string>& StatusLabels() {
  static const std::vector<std::string> v = {"Active", "Pause issuance", "Disabled"};
  return v;
}

// An object counts its members, so CountOf is the loop bound for both kinds; for Null, a string or
// a number it gives 0, and callers then draw their empty state.
size_t CountOf(const json::Value& list) {
  return list.kind == json::Kind::Array || list.kind == json::Kind::Object ? list.Size() : 0;
}

std::string PolicyTitle(const json::Value& policy) {
  return FirstNonEmpty({policy.Get("name").AsString(), policy.Get("slug").AsString()});
}

std::string IntegrationTitle(const json::Value& integration) {
  return FirstNonEmpty({integration.Get("name").AsString(), integration.Get("hostname").AsString()});
}

// The ids are compared as ToString text, so a numeric id matches its text form; the scan is linear
// and the first policy with the id wins.
std::string PolicyName(const json::Value& policies, std::string_view id) {
  if (policies.kind == json::Kind::Array) {
    for (const json::Value& p : policies.array) {
      if (p.Get("id").ToString() == id) return PolicyTitle(p);
    }
  }
  return std::string(id);
}

std::string IntegrationStatus(const json::Value& integration) {
  // An absent or non-bool "turnstile_enabled" counts as enabled; only an explicit false gives
  // "off".
  const json::Value& on = integration.Get("turnstile_enabled");
  if (on.kind == json::Kind::Bool && !on.boolean) return "off";
  // "on" needs "has_turnstile_secret" to be a true bool; {turnstile_enabled: true,
  // has_turnstile_secret: false} and a missing secret flag both give "missing keys".
  return integration.Get("has_turnstile_secret").AsBool(false) &&
                 integration.Get("has_turnstile_secret").kind == json::Kind::Bool
             ? "on"
             : "missing keys";
}

std::string IssuedStatus(const json::Value& key, int64_t now) {
  // Precedence is revoked, then expired, then used: a revoked key that has also expired still
  // shows "revoked".
  const json::Value* revoked = key.Find("revoked_at");
  if (revoked != nullptr && revoked->kind != json::Kind::Null) return "revoked";
  // An expiry of 0 (absent or unreadable) never counts as expired.
  const int64_t expires = JsonTimeToEpoch(key.Get("expires_at"));
  if (expires != 0 && now >= expires) return "expired";
  const json::Value* used = key.Find("used_at");
  return used != nullptr && used->kind != json::Kind::Null ? "used" : "active";
}

std::string StatLabel(std::string_view name) {
  // For example, "keys_issued" becomes "keys issued"; nothing else is changed.
  std::string out(name);
  for (char& c : out) {
    if (c == '_') c = ' ';
  }
  return out;
}

bool FillIntegrationForm(const json::Value& integration, IntegrationForm* form) {
  if (!tabkit::IsRecord(integration)) return false;
  tabkit::MemberReader in(integration);
  // Members are read into a local form first, so *form changes only when AllRead confirms that
  // every member was understood.
  IntegrationForm read;
  read.id = in.ScalarText("id");
  read.name = in.Text("name");
  read.hostname = in.Text("hostname");
  read.origin = in.Text("origin");
  read.site_key = in.Text("turnstile_site_key");
  read.turnstile = in.TrueOrFalse("turnstile_enabled", true);
  if (!in.AllRead()) return false;
  *form = std::move(read);
  return true;
}

json::Value IntegrationBody(const IntegrationForm& form) {
  json::Value body = json::Value::Object();
  // The id is left out while adding.
  if (!form.id.empty()) body.Set("id", form.id);
  body.Set("name", form.name);
  body.Set("hostname", form.hostname);
  body.Set("origin", form.origin);
  body.Set("turnstile_enabled", form.turnstile);
  body.Set("turnstile_site_key", form.site_key);
  // Site key and secret are sent even while the captcha is switched off.
  body.Set("turnstile_secret", form.secret);
  return body;
}

void ResetPolicyForm(PolicyForm* form) {
  PolicyForm fresh;
  // The integration is moved out before the defaults overwrite the form, so a chosen or
  // automatically set integration survives a reset.
  fresh.integration_id = std::move(form->integration_id);
  *form = std::move(fresh);
}

bool FillPolicyForm(const json::Value& policy, PolicyForm* form) {
  if (!tabkit::IsRecord(policy, {"subscription_ids"})) return false;
  tabkit::MemberReader in(policy);
  PolicyForm read;
  read.id = in.ScalarText("id");
  read.name = in.Text("name");
  read.slug = in.Text("slug");
  read.integration_id = in.ScalarText("integration_id");
  read.loaded_ttl_seconds = in.Whole("ttl_seconds", 14400);
  // Rounds the seconds to the nearest minute, halves up: 14400 gives 240, 90 gives 120/60 = 2, 89
  // gives 119/60 = 1.
  read.ttl_minutes = std::to_string((read.loaded_ttl_seconds + 30) / 60);
  // The minutes shown are kept so that PolicyBody can tell whether the user changed them.
  read.loaded_ttl_minutes = read.ttl_minutes;
  read.cooldown = std::to_string(in.Whole("cooldown_seconds", 300));
  read.usage = FirstNonEmpty({in.Text("usage_mode"), "reusable"});
  read.refresh = FirstNonEmpty({in.Text("refresh_mode"), "replace"});
  read.status = FirstNonEmpty({in.Text("status"), "active"});
  read.prefix = FirstNonEmpty({in.Text("prefix"), "AK"});
  read.subscription_ids = in.Names("subscription_ids");
  if (!in.AllRead()) return false;
  // The checkbox is not part of the stored policy, so it keeps what the user set before this fill.
  read.revoke_existing = form->revoke_existing;
  *form = std::move(read);
  return true;
}

namespace {

// A whole number of at most 12 digits with an optional sign (surrounding spaces allowed); false
// for anything else. The service judges the range.
bool ReadWhole(std::string_view text, int64_t* out) {
  // Only a leading '-' is taken as a sign; any other character, "+" included, makes the text
  // refused. "  42 " gives 42, "-5" gives -5, and "" or "4.5" gives false.
  const std::string t = Trim(text);
  const bool negative = !t.empty() && t[0] == '-';
  const std::string_view digits = std::string_view(t).substr(negative ? 1 : 0);
  // Twelve digits at most keep v far below the int64_t limit, even after PolicyBody multiplies the
  // minutes by 60.
  if (digits.empty() || digits.size() > 12) return false;
  int64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  *out = negative ? -v : v;
  return true;
}

}  // namespace

json::Value PolicyBody(const PolicyForm& form, const json::Value& integrations,
                       std::string* error) {
  int64_t minutes = 0;
  int64_t cooldown = 0;
  if (!ReadWhole(form.ttl_minutes, &minutes)) {
    *error = "Key lifetime must be a whole number of minutes";
    return json::Value();
  }
  if (!ReadWhole(form.cooldown, &cooldown)) {
    *error = "Request cooldown must be a whole number of seconds";
    return json::Value();
  }
  // Example: a stored 90 seconds is shown as "2"; left as "2", 90 goes back instead of 120. A new
  // form has an empty loaded_ttl_minutes, so its minutes are always converted: the default "240"
  // becomes 14400.
  const bool untouched_ttl = !form.loaded_ttl_minutes.empty() &&
                             Trim(form.ttl_minutes) == form.loaded_ttl_minutes;
  json::Value body = json::Value::Object();
  if (!form.id.empty()) body.Set("id", form.id);
  body.Set("name", form.name);
  body.Set("slug", form.slug);
  // With exactly one integration loaded, its id is sent whatever the form holds; the tab hides the
  // integration choice in that case.
  body.Set("integration_id", CountOf(integrations) == 1 ? integrations.At(0).Get("id").ToString()
                                                         : form.integration_id);
  body.Set("subscription_ids", json::Value::FromStringList(form.subscription_ids));
  body.Set("ttl_seconds", untouched_ttl ? form.loaded_ttl_seconds : minutes * 60);
  body.Set("cooldown_seconds", cooldown);
  body.Set("usage_mode", form.usage);
  body.Set("refresh_mode", form.refresh);
  body.Set("status", form.status);
  body.Set("prefix", form.prefix);
  body.Set("revoke_existing", form.revoke_existing);
  return body;
}

// Each subscription becomes one choice, in list order; a non-array gives none.
std::vector<SubscriptionChoice> SubscriptionChoices(const json::Value& subscriptions) {
  std::vector<SubscriptionChoice> out;
  if (subscriptions.kind != json::Kind::Array) return out;
  for (const json::Value& s : subscriptions.array) {
    std::string id = s.Get("id").ToString();
    std::string label =
        FirstNonEmpty({s.Get("name").AsString(), s.Get("display_name").AsString(), id});
    out.push_back({id, label + "##" + id});
  }
  return out;
}

bool ParseBanExpiry(std::string_view text, std::string* iso_utc, std::string* error) {
  const std::string t = Trim(text);
  int year = 0, month = 0, day = 0, hour = 0, minute = 0;
  // A date alone converts 3 fields and leaves hour and minute at 0, so "2026-12-31" means
  // midnight; "2026-12-31 23" means 23:00.
  if (std::sscanf(t.c_str(), "%d-%d-%d %d:%d", &year, &month, &day, &hour, &minute) < 3) {
    *error = "Expiry must look like 2026-12-31 23:59";
    return false;
  }
  static constexpr int kDays[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // February's 29 is lowered by one outside leap years: 2100 is not leap (divisible by 100, not
  // 400), while 2000 is.
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  const bool date_ok = year >= 1970 && year <= 9999 && month >= 1 && month <= 12 && day >= 1 &&
                       day <= kDays[month - 1] - (month == 2 && !leap ? 1 : 0);
  if (!date_ok || hour < 0 || hour > 23 || minute < 0 || minute > 59) {
    *error = "Expiry is not a real date and time";
    return false;
  }
  std::tm local{};
  local.tm_year = year - 1900;
  local.tm_mon = month - 1;
  local.tm_mday = day;
  local.tm_hour = hour;
  local.tm_min = minute;
  // A value of -1 lets mktime decide whether daylight saving applies at that local time.
  local.tm_isdst = -1;
  const std::time_t epoch = std::mktime(&local);
  std::tm utc{};
  // mktime reads the fields as local time; gmtime_r then gives the same instant in UTC for the
  // text.
  if (epoch == static_cast<std::time_t>(-1) || gmtime_r(&epoch, &utc) == nullptr) {
    *error = "Expiry is not a real date and time";
    return false;
  }
  char buf[40];
  std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S.000Z", &utc);
  *iso_utc = buf;
  return true;
}

json::Value BanBody(const BanForm& form, std::string* error) {
  json::Value body = json::Value::Object();
  body.Set("kind", form.kind);
  body.Set("value", Trim(form.value));
  // An empty policy becomes JSON null, which is the application-wide scope the tab offers as
  // "Entire application".
  body.Set("policy_id", form.policy_id.empty() ? json::Value() : json::Value(form.policy_id));
  body.Set("reason", form.reason);
  const std::string t = Trim(form.expires);
  // A blank expiry is sent as an explicit null rather than left out.
  if (t.empty()) {
    body.Set("expires_at", json::Value());
    return body;
  }
  std::string iso;
  // On refusal ParseBanExpiry has already set *error, and a Null body goes back to the caller.
  if (!ParseBanExpiry(t, &iso, error)) return json::Value();
  body.Set("expires_at", iso);
  return body;
}

}  // namespace akeys
