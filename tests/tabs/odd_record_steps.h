// The program is shown a record of the service's answer with some members changed or left out,
// while the service keeps its own: what an editor then sends back is checked at the service. A
// table of such cases runs one test a case, named by its description.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_harness.h"
#include "core/json.h"
#include "support/named_by_what.h"

namespace tabtest {

// Sets the members of `changes` (a JSON object) over the record and removes those left out.
inline void Reshape(json::Value& record, const char* changes,
                    const std::vector<const char*>& left_out = {}) {
  for (const json::Value::Member& m : json::Parse(changes).members) record.Set(m.first, m.second);
  for (const char* member : left_out) record.Remove(member);
}

// The tab's refresh, whose read of `path` answers `answer`: true once every read it made has
// answered.
inline bool RefreshWith(apptest::AppHarness& h, const std::string& path,
                        const json::Value& answer) {
  h.service.AnswerNext("GET", path, answer);
  h.ui.Click("refresh");
  return h.WaitForQuiet();
}

using testparam::NamedByWhat;

}  // namespace tabtest
