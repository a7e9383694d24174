// JSON text in tests: a table's text that does not parse fails the test that gave it, instead of
// quietly becoming Null.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "core/json.h"

namespace jsontest {

inline json::Value Parse(std::string_view text) {
  std::string error;
  json::Value v = json::Parse(text, &error);
  EXPECT_TRUE(error.empty()) << error << " in " << text;
  return v;
}

}  // namespace jsontest
