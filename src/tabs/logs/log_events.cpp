/*
 * Turns app-log and audit-log JSON entries into display sentences, short labels, subject names and
 * label colours. The describers read detail fields through small helpers and chain Or to fall back
 * from one field to the next. They then branch on the event type or action, matching known strings
 * in order and ending with a generic fallback. Nothing is stored between calls, and the colours
 * read the current theme each time.
 */
#include "tabs/logs/log_events.h"

#include <string_view>

#include "core/text.h"
#include "ui/theme.h"

namespace {

// The result is a reference, so callers either copy it (as Or does) or use it only while entry is
// alive.
const std::string& Detail(const json::Value& entry, std::string_view key) {
  return entry.Get("details").Get(key).AsString();
}

// A customer id of any scalar kind; empty when there is none.
std::string CustomerId(const json::Value& entry) {
  return entry.Get("details").Get("customer_id").ToString();
}

// Gives the plural suffix for a count: 1 gives "", while 0 or 2 give "s", so "0 keys" and "1 key".
std::string Plural(long long n) { return n == 1 ? "" : "s"; }

// Nesting picks the first non-empty value: Or(Or(a, b), "?") yields a, else b, else "?".
std::string Or(const std::string& text, std::string_view fallback) {
  return text.empty() ? std::string(fallback) : text;
}

}  // namespace

std::string DescribeAppEvent(const json::Value& entry, std::string* label) {
  // The actor is the username, else the customer id, else "?", so the sentence never starts empty.
  const std::string who = Or(Or(Detail(entry, "username"), CustomerId(entry)), "?");
  const std::string& type = entry.Get("event_type").AsString();
  const json::Value& details = entry.Get("details");
  std::string tag;
  std::string sentence;
  if (type == "account_created") {
    tag = "Registered";
    // With had_key true this reads "<who> registered with key"; a missing had_key reads as false
    // and adds nothing.
    sentence = who + " registered" + (details.Get("had_key").AsBool() ? " with key" : "");
  } else if (type == "key_redeemed") {
    tag = "Key Redeemed";
    sentence = who + " redeemed a key";
  } else if (type == "key_upgraded") {
    tag = "Key Upgraded";
    sentence = who + " upgraded via key";
  } else if (type == "user_banned_api") {
    tag = "Banned (API)";
    const std::string& reason = Detail(entry, "reason");
    sentence = who + " banned via API" + (reason.empty() ? "" : ": " + reason);
  } else if (type == "user_self_banned") {
    tag = "Self-Banned";
    const std::string& note = Detail(entry, "note");
    sentence = who + " triggered self-ban" + (note.empty() ? "" : ": " + note);
  } else if (type == "email_verification_setting_changed") {
    tag = "Email Verification";
    sentence = std::string("Email verification ") +
               (details.Get("require_email_verification").AsBool() ? "enabled" : "disabled") +
               " by " + Or(Detail(entry, "changed_by"), "owner");
  } else {
    // An unknown event type is shown raw as both its label and its sentence.
    tag = type;
    sentence = type;
  }
  // label may be null when the caller wants only the sentence.
  if (label) *label = std::move(tag);
  return sentence;
}

std::string DescribeAuditEvent(const json::Value& entry) {
  // ToString rather than AsString, so a numeric resource id is shown too.
  const std::string rid = Or(entry.Get("resource_id").ToString(), "Unknown");
  const std::string rtype = Or(entry.Get("resource_type").AsString(), "item");
  const std::string& action = entry.Get("action").AsString();
  const json::Value& details = entry.Get("details");
  const std::string& ip = Detail(entry, "ip");
  // The subject falls back from customer name to collaborator name, then ip, then resource id, and
  // finally "Unknown".
  const std::string subject = Or(Or(Or(Detail(entry, "customer_name"),
                                       Detail(entry, "collaborator_name")),
                                    ip),
                                 rid);
  const std::string& op = Detail(entry, "operation");
  const long long n = details.Get("count").AsInt();

  if (action == "create") {
    // A count below one names no keys, so it reads as any other creation.
    if (rtype == "key" && n > 0) {
      // A count of 3 gives "Generated 3 license keys".
      return StrFormat("Generated %lld license key%s", n, Plural(n).c_str());
    }
    if (rtype == "collaborator") return "Added collaborator " + subject;
    if (rtype == "blacklist") return "Added IP " + Or(ip, rid) + " to blacklist";
    return "Created " + rtype + " " + subject;
  }
  if (action == "update") {
    if (op == "ban") return "Banned user " + subject;
    if (op == "unban") return "Unbanned user " + subject;
    if (op == "reset" && rtype == "hwid") return "Reset HWID for " + subject;
    if (op == "reset_all" && rtype == "hwid") {
      // This reads reset_count, not count, so the number comes from a different detail member.
      return StrFormat("Reset all HWIDs (%lld)",
                       static_cast<long long>(details.Get("reset_count").AsInt()));
    }
    if (op == "permissions_update") return "Updated permissions for " + subject;
    const json::Value& changes = details.Get("changes");
    // The field count is shown only for a non-empty changes object; two changes give "Updated
    // <type> <subject> (2 fields)".
    if (changes.kind == json::Kind::Object && changes.Size() > 0) {
      const size_t k = changes.Size();
      return StrFormat("Updated %s %s (%zu field%s)", rtype.c_str(), subject.c_str(), k,
                       k == 1 ? "" : "s");
    }
    return "Updated " + rtype + " " + subject;
  }
  if (action == "delete") {
    if (rtype == "collaborator") return "Removed collaborator " + subject;
    if (rtype == "blacklist") return "Removed IP " + Or(ip, rid) + " from blacklist";
    return "Deleted " + rtype + " " + subject;
  }
  if (action == "bulk") {
    if (op == "delete_all") {
      return StrFormat("Deleted all %lld %s%s", n, rtype.c_str(), Plural(n).c_str());
    }
    if (op == "generate") {
      return StrFormat("Generated %lld %s%s", n, rtype.c_str(), Plural(n).c_str());
    }
    // An unnamed bulk op on 5 keys reads "Bulk operation on 5 keys".
    return StrFormat("Bulk %s on %lld %s%s", Or(op, "operation").c_str(), n, rtype.c_str(),
                     Plural(n).c_str());
  }
  // Any other action is joined raw with the type and subject.
  return action + " " + rtype + " " + subject;
}

std::string LogSubjectName(const json::Value& entry, bool app) {
  // Unlike DescribeAppEvent there is no "?" fallback, so an entry with neither name gives empty.
  if (app) return Or(Detail(entry, "username"), CustomerId(entry));
  return Or(Detail(entry, "customer_name"), Detail(entry, "collaborator_name"));
}

Color AppEventColor(const std::string& event_type) {
  const ui::Theme& t = ui::GetTheme();
  if (event_type == "account_created") return t.success;
  if (event_type == "key_redeemed") return t.warning;
  // Both kinds of ban share the danger colour; unlisted types get info.
  if (event_type == "user_banned_api" || event_type == "user_self_banned") return t.danger;
  return t.info;
}

Color AuditActionColor(const std::string& action) {
  const ui::Theme& t = ui::GetTheme();
  if (action == "create") return t.success;
  if (action == "update") return t.warning;
  if (action == "delete") return t.danger;
  return t.info;
}
