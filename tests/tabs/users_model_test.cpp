// The users tab's plain helpers: the page answer in both shapes, the row menu by rights, the
// hardware binding, grants, variable values and the editor's and ban dialog's bodies.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/text.h"
#include "tabs/users/users_model.h"
#include "support/json/json_text.h"

namespace {

using namespace users;

using jsontest::Parse;

ApiResult Answer(bool ok, const char* body) {
  ApiResult r;
  r.ok = ok;
  r.status = ok ? 200 : 500;
  r.data = Parse(body);
  r.message = r.data.Get("message").AsString();
  return r;
}

TEST(UsersPage, ReadsBothShapesAndTheTotalFallbacks) {
  struct Case {
    const char* body;
    size_t rows;
    int64_t total;
    int pages;
  } cases[] = {
      {R"({"customer_accounts":[{"id":1},{"id":2}],"total":51})", 2, 51, 2},
      {R"({"customer_accounts":{"id":1},"customers":[{"id":3}],"total":50})", 1, 50, 1},
      {R"({"customers":[{"id":1},{"id":2},{"id":3}],"customers_count":120})", 3, 120, 3},
      {R"({"customers":[{"id":1}],"total":"7","customers_count":9})", 1, 9, 1},
      {R"({"customers":[{"id":1},{"id":2}]})", 2, 2, 1},
      {R"({"total":0})", 0, 0, 1},
      {R"({"something":[]})", 0, 0, 1},
  };
  for (const Case& c : cases) {
    const CustomerPage page = ReadCustomerPage(Answer(true, c.body));
    EXPECT_TRUE(page.ok) << c.body;
    EXPECT_EQ(page.rows.Size(), c.rows) << c.body;
    EXPECT_EQ(page.total, c.total) << c.body;
    EXPECT_EQ(page.page_count, c.pages) << c.body;
  }
}

TEST(UsersPage, AFailureIsAFailureEvenWithAList) {
  const CustomerPage with_list =
      ReadCustomerPage(Answer(false, R"({"customer_accounts":[{"id":1}],"message":"Down"})"));
  EXPECT_FALSE(with_list.ok);
  EXPECT_EQ(with_list.error, "Down");
  EXPECT_EQ(ReadCustomerPage(Answer(false, "{}")).error, "Failed to load users");
}

TEST(UsersPaths, TheIdentifierIsOnePathSegment) {
  EXPECT_EQ(CustomerPath("42"), "/customers/42");
  EXPECT_EQ(CustomerPath("42", "/ban"), "/customers/42/ban");
  EXPECT_EQ(CustomerPath("../keys?x=1", "/ban"), "/customers/..%2Fkeys%3Fx%3D1/ban");
}

std::vector<std::string> Labels(const char* customer, const CustomerRights& rights) {
  std::vector<std::string> out;
  for (const MenuItem& item : RowMenu(Parse(customer), rights)) {
    out.push_back(item.enabled ? item.label : item.label + " (off)");
  }
  return out;
}

TEST(UsersRowMenu, OffersWhatTheRightsAndTheBanStateAllow) {
  const CustomerRights none{};
  const CustomerRights ban{false, true, false, false, false};
  const CustomerRights owner{true, true, true, true, true};
  using V = std::vector<std::string>;
  struct Case {
    const char* customer;
    CustomerRights rights;
    V labels;
  } cases[] = {
      {R"({"id":1})", none, V{"View details", "Copy username"}},
      {R"({"id":1})", owner,
       V{"View details", "Edit user", "Add note", "Copy username", "Ban", "Reset HWID", "Delete"}},
      {R"({"id":1,"note":"vip"})", owner,
       V{"View details", "Edit user", "Edit note", "Copy username", "Ban", "Reset HWID",
         "Delete"}},
      {R"({"id":1,"banned":false,"moderation":{"banned":true}})", ban,
       V{"View details", "Copy username", "Unban"}},
      {R"({"id":1,"hard_banned":true})", ban, V{"View details", "Copy username", "Hard banned (off)"}},
      {R"({"id":1,"hard_banned":true})", owner,
       V{"View details", "Edit user", "Add note", "Copy username", "Unban (hard)", "Reset HWID",
         "Delete"}},
  };
  for (const Case& c : cases) EXPECT_EQ(Labels(c.customer, c.rights), c.labels) << c.customer;
  const std::vector<MenuItem> items = RowMenu(Parse(R"({"id":1})"), owner);
  EXPECT_TRUE(items.back().danger);
  EXPECT_TRUE(items.back().separator_before);
}

TEST(UsersDisplay, NameFallsBackToTheIdentifier) {
  EXPECT_EQ(DisplayName(Parse(R"({"id":17,"username":""})")), "17");
  EXPECT_EQ(DisplayName(Parse(R"({"id":17,"username":"ava"})")), "ava");
}

TEST(UsersHwid, StringOrObject) {
  struct Case {
    const char* customer;
    const char* current;
    bool bound;
    int64_t resets;
  } cases[] = {
      {R"({"hwid":"AB-CD"})", "AB-CD", false, 0},
      {R"({"hwid":{"current":"X","last_bound_at":"2024-01-01T00:00:00Z","reset_count":0,
           "manual_reset_count":3}})", "X", true, 0},
      {R"({"hwid":{"current":"X","last_bound_at":null,"manual_reset_count":3}})", "X", false, 3},
      {R"({"hwid":{"current":5}})", "", false, 0},
      {R"({})", "", false, 0},
  };
  for (const Case& c : cases) {
    const HwidView view = ReadHwid(Parse(c.customer));
    EXPECT_EQ(view.current, c.current) << c.customer;
    EXPECT_EQ(view.bound_at != nullptr, c.bound) << c.customer;
    EXPECT_EQ(view.resets, c.resets) << c.customer;
  }
}

TEST(UsersGrants, LegacyNamesBecomeGrants) {
  const json::Value grants = GrantsOf(Parse(R"({"subscription_types":["Gold",5]})"));
  EXPECT_EQ(grants.Dump(),
            R"([{"name":"Gold","source":"legacy"},{"name":"5","source":"legacy"}])");
  // An item of another kind: the list is not read (never read as the names without it).
  EXPECT_EQ(GrantsOf(Parse(R"({"subscription_types":["Gold",{"x":1}]})")).Dump(), "[]");
  EXPECT_EQ(GrantsOf(Parse(R"({"subscription_grants":[{"name":"pro"}],"subscription_types":["x"]})"))
                .Dump(),
            R"([{"name":"pro"}])");
}

TEST(UsersGrants, TheAddRowBuildsTimedAndLifetimeGrants) {
  struct Case {
    const char* unit;
    int64_t value;
    const char* grant;  // empty: refused
  } cases[] = {
      {"hours", 2,
       R"({"name":"pro","source":"manual","assigned_by":"demo","duration_type":"hours",)"
       R"("duration_seconds":7200,"duration_value":2})"},
      {"minutes", 3, nullptr},
      {"days", 1, nullptr},
      {"lifetime", 0,
       R"({"name":"pro","source":"manual","assigned_by":"demo","duration_type":"lifetime",)"
       R"("expires_at":null})"},
      {"days", 0, ""},
      {"hours", -4, ""},
  };
  for (const Case& c : cases) {
    std::string error;
    const json::Value grant = NewGrant("pro", c.unit, c.value, "demo", &error);
    if (c.grant && *c.grant == '\0') {
      EXPECT_EQ(error, "Enter a duration value") << c.unit << c.value;
      EXPECT_EQ(grant.kind, json::Kind::Null);
    } else if (c.grant) {
      EXPECT_EQ(grant.Dump(), c.grant);
    } else {
      const int64_t unit = std::string(c.unit) == "minutes" ? 60 : 86400;
      EXPECT_EQ(grant.Get("duration_seconds").AsInt(), c.value * unit) << c.unit;
    }
  }
}

TEST(UsersGrants, ExpiryText) {
  EXPECT_EQ(GrantExpiry(Parse(R"({"expires_at":null,"duration_seconds":0})")), "Lifetime");
  EXPECT_EQ(GrantExpiry(Parse(R"({"duration_seconds":90000})")), FormatDuration(90000, true));
  EXPECT_NE(GrantExpiry(Parse(R"({"expires_at":"2030-01-01T00:00:00.000Z"})")).find("2030"),
            std::string::npos);
}

TEST(UsersVariables, ParsingAndTypeKeeping) {
  struct Reading {
    const char* text;
    const char* json;
  } parses[] = {{"42", "42"}, {"true", "true"}, {"abc", R"("abc")"}, {"", R"("")"},
                {R"({"a":1})", R"({"a":1})"}, {"null", "null"}};
  for (const Reading& p : parses) EXPECT_EQ(ParseVariableValue(p.text).Dump(), p.json) << p.text;

  struct Keep {
    const char* original;
    const char* text;
    const char* saved;
  } keeps[] = {
      {R"("42")", "42", R"("42")"},  // a string that reads as a number stays a string
      {R"("42")", "43", R"("43")"},  // edited, still a string
      {"null", "", "null"},          // shown empty, untouched: still null
      {"null", "7", "7"},
      {"2", "2", "2"},
      {"2", "5", "5"},
      {"false", "true", "true"},
  };
  for (const Keep& k : keeps) {
    const json::Value original = Parse(k.original);
    EXPECT_EQ(SavedVariableValue(original, VariableText(original), k.text).Dump(), k.saved)
        << k.original << " -> " << k.text;
  }
}

TEST(UsersEditBody, CarriesOnlyWhatTheRightsAllow) {
  EditForm form;
  form.username = "  ava  ";
  form.email = " ";
  form.role = "vip";
  form.password = " pass word ";
  form.email_verified = false;
  form.grants = Parse(R"([{"name":"pro"}])");
  form.variables = Parse(R"([{"name":"theme","value":"1"},{"key":"max","value":2}])");
  form.texts = {{"theme", "1"}, {"max", "5"}};
  form.shown = {{"theme", "1"}, {"max", "2"}};
  EXPECT_EQ(EditBody(form, {}).Dump(), R"({"username":"ava","password":" pass word "})");
  EXPECT_EQ(EditBody(form, {true, true, true, true}).Dump(),
            R"({"username":"ava","role":"vip","password":" pass word ",)"
            R"("subscription_grants":[{"name":"pro"}],)"
            R"("user_variables":[{"name":"theme","value":"1"},{"key":"max","value":5}],)"
            R"("email_verified":false})");
}

// Each part is changed only when the right is held and the record carries it; the legacy list of
// type names carries the grants too. A list that is no list carries nothing: shown, it would be
// an empty list, and sent, it would clear the customer's grants or variables. A part with a member
// not read is not reached either.
TEST(UsersEditBody, RightsReachOnlyWhatTheRecordCarries) {
  const struct {
    const char* record;
    bool role, subscriptions, variables, verification;
  } cases[] = {
      {R"({"id": 1, "role": "vip", "subscription_grants": [], "variables": [],
           "email_verified": false})",
       true, true, true, true},
      {R"({"id": 1})", false, false, false, false},
      {R"({"id": 1, "subscription_types": ["gold"]})", false, true, false, false},
      {R"({"id": 1, "role": "vip", "email_verified": true})", true, false, false, true},
      {R"({"id": 1, "subscription_grants": "gold", "variables": {"theme": "dark"}})", false,
       false, false, false},
      {R"({"id": 1, "subscription_grants": null, "subscription_types": ["gold"],
           "variables": 7})",
       false, false, false, false},
      {R"({"id": 1, "subscription_types": "gold", "variables": null})", false, false, false,
       false},
      // A part with a member not read is not reached: a value its reading does not understand,
      // a list with an item of another kind. Values the reading does understand are read.
      {R"({"id": 1, "role": 7, "email_verified": "no"})", false, false, false, false},
      {R"({"id": 1, "subscription_types": ["gold", {"name": "pro"}]})", false, false, false,
       false},
      {R"({"id": 1, "subscription_grants": [], "subscription_types": [{"name": "pro"}]})", false,
       true, false, false},
      {R"({"id": 1, "subscription_grants": [{"name": "gold"}, "pro"]})", false, false, false,
       false},
      {R"({"id": 1, "role": null, "email_verified": "false"})", true, false, false, true},
      {R"({"id": 1, "email_verified": 0})", false, false, false, true},
  };
  for (const auto& c : cases) {
    const EditRights all = OverCarried(Parse(c.record), {true, true, true, true});
    EXPECT_EQ(all.role, c.role) << c.record;
    EXPECT_EQ(all.subscriptions, c.subscriptions) << c.record;
    EXPECT_EQ(all.variables, c.variables) << c.record;
    EXPECT_EQ(all.verification, c.verification) << c.record;
    const EditRights none = OverCarried(Parse(c.record), {});
    EXPECT_FALSE(none.role || none.subscriptions || none.variables || none.verification)
        << c.record;
  }
}

// The form as the editor shows it: each member through its reading. One not read shows as its
// default and is left out of the save: the username and the email as empty text, which is never
// sent, and the role and the switch with their parts.
TEST(UsersEditBody, TheFormSendsNothingItDidNotRead) {
  EditRights read;
  const json::Value odd = Parse(
      R"({"id": 1, "username": 7, "email": ["a@b.test"], "role": 7, "email_verified": "no",
          "subscription_types": ["gold"]})");
  EditForm form = FormOf(odd, &read);
  EXPECT_FALSE(read.role);
  EXPECT_FALSE(read.verification);
  EXPECT_TRUE(read.subscriptions);
  form.grants.Push(Parse(R"({"name":"pro"})"));
  EXPECT_EQ(EditBody(form, OverCarried(odd, {true, true, true, true})).Dump(),
            R"({"subscription_grants":[{"name":"gold","source":"legacy"},{"name":"pro"}]})");

  const json::Value understood =
      Parse(R"({"id": 1, "username": "kai", "role": null, "email_verified": "false"})");
  EditForm kai = FormOf(understood, &read);
  EXPECT_TRUE(read.role && read.verification && read.subscriptions);
  kai.role = "vip";
  kai.email_verified = true;
  EXPECT_EQ(EditBody(kai, OverCarried(understood, {true, true, true, true})).Dump(),
            R"({"role":"vip","email_verified":true})");
}

// An edit sends what the user changed and nothing else: what the user left stays as the service
// holds it, whatever the editor's copy of the customer says, also a role never set or a switch
// held as text. The grants go only when the user changed them: sent back, each is made anew at
// the service (the older list of names as lifetime grants). A text counts as changed as the user
// left it, before it is trimmed. Just outside: a text typed over with what it showed is left.
TEST(UsersEditBody, AnEditSendsWhatTheUserChanged) {
  const json::Value held = Parse(
      R"({"id": 1, "username": "kai", "email": "kai@example.com", "role": "vip",
          "email_verified": true, "variables": [{"name": "theme", "value": 2}],
          "subscription_grants": [{"id": 50, "name": "pro", "expires_at": "2030-01-01T00:00:00Z"}]})");
  const struct {
    const char* what;
    const char* customer;
    std::function<void(EditForm&)> change;
    const char* body;
  } cases[] = {
      {"nothing changed", nullptr, [](EditForm&) {}, "{}"},
      {"verification turned off where the copy holds the email", nullptr,
       [](EditForm& f) { f.email_verified = false; }, R"({"email_verified":false})"},
      {"a grant removed", nullptr, [](EditForm& f) { f.grants.array.clear(); },
       R"({"subscription_grants":[]})"},
      {"a variable changed", nullptr, [](EditForm& f) { f.texts["theme"] = "3"; },
       R"({"user_variables":[{"name":"theme","value":3}]})"},
      {"the older list of names left", R"({"id": 1, "subscription_types": ["pro"]})",
       [](EditForm&) {}, "{}"},
      {"a role never set, a switch held as text",
       R"({"id": 1, "username": "kai", "role": null, "email_verified": "false"})",
       [](EditForm&) {}, "{}"},
      {"edge spaces taken off", R"({"id": 1, "username": " kai", "email": "kai@example.com\n"})",
       [](EditForm& f) {
         f.username = "kai";
         f.email = "kai@example.com";
       },
       R"({"username":"kai","email":"kai@example.com"})"},
      // Just outside: typed over with what it showed.
      {"a text typed again as it was", nullptr,
       [](EditForm& f) {
         f.username = "kai";
         f.texts["theme"] = "2";
       },
       "{}"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const json::Value customer = c.customer ? Parse(c.customer) : held;
    EditRights read;
    EditForm form = FormOf(customer, &read);
    form.shown["theme"] = "2";
    c.change(form);
    EXPECT_EQ(EditBody(form, {true, true, true, true}).Dump(), c.body);
  }
}

// The note goes only where the user changed it, trimmed; cleared, as empty text. Just outside: a
// note typed again as it was shown is left.
TEST(UsersNoteBody, TheNoteGoesOnlyWhereTheUserChangedIt) {
  const struct {
    const char* shown;
    const char* note;
    const char* body;
  } cases[] = {
      {"Called back", "Called back", "{}"},
      {" Called back\n", " Called back\n", "{}"},
      {"Called back", " Called twice ", R"({"note":"Called twice"})"},
      {" Called back\n", "Called back", R"({"note":"Called back"})"},
      {"Called back", "", R"({"note":""})"},
      {"", "New", R"({"note":"New"})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(NoteBody(c.note, c.shown).Dump(), c.body) << c.shown << " -> " << c.note;
  }
}

TEST(UsersBanBody, NoteOnlyWhenThereIsOne) {
  EXPECT_EQ(BanBody("").Dump(), R"({"banned":true})");
  EXPECT_EQ(BanBody("   ").Dump(), R"({"banned":true})");
  EXPECT_EQ(BanBody(" Chargeback ").Dump(), R"({"banned":true,"note":"Chargeback"})");
}

}  // namespace
