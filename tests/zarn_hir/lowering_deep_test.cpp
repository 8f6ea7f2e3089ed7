// Lowering the deepest trees the parser builds: unbounded left-associative,
// postfix, prefix and `else if` chains, and bracket and block nesting at and
// past the parser's limit. None may overflow the stack, and the records of
// a chain must come out as for a short one.
#include <gtest/gtest.h>

#include <cstddef>
#include <memory>
#include <string>

#include "zarn_hir/lowering/ctx.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

constexpr std::size_t kTerms = 100'000;

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

using zarn_test_support::lower_unresolved;

TEST(LoweringDeep, LeftAssociativeChainKeepsPreOrderAndInnerFirstRecords) {
  std::string source = "let s = a" + repeat(" + a", kTerms - 1) + ";";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  // Binary spine 0..n-2, then the innermost `a`, then each right operand.
  ASSERT_EQ(hir.exprs.size(), 2 * kTerms - 1);
  ASSERT_EQ(hir.binaries.size(), kTerms - 1);
  EXPECT_EQ(hir.exprs[ExprId(0)].kind, ExprKind::Binary);
  EXPECT_EQ(hir.exprs[ExprId::from_index(kTerms - 1)].kind, ExprKind::Name);
  // The innermost binary is recorded first, the whole chain last.
  EXPECT_EQ(hir.binaries.front().expr.value, kTerms - 2);
  EXPECT_EQ(hir.binaries.front().lhs->value, kTerms - 1);
  EXPECT_EQ(hir.binaries.front().rhs->value, kTerms);
  EXPECT_EQ(hir.binaries.back().expr.value, 0u);
  EXPECT_EQ(hir.binaries.back().lhs->value, 1u);
  EXPECT_EQ(hir.binaries.back().rhs->value, 2 * kTerms - 2);
  EXPECT_EQ(hir.references.size(), kTerms);
  ASSERT_EQ(hir.writes.size(), 1u);
  EXPECT_EQ(hir.writes[0].expr.value, 0u);
}

TEST(LoweringDeep, MemberChainTracksOnlyBoundedPaths) {
  std::string source = "a" + repeat(".b", kTerms) + ";";
  auto lowered = lower_unresolved(source);
  const auto& ctx = lowered.ctx;
  ASSERT_EQ(ctx.hir.exprs.size(), kTerms + 1);
  ASSERT_EQ(ctx.hir.member_accesses.size(), kTerms);
  // `a.b` is accessed first, the outermost field last.
  EXPECT_EQ(ctx.hir.member_accesses.front().expr.value, kTerms - 1);
  EXPECT_EQ(ctx.hir.member_accesses.front().receiver.value, kTerms);
  // Reads are queued for paths up to the bound, innermost first; deeper
  // accesses are not tracked, so memory stays linear.
  ASSERT_EQ(ctx.pending_reads.size(), lowering::max_read_path_segments);
  EXPECT_EQ(ctx.pending_read_path(ctx.pending_reads.front()).size(), 1u);
  EXPECT_EQ(ctx.pending_read_path(ctx.pending_reads.back()).size(),
            lowering::max_read_path_segments);
  EXPECT_EQ(ctx.pending_reads.back().root.value, 0u);
}

TEST(LoweringDeep, MutationThroughLongChainIsNotTracked) {
  std::string source = "a" + repeat(".b", kTerms) + " = 1;";
  auto lowered = lower_unresolved(source);
  EXPECT_TRUE(lowered.ctx.pending_mutations.empty());
  EXPECT_TRUE(lowered.ctx.pending_writes.empty());
  ASSERT_EQ(lowered.ctx.hir.assignments.size(), 1u);
}

TEST(LoweringDeep, PostfixChainOfCallsAndIndexes) {
  std::string source = "f" + repeat("(x)[i]", kTerms / 2) + ";";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  ASSERT_EQ(hir.calls.size(), kTerms / 2);
  ASSERT_EQ(hir.indexes.size(), kTerms / 2);
  // Every call's callee is the next id, and its callee reference is `f`,
  // the first reference inside the callee.
  for (const CallSite& call : hir.calls) {
    ASSERT_TRUE(call.callee_reference.has_value());
    EXPECT_EQ(call.callee_reference->value, 0u);
    ASSERT_EQ(call.args.size(), 1u);
  }
  // The innermost call `f(x)` comes first.
  EXPECT_EQ(hir.calls.front().range.start, 0u);
  EXPECT_EQ(hir.calls.front().range.end, 4u);
}

TEST(LoweringDeep, PrefixOperatorChain) {
  std::string source = "let v = " + repeat("!-", kTerms / 2) + "x;";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  ASSERT_EQ(hir.unaries.size(), kTerms);
  EXPECT_EQ(hir.unaries.front().operand->value, kTerms);
  EXPECT_EQ(hir.unaries.back().expr.value, 0u);
  EXPECT_EQ(hir.unaries.back().op, UnaryOperator::Not);
}

TEST(LoweringDeep, ElseIfChainInFunctionBody) {
  constexpr std::size_t arms = kTerms / 4;
  std::string source = "fn f(c) {\n  if c { 0 }" + repeat(" else if c { return 1; }", arms) +
                       " else { return 2; }\n}\n";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  ASSERT_EQ(hir.ifs.size(), arms + 1);
  // Inner ifs are recorded before the ifs around them, each pointing at the
  // next one as its else branch.
  EXPECT_EQ(hir.ifs.back().expr.value, 0u);
  EXPECT_EQ(hir.ifs.front().else_branch.has_value(), true);
  EXPECT_EQ(hir.exprs[*hir.ifs.front().else_branch].kind, ExprKind::Block);
  for (std::size_t i = 0; i + 1 < hir.ifs.size(); ++i) {
    ASSERT_EQ(hir.ifs[i + 1].else_branch, hir.ifs[i].expr);
  }
  const Body& fn_body = hir.bodies[BodyId(0)];
  EXPECT_EQ(hir.flow_of(fn_body).conditional_regions.size(), arms + 1);
  EXPECT_EQ(hir.flow_of(fn_body).returns.size(), arms + 1);
  // The first arm can fall through, so the chain can, and it is the tail.
  EXPECT_TRUE(fn_body.falls_through);
  EXPECT_EQ(fn_body.tail, ExprId(0));
}

TEST(LoweringDeep, ElseIfChainThatNeverFallsThrough) {
  constexpr std::size_t arms = kTerms / 4;
  std::string source = "fn f(c) {\n  if c { return 0; }" +
                       repeat(" else if c { return 1; }", arms) + " else { throw 2; }\n  dead\n}\n";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  const Body& fn_body = hir.bodies[BodyId(0)];
  EXPECT_FALSE(fn_body.falls_through);
  ASSERT_EQ(hir.flow_of(fn_body).unreachable_ranges.size(), 1u);
}

// Exits and regions deep inside nested blocks: each is recorded in a
// bounded number of enclosing block bodies and always in the function body,
// so memory stays linear in the file however deep the blocks nest.
TEST(LoweringDeep, RecordsInDeeplyNestedBlocksStayBounded) {
  constexpr std::size_t depth = 400;
  constexpr std::size_t returns = 2000;
  std::string source = "fn f(c) {\n" + repeat("{ ", depth) +
                       repeat("if c { return 1; }\n", returns) + repeat("} ", depth) + "\n}\n";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  const Body& fn_body = hir.bodies[BodyId(0)];
  ASSERT_EQ(fn_body.kind, BodyKind::Function);
  EXPECT_EQ(hir.flow_of(fn_body).exits.size(), returns);
  EXPECT_EQ(hir.flow_of(fn_body).returns.size(), returns);
  EXPECT_EQ(hir.flow_of(fn_body).conditional_regions.size(), returns);
  std::size_t block_bodies_with_exits = 0;
  std::size_t total_exits = 0;
  for (const Body& body : hir.bodies) {
    total_exits += hir.flow_of(body).exits.size();
    if (body.kind == BodyKind::Block && !hir.flow_of(body).exits.empty()) ++block_bodies_with_exits;
  }
  // Each `if` block body, plus the innermost nested blocks.
  EXPECT_EQ(block_bodies_with_exits, returns + lowering::max_block_bodies_per_record - 1);
  EXPECT_EQ(total_exits, returns * (lowering::max_block_bodies_per_record + 1));
  // The innermost nested block, next to the `if`s, records them all.
  const Body& innermost = hir.bodies[BodyId::from_index(depth)];
  EXPECT_EQ(hir.flow_of(innermost).conditional_regions.size(), returns);
}

// Nesting at and past the parser's limit: whatever the parser keeps is
// lowered, the past-the-limit rest is an error node, and nothing recurses
// unboundedly.
// Each level's fall-through answer comes from the blocks lowered inside it;
// the return at the bottom must stop every level, and the item after each
// inner block is unreachable.
TEST(LoweringDeep, NestedBlocksWithItemsStopAtEveryLevel) {
  // A statement and its block count two levels of the parser's nesting.
  const std::size_t n = 500;
  std::string source = "fn f() { " + repeat("a; { ", n) + "return 1;" + repeat(" } b;", n) + " }";
  auto lowered = lower_unresolved(source);
  const FileHir& hir = lowered.ctx.hir;
  ASSERT_EQ(hir.bodies.size(), n + 1);
  for (const Body& body : hir.bodies) {
    EXPECT_FALSE(body.falls_through);
    EXPECT_FALSE(body.tail.has_value());
    // `b;` after the inner block; the innermost block has none.
    const bool innermost = &body == &hir.bodies.back();
    ASSERT_EQ(hir.flow_of(body).unreachable_ranges.size(), innermost ? 0u : 1u);
    if (!innermost) {
      EXPECT_EQ(zarn_base::slice(source, hir.flow_of(body).unreachable_ranges[0]), "b;");
    }
  }
}

TEST(LoweringDeep, NestingAtTheParserLimit) {
  struct Case {
    const char* name;
    std::string source;
  };
  const std::size_t n = 1100;
  const Case cases[] = {
      {"parens", "let v = " + repeat("(", n) + "x" + repeat(")", n) + ";"},
      {"arrays", "let v = " + repeat("[", n) + "x" + repeat("]", n) + ";"},
      {"blocks", repeat("{ ", n) + repeat("} ", n)},
      {"closures", "let f = " + repeat("|a| ", n) + "a;"},
      {"calls", "f(" + repeat("g(", n) + repeat(")", n) + ");"},
      {"assignments", repeat("a = ", n) + "1;"},
      {"powers", "let p = " + repeat("a ** ", n) + "a;"},
      {"ifs", repeat("if a { ", n) + repeat("} ", n)},
      {"loops",
       "fn f() { " + repeat("loop { while c { ", n / 2) + "break;" + repeat(" } }", n / 2) + " }"},
      {"objects", "let o = " + repeat("#{ k: ", n) + "1" + repeat(" }", n) + ";"},
      {"interpolations", "let s = " + repeat("`${", n) + "x" + repeat("}`", n) + ";"},
      {"fns in blocks", repeat("fn f() { ", n) + repeat("} ", n)},
      {"switches", repeat("switch x { _ => ", n) + "1" + repeat(" }", n)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower_unresolved(c.source);
    const FileHir& hir = lowered.ctx.hir;
    EXPECT_EQ(hir.exprs.size(), hir.type_slot_count);
    EXPECT_TRUE(lowered.ctx.body_stack.empty());
    EXPECT_TRUE(lowered.ctx.loop_stack.empty());
    for (std::size_t i = 1; i < hir.scopes.size(); ++i) {
      ASSERT_LT(hir.scopes[ScopeId::from_index(i)].parent->value, i);
    }
  }
}

}  // namespace
}  // namespace zarn_hir

namespace zarn_hir {
namespace {

using zarn_syntax::SyntaxKind;
using zarn_syntax::to_raw;
using zarn_syntax::TokenKind;
using zarn_tree::GreenElement;
using zarn_tree::GreenNode;
using zarn_tree::GreenToken;

// A tree the parser never builds: parentheses and blocks nested far past
// its limit. The recursion budget stops lowering at a fixed depth: the
// expressions below it keep no parts, and nothing overflows.
TEST(LoweringDeep, DepthGuardStopsHandBuiltTreesPastTheBudget) {
  constexpr std::size_t depth = 50'000;
  struct Case {
    const char* name;
    std::string open;
    std::string close;
    SyntaxKind kind;
  };
  const Case cases[] = {{"parens", "(", ")", SyntaxKind::ParenExpr},
                        {"blocks", "{", "}", SyntaxKind::BlockExpr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const bool block = c.kind == SyntaxKind::BlockExpr;
    auto open_kind = block ? TokenKind::LBrace : TokenKind::LParen;
    auto close_kind = block ? TokenKind::RBrace : TokenKind::RParen;
    GreenNode inner =
        GreenNode::make(to_raw(SyntaxKind::NameExpr),
                        {GreenElement(GreenToken::make(to_raw(TokenKind::Ident), "x"))});
    for (std::size_t i = 0; i < depth; ++i) {
      GreenElement open(GreenToken::make(to_raw(open_kind), c.open));
      GreenElement close(GreenToken::make(to_raw(close_kind), c.close));
      if (block) {
        GreenNode stmt = GreenNode::make(to_raw(SyntaxKind::ExprStmt), {GreenElement(inner)});
        GreenNode list = GreenNode::make(to_raw(SyntaxKind::BlockItemList), {GreenElement(stmt)});
        inner = GreenNode::make(to_raw(c.kind), {open, GreenElement(list), close});
      } else {
        inner = GreenNode::make(to_raw(c.kind), {open, GreenElement(inner), close});
      }
    }
    GreenNode stmt = GreenNode::make(to_raw(SyntaxKind::ExprStmt), {GreenElement(inner)});
    GreenNode list = GreenNode::make(to_raw(SyntaxKind::RootItemList), {GreenElement(stmt)});
    GreenNode root = GreenNode::make(to_raw(SyntaxKind::Root), {GreenElement(list)});
    auto text =
        std::make_shared<const std::string>(repeat(c.open, depth) + "x" + repeat(c.close, depth));
    zarn_syntax::Parse parse(text, root, {});

    auto ctx = lowering::lower_items(parse);
    const FileHir& hir = ctx.hir;
    EXPECT_EQ(hir.exprs.size(), hir.type_slot_count);
    EXPECT_LT(hir.exprs.size(), depth);
    EXPECT_GE(hir.exprs.size(), lowering::max_lowering_depth / 2);
    EXPECT_TRUE(hir.references.empty());  // `x` lies below the budget
    EXPECT_TRUE(ctx.body_stack.empty());
    // The fall-through test shares the budget; past it a construct may fall
    // through.
    auto item = zarn_syntax::ast::Item::cast(*parse.root().first_child()->first_child());
    ASSERT_TRUE(item.has_value());
    EXPECT_TRUE(lowering::LoweringContext::item_may_fall_through(*item));
  }
}

}  // namespace
}  // namespace zarn_hir
