// Lowering facts that are clearer as assertions than as golden dumps: id
// order, doc block attachment, body tails and reachability, the fall-through
// test of every statement kind, and the model's invariants over every
// prefix of the golden fixtures.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <utility>
#include <string>
#include <vector>

#include "corpus.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/ctx.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/golden.h"
#include "zarn_test_support/lowered.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_hir {
namespace {

namespace ast = zarn_syntax::ast;
using lowering::LoweringContext;

using zarn_test_support::lower_unresolved;

std::vector<ExprKind> kinds(const FileHir& hir) {
  std::vector<ExprKind> out;
  for (const auto& e : hir.exprs) out.push_back(e.kind);
  return out;
}

TEST(Lowering, EmptyFileHasOnlyTheFileScope) {
  auto lowered = lower_unresolved("// nothing here\n");
  const FileHir& hir = lowered.hir();
  ASSERT_EQ(hir.scopes.size(), 1u);
  EXPECT_EQ(hir.scopes[ScopeId(0)].kind, ScopeKind::File);
  EXPECT_FALSE(hir.scopes[ScopeId(0)].parent.has_value());
  EXPECT_EQ(hir.scopes[ScopeId(0)].range, (TextRange{0, 16}));
  EXPECT_EQ(hir.range, (TextRange{0, 16}));
  EXPECT_TRUE(hir.symbols.empty());
  EXPECT_TRUE(hir.references.empty());
  EXPECT_TRUE(hir.bodies.empty());
  EXPECT_TRUE(hir.exprs.empty());
}

TEST(Lowering, ExpressionIdsArePreOrderAndSideRecordsInnerFirst) {
  {
    auto lowered = lower_unresolved("(a);");
    EXPECT_EQ(kinds(lowered.hir()), (std::vector{ExprKind::Paren, ExprKind::Name}));
  }
  {
    auto lowered = lower_unresolved("f(g(1));");
    const FileHir& hir = lowered.hir();
    EXPECT_EQ(kinds(hir), (std::vector{ExprKind::Call, ExprKind::Name, ExprKind::Call,
                                       ExprKind::Name, ExprKind::Literal}));
    ASSERT_EQ(hir.calls.size(), 2u);
    EXPECT_EQ(hir.calls[CallId(0)].range, (TextRange{2, 6}));  // g(1)
    EXPECT_EQ(hir.calls[CallId(1)].range, (TextRange{0, 7}));  // f(...)
  }
  {
    // The value is lowered before the symbol exists, so the reference comes
    // first and names lowered inside the value get smaller symbol ids.
    auto lowered = lower_unresolved("let x = x;\nlet f = |p| p;");
    const FileHir& hir = lowered.hir();
    ASSERT_EQ(hir.references.size(), 2u);
    EXPECT_EQ(hir.references[ReferenceId(0)].range, (TextRange{8, 9}));
    ASSERT_EQ(hir.symbols.size(), 3u);
    EXPECT_EQ(hir.symbols[SymbolId(0)].name, "x");
    EXPECT_EQ(hir.symbols[SymbolId(1)].name, "p");
    EXPECT_EQ(hir.symbols[SymbolId(2)].name, "f");
  }
  {
    auto lowered = lower_unresolved("if a { } else if b { } else { }");
    const FileHir& hir = lowered.hir();
    EXPECT_EQ(kinds(hir), (std::vector{ExprKind::If, ExprKind::Name, ExprKind::Block, ExprKind::If,
                                       ExprKind::Name, ExprKind::Block, ExprKind::Block}));
    ASSERT_EQ(hir.blocks.size(), 3u);
    EXPECT_EQ(hir.blocks[0].expr, ExprId(2));
    EXPECT_EQ(hir.blocks[1].expr, ExprId(5));
    EXPECT_EQ(hir.blocks[2].expr, ExprId(6));
    ASSERT_EQ(hir.ifs.size(), 2u);
    EXPECT_EQ(hir.ifs[0].expr, ExprId(3));
    EXPECT_EQ(hir.ifs[1].else_branch, ExprId(3));
  }
}

TEST(Lowering, DocBlocksAttachToTheDeclarationRightAfterThem) {
  struct Case {
    const char* name;
    const char* source;
    bool has_docs;
    const char* text;
  };
  const Case cases[] = {
      {"two lines", "/// a\n/// b\nlet x;", true, "a\nb"},
      {"blank line splits", "/// a\n\n/// b\nlet x;", true, "b"},
      {"plain comment between", "/// a\n// note\nlet x;", false, ""},
      {"block on the same line", "/** d */ let x;", true, "d"},
      {"none", "let x;", false, ""},
      {"not the let of an export", "/// e\nexport let x = 1;", false, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lowered = lower_unresolved(c.source);
    const FileHir& hir = lowered.hir();
    const Symbol* x = nullptr;
    for (const auto& s : hir.symbols) {
      if (s.name == "x") x = &s;
    }
    ASSERT_NE(x, nullptr);
    ASSERT_EQ(x->docs.has_value(), c.has_docs);
    if (c.has_docs) {
      const DocBlock* block = hir.doc_block(*x->docs);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(block->text, c.text);
    }
  }
}

// The lookup of doc comments from any starting point against the library's
// search of the whole list: lists with and without gaps between tokens,
// offsets before, inside, between and past the tokens, every hint.
TEST(DocLookup, TriviaSearchFromAnyHintMatchesUpperBound) {
  zarn_test_support::Xorshift rng{0x5eed1234u};
  for (std::size_t n : {0u, 1u, 2u, 3u, 7u, 64u, 300u}) {
    std::vector<zarn_syntax::TriviaToken> trivia;
    TextSize at = static_cast<TextSize>(rng.below(3));
    for (std::size_t i = 0; i < n; ++i) {
      const auto length = static_cast<TextSize>(1 + rng.below(4));
      trivia.push_back({TextRange{at, at + length}, zarn_syntax::TokenKind::Whitespace});
      at += length + static_cast<TextSize>(rng.below(3));  // touching or not
    }
    const std::span<const zarn_syntax::TriviaToken> list(trivia);
    for (TextSize offset = 0; offset <= at + 2; ++offset) {
      const auto expected = static_cast<std::size_t>(
          std::upper_bound(trivia.begin(), trivia.end(), offset,
                           [](TextSize o, const auto& t) { return o < t.range.end; }) -
          trivia.begin());
      for (std::size_t hint = 0; hint <= n + 1; ++hint) {
        ASSERT_EQ(lowering::trivia_ending_after(list, hint, offset), expected)
            << "n=" << n << " offset=" << offset << " hint=" << hint;
      }
    }
  }
}

/// The token a declaring statement names, whose symbol carries the doc
/// block written before the statement.
std::optional<zarn_syntax::SyntaxToken> documented_token(const zarn_syntax::SyntaxNode& node) {
  if (auto let = ast::LetStmt::cast(node)) return let->name_token();
  if (auto constant = ast::ConstStmt::cast(node)) return constant->name_token();
  if (auto fn = ast::FnItem::cast(node)) return fn->name_token();
  if (auto import = ast::ImportStmt::cast(node)) {
    if (auto alias = import->alias()) return alias->alias_token();
  }
  if (auto export_stmt = ast::ExportStmt::cast(node)) {
    if (auto alias = export_stmt->alias()) return alias->alias_token();
  }
  return std::nullopt;
}

// The doc block of every symbol against the plain collector, which lists
// the whole file's tokens for each declaration: on generated files whole and
// cut, and on declarations met out of source order (a value lowered before
// its own declaration, nested ones first) or far apart.
TEST(Lowering, DocBlocksMatchThePlainCollectorOnGeneratedFiles) {
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    std::string source = zarn_bench::generate_source(6000, seed);
    for (std::size_t cut : {source.size(), source.size() / 2 + 3}) {
      sources.push_back(source.substr(0, cut));
    }
  }
  std::string nested;
  for (int i = 0; i < 40; ++i) {
    const std::string n = std::to_string(i);
    nested += "/// outer " + n + "\nlet a" + n + " = || {\n  /// inner\n  let b = || {\n" +
              "    /** deepest */ const c = 1;\n    c };\n  /// g\n  fn g(p) { p }\n  b };\n";
    if (i % 3 == 0) nested += "\n\n" + std::string(static_cast<std::size_t>(i) * 7, ' ') + "\n";
    if (i % 4 == 1) nested += "/// cut off\n\n";
    if (i % 5 == 2) nested += "/// plain next\n// plain\n";
    if (i % 7 == 3) {
      nested += "/// i\nimport \"m\" as m" + n + ";\n/// e\nexport a" + n + " as e" + n + ";\n";
    }
  }
  sources.push_back(nested);
  std::string far = "/// first\nfn first() {}\n";
  for (int i = 0; i < 3000; ++i) far += "x" + std::to_string(i) + ";\n";
  sources.push_back(far + "/// last\nlet last = first();\n/// tail\n");
  std::size_t documented = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.size());
    auto parse = zarn_syntax::parse_text(source);
    const FileHir hir = lowering::lower_file(parse);
    std::map<TextSize, std::optional<DocBlock>> expected;
    for (const auto& node : parse.root().descendants()) {
      if (auto token = documented_token(node)) {
        expected[token->text_range().start] =
            docs::collect_doc_block(parse.root(), node.text_range().start);
      }
    }
    for (const Symbol& symbol : hir.symbols) {
      SCOPED_TRACE(symbol.name.str());
      auto it = expected.find(symbol.range.start);
      const bool declared_by_statement = it != expected.end() &&
                                         symbol.kind != SymbolKind::Parameter;
      if (!declared_by_statement || !it->second) {
        EXPECT_FALSE(symbol.docs.has_value());
        continue;
      }
      ASSERT_TRUE(symbol.docs.has_value());
      const DocBlock* block = hir.doc_block(*symbol.docs);
      ASSERT_NE(block, nullptr);
      EXPECT_EQ(*block, *it->second);
      ++documented;
    }
  }
  EXPECT_GT(documented, 100u);
}

TEST(Lowering, BodyTailAndUnreachableItems) {
  struct Case {
    const char* source;
    bool falls_through;
    std::optional<ExprKind> tail;
    std::size_t unreachable;
  };
  const Case cases[] = {
      {"fn f() { return 1; 2 }", false, std::nullopt, 1},
      {"fn f() { 1 }", true, ExprKind::Literal, 0},
      {"fn f() { 1; }", true, std::nullopt, 0},
      {"fn f() { }", true, std::nullopt, 0},
      {"fn f() { if c { return 1; } 2 }", true, ExprKind::Literal, 0},
      {"fn f() { throw e; a; b; }", false, std::nullopt, 2},
      {"fn f() { let a = 1; return a; a + 1 }", false, std::nullopt, 1},
      {"fn f() { fn g() { return 1; } 3 }", true, ExprKind::Literal, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto lowered = lower_unresolved(c.source);
    const FileHir& hir = lowered.hir();
    ASSERT_FALSE(hir.bodies.empty());
    const Body& body = hir.bodies[BodyId(0)];
    EXPECT_EQ(body.falls_through, c.falls_through);
    ASSERT_EQ(body.tail.has_value(), c.tail.has_value());
    if (c.tail) {
      EXPECT_EQ(hir.exprs[*body.tail].kind, *c.tail);
    }
    EXPECT_EQ(hir.flow_of(body).unreachable_ranges.size(), c.unreachable);
  }
}

TEST(Lowering, ClosuresLeaveTheLoopStackAlone) {
  auto lowered = lower_unresolved("fn f() { loop { let g = || { break; }; } }");
  const FileHir& hir = lowered.hir();
  ScopeId loop_scope;
  for (std::size_t i = 0; i < hir.scopes.size(); ++i) {
    if (hir.scopes[ScopeId::from_index(i)].kind == ScopeKind::Loop) loop_scope = ScopeId::from_index(i);
  }
  // The break is recorded in the closure's block body and stops at the
  // closure body; its loop is still the enclosing loop.
  std::size_t recorded = 0;
  for (const Body& body : hir.bodies) {
    for (const BodyExit& exit : hir.flow_of(body).exits) {
      ++recorded;
      EXPECT_EQ(exit.kind, ExitKind::Break);
      EXPECT_EQ(exit.loop_scope, loop_scope);
      EXPECT_NE(body.kind, BodyKind::Function);
    }
  }
  EXPECT_EQ(recorded, 2u);  // the block body and the closure body
}

// The fall-through test of every statement kind, on the first item of a
// parsed source.
TEST(FallThrough, EveryStatementKind) {
  struct Case {
    const char* source;
    bool may;
  };
  const Case cases[] = {
      {"fn f() { return 1; }", true},
      {"let x = 1;", true},
      {"let x;", true},
      {"let x = if c { return 1 } else { return 2 };", false},
      {"let f = || { return 1 };", true},
      {"const C = { throw e };", false},
      {"import \"m\" as m;", true},
      {"export let x = 1;", true},
      {"break;", false},
      {"continue;", false},
      {"return;", false},
      {"throw e;", false},
      {"try { throw e } catch (err) { return 1 }", false},
      {"try { throw e } catch (err) { }", true},
      {"try { throw e }", true},
      {"try { } catch (err) { return 1 }", true},
      {"x;", true},
      {"{ let a = 1; return a; a + 1 }", false},
      {"if c { return 1 } else { throw e }", false},
      {"if c { return 1 }", true},
      {"if c { return 1 } else if d { return 2 }", true},
      {"if c { return 1 } else if d { return 2 } else { return 3 }", false},
      {"switch x { 1 => { return 1 }, _ => { return 2 } }", false},
      {"switch x { 1 => { return 1 }, 2 => { return 2 } }", true},
      {"switch x { _ => 1 }", true},
      {"switch x { _ => }", true},
      {"loop { break; }", true},
      {"loop { }", true},
      {"{ loop { } }", true},
      {"(({ return 1 }));", false},
      {"({ return 1 }) + 1;", true},
      {"while c { return 1; }", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    auto parse = zarn_syntax::parse_text(c.source);
    auto root = ast::Root::cast(parse.root());
    ASSERT_TRUE(root.has_value());
    auto items = root->item_list()->items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(LoweringContext::item_may_fall_through(*items.begin()), c.may);
  }
}

// The answers lowering records for its blocks (where the blocks inside an
// item answer from the memo of blocks already lowered) against the plain
// syntactic walk of each block, on generated files whole and cut anywhere,
// with blocks that stop and blocks that fall through at many offsets.
TEST(FallThrough, RecordedAnswersMatchThePlainWalk) {
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    std::string source = zarn_bench::generate_source(6000, seed);
    for (std::size_t cut : {source.size(), source.size() / 2 + 3}) sources.push_back(source.substr(0, cut));
  }
  sources.push_back(
      "fn f(c) { { if c { return 1 } else { throw 2 } } { loop { break; } } "
      "try { { return 3; } } catch (e) { { { } } } x }\n"
      "fn g() { while c { { continue; } } switch x { _ => { return 1 }, 1 => { throw 2 } } }");
  // Branches that stop next to branches that fall through, the blocks
  // starting at offsets of every remainder.
  std::string branches = "fn h(c) {\n";
  for (std::size_t i = 0; i < 300; ++i) {
    const bool first_stops = i % 3 == 0;
    branches += "{ if c {" + std::string(i % 150, ' ') + (first_stops ? "return 1" : "x") +
                " } else { " + (i % 2 == 0 ? "throw 2" : "y") + " } }\n";
  }
  sources.push_back(branches + "}");
  // Blocks that stop are counted over all sources: a generated file cut in
  // half may hold none (the generator's text differs between compilers).
  std::size_t stopping = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.size());
    auto parse = zarn_syntax::parse_text(source);
    LoweringContext ctx = zarn_hir::lowering::lower_items(parse);
    std::map<std::pair<TextSize, TextSize>, bool> recorded;
    for (const Body& body : ctx.hir.bodies) {
      if (body.kind == BodyKind::Block || body.kind == BodyKind::Function) {
        recorded[{body.range.start, body.range.end}] = body.falls_through;
      }
    }
    std::size_t compared = 0;
    for (const auto& node : parse.root().descendants()) {
      auto block = ast::BlockExpr::cast(node);
      if (!block) continue;
      TextRange range = node.text_range();
      auto it = recorded.find({range.start, range.end});
      if (it == recorded.end()) continue;
      const bool plain = LoweringContext::block_may_fall_through(*block);
      ASSERT_EQ(it->second, plain) << zarn_base::slice(source, range);
      ++compared;
      if (!plain) ++stopping;
    }
    EXPECT_GT(compared, 0u);
  }
  EXPECT_GT(stopping, 0u);
}

// Structural invariants that every lowering keeps, whatever the input.
void check_invariants(const LoweringContext& ctx) {
  const FileHir& hir = ctx.hir;
  ASSERT_FALSE(hir.scopes.empty());
  EXPECT_EQ(hir.scopes[ScopeId(0)].kind, ScopeKind::File);
  EXPECT_EQ(hir.scopes[ScopeId(0)].range, hir.range);
  EXPECT_TRUE(ctx.body_stack.empty());
  EXPECT_TRUE(ctx.loop_stack.empty());
  ASSERT_EQ(hir.exprs.size(), hir.type_slot_count);
  for (std::size_t i = 0; i < hir.exprs.size(); ++i) {
    ASSERT_EQ(hir.type_slot_range(static_cast<std::uint32_t>(i)), hir.exprs[ExprId::from_index(i)].range);
    ASSERT_NE(hir.scope(hir.exprs[ExprId::from_index(i)].scope), nullptr);
  }
  std::vector<int> symbol_lists(hir.symbols.size()), ref_lists(hir.references.size()),
      body_lists(hir.bodies.size());
  for (std::size_t s = 0; s < hir.scopes.size(); ++s) {
    const Scope& scope = hir.scopes[ScopeId::from_index(s)];
    if (s > 0) {
      ASSERT_TRUE(scope.parent.has_value());
      ASSERT_LT(scope.parent->index(), s);
      const auto& siblings = hir.scopes[*scope.parent].children;
      ASSERT_NE(std::find(siblings.begin(), siblings.end(), ScopeId::from_index(s)),
                siblings.end());
    }
    for (SymbolId id : scope.symbols) {
      ASSERT_LT(id.index(), hir.symbols.size());
      ASSERT_EQ(hir.symbols[id].scope, ScopeId::from_index(s));
      ++symbol_lists[id.index()];
    }
    for (ReferenceId id : scope.references) {
      ASSERT_LT(id.index(), hir.references.size());
      ++ref_lists[id.index()];
    }
    for (BodyId id : scope.bodies) {
      ASSERT_LT(id.index(), hir.bodies.size());
      ++body_lists[id.index()];
    }
  }
  for (int n : symbol_lists) ASSERT_EQ(n, 1);
  for (int n : ref_lists) ASSERT_EQ(n, 1);
  for (int n : body_lists) ASSERT_EQ(n, 1);
  auto kind_of = [&](ExprId id) {
    EXPECT_LT(id.index(), hir.exprs.size());
    return id.index() < hir.exprs.size() ? hir.exprs[id].kind : ExprKind::Error;
  };
  auto inner = [&](ExprId parent, std::optional<ExprId> child) {
    if (child) {
      EXPECT_GT(child->value, parent.value);
      EXPECT_LT(child->index(), hir.exprs.size());
    }
  };
  for (const auto& r : hir.binaries) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Binary);
    inner(r.expr, r.lhs);
    inner(r.expr, r.rhs);
  }
  for (const auto& r : hir.unaries) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Unary);
    inner(r.expr, r.operand);
  }
  for (const auto& r : hir.assignments) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Assign);
    inner(r.expr, r.target);
    inner(r.expr, r.value);
  }
  for (const auto& r : hir.indexes) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Index);
    inner(r.expr, r.receiver);
    inner(r.expr, r.index);
  }
  for (const auto& r : hir.member_accesses) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Field);
    inner(r.expr, r.receiver);
    EXPECT_EQ(hir.references[r.name].kind, ReferenceKind::Field);
  }
  for (const auto& r : hir.blocks) EXPECT_EQ(kind_of(r.expr), ExprKind::Block);
  for (const auto& r : hir.ifs) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::If);
    inner(r.expr, r.condition);
    inner(r.expr, r.then_branch);
    inner(r.expr, r.else_branch);
  }
  for (const auto& r : hir.switch_arms) EXPECT_EQ(kind_of(r.switch_expr), ExprKind::Switch);
  for (const auto& r : hir.switches) EXPECT_EQ(kind_of(r.expr), ExprKind::Switch);
  for (const auto& r : hir.object_fields) EXPECT_EQ(kind_of(r.object), ExprKind::Object);
  for (const auto& r : hir.literals) EXPECT_EQ(kind_of(r.expr), ExprKind::Literal);
  for (const auto& r : hir.arrays) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Array);
    for (ExprId item : r.items) inner(r.expr, item);
  }
  for (const auto& r : hir.paths) {
    EXPECT_EQ(kind_of(r.expr), ExprKind::Path);
    inner(r.expr, r.base);
  }
  for (const auto& r : hir.closures) EXPECT_EQ(kind_of(r.expr), ExprKind::Closure);
  for (const auto& r : hir.calls) {
    EXPECT_EQ(r.args.size(), r.arg_ranges.size());
    EXPECT_TRUE(r.arg_parameters.empty());
  }
  for (const auto& body : hir.bodies) {
    if (body.kind == BodyKind::Function) {
      ASSERT_TRUE(body.owner.has_value());
      EXPECT_EQ(hir.symbols[*body.owner].kind, SymbolKind::Function);
    } else {
      EXPECT_FALSE(body.owner.has_value());
    }
  }
}

// Every prefix of every golden fixture, plus some noise: lowering keeps its
// invariants on broken input.
TEST(Lowering, InvariantsHoldOnEveryPrefixOfTheFixtures) {
  namespace fs = std::filesystem;
  std::vector<std::string> sources;
  for (const auto& entry : fs::directory_iterator(fs::path(ZARN_TEST_DATA_DIR) / "lowering")) {
    if (entry.path().extension() == ".zarn") {
      sources.push_back(zarn_test_support::read_file(entry.path().string()));
    }
  }
  sources.push_back("\xff\xfe let \x80 = `${ fn }` ; } ) ] #{ ?? ?[");
  sources.push_back("a.b(c)[d]?.e ?[f] = g ?\?= |x| x.y = z;");
  for (const std::string& source : sources) {
    for (std::size_t len = 0; len <= source.size(); ++len) {
      SCOPED_TRACE(source.substr(0, len));
      auto lowered = lower_unresolved(std::string_view(source).substr(0, len));
      check_invariants(lowered.ctx);
      if (::testing::Test::HasFatalFailure()) return;
    }
  }
}

// Token soup: random sequences of Zarn tokens, mostly unbalanced. Lowering
// must keep its invariants on whatever tree the parser recovers.
TEST(Lowering, InvariantsHoldOnTokenSoup) {
  const std::string_view vocabulary[] = {
      "let ", "const ", "fn ", "if ", "else ", "switch ", "do ", "while ", "until ", "loop ",
      "for ", "in ", "break ", "continue ", "return ", "throw ", "try ", "catch ", "import ",
      "export ", "as ", "global ", "private ", "this ", "x ", "y ", "_ ", "1 ", "2.5 ", "\"s\" ",
      "`a${x}b` ", "( ", ") ", "{ ", "} ", "[ ", "] ", "#{ ", ", ", "; ", ": ", ":: ", ". ",
      "?. ", "?[ ", "=> ", "= ", "+= ", "?\?= ", "+ ", "- ", "! ", "* ", "** ", "|| ", "| ",
      "&& ", "?? ", ".. ", "..= ", "== ", "< ", "/// @type int\n", "/// @param x int\n",
  };
  std::uint64_t state = 0x2545F4914F6CDD1Dull;
  auto next = [&state] {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  };
  for (int round = 0; round < 300; ++round) {
    std::string source;
    const std::size_t tokens = 20 + next() % 300;
    for (std::size_t i = 0; i < tokens; ++i) {
      source += vocabulary[next() % std::size(vocabulary)];
    }
    SCOPED_TRACE(source);
    auto lowered = lower_unresolved(source);
    check_invariants(lowered.ctx);
    if (::testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zarn_hir
