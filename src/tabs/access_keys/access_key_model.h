// What the access keys tab reads and sends, as plain functions: the forms of a site integration,
// a key policy and a ban with the bodies made from them, the status words of its lists and the
// names it shows for policies and statistics.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace akeys {

// Wire values of the policy form's choices and the labels shown for them, index for index.
const std::vector<std::string>& UsageModes();
const std::vector<std::string>& UsageModeLabels();
const std::vector<std::string>& RefreshModes();
const std::vector<std::string>& RefreshModeLabels();
const std::vector<std::string>& Statuses();
const std::vector<std::string>& StatusLabels();

// Element count of an array or object; 0 for anything else.
size_t CountOf(const json::Value& list);

// The name of the loaded policy with the identifier: its "name", else its "slug" (empty when both
// are); the identifier itself when no policy has it.
std::string PolicyName(const json::Value& policies, std::string_view id);
// "name" else "slug" of a policy; "name" else "hostname" of an integration.
std::string PolicyTitle(const json::Value& policy);
std::string IntegrationTitle(const json::Value& integration);

// "off", "on" or "missing keys": the captcha of an integration as its row shows it.
std::string IntegrationStatus(const json::Value& integration);

// "revoked", "expired", "used" or "active" for an issued key at epoch second now.
std::string IssuedStatus(const json::Value& key, int64_t now);

// A statistic's name with its underscores as spaces.
std::string StatLabel(std::string_view name);

struct IntegrationForm {
  std::string id;  // empty while adding
  std::string name, hostname, origin, site_key, secret;
  bool turnstile = true;
};
// Copies a listed integration into the form (the secret starts empty). False, the form
// untouched, for an integration that is no object or holds a member the form could not read (a
// value its reading does not understand): saved whole, the form would replace it with a default.
[[nodiscard]] bool FillIntegrationForm(const json::Value& integration, IntegrationForm* form);
json::Value IntegrationBody(const IntegrationForm& form);

struct PolicyForm {
  std::string id;  // empty while adding
  std::string name, slug, integration_id;
  std::string usage = "reusable", refresh = "replace", status = "active", prefix = "AK";
  std::string ttl_minutes = "240";
  std::string cooldown = "300";
  bool revoke_existing = false;
  std::vector<std::string> subscription_ids;
  // The lifetime as the service holds it, and the minutes shown for it: an untouched lifetime is
  // sent back in seconds as it was instead of rounded to whole minutes.
  int64_t loaded_ttl_seconds = 0;
  std::string loaded_ttl_minutes;
};
// The defaults of an empty form, keeping its integration.
void ResetPolicyForm(PolicyForm* form);
// Copies a listed policy into the form; "revoke existing" keeps its value. False, the form
// untouched, for a policy that is no object, or holds a member the form could not read (a value
// its reading does not understand; "subscription_ids" that is no list or holds an item of another
// kind; left out, it is none): saved whole, the form would replace what the policy holds.
[[nodiscard]] bool FillPolicyForm(const json::Value& policy, PolicyForm* form);
// The body of a save, or Null with *error set when the lifetime or cooldown is not a whole
// number. With exactly one integration loaded, that integration is sent.
json::Value PolicyBody(const PolicyForm& form, const json::Value& integrations, std::string* error);

// Subscription types of the application data as checkbox options: the label, then "##" and the id,
// so that two types with one label stay two choices.
struct SubscriptionChoice {
  std::string id;
  std::string option;
};
std::vector<SubscriptionChoice> SubscriptionChoices(const json::Value& subscriptions);

// A typed expiry ("YYYY-MM-DD HH:MM", local time; the date alone means midnight) as the UTC text
// the service reads; false with *error set when it is malformed or not a real date and time.
bool ParseBanExpiry(std::string_view text, std::string* iso_utc, std::string* error);

struct BanForm {
  std::string kind = "ip";
  std::string value, policy_id, reason, expires;
};
// The body of a new ban, or Null with *error set when the expiry is refused.
json::Value BanBody(const BanForm& form, std::string* error);

}  // namespace akeys
