#include "screens/tab_kit/patch_body.h"

#include <string>
#include <vector>

namespace tabkit {

void LeaveOutUnaskedChanges(json::Value* body, const json::Value& as_read,
                            const json::Value& record,
                            std::initializer_list<std::string_view> kept) {
  std::vector<std::string> unasked;
  for (const json::Value::Member& m : body->members) {
    bool always = false;
    for (const std::string_view k : kept) always = always || k == m.first;
    if (always) continue;
    const json::Value* read = as_read.Find(m.first);
    const bool changed = !read || read->Dump() != m.second.Dump();
    const json::Value* held = record.Find(m.first);
    const bool as_held = held && held->Dump() == m.second.Dump();
    if (!changed && !as_held) unasked.push_back(m.first);
  }
  for (const std::string& member : unasked) body->Remove(member);
}

}  // namespace tabkit
