// The model grows linearly with the source: for every construct that nests,
// closed and unclosed, 2k levels make at most twice the scopes, expressions,
// symbols, references and bodies of k levels, and at most twice the
// diagnostics, index entries and outline nodes. Unclosed `if {` used to lower
// its block as the condition and again as the then block at every level.
// Conditional regions are left out: every body lists the regions of all the
// constructs nested in it, quadratic in the nesting depth that the parser
// bounds. Long flat files (many functions calling one, `global::` uses,
// imports with qualified uses, a long method chain, many fields of one
// object, many uses of one overloaded name, mutual recursion) make at most
// four times the same counts at 4k repeats as at k.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "zarn_hir/diagnostics.h"
#include "zarn_hir/indexing.h"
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
  std::size_t outline = 0;
  std::vector<const std::vector<DocumentSymbol>*> pending;
  auto roots = document_symbols(hir);
  pending.push_back(&roots);
  while (!pending.empty()) {
    const auto* nodes = pending.back();
    pending.pop_back();
    outline += nodes->size();
    for (const auto& node : *nodes) pending.push_back(&node.children);
  }
  return {{"scopes", hir.scopes.size()},
          {"exprs", hir.exprs.size()},
          {"symbols", hir.symbols.size()},
          {"references", hir.references.size()},
          {"bodies", hir.bodies.size()},
          {"diagnostics", diagnostics(hir).size()},
          {"index entries", file_symbol_index(hir).entries.size()},
          {"outline nodes", outline}};
}

TEST(LoweringGrowth, ModelCountsAtMostDoubleWithTheLevels) {
  // Small first: a doubling per level shows at once, without waiting for
  // 2^2048 of anything.
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(model_counts, 8));
  zarn_test_support::expect_linear_growth(model_counts, zarn_syntax::parser::max_nesting_depth);
}

TEST(ModelGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(model_counts, 64));
  zarn_test_support::expect_linear_flat_growth(model_counts, 2500);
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
