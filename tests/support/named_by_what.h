// Names the tests of a table run one test a case (INSTANTIATE_TEST_SUITE_P) by each case's
// description, its `what`: the letters and digits of it.
#pragma once

#include <gtest/gtest.h>

#include <cctype>
#include <string>

namespace testparam {

struct NamedByWhat {
  template <typename Case>
  std::string operator()(const ::testing::TestParamInfo<Case>& info) const {
    std::string name;
    for (const char* c = info.param.what; *c; ++c) {
      if (std::isalnum(static_cast<unsigned char>(*c))) name += *c;
    }
    return name;
  }
};

}  // namespace testparam
