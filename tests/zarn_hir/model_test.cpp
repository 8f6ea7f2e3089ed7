// The model's getters take ids from anywhere, a stale or foreign model
// included: an id that is no position of this model gives null.
#include <gtest/gtest.h>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir {
namespace {

TEST(FileHirModel, IdsFromAnotherModelGiveNull) {
  auto big_parse = zarn_syntax::parse_text("/// d\nfn f(a) { let b = a.c(1); b }");
  auto small_parse = zarn_syntax::parse_text("x;");
  FileHir big = lowering::lower_file_unresolved(big_parse);
  FileHir small = lowering::lower_file_unresolved(small_parse);
  ASSERT_GT(big.scopes.size(), small.scopes.size());
  ASSERT_GT(big.symbols.size(), small.symbols.size());
  ASSERT_GT(big.references.size(), small.references.size());
  ASSERT_GT(big.bodies.size(), small.bodies.size());
  ASSERT_GT(big.exprs.size(), small.exprs.size());
  ASSERT_GT(big.calls.size(), small.calls.size());
  ASSERT_GT(big.doc_blocks.size(), small.doc_blocks.size());

  // Every id of the bigger model, asked of the smaller one.
  for (std::size_t i = 0; i < big.scopes.size(); ++i) {
    EXPECT_EQ(small.scope(ScopeId::from_index(i)) != nullptr, i < small.scopes.size());
  }
  EXPECT_EQ(small.symbol(SymbolId::from_index(big.symbols.size() - 1)), nullptr);
  EXPECT_EQ(small.reference(ReferenceId::from_index(big.references.size() - 1)), nullptr);
  EXPECT_EQ(small.body(BodyId::from_index(big.bodies.size() - 1)), nullptr);
  EXPECT_EQ(small.expr(ExprId::from_index(big.exprs.size() - 1)), nullptr);
  EXPECT_EQ(small.call(CallId::from_index(big.calls.size() - 1)), nullptr);
  EXPECT_EQ(small.doc_block(DocBlockId(0)), nullptr);
  EXPECT_FALSE(small.type_slot_range(static_cast<std::uint32_t>(big.exprs.size() - 1)));
  // The largest ids never wrap around.
  EXPECT_EQ(big.expr(ExprId(0xFFFFFFFFu)), nullptr);
  EXPECT_EQ(big.scope(ScopeId(0xFFFFFFFFu)), nullptr);

  // In range, the getters give the record at that position.
  ASSERT_NE(big.expr(ExprId(0)), nullptr);
  EXPECT_EQ(big.expr(ExprId(0))->range, big.exprs[ExprId(0)].range);
  EXPECT_EQ(big.type_slot_range(0), big.exprs[ExprId(0)].range);
}

}  // namespace
}  // namespace zarn_hir
