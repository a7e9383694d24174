/*
 * Turns the restore wizard's answers into the options object sent to the service, and turns the
 * service's replies back into defaults, menus, step refusals and report text. DefaultMappings
 * seeds a RestoreOptions from the job's summary, MappingChoices builds the menus for each mapping
 * row, and BuildRestoreOptions serializes the options once they are edited. UnresolvedConflicts
 * and MoveRefusal read the latest check to decide whether the wizard may move on.
 * RestoreReportLines and the small formatters render the finished counts. The conflict kinds list
 * is shared, so building, counting and refusing all walk the same three kinds.
 */
#include "tabs/backup/restore_model.h"

#include <cctype>

#include "core/text.h"

namespace backup {

// Six step titles; a step's index picks its title here.
const char* const RestoreStepTitles[6] = {"File",      "What to import",  "Match up",
                                          "Conflicts", "Dates & devices", "Review"};

// Built once on first call as a function-local static, so the returned reference stays valid;
// DefaultMappings keeps a role from the file only when it is one of these.
const std::vector<std::string>& BuiltInRoles() {
  static const std::vector<std::string> roles = {"admin", "moderator", "member", "guest"};
  return roles;
}

namespace {

// BuildRestoreOptions writes an entry for each kind and UnresolvedConflicts sums over each, so a
// kind left out of this list is neither sent nor counted.
constexpr const char* kConflictKinds[3] = {"users", "keys", "config"};

// The days a text starts with, read the way atoll does; nullopt without leading digits or when
// the number is too long to be a duration.
std::optional<int64_t> LeadingNumber(std::string_view text) {
  // Leading whitespace is skipped, as atoll does.
  size_t i = 0;
  while (i < text.size() && std::isspace(static_cast<unsigned char>(text[i]))) ++i;
  bool negative = false;
  // The sign is consumed: "+12" reads as 12 and "-3" as -3, which callers then reject as below 1.
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const size_t first = i;
  int64_t n = 0;
  while (i < text.size() && std::isdigit(static_cast<unsigned char>(text[i]))) {
    // The tenth digit returns nullopt, so n stays under 10^9 and cannot overflow: "999999999"
    // reads as 999999999, "1234567890" as nullopt.
    if (i - first >= 9) return std::nullopt;
    n = n * 10 + (text[i++] - '0');
  }
  // "abc" or a lone "-" has no digits; trailing text is ignored, so "30 days" reads as 30.
  if (i == first) return std::nullopt;
  return negative ? -n : n;
}

// A missing or non-integer value reads as the fallback 0.
int64_t Int(const json::Value& v) { return v.AsInt(0); }

// The separator goes only between items, giving "a, b"; a list with no items gives an empty
// string.
std::string Join(const json::Value& texts, std::string_view separator) {
  std::string out;
  for (size_t i = 0; i < texts.Size(); ++i) {
    if (i > 0) out += separator;
    out += texts.At(i).ToString();
  }
  return out;
}

// Adds one indented line per skip reason, with the line's second field set true; a non-object adds
// nothing.
void AddSkipped(std::vector<ReportLine>& lines, const json::Value& skipped) {
  if (skipped.kind != json::Kind::Object) return;
  for (const json::Value::Member& m : skipped.members) {
    lines.push_back({StrFormat("      %lld skipped: %s", static_cast<long long>(Int(m.second)),
                               m.first.c_str()),
                     true});
  }
}

}  // namespace

// Each name becomes an object with an action: "multi" sends action "map" with a targets list,
// empty when multi_targets has no entry for the name; "map:X" sends action "map" with target "X";
// any other choice, such as "create" or "drop", is sent as the action verbatim.
json::Value MappingToJson(const std::map<std::string, std::string>& choices,
                          const std::map<std::string, std::vector<std::string>>& multi_targets) {
  json::Value out = json::Value::Object();
  for (const auto& [name, choice] : choices) {
    json::Value entry = json::Value::Object();
    if (choice == "multi") {
      entry.Set("action", "map");
      const auto it = multi_targets.find(name);
      entry.Set("targets", json::Value::FromStringList(
                               it == multi_targets.end() ? std::vector<std::string>{}
                                                         : it->second));
    } else if (choice.size() > 3 && choice.starts_with("map:")) {
      entry.Set("action", "map");
      entry.Set("target", choice.substr(4));
    } else {
      entry.Set("action", choice);
    }
    out.Set(name, std::move(entry));
  }
  return out;
}

// Empty text, a non-number, zero and negatives all give null; "14" gives 14.
json::Value NewDaysValue(std::string_view text) {
  const std::optional<int64_t> days = LeadingNumber(text);
  if (!days || *days < 1) return json::Value();
  return json::Value(*days);
}

// Empty or whitespace-only text gets no error because empty means lifetime; "0" and "x" get the
// message, while "7 days" passes since trailing text is ignored.
std::string NewDaysError(std::string_view text) {
  if (Trim(text).empty()) return {};
  const std::optional<int64_t> days = LeadingNumber(text);
  if (!days || *days < 1) {
    return "Enter the new duration as a whole number of days, or leave it empty for lifetime.";
  }
  return {};
}

json::Value BuildRestoreOptions(const RestoreOptions& o) {
  json::Value options = json::Value::Object();

  json::Value include = json::Value::Object();
  include.Set("users", o.include_users);
  include.Set("keys", o.include_keys);
  include.Set("forum", o.include_forum);
  json::Value config = json::Value::Object();
  // Only the config parts the caller put in the map are sent.
  for (const auto& [part, on] : o.include_config) config.Set(part, on);
  include.Set("config", std::move(config));
  options.Set("include", std::move(include));

  json::Value filters = json::Value::Object();
  filters.Set("keys", o.keys_filter);
  filters.Set("users", o.users_filter);
  filters.Set("banned", o.banned_mode);
  filters.Set("skip_expired_keys", o.skip_expired_keys);
  filters.Set("skip_expired_users", o.skip_expired_users);
  options.Set("filters", std::move(filters));

  json::Value expiry = json::Value::Object();
  expiry.Set("mode", o.expiry_mode);
  // Invalid text is sent as null rather than refused; NewDaysError is the check that reports it.
  expiry.Set("new_days", NewDaysValue(o.new_days));
  expiry.Set("drop_expired_grants", o.drop_expired_grants);
  options.Set("expiry", std::move(expiry));

  options.Set("hwid", o.hwid_mode);

  json::Value mappings = json::Value::Object();
  mappings.Set("subscriptions", MappingToJson(o.subscription_choices, o.multi_targets));
  json::Value roles = json::Value::Object();
  for (const auto& [role, choice] : o.role_choices) roles.Set(role, choice);
  mappings.Set("roles", std::move(roles));
  // Variables get no multi targets, so a "multi" choice here would send an empty targets list.
  mappings.Set("variables", MappingToJson(o.variable_choices, {}));
  options.Set("mappings", std::move(mappings));

  json::Value conflicts = json::Value::Object();
  // Every kind gets an entry even with nothing chosen: the default is null when absent or empty.
  for (const char* kind : kConflictKinds) {
    json::Value entry = json::Value::Object();
    const auto def = o.conflict_defaults.find(kind);
    entry.Set("default", def != o.conflict_defaults.end() && !def->second.empty()
                             ? json::Value(def->second)
                             : json::Value());
    json::Value rows = json::Value::Object();
    const auto choices = o.conflict_choices.find(kind);
    if (choices != o.conflict_choices.end()) {
      for (const auto& [id, choice] : choices->second) {
        // An empty choice means undecided and is left out of rows.
        if (!choice.empty()) rows.Set(id, choice);
      }
    }
    entry.Set("rows", std::move(rows));
    conflicts.Set(kind, std::move(entry));
  }
  options.Set("conflicts", std::move(conflicts));
  return options;
}

// Keys are lowercased so lookups ignore case; names differing only in case collapse, the later one
// winning: ["Pro", "PRO"] gives "pro" -> "PRO".
std::map<std::string, std::string> IndexTargetNames(const json::Value& names) {
  std::map<std::string, std::string> index;
  for (size_t i = 0; i < names.Size(); ++i) {
    const std::string& name = names.At(i).AsString();
    index[ToLower(name)] = name;
  }
  return index;
}

RestoreOptions DefaultMappings(const json::Value& summary) {
  RestoreOptions o;
  const auto match = [](const json::Value& section, const char* key,
                        std::map<std::string, std::string>& choices) {
    const std::map<std::string, std::string> index = IndexTargetNames(section.Get("target"));
    const json::Value& items = section.Get("file");
    for (size_t i = 0; i < items.Size(); ++i) {
      const std::string& name = items.At(i).Get(key).AsString();
      const auto found = index.find(ToLower(name));
      // A file item "vip" with a target "VIP" gets "map:VIP"; with no case-insensitive match it
      // gets "create".
      choices[name] = found != index.end() ? "map:" + found->second : "create";
    }
  };
  match(summary.Get("subscriptions"), "name", o.subscription_choices);
  match(summary.Get("variables"), "name", o.variable_choices);

  const json::Value& roles = summary.Get("roles").Get("file");
  for (size_t i = 0; i < roles.Size(); ++i) {
    const std::string& role = roles.At(i).Get("role").AsString();
    bool built_in = false;
    for (const std::string& r : BuiltInRoles()) built_in = built_in || r == role;
    // A role outside the built-in list is mapped to "member": "owner" becomes "member",
    // "moderator" stays.
    o.role_choices[role] = built_in ? role : "member";
  }

  const std::vector<std::string> sections = summary.Get("backup").Get("sections").AsStringList();
  const auto holds = [&](std::string_view s) {
    for (const std::string& x : sections) {
      if (x == s) return true;
    }
    return false;
  };
  // A section is ticked only when the backup holds it and its total is above 0.
  o.include_users = holds("users") && Int(summary.Get("users").Get("total")) > 0;
  o.include_keys = holds("keys") && Int(summary.Get("keys").Get("total")) > 0;
  // The forum and every config part start unticked, so importing them needs an explicit choice.
  o.include_forum = false;
  const json::Value& config = summary.Get("config");
  if (config.kind == json::Kind::Object) {
    for (const json::Value::Member& m : config.members) o.include_config[m.first] = false;
  }
  return o;
}

// values and labels are parallel: entry i of one describes entry i of the other.
MappingEntries MappingChoices(std::string_view name, const json::Value& targets, bool multi) {
  MappingEntries e;
  bool same_name = false;
  const std::string lower = ToLower(name);
  for (size_t i = 0; i < targets.Size(); ++i) {
    const std::string& t = targets.At(i).AsString();
    e.values.push_back("map:" + t);
    e.labels.push_back("Use existing \"" + t + "\"");
    same_name = same_name || ToLower(t) == lower;
  }
  // "multi" is offered only when the caller allows it and there are at least two targets.
  if (multi && targets.Size() > 1) {
    e.values.push_back("multi");
    e.labels.push_back("Use several existing...");
  }
  // A target equal to the name ignoring case hides "create": name "Pro" with target "pro" offers
  // "Use existing" and "Drop it" only; "drop" is always last.
  if (!same_name) {
    e.values.push_back("create");
    e.labels.push_back("Create \"" + std::string(name) + "\" here");
  }
  e.values.push_back("drop");
  e.labels.push_back("Drop it");
  return e;
}

// Users are identified by lowercased username, keys by uppercased key, config rows by "part:key".
std::string ConflictRowId(std::string_view kind, const json::Value& row) {
  if (kind == "users") return ToLower(row.Get("username").AsString());
  if (kind == "keys") {
    std::string key = row.Get("key").AsString();
    for (char& c : key) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return key;
  }
  return row.Get("part").AsString() + ":" + row.Get("key").AsString();
}

// A kind with a non-empty default counts as resolved. Otherwise the total comes from
// conflict_counts, falling back to the number of listed rows, less the non-empty choices, floored
// at 0: total 5 with 2 chosen adds 3, and 6 choices against 5 adds 0.
int64_t UnresolvedConflicts(const RestoreOptions& options, const json::Value& check) {
  int64_t sum = 0;
  for (const char* kind : kConflictKinds) {
    const auto def = options.conflict_defaults.find(kind);
    if (def != options.conflict_defaults.end() && !def->second.empty()) continue;
    int64_t chosen = 0;
    const auto choices = options.conflict_choices.find(kind);
    if (choices != options.conflict_choices.end()) {
      for (const auto& [id, choice] : choices->second) chosen += choice.empty() ? 0 : 1;
    }
    const json::Value& rows = check.Get("conflicts").Get(kind);
    const int64_t total =
        check.Get("conflict_counts").Get(kind).AsInt(static_cast<int64_t>(rows.Size()));
    sum += std::max<int64_t>(0, total - chosen);
  }
  return sum;
}

// Before the dates step, the first problem that is not a "Limit reached" or "Nothing would be
// imported" notice blocks the move; on the conflicts step, any non-zero unresolved count blocks
// it. An empty string allows the move.
std::string MoveRefusal(const json::Value& check, int step) {
  const json::Value& problems = check.Get("problems");
  if (step < kStepDates) {
    for (size_t i = 0; i < problems.Size(); ++i) {
      const std::string& p = problems.At(i).AsString();
      if (p.starts_with("Limit reached") ||
          p.find("Nothing would be imported") != std::string::npos) {
        continue;
      }
      return p;
    }
  }
  if (step == kStepConflicts) {
    const json::Value& unresolved = check.Get("unresolved");
    for (const char* kind : kConflictKinds) {
      if (unresolved.Get(kind).AsInt(0) != 0) return "Some conflicts still need a choice";
    }
  }
  return {};
}

// 1 gives "1 thread"; 0 gives "0 threads".
std::string FormatCount(int64_t n, std::string_view singular, std::string_view plural) {
  return std::to_string(n) + " " + std::string(n == 1 ? singular : plural);
}

std::vector<ReportLine> RestoreReportLines(const json::Value& counts, const json::Value& forum,
                                           const json::Value& summary) {
  std::vector<ReportLine> lines;
  const json::Value& users = counts.Get("users");
  const int64_t renamed = Int(users.Get("renamed"));
  // The inner StrFormat result lives until the end of the full statement, so its c_str stays valid
  // while the outer call reads it; renamed 2 yields "Users: 5 added (2 with a new name), ...".
  lines.push_back({StrFormat("Users: %lld added%s, %lld replaced, %lld merged",
                             static_cast<long long>(Int(users.Get("add"))),
                             renamed != 0 ? StrFormat(" (%lld with a new name)",
                                                      static_cast<long long>(renamed))
                                                .c_str()
                                          : "",
                             static_cast<long long>(Int(users.Get("overwrite"))),
                             static_cast<long long>(Int(users.Get("merge"))))});
  AddSkipped(lines, users.Get("skipped"));
  const json::Value& keys = counts.Get("keys");
  lines.push_back({StrFormat("Keys: %lld added, %lld replaced",
                             static_cast<long long>(Int(keys.Get("add"))),
                             static_cast<long long>(Int(keys.Get("overwrite"))))});
  AddSkipped(lines, keys.Get("skipped"));
  const json::Value& subscriptions = counts.Get("subscriptions_created");
  if (subscriptions.kind == json::Kind::Array && !subscriptions.Empty()) {
    lines.push_back({"New subscriptions: " + Join(subscriptions, ", ")});
  }
  const json::Value& variables = counts.Get("variables_created");
  if (variables.kind == json::Kind::Array && !variables.Empty()) {
    lines.push_back({"New user variables: " + Join(variables, ", ")});
  }
  const json::Value& config = counts.Get("config");
  if (config.kind == json::Kind::Object) {
    for (const json::Value::Member& m : config.members) {
      const json::Value& skipped = m.second.Get("skipped");
      std::string suffix;
      // A skipped object {"x": 3} adds " (3 x)"; none adds nothing.
      if (skipped.kind == json::Kind::Object && !skipped.Empty()) {
        suffix = " (";
        for (size_t i = 0; i < skipped.members.size(); ++i) {
          if (i > 0) suffix += ", ";
          suffix += std::to_string(Int(skipped.members[i].second)) + " " +
                    skipped.members[i].first;
        }
        suffix += ")";
      }
      lines.push_back({StrFormat("%s: %lld added, %lld replaced%s",
                                 summary.Get("config").Get(m.first).Get("label").AsString().c_str(),
                                 static_cast<long long>(Int(m.second.Get("add"))),
                                 static_cast<long long>(Int(m.second.Get("overwrite"))),
                                 suffix.c_str())});
    }
  }
  // The forum line appears only when the counts say the forum was restored; a null forum argument
  // falls back to the summary's thread and reply counts.
  if (counts.Get("forum").AsBool(false)) {
    const json::Value& f = forum.kind == json::Kind::Null ? summary.Get("forum") : forum;
    lines.push_back({"Forum: replaced with the backup's (" +
                     FormatCount(Int(f.Get("threads")), "thread", "threads") + ", " +
                     FormatCount(Int(f.Get("replies")), "reply", "replies") + ")"});
  }
  return lines;
}

// 0.4 gives "Took under a second"; 12.34 gives "Took 12.3s".
std::string DurationText(double seconds) {
  return seconds >= 1 ? StrFormat("Took %.1fs", seconds) : "Took under a second";
}

// Any phase not in the table, including an empty one, shows "Working".
std::string PhaseLabel(std::string_view phase) {
  static const std::pair<const char*, const char*> labels[] = {
      {"starting", "Starting"},         {"snapshot", "Backing up this app first"},
      {"checking", "Checking again"},   {"users", "Importing users"},
      {"keys", "Importing keys"},       {"config", "Importing configuration"},
      {"forum", "Restoring the forum"},
  };
  for (const auto& [key, label] : labels) {
    if (phase == key) return label;
  }
  return "Working";
}

// Both slash kinds count as separators: "C:\\a\\b.zip" gives "b.zip", and a path with none comes
// back whole.
std::string FileNamePart(std::string_view path) {
  const size_t cut = path.find_last_of("/\\");
  return std::string(cut == std::string_view::npos ? path : path.substr(cut + 1));
}

}  // namespace backup
