// The Forum tab's pure helpers: the section table by group, the admin paths, the banner body,
// badge colours, role labels and the staff order.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/json.h"
#include "tabs/forum/forum_model.h"

namespace {

// With a predicate that admits every section, the group flag alone chooses the indexes, in table
// order. The narrowed predicates show that a single key matching either a section's view or edit
// permission is enough to offer that section.
TEST(ForumSections, EachTabOffersItsGroupInTableOrderAndEitherKeyShowsASection) {
  const auto all = [](const forum::Section&) { return true; };
  EXPECT_EQ(forum::ViewableSections(false, all), (std::vector<int>{0, 1, 3}));
  EXPECT_EQ(forum::ViewableSections(true, all), (std::vector<int>{2, 4, 5}));
  // only(key) builds a predicate that matches a section when key equals its view_permission or its
  // edit_permission.
  const auto only = [](const char* key) {
    return [key](const forum::Section& s) {
      return std::string(s.view_permission) == key || std::string(s.edit_permission) == key;
    };
  };
  EXPECT_EQ(forum::ViewableSections(false, only("can_edit_badges")), (std::vector<int>{3}));
  EXPECT_EQ(forum::ViewableSections(false, only("can_view_forum_roles")), (std::vector<int>{1}));
  EXPECT_TRUE(forum::ViewableSections(false, only("can_view_oauth")).empty());
}

// Owner and application are percent-encoded and the suffix is appended as given: "4/2" becomes
// "4%2F2" and "a 1?" becomes "a%201%3F". An empty suffix adds no trailing slash.
TEST(ForumPaths, AdminPathsEncodeTheOwnerAndTheApplication) {
  EXPECT_EQ(forum::AdminAppPath("42", "a1", "/banner"), "/api/admin/applications/42/a1/banner");
  EXPECT_EQ(forum::AdminAppPath("42", "a1", ""), "/api/admin/applications/42/a1");
  EXPECT_EQ(forum::AdminAppPath("4/2", "a 1?", "/users/7/role"),
            "/api/admin/applications/4%2F2/a%201%3F/users/7/role");
  EXPECT_EQ(forum::ForumUrl("https://svc.example", "7", "Nebula Launcher"),
            "https://svc.example/customers/7/Nebula%20Launcher");
  // The name is encoded whole, so "a/../b" stays a single path segment and cannot step up a level.
  EXPECT_EQ(forum::ForumUrl("https://svc.example", "7", "a/../b"),
            "https://svc.example/customers/7/a%2F..%2Fb");
}

// Spaces and tabs are trimmed from each field, the keys come out in the order title, subtitle,
// image_url, and an empty image_url is still present.
TEST(ForumBanner, TheBodyIsTrimmedInItsOrder) {
  EXPECT_EQ(forum::BannerBody("  Hello ", "\tthere", "").Dump(),
            R"({"title":"Hello","subtitle":"there","image_url":""})");
}

// The leading '#' is optional but only one is allowed. Three digits double each one, so "#abc"
// becomes 0xAABBCC. Five digits, a non-hex digit, a sign or a leading space all fail.
TEST(ForumColors, ParseColorReadsSixAndThreeDigitsAndNothingElse) {
  struct Case {
    const char* text;
    bool ok;
    int rgb;
  };
  const Case cases[] = {
      {"#f59e0b", true, 0xF59E0B}, {"f59e0b", true, 0xF59E0B}, {"#abc", true, 0xAABBCC},
      {"abc", true, 0xAABBCC},     {"#FFF", true, 0xFFFFFF},    {"#f59e0", false, 0},
      {"orange", false, 0},        {"", false, 0},              {"#", false, 0},
      {"##abc", false, 0},         {"#12345g", false, 0},       {"+12345", false, 0},
      {" #abc", false, 0},
  };
  for (const Case& c : cases) {
    // rgb starts at -1 so the check can tell that a failed parse left the output untouched.
    int rgb = -1;
    EXPECT_EQ(forum::ParseColor(c.text, &rgb), c.ok) << c.text;
    EXPECT_EQ(rgb, c.ok ? c.rgb : -1) << c.text << ": nothing written on failure";
  }
  const Color amber = forum::ParseColorOr("#f59e0b", Color{});
  // Each channel is the byte scaled to 0..1 (0xF5 = 245, 0x9E = 158, 0x0B = 11), and alpha is 1.
  EXPECT_FLOAT_EQ(amber.r * 255, 245);
  EXPECT_FLOAT_EQ(amber.g * 255, 158);
  EXPECT_FLOAT_EQ(amber.b * 255, 11);
  EXPECT_FLOAT_EQ(amber.a, 1);
  const Color fallback{0.1f, 0.2f, 0.3f, 0.4f};
  // On a failed parse the fallback comes back whole; its alpha of 0.4 shows it was not replaced.
  EXPECT_FLOAT_EQ(forum::ParseColorOr("orange", fallback).a, 0.4f);
}

TEST(ForumRoles, LabelsAndTheStaffOrder) {
  // The two staff roles are capitalised, an unknown role comes back as given, and an empty role
  // reads as Member.
  EXPECT_EQ(forum::RoleLabel("moderator"), "Moderator");
  EXPECT_EQ(forum::RoleLabel("admin"), "Admin");
  EXPECT_EQ(forum::RoleLabel("owner"), "owner");
  EXPECT_EQ(forum::RoleLabel(""), "Member");

  const json::Value users = json::Parse(R"([
    {"id": 1, "username": "Echo", "role": "moderator"},
    {"id": 2, "username": "Bravo", "role": "admin"},
    {"id": 3, "username": "alpha", "role": "admin"},
    {"id": 4, "username": "delta", "role": "member"},
    {"id": 5, "username": "charlie"},
    {"id": 6, "username": "CHARLIE", "role": "owner"}])");
  // The result is a list of indexes into users. Admins come first (alpha before Bravo, compared
  // without case), then the moderator Echo. Every other role, including none, owner and member,
  // shares the last rank. charlie and CHARLIE compare equal without case and keep the service's
  // order, id 5 before id 6.
  const std::vector<size_t> order = forum::SortRoleUsers(users);
  std::vector<std::string> names;
  for (size_t i : order) names.push_back(users.At(i).Get("username").AsString());
  EXPECT_EQ(names, (std::vector<std::string>{"alpha", "Bravo", "Echo", "charlie", "CHARLIE",
                                             "delta"}))
      << "rank, then the name without case, then the service's order";
  // A null value gives an empty order.
  EXPECT_TRUE(forum::SortRoleUsers(json::Value()).empty());
}

TEST(ForumBadges, TheCreateFormMakesIdsRefusesGapsAndDuplicatesAndFillsDefaults) {
  // The input is trimmed and lowercased, and each inner whitespace character becomes one
  // underscore, so two spaces give two underscores and a tab gives one.
  EXPECT_EQ(forum::BadgeIdFromInput("  Top Poster "), "top_poster");
  EXPECT_EQ(forum::BadgeIdFromInput("A\tB  C"), "a_b__c");

  json::Value badges;  // Null before the first load: becomes the list
  forum::BadgeForm form;
  form.id = "Top Poster";
  form.name = " Top ";
  form.icon = "  ";
  form.color = "orange";
  // An empty string means the badge was added; anything else is the error text.
  EXPECT_EQ(forum::AddBadge(badges, form), "");
  // The stored id is the one derived from the input, and the name is trimmed. A blank icon becomes
  // fa-star and an unreadable colour becomes #f59e0b. Type defaults to manual, enabled to true and
  // description to empty.
  EXPECT_EQ(badges.Dump(),
            R"([{"id":"top_poster","name":"Top","description":"","icon":"fa-star",)"
            R"("color":"#f59e0b","type":"manual","enabled":true}])");
  // Adding the same form again derives "top_poster" once more, which the list already holds.
  EXPECT_EQ(forum::AddBadge(badges, form), "Badge ID already exists");
  form.id = "abc";
  form.color = "#abc";
  form.type = "achievement";
  EXPECT_EQ(forum::AddBadge(badges, form), "");
  // A readable colour is stored as typed: "#abc" is not expanded to six digits.
  EXPECT_EQ(badges.At(1).Get("color").AsString(), "#abc") << "a readable colour as typed";
  EXPECT_EQ(badges.At(1).Get("type").AsString(), "achievement");

  const struct {
    const char* id;
    const char* name;
  } missing[] = {{"", "Name"}, {"  ", "Name"}, {"x", ""}, {"x", " \t"}};
  for (const auto& m : missing) {
    forum::BadgeForm f;
    f.id = m.id;
    f.name = m.name;
    EXPECT_EQ(forum::AddBadge(badges, f), "Badge ID and Name are required") << m.id << m.name;
  }
  // None of the refused forms was added, so the list still holds the two badges.
  EXPECT_EQ(badges.Size(), 2u);
  // A numeric id on the service's side still collides with its text.
  json::Value numeric = json::Parse(R"([{"id": 7, "name": "Seven"}])");
  forum::BadgeForm seven;
  seven.id = "7";
  seven.name = "Seven";
  EXPECT_EQ(forum::AddBadge(numeric, seven), "Badge ID already exists");
}

TEST(ForumBadges, EnabledDetailAndTheRecalculationToast) {
  // A missing field counts as enabled, and so does any non-bool value; only a JSON false disables
  // a badge.
  EXPECT_TRUE(forum::BadgeEnabled(json::Parse(R"({"id": "a"})")));
  EXPECT_TRUE(forum::BadgeEnabled(json::Parse(R"({"enabled": "false"})"))) << "not a bool";
  EXPECT_FALSE(forum::BadgeEnabled(json::Parse(R"({"enabled": false})")));
  // Three parts joined by the separator: the description, or "No description" when there is none;
  // the criteria as "type: value"; and the id.
  EXPECT_EQ(forum::BadgeDetail(json::Parse(
                R"({"id": "vet", "criteria": {"type": "account_age_days", "value": 90}})")),
            "No description  \xC2\xB7  account_age_days: 90  \xC2\xB7  vet");
  // Criteria that are not an object read as "Manual award", and a numeric id is printed as its
  // text.
  EXPECT_EQ(forum::BadgeDetail(json::Parse(R"({"id": 3, "description": "Hi", "criteria": 1})")),
            "Hi  \xC2\xB7  Manual award  \xC2\xB7  3");
  // badges_awarded is named first and users_updated second, though the body lists them the other
  // way round.
  EXPECT_EQ(forum::RecalculatedText(json::Parse(R"({"users_updated": 3, "badges_awarded": 7})")),
            "Done: 7 badges awarded to 3 users");
}

}  // namespace
