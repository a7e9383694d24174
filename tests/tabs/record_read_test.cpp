// What a form reads of a record's members: each reading takes the values it understands, a
// member left out or null reads as its default, and anything else is noted as not read, so that
// no default taken in its place is ever sent back over the service's value.
#include "screens/tab_kit/record_read.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// A reading of member "m" of the record {"m": <json>}, as text for the table.
using Reading = std::string (*)(tabkit::MemberReader&);

std::string ReadSwitchOff(tabkit::MemberReader& in) { return in.Switch("m", false) ? "on" : "off"; }
std::string ReadSwitchOn(tabkit::MemberReader& in) { return in.Switch("m", true) ? "on" : "off"; }
std::string ReadBoolOn(tabkit::MemberReader& in) { return in.TrueOrFalse("m", true) ? "on" : "off"; }
std::string ReadText(tabkit::MemberReader& in) { return in.Text("m"); }
std::string ReadScalar(tabkit::MemberReader& in) { return in.ScalarText("m"); }
std::string ReadWhole(tabkit::MemberReader& in) { return std::to_string(in.Whole("m", -1)); }
std::string ReadTime(tabkit::MemberReader& in) { return std::to_string(in.Time("m")); }
std::string ReadNames(tabkit::MemberReader& in) {
  std::string out;
  for (const std::string& name : in.Names("m")) out += name + ";";
  return out;
}

TEST(MemberReader, EachReadingTakesWhatItUnderstandsAndNotesTheRestAsNotRead) {
  const struct {
    const char* reading_name;
    Reading reading;
    const char* value;  // JSON of member "m"; null pointer: left out
    const char* read;   // what the form gets
    bool understood;
  } cases[] = {
      {"switch", ReadSwitchOff, "true", "on", true},
      {"switch", ReadSwitchOff, "1", "on", true},
      {"switch", ReadSwitchOff, "0", "off", true},
      {"switch", ReadSwitchOff, R"("true")", "on", true},
      {"switch", ReadSwitchOff, R"("0")", "off", true},
      {"switch", ReadSwitchOff, R"("")", "off", true},
      {"switch", ReadSwitchOff, R"("yes")", "off", false},
      {"switch", ReadSwitchOn, R"("on")", "on", false},
      {"switch", ReadSwitchOff, R"([])", "off", false},
      {"switch", ReadSwitchOff, R"({})", "off", false},
      {"switch", ReadSwitchOn, nullptr, "on", true},
      {"switch", ReadSwitchOn, "null", "on", true},
      // A switch that is on unless the service says false takes only true or false.
      {"true or false", ReadBoolOn, "false", "off", true},
      {"true or false", ReadBoolOn, R"("false")", "on", false},
      {"true or false", ReadBoolOn, "0", "on", false},
      {"true or false", ReadBoolOn, nullptr, "on", true},
      {"text", ReadText, R"("https://x.test")", "https://x.test", true},
      {"text", ReadText, R"("")", "", true},
      {"text", ReadText, "7", "", false},
      {"text", ReadText, "true", "", false},
      {"text", ReadText, R"(["a"])", "", false},
      {"text", ReadText, "null", "", true},
      {"scalar", ReadScalar, "7", "7", true},
      {"scalar", ReadScalar, "12345678901234567890", "12345678901234567890", true},
      {"scalar", ReadScalar, "false", "false", true},
      {"scalar", ReadScalar, R"({"id": 7})", "", false},
      {"whole", ReadWhole, "3600", "3600", true},
      {"whole", ReadWhole, R"("3600")", "3600", true},
      {"whole", ReadWhole, "0", "0", true},
      {"whole", ReadWhole, R"("an hour")", "-1", false},
      {"whole", ReadWhole, "true", "1", true},
      {"whole", ReadWhole, "[3600]", "-1", false},
      {"whole", ReadWhole, nullptr, "-1", true},
      {"time", ReadTime, R"("2027-01-31T08:30:00.000Z")", "1801384200", true},
      {"time", ReadTime, "1801384200", "1801384200", true},
      {"time", ReadTime, "1801384200000", "1801384200", true},
      {"time", ReadTime, R"("1801384200")", "1801384200", true},
      {"time", ReadTime, R"("")", "0", true},
      {"time", ReadTime, "0", "0", true},
      {"time", ReadTime, nullptr, "0", true},
      {"time", ReadTime, "null", "0", true},
      {"time", ReadTime, R"("soon")", "0", false},
      {"time", ReadTime, "true", "0", false},
      {"time", ReadTime, R"({"at": 1801384200})", "0", false},
      {"names", ReadNames, R"(["pro", "lifetime"])", "pro;lifetime;", true},
      {"names", ReadNames, R"([3, "4"])", "3;4;", true},
      {"names", ReadNames, "[]", "", true},
      {"names", ReadNames, nullptr, "", true},
      {"names", ReadNames, R"([{"name": "pro"}])", "", false},
      {"names", ReadNames, R"(["pro", {"name": "lifetime"}])", "", false},
      {"names", ReadNames, R"(["pro", null])", "", false},
      {"names", ReadNames, R"(["pro", ["lifetime"]])", "", false},
      {"names", ReadNames, R"("pro")", "", false},
      {"names", ReadNames, "7", "", false},
      // A list never set is none, as one left out.
      {"names", ReadNames, "null", "", true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.reading_name) + " of " + (c.value ? c.value : "left out"));
    json::Value record = json::Value::Object();
    if (c.value) record.Set("m", json::Parse(c.value));
    tabkit::MemberReader in(record);
    EXPECT_EQ(c.reading(in), c.read);
    EXPECT_EQ(in.AllRead(), c.understood);
    EXPECT_EQ(in.Read("m"), c.understood);
    EXPECT_EQ(in.Unread(), c.understood ? std::vector<std::string>{}
                                        : std::vector<std::string>{"m"});
  }
}

// A record inside a record notes its members by their path, into the one list; a form's answer
// is a record it can save only while every member it read was understood.
TEST(MemberReader, ARecordInsideNotesByPathAndTheAnswerFailsOnAnyMemberNotRead) {
  const json::Value record = json::Parse(
      R"({"enabled": true, "permissions": {"can_view_keys": "yes", "key_prefixes": ["NEBU"]},
          "oauth": "none", "limits": null})");
  tabkit::MemberReader in(record);
  EXPECT_TRUE(in.Switch("enabled", false));
  tabkit::MemberReader permissions = in.Record("permissions");
  EXPECT_FALSE(permissions.Switch("can_view_keys", false));
  EXPECT_EQ(permissions.Names("key_prefixes"), std::vector<std::string>{"NEBU"});
  tabkit::MemberReader oauth = in.Record("oauth");
  EXPECT_EQ(oauth.Text("client_id"), "");
  tabkit::MemberReader limits = in.Record("limits");
  EXPECT_EQ(limits.Whole("daily", 5), 5);
  EXPECT_EQ(in.Unread(), (std::vector<std::string>{"permissions.can_view_keys", "oauth"}));
  EXPECT_FALSE(permissions.Read("can_view_keys"));
  EXPECT_TRUE(permissions.Read("key_prefixes"));
  EXPECT_FALSE(in.Read("oauth"));
  EXPECT_TRUE(in.Read("enabled"));

  const json::Value providers =
      json::Parse(R"({"providers": [{"name": "google"}, "github", {"name": {"id": 1}}]})");
  tabkit::MemberReader answer(providers);
  std::vector<std::string> names;
  for (tabkit::MemberReader& p : answer.Records("providers")) names.push_back(p.ScalarText("name"));
  EXPECT_EQ(names, (std::vector<std::string>{"google", ""}));
  EXPECT_EQ(answer.Unread(), (std::vector<std::string>{"providers.1", "providers.2.name"}));

  // A list of records or a record never set (null) is none, or empty, as one left out; one of
  // another kind is not read.
  const json::Value odd = json::Parse(
      R"({"none": null, "text": "google", "number": 7, "set": null, "word": "set"})");
  tabkit::MemberReader lists(odd);
  EXPECT_TRUE(lists.Records("none").empty());
  EXPECT_TRUE(lists.Records("left_out").empty());
  EXPECT_TRUE(lists.Records("text").empty());
  EXPECT_TRUE(lists.Records("number").empty());
  EXPECT_EQ(lists.Record("set").Whole("daily", 5), 5);
  EXPECT_EQ(lists.Record("word").Whole("daily", 5), 5);
  EXPECT_EQ(lists.Unread(), (std::vector<std::string>{"text", "number", "word"}));

  ApiResult ok;
  ok.ok = true;
  ok.status = 200;
  EXPECT_EQ(tabkit::RecordAnswerError(ok, record, in, "Failed to load"),
            kUnexpectedAnswer);
  tabkit::MemberReader clean(record);
  EXPECT_TRUE(clean.Switch("enabled", false));
  EXPECT_EQ(tabkit::RecordAnswerError(ok, record, clean, "Failed to load"), "");
  // Just outside: an empty record reads as all defaults, and saves.
  const json::Value empty = json::Value::Object();
  tabkit::MemberReader defaults(empty);
  EXPECT_FALSE(defaults.Switch("enabled", false));
  EXPECT_EQ(defaults.Names("key_prefixes"), std::vector<std::string>{});
  EXPECT_EQ(tabkit::RecordAnswerError(ok, empty, defaults, "Failed to load"), "");
}

// A record the form takes: an object whose named lists are lists, left out or null (never set:
// none). A list of another kind, or a record that is none itself, is no record.
TEST(IsRecord, ItsListsMayBeLeftOutOrNullButNoOtherKind) {
  const struct {
    const char* record;
    bool taken;
  } cases[] = {
      {R"({"rules": ["a"]})", true},
      {R"({"rules": []})", true},
      {R"({})", true},
      {R"({"rules": null})", true},
      {R"({"rules": "a"})", false},
      {R"({"rules": 7})", false},
      {R"({"rules": {"a": 1}})", false},
      {"null", false},
      {R"("rules")", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(tabkit::IsRecord(json::Parse(c.record), {"rules"}), c.taken) << c.record;
  }
  ApiResult ok;
  ok.ok = true;
  ok.status = 200;
  EXPECT_EQ(tabkit::RecordAnswerError(ok, json::Parse(R"({"rules": null})"), "Failed", {"rules"}),
            "");
  EXPECT_EQ(tabkit::RecordAnswerError(ok, json::Value(), "Failed", {"rules"}), kUnexpectedAnswer);
}

}  // namespace
