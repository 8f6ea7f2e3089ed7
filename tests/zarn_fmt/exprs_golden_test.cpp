// Golden snapshots of the expression layouts, under default, narrow and
// each container option; every case is also checked to be a fixed point
// that keeps comments and tokens.
#include "fmt_check.h"

#include <gtest/gtest.h>

namespace zarn_fmt::testing {
namespace {

TEST(FormatGolden, Expressions) { check_golden_area("exprs"); }
TEST(FormatGolden, ExpressionsNarrow) { check_golden_area("exprs_narrow"); }
TEST(FormatGolden, ContainersSingleLine) { check_golden_area("containers_single_line"); }
TEST(FormatGolden, ContainersMultiLine) { check_golden_area("containers_multi_line"); }
TEST(FormatGolden, ContainersNoTrailingCommas) { check_golden_area("containers_no_trailing_commas"); }

}  // namespace
}  // namespace zarn_fmt::testing
