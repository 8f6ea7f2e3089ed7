// The model grows linearly with long flat files: k and 4k repeats of one kind
// of line (many functions calling one, `global::` uses, imports with
// qualified uses, a long method chain, many fields of one object, many uses
// of one overloaded name, mutual recursion) make at most four times the
// tables, diagnostics, index entries and outline nodes. The nesting table is
// checked in lowering_growth_test.cpp.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <vector>

#include "zarn_hir/diagnostics.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/growth.h"

namespace zarn_hir {
namespace {

using zarn_test_support::GrowthCounts;

GrowthCounts flat_model_counts(const std::string& source) {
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

TEST(ModelGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(flat_model_counts, 64));
  zarn_test_support::expect_linear_flat_growth(flat_model_counts, 2500);
}

}  // namespace
}  // namespace zarn_hir
