// The model grows linearly with the source: for every construct that nests,
// closed and unclosed, 2k levels make at most twice the scopes, expressions,
// symbols, references and bodies of k levels. Unclosed `if {` used to lower
// its block as the condition and again as the then block at every level.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "zarn_hir/lower.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/growth.h"

namespace zarn_hir {
namespace {

using zarn_test_support::GrowthCounts;

GrowthCounts model_counts(const std::string& source) {
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = lowering::lower_file(parse);
  return {{"scopes", hir.scopes.size()},
          {"exprs", hir.exprs.size()},
          {"symbols", hir.symbols.size()},
          {"references", hir.references.size()},
          {"bodies", hir.bodies.size()}};
}

TEST(LoweringGrowth, ModelCountsAtMostDoubleWithTheLevels) {
  // Small first: a doubling per level shows at once, without waiting for
  // 2^2048 of anything.
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(model_counts, 8));
  zarn_test_support::expect_linear_growth(model_counts, zarn_syntax::parser::max_nesting_depth);
}

TEST(LoweringGrowth, UnclosedIfBlocksLowerOnceEach) {
  // `if {` x 1000: one if and one block (with its scope and body) per level
  // the parser nests; the rest lies past its nesting limit.
  std::string source = zarn_test_support::growth_source({"", "if {", "", ""}, 1000, false);
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = lowering::lower_file(parse);
  const std::size_t levels = hir.ifs.size();
  EXPECT_GT(levels, 300u);
  // The innermost `if`, at the limit, gets an error for its condition.
  const std::size_t blocks = hir.blocks.size();
  EXPECT_GE(blocks + 1, levels);
  EXPECT_LE(blocks, levels);
  EXPECT_EQ(hir.exprs.size(), 2 * levels);
  EXPECT_EQ(hir.scopes.size(), blocks + 1);
  EXPECT_EQ(hir.bodies.size(), blocks);
  for (const IfExprInfo& record : hir.ifs) {
    EXPECT_TRUE(record.condition.has_value());
    EXPECT_FALSE(record.then_branch.has_value());
  }
}

}  // namespace
}  // namespace zarn_hir
