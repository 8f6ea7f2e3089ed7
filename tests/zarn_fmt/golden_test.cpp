// Golden snapshots per construct; every case is also checked to be a fixed
// point that keeps comments, skipped statements and tokens.
#include "fmt_check.h"

#include <gtest/gtest.h>

namespace zarn_fmt::testing {
namespace {

TEST(FormatGolden, Statements) { check_golden_area("statements"); }
TEST(FormatGolden, Blocks) { check_golden_area("blocks"); }
TEST(FormatGolden, Functions) { check_golden_area("functions"); }
TEST(FormatGolden, Root) { check_golden_area("root"); }
TEST(FormatGolden, Imports) { check_golden_area("imports"); }
TEST(FormatGolden, SkipDirectives) { check_golden_area("skip"); }
TEST(FormatGolden, NoFinalNewline) { check_golden_area("no_final_newline"); }

}  // namespace
}  // namespace zarn_fmt::testing
