// The subscriptions tab's pure pieces: the texts of a type's cells, the bodies of its requests,
// the usage counts as words, and the sentences of the delete dialog.
#pragma once

#include <string>
#include <vector>

#include "core/json.h"

namespace subs {

// A type's name: the element itself where the list holds bare names, else its "name".
std::string TypeName(const json::Value& type);
// What requests about a type use in their path: its id as text, else its name.
std::string TypeKey(const json::Value& type);
// The Hash cell (and what "Copy hash" copies): hash, else id, else an em dash.
std::string HashCell(const json::Value& type);
// The first non-empty text of the member, else an em dash.
std::string CellOrDash(const json::Value& type, const char* member);

// {"name", "tag" and "public_id" only when not empty}; the texts are trimmed first.
json::Value CreateBody(const std::string& name, const std::string& tag,
                       const std::string& public_id);
// {"action", "targets"}: the targets only travel with "move".
json::Value DeleteBody(const std::string& action, const std::vector<std::string>& targets);

// "3 users", "1 key", ... in a fixed order of kinds; kinds with no count are left out.
std::vector<std::string> FormatUsageCounts(const json::Value& counts);
// The delete dialog's sentence for the usage parts (empty: nothing uses the type).
std::string UsageSentence(const std::vector<std::string>& parts);
// The final question, with what happens to the users and keys of the type.
std::string DeleteConfirmSentence(const std::string& name, const std::string& action,
                                  const std::vector<std::string>& usage_parts,
                                  const std::vector<std::string>& target_names);
// The names of the types whose id is among ids, in the order of ids.
std::vector<std::string> NamesOfIds(const json::Value& types, const std::vector<std::string>& ids);
// The toast after a delete, from the answer's "updated" counts.
std::string DeletedToast(const json::Value& updated);

}  // namespace subs
