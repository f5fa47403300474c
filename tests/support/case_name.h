#pragma once
// Names a parameterized case after its row: INSTANTIATE_TEST_SUITE_P(All, X, ValuesIn(kCases),
// testsupport::CaseName()) makes a failure read "All/X.Method/row_name".

#include <string>

#include <gtest/gtest.h>

namespace testsupport {

struct CaseName {
  template <typename Param>
  std::string operator()(const testing::TestParamInfo<Param>& row) const {
    return row.param.name;
  }
};

}  // namespace testsupport
