// The access keys tab's plain functions: status words, policy names, the policy, integration and
// ban bodies, and the typed expiry read in a pinned time zone.
#include "tabs/access_keys/access_key_model.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <ctime>
#include <string>
#include <vector>

#include "core/json.h"

namespace {

// Parses inline JSON text so each case can state its record literally.
json::Value J(const char* text) { return json::Parse(text); }

// Checked in order from the cases: any non-null revoked_at gives "revoked" even when the key has
// expired, then an expiry at or before kNow gives "expired", then a non-null used_at gives "used",
// else "active". A zero or unreadable expiry counts as none.
TEST(AccessKeyModel, IssuedStatusWord) {
  // A time in seconds. The millisecond case 1800000000000 still reads as expired, so a millisecond
  // expiry is compared on the same scale as kNow.
  constexpr int64_t kNow = 1800000000;
  const struct {
    const char* key;
    const char* status;
  } cases[] = {
      {R"({"revoked_at": "2020-01-01", "expires_at": 1})", "revoked"},  // revoked beats expired
      {R"({"revoked_at": false})", "revoked"},                          // any non-null value
      {R"({"revoked_at": null, "expires_at": 1800000000})", "expired"},  // equal second
      {R"({"expires_at": 1800000001})", "active"},
      {R"({"expires_at": 1800000000000, "used_at": 5})", "expired"},     // milliseconds
      {R"({"expires_at": 0, "used_at": "2020-01-01"})", "used"},        // no usable expiry
      {R"({"expires_at": "soon", "used_at": null})", "active"},         // unreadable expiry
      {R"({})", "active"},
  };
  // The key's text is streamed into the failure message so a failing case names its record.
  for (const auto& c : cases) {
    EXPECT_EQ(akeys::IssuedStatus(J(c.key), kNow), c.status) << c.key;
  }
}

// Ids match whether the list holds them as numbers or as text ("8"). An empty name falls back to
// the slug; a found policy with both empty gives "". An unknown id, or a value that is not a list,
// gives the id back.
TEST(AccessKeyModel, PolicyNameAndIntegrationStatus) {
  const json::Value policies =
      J(R"([{"id": 7, "name": "", "slug": "web"}, {"id": "8", "name": "Trial"},
            {"id": 9, "name": "", "slug": ""}])");
  EXPECT_EQ(akeys::PolicyName(policies, "7"), "web");
  EXPECT_EQ(akeys::PolicyName(policies, "8"), "Trial");
  EXPECT_EQ(akeys::PolicyName(policies, "9"), "");
  EXPECT_EQ(akeys::PolicyName(policies, "42"), "42");
  EXPECT_EQ(akeys::PolicyName(J("{}"), "7"), "7");

  // Only an explicit false gives "off". A true or absent flag with a held secret gives "on". The
  // text "false", or no secret, gives "missing keys".
  const struct {
    const char* integration;
    const char* word;
  } cases[] = {
      {R"({"turnstile_enabled": false, "has_turnstile_secret": true})", "off"},
      {R"({"turnstile_enabled": true, "has_turnstile_secret": true})", "on"},
      {R"({"has_turnstile_secret": true})", "on"},  // missing flag: required
      {R"({"turnstile_enabled": "false"})", "missing keys"},
      {R"({"turnstile_enabled": true})", "missing keys"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(akeys::IntegrationStatus(J(c.integration)), c.word) << c.integration;
  }
}

// The record says only has_turnstile_secret, never the secret itself. Filling therefore empties
// what was typed before, so a blank secret reaches the body.
TEST(AccessKeyModel, IntegrationFormAndBody) {
  akeys::IntegrationForm form;
  form.secret = "typed before";
  ASSERT_TRUE(akeys::FillIntegrationForm(
      J(R"({"id": 12, "name": "", "hostname": "a.example", "origin": "https://a.example",
            "turnstile_site_key": "sk", "has_turnstile_secret": true})"),
      &form));
  EXPECT_EQ(form.id, "12");
  EXPECT_TRUE(form.turnstile);  // absent flag edits ticked
  EXPECT_EQ(form.secret, "");
  form.turnstile = false;  // hidden fields still travel
  form.secret = " s ";
  EXPECT_EQ(akeys::IntegrationBody(form).Dump(),
            R"({"id":"12","name":"","hostname":"a.example","origin":"https://a.example",)"
            R"("turnstile_enabled":false,"turnstile_site_key":"sk","turnstile_secret":" s "})");
  // A form never filled has an empty id, and its body leaves "id" out altogether rather than
  // sending an empty one.
  EXPECT_FALSE(akeys::IntegrationBody(akeys::IntegrationForm{}).Has("id"));
}

// Both forms save the record whole: one holding a member the form could not read (a value its
// reading does not understand, an id of another kind, a list with an item of another kind) leaves
// the form as it was, and is never saved over. Just outside: values the readings understand (a
// number as its text, ids as numbers), members left out or null, and an empty record fill it.
TEST(AccessKeyModel, AFormIsFilledOnlyFromARecordItReadWhole) {
  // Records that must leave the form untouched (false) or fill it whole (true).
  const struct {
    const char* record;
    bool filled;
  } integrations[] = {
      {R"({"turnstile_enabled": "false"})", false},
      {R"({"turnstile_enabled": 0})", false},
      {R"({"turnstile_site_key": 7})", false},
      {R"({"hostname": ["a.example"]})", false},
      {R"({"id": {"id": 12}})", false},
      {R"("not a record")", false},
      {R"({"id": "12", "turnstile_enabled": false, "name": null})", true},
      {"{}", true},
  };
  // Each form starts with the name "typed". A refused fill leaves it in place; a fill from a
  // record without a name, or with a null one, empties it.
  for (const auto& c : integrations) {
    akeys::IntegrationForm form;
    form.name = "typed";
    EXPECT_EQ(akeys::FillIntegrationForm(J(c.record), &form), c.filled) << c.record;
    EXPECT_EQ(form.name, c.filled ? "" : "typed") << c.record;
  }
  // ids and minutes are only checked for filled cases, so unfilled rows leave them empty.
  const struct {
    const char* record;
    bool filled;
    const char* ids;      // the form's subscription ids once filled, joined by ","
    const char* minutes;  // its lifetime once filled
  } policies[] = {
      {R"({"subscription_ids": [{"id": "1"}]})", false, "", ""},
      {R"({"subscription_ids": ["1", null]})", false, "", ""},
      {R"({"ttl_seconds": "an hour"})", false, "", ""},
      {R"({"ttl_seconds": [3600]})", false, "", ""},
      {R"({"cooldown_seconds": "soon"})", false, "", ""},
      {R"({"status": 7})", false, "", ""},
      {R"({"usage_mode": false})", false, "", ""},
      {R"({"prefix": 7})", false, "", ""},
      {R"({"integration_id": [4]})", false, "", ""},
      {R"({"name": {"en": "Web"}})", false, "", ""},
      {R"({"subscription_ids": [1, "2"], "ttl_seconds": "3600"})", true, "1,2", "60"},
      {R"({"subscription_ids": null, "status": null})", true, "", "240"},
      {R"({"status": null, "prefix": null})", true, "", "240"},
      {"{}", true, "", "240"},
  };
  for (const auto& c : policies) {
    akeys::PolicyForm form;
    form.name = "typed";
    // Preset so a refused fill can be told from one that emptied the list.
    form.subscription_ids = {"9"};
    EXPECT_EQ(akeys::FillPolicyForm(J(c.record), &form), c.filled) << c.record;
    if (!c.filled) {
      EXPECT_EQ(form.name, "typed") << c.record;
      EXPECT_EQ(form.subscription_ids, std::vector<std::string>{"9"}) << c.record;
      continue;
    }
    std::string ids;
    // Joins the ids with commas to compare against the case text, for example {"1","2"} becomes
    // "1,2".
    for (const std::string& id : form.subscription_ids) ids += (ids.empty() ? "" : ",") + id;
    EXPECT_EQ(ids, c.ids) << c.record;
    // "3600" seconds as text reads as 60 minutes. A missing or null lifetime takes the default of
    // 240 minutes.
    EXPECT_EQ(form.ttl_minutes, c.minutes) << c.record;
    EXPECT_EQ(form.status, "active") << c.record;
  }
}

TEST(AccessKeyModel, PolicyFormRoundsTheLifetimeButSendsAnUntouchedOneBack) {
  const struct {
    const char* policy;
    const char* minutes;
    const char* typed;  // null: left as shown
    int64_t sent;
  } cases[] = {
      {R"({"ttl_seconds": 90})", "2", nullptr, 90},
      {R"({"ttl_seconds": 89})", "1", nullptr, 89},
      {R"({})", "240", nullptr, 14400},
      {R"({"ttl_seconds": 90})", "2", "3", 180},
      {R"({"ttl_seconds": 90})", "2", " 2 ", 90},
  };
  // A single integration, so the integration choice plays no part in these bodies.
  const json::Value one = J(R"([{"id": 5}])");
  for (const auto& c : cases) {
    akeys::PolicyForm form;
    ASSERT_TRUE(akeys::FillPolicyForm(J(c.policy), &form)) << c.policy;
    EXPECT_EQ(form.ttl_minutes, c.minutes) << c.policy;
    if (c.typed) form.ttl_minutes = c.typed;
    std::string error;
    const json::Value body = akeys::PolicyBody(form, one, &error);
    EXPECT_EQ(error, "");
    EXPECT_EQ(body.Get("ttl_seconds").AsInt(), c.sent) << c.policy;
  }
  akeys::PolicyForm fresh;
  // With no filled record there are no seconds to send back, so 90 minutes becomes 90 × 60 = 5400
  // seconds.
  fresh.ttl_minutes = "90";  // a new policy has nothing to send back
  std::string error;
  EXPECT_EQ(akeys::PolicyBody(fresh, one, &error).Get("ttl_seconds").AsInt(), 5400);
}

// Members missing from the record take the defaults checked below. revoke_existing is not a record
// member and keeps what the form held.
TEST(AccessKeyModel, PolicyDefaultsIntegrationAndBody) {
  akeys::PolicyForm form;
  form.integration_id = "stale";
  form.revoke_existing = true;
  ASSERT_TRUE(akeys::FillPolicyForm(
      J(R"({"id": 3, "integration_id": 4, "subscription_ids": [1, "2"]})"), &form));
  EXPECT_EQ(form.usage, "reusable");
  EXPECT_EQ(form.refresh, "replace");
  EXPECT_EQ(form.status, "active");
  EXPECT_EQ(form.prefix, "AK");
  EXPECT_EQ(form.cooldown, "300");
  EXPECT_TRUE(form.revoke_existing);  // kept by an edit
  std::string error;
  // Several integrations: the form's choice; exactly one: that one, whatever the form holds.
  EXPECT_EQ(akeys::PolicyBody(form, J(R"([{"id": 4}, {"id": 6}])"), &error).Dump(),
            R"({"id":"3","name":"","slug":"","integration_id":"4","subscription_ids":["1","2"],)"
            R"("ttl_seconds":14400,"cooldown_seconds":300,"usage_mode":"reusable",)"
            R"("refresh_mode":"replace","status":"active","prefix":"AK","revoke_existing":true})");
  // With one integration listed, its id replaces the form's "4" in the body.
  EXPECT_EQ(akeys::PolicyBody(form, J(R"([{"id": 9}])"), &error).Get("integration_id").AsString(),
            "9");
  // Reset clears the id, revoke_existing and the subscriptions, but keeps the chosen integration
  // for the next new policy.
  akeys::ResetPolicyForm(&form);
  EXPECT_EQ(form.id, "");
  EXPECT_EQ(form.integration_id, "4");
  EXPECT_FALSE(form.revoke_existing);
  EXPECT_TRUE(form.subscription_ids.empty());
  // An empty subscription list is still sent, as [] rather than left out.
  EXPECT_EQ(akeys::PolicyBody(form, J("[]"), &error).Get("subscription_ids").Dump(), "[]");
}

// Both numbers must be whole digits after trimming. Empty, fractional, suffixed, "-" or overlong
// text is refused with that field's message. A negative whole number passes.
TEST(AccessKeyModel, NumbersThatAreNotWholeAreRefused) {
  const struct {
    const char* ttl;
    const char* cooldown;
    const char* error;
  } cases[] = {
      {"240", "", "Request cooldown must be a whole number of seconds"},
      {"240", "1.5", "Request cooldown must be a whole number of seconds"},
      {"240", "-", "Request cooldown must be a whole number of seconds"},
      {"", "300", "Key lifetime must be a whole number of minutes"},
      {"5m", "300", "Key lifetime must be a whole number of minutes"},
      {"1234567890123", "300", "Key lifetime must be a whole number of minutes"},
      {"-5", "300", ""},  // whole: the service judges the range
      {"10", " 0 ", ""},
  };
  for (const auto& c : cases) {
    akeys::PolicyForm form;
    form.ttl_minutes = c.ttl;
    form.cooldown = c.cooldown;
    std::string error;
    const json::Value body = akeys::PolicyBody(form, J("[]"), &error);
    EXPECT_EQ(error, c.error) << c.ttl << "/" << c.cooldown;
    // The body is Null exactly when an error message was set.
    EXPECT_EQ(body.kind == json::Kind::Null, *c.error != 0);
  }
}

// The label is the name, else display_name, else the id. "##" followed by the id is appended to
// each, so two types both named "Pro" still get different options.
TEST(AccessKeyModel, SubscriptionChoicesKeepTwoTypesWithOneLabelApart) {
  const auto choices = akeys::SubscriptionChoices(
      J(R"([{"id": 1, "name": "Pro"}, {"id": 2, "name": "Pro"},
            {"id": 3, "display_name": "Gold"}, {"id": 4}])"));
  ASSERT_EQ(choices.size(), 4u);
  EXPECT_NE(choices[0].option, choices[1].option);
  EXPECT_EQ(choices[0].option, "Pro##1");
  EXPECT_EQ(choices[2].option, "Gold##3");
  EXPECT_EQ(choices[3].option, "4##4");
}

// The expiry is read in a zone two hours east of UTC without summer time.
class BanExpiry : public ::testing::Test {
 protected:
  // Saves any TZ already set, then pins a zone. In the Etc names the sign is reversed, so
  // Etc/GMT-2 is UTC+2. tzset makes the C library read the new TZ.
  void SetUp() override {
    const char* tz = std::getenv("TZ");
    had_tz_ = tz != nullptr;
    if (had_tz_) old_tz_ = tz;
    setenv("TZ", "Etc/GMT-2", 1);
    tzset();
  }
  // Puts the earlier TZ back, or removes it if there was none, so later tests see the zone they
  // started with.
  void TearDown() override {
    if (had_tz_) {
      setenv("TZ", old_tz_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }
  bool had_tz_ = false;
  std::string old_tz_;
};

// Local UTC+2 times go out two hours earlier: 23:59 becomes 21:59Z. A date alone means local
// midnight, which is 22:00Z the day before. Out-of-range fields are refused rather than rolled
// over, and so are times before 1970.
TEST_F(BanExpiry, TypedLocalTimesAreSentInUtcOrRefused) {
  const char* kShape = "Expiry must look like 2026-12-31 23:59";
  const char* kReal = "Expiry is not a real date and time";
  const struct {
    const char* typed;
    const char* iso;
    const char* error;
  } cases[] = {
      {"2026-12-31 23:59", "2026-12-31T21:59:00.000Z", ""},
      {"  2026-12-31   23:59 ", "2026-12-31T21:59:00.000Z", ""},
      {"2026-12-31", "2026-12-30T22:00:00.000Z", ""},          // local midnight
      {"2026-12-31T23:59", "2026-12-30T22:00:00.000Z", ""},    // the T ends the reading
      {"2028-02-29 10:00", "2028-02-29T08:00:00.000Z", ""},
      {"2026-12", "", kShape},
      {"tomorrow", "", kShape},
      {"2026-13-01", "", kReal},  // no roll-over into the next year
      {"2027-02-29", "", kReal},
      {"2026-04-31 10:00", "", kReal},
      {"2026-12-31 24:00", "", kReal},
      {"2026-12-31 23:60", "", kReal},
      {"1969-12-31 23:59", "", kReal},
  };
  for (const auto& c : cases) {
    std::string iso, error;
    // Success is expected exactly when no error text is expected; on failure iso must stay empty.
    EXPECT_EQ(akeys::ParseBanExpiry(c.typed, &iso, &error), *c.error == 0) << c.typed;
    EXPECT_EQ(iso, c.iso) << c.typed;
    EXPECT_EQ(error, c.error) << c.typed;
  }
}

// The value is trimmed; an empty policy and an empty expiry are sent as null.
TEST_F(BanExpiry, BanBody) {
  akeys::BanForm form;
  form.kind = "hwid";
  form.value = "  ABC  ";
  form.reason = "";
  std::string error;
  EXPECT_EQ(akeys::BanBody(form, &error).Dump(),
            R"({"kind":"hwid","value":"ABC","policy_id":null,"reason":"","expires_at":null})");
  form.policy_id = "7";
  // Local 02:00 in the pinned zone is 00:00 UTC.
  form.expires = "2030-01-01 02:00";
  EXPECT_EQ(akeys::BanBody(form, &error).Dump(),
            R"({"kind":"hwid","value":"ABC","policy_id":"7","reason":"",)"
            R"("expires_at":"2030-01-01T00:00:00.000Z"})");
  form.expires = "2030";
  // A malformed expiry makes the whole body Null and sets the shape message.
  EXPECT_EQ(akeys::BanBody(form, &error).kind, json::Kind::Null);
  EXPECT_EQ(error, "Expiry must look like 2026-12-31 23:59");
}

}  // namespace
