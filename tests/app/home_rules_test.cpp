// The home screen's and the account pages' pure rules, as tables of cases.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "screens/account/account_rules.h"
#include "screens/home/home_rules.h"

namespace {

// Thin wrapper so each table row can be parsed straight from its raw-string literal.
json::Value Parse(const char* text) { return json::Parse(text); }

TEST(HomeRules, RightsFollowOwnershipAndTheTwoKeyPermissions) {
  const struct {
    const char* record;
    // Expected values of the four AppRights fields for each record.
    bool full_owner, see_keys, regenerate, collaborator;
  } cases[] = {
      {R"({"is_owner": true, "is_collaborator": false})", true, true, true, false},
      {R"({})", true, true, true, false},  // both read with their defaults
      // Not a collaborator yet not the owner: labelled "Owner", but only what the flags give.
      {R"({"is_owner": false, "is_collaborator": false})", false, false, false, false},
      {R"({"is_owner": false, "is_collaborator": false,
           "permissions": {"can_view_secret_keys": true}})", false, true, false, false},
      {R"({"is_owner": true, "is_collaborator": true})", false, false, false, true},
      {R"({"is_owner": false, "is_collaborator": true,
           "permissions": {"can_view_secret_keys": true}})", false, true, false, true},
      {R"({"is_owner": false, "is_collaborator": true,
           "permissions": {"can_regenerate_secret_keys": true}})", false, false, true, true},
      {R"({"is_owner": false, "is_collaborator": true, "permissions":
           {"can_view_secret_keys": true, "can_regenerate_secret_keys": true}})",
       false, true, true, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.record);
    // Traced from the table: {"is_owner": true, "is_collaborator": true} yields full_owner false
    // and no key rights, so being a collaborator overrides ownership, and a non-owner's key rights
    // come only from the two permission flags.
    const AppRights r = RightsOf(Parse(c.record));
    EXPECT_EQ(r.full_owner, c.full_owner);
    EXPECT_EQ(r.see_keys, c.see_keys);
    EXPECT_EQ(r.regenerate_keys, c.regenerate);
    EXPECT_EQ(r.collaborator, c.collaborator);
  }
}

TEST(HomeRules, SearchMatchesNameOrIdentifierIgnoringCase) {
  // The id is a JSON number, so the search must match its decimal text "123".
  const json::Value app = Parse(R"({"id": 123, "name": "Nebula Launcher"})");
  const struct {
    const char* search;
    bool match;
  } cases[] = {{"", true}, {"nebula", true}, {"LAUNCH", true}, {"12", true},
               {"123", true}, {"1234", false}, {"pixel", false}, {"123.0", false}};
  for (const auto& c : cases) {
    EXPECT_EQ(MatchesAppSearch(app, c.search), c.match) << c.search;
  }
}

TEST(HomeRules, IdentifiersArePlacedInPathsAsOneEncodedSegment) {
  EXPECT_EQ(AppIdOf(Parse(R"({"id": 42})")), "42");
  EXPECT_EQ(AppIdOf(Parse(R"({"id": "abc"})")), "abc");
  EXPECT_EQ(ApplicationPath("42"), "/api/applications/42");
  // The slash is percent-encoded as %2F, so an id holding "/../" stays one segment and cannot
  // reach another endpoint.
  EXPECT_EQ(ApplicationPath("1/../../logout"), "/api/applications/1%2F..%2F..%2Flogout");
  // The action path is appended as given, keeping its own slash; only the id is encoded.
  EXPECT_EQ(RegeneratePath("7", "portal-key/regenerate"),
            "/api/applications/7/portal-key/regenerate");
  // "?" becomes %3F, so the id cannot start a query string.
  EXPECT_EQ(RegeneratePath("a?b", "regenerate-key"), "/api/applications/a%3Fb/regenerate-key");
}

// Checks run in a fixed order: any empty field first, then the new password's length of at least
// 6, then whether the two new entries match.
TEST(AccountRules, PasswordFormChecksInOrder) {
  const struct {
    const char *current, *fresh, *confirm, *error;
  } cases[] = {
      {"", "abcdef", "abcdef", "Please complete all password fields."},
      // An empty field wins over the mismatch.
      {"old", "", "zzzzzz", "Please complete all password fields."},
      {"old", "abcdef", "", "Please complete all password fields."},
      {"old", "abcde", "abcde", "New password must be at least 6 characters long."},
      {"old", "abcde", "other", "New password must be at least 6 characters long."},
      {"old", "abcdef", "abcdeF", "New passwords do not match."},
      {"old", "abcdef", "abcdef ", "New passwords do not match."},  // never trimmed
      {"old", "abcdef", "abcdef", ""},
      {" ", "      ", "      ", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(CheckPasswordForm(c.current, c.fresh, c.confirm), c.error)
        << c.current << "|" << c.fresh << "|" << c.confirm;
  }
}

TEST(AccountRules, PasswordChangedTextCountsTheOtherSessions) {
  const struct {
    const char* message;
    int64_t revoked;
    const char* text;
  } cases[] = {
      {"", 0, "Password updated."},
      {"", -2, "Password updated."},
      {"", 1, "Password updated. Signed out from 1 other session."},
      {"", 3, "Password updated. Signed out from 3 other sessions."},
      {"Done.", 2, "Done. Signed out from 2 other sessions."},
  };
  // A count of zero or below adds nothing; 1 takes the singular "session"; an empty message falls
  // back to "Password updated.".
  for (const auto& c : cases) EXPECT_EQ(PasswordChangedText(c.message, c.revoked), c.text);
}

TEST(AccountRules, CleanupText) {
  EXPECT_EQ(CleanupText(0), "No invalid databases found");
  EXPECT_EQ(CleanupText(-1), "No invalid databases found");
  // The "(s)" stays fixed whatever the count; only counts above zero report a cleanup.
  EXPECT_EQ(CleanupText(1), "Cleaned up 1 invalid database(s)");
  EXPECT_EQ(CleanupText(2), "Cleaned up 2 invalid database(s)");
}

TEST(AccountRules, DaysAsMemberAndLastLogin) {
  const int64_t now = 1735689600;  // 2025-01-01T00:00:00Z
  const struct {
    const char* created;
    int64_t days;
  } cases[] = {
      {R"("2024-12-31T00:00:01.000Z")", 0},
      {R"("2024-12-31T00:00:00.000Z")", 1},
      {R"("2024-01-01T00:00:00.000Z")", 366},
      {"1735603200", 1},                     // epoch seconds
      {"1735603200000", 1},                  // epoch milliseconds
      {"null", 0}, {R"("yesterday")", 0},
      {R"("2025-06-01T00:00:00.000Z")", 0},  // a time ahead of the clock counts no days
  };
  for (const auto& c : cases) EXPECT_EQ(DaysAsMember(Parse(c.created), now), c.days) << c.created;
  // An absent value reads "Never"; any parseable time gives some other text.
  EXPECT_EQ(LastLoginText(json::Value()), "Never");
  EXPECT_NE(LastLoginText(Parse(R"("2024-12-31T10:00:00.000Z")")), "Never");
}

TEST(AccountRules, ProvidersToLinkLeaveOutDisabledAndLinkedOnes) {
  const json::Value data = Parse(R"({"providers": [
      {"name": "github", "display_name": "GitHub", "enabled": true},
      {"name": "discord", "display_name": "Discord", "enabled": false},
      {"name": "gitlab", "display_name": "", "enabled": "true"},
      {"name": "google", "display_name": "", "enabled": true}]})");
  const std::vector<ExternalProvider> enabled = EnabledProviders(data);
  // The string "true" does not enable a provider, so gitlab is dropped while google stays.
  ASSERT_EQ(enabled.size(), 2u) << "only the JSON true enables";
  EXPECT_EQ(enabled[0].name, "github");
  EXPECT_EQ(enabled[1].name, "google");
  // An empty display_name is kept as is, not replaced by the name.
  EXPECT_EQ(enabled[1].display_name, "");

  const struct {
    const char* status;
    std::vector<std::string> to_link;
  } cases[] = {
      {"null", {"github", "google"}},
      {R"({"links": []})", {"github", "google"}},
      {R"({"links": [{"provider": "github"}]})", {"google"}},
      {R"({"links": [{"provider": "GitHub"}]})", {"github", "google"}},  // byte for byte
      {R"({"links": [{"provider": "google"}, {"provider": "github"}]})", {}},
  };
  for (const auto& c : cases) {
    std::vector<std::string> names;
    for (const ExternalProvider& p : ProvidersToLink(enabled, Parse(c.status))) {
      names.push_back(p.name);
    }
    EXPECT_EQ(names, c.to_link) << c.status;
  }
  // Data without a providers array yields no providers.
  EXPECT_TRUE(EnabledProviders(json::Value()).empty());
}

}  // namespace
