// One entry of the app log or the audit log as the dashboard shows it: a one-line English
// sentence, a short label, the name the sentence is about (which tables make clickable) and the
// colour of its label. Pure functions of the entry; absent members read as empty, false or 0.
#pragma once

#include <string>

#include "core/json.h"
#include "platform/geometry.h"

// The sentence of an app-log entry ("event_type", "details"); label, when given, receives the
// entry's short label.
std::string DescribeAppEvent(const json::Value& entry, std::string* label);
// The sentence of an audit-log entry ("action", "resource_type", "resource_id", "details").
std::string DescribeAuditEvent(const json::Value& entry);
// The customer or collaborator the entry is about, or empty; app tells the kind of entry.
std::string LogSubjectName(const json::Value& entry, bool app);

Color AppEventColor(const std::string& event_type);
Color AuditActionColor(const std::string& action);
