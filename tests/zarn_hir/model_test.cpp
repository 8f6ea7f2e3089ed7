// The model's getters take ids from anywhere, a stale or foreign model
// included: an id that is no position of this model gives null. The lists
// of the records are slices of one pool per model, grouped by a counting
// pass; they read like the lists built one push at a time, and live as
// long as any copy of the model.
#include <gtest/gtest.h>

#include <map>
#include <random>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/ctx.h"
#include "zarn_hir/model.h"
#include "zarn_syntax/ast/ast.h"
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

TEST(ListSlices, GroupingByOwnerMatchesPushingOneByOne) {
  std::mt19937 random(7);
  for (std::size_t owners : {0u, 1u, 5u, 300u}) {
    // Below and above the count from which the owners read are kept.
    for (std::size_t count : {0u, 1u, 17u, 1023u, 1024u, 2000u}) {
      SCOPED_TRACE(testing::Message() << owners << " owners, " << count << " items");
      // Owners past the last one (and every owner when there are none)
      // stand for items without an owner.
      std::vector<std::size_t> owner(count);
      for (auto& o : owner) o = random() % (owners + 2);
      std::vector<std::vector<std::uint32_t>> plain(owners);
      for (std::size_t i = 0; i < count; ++i) {
        if (owner[i] < owners) plain[owner[i]].push_back(static_cast<std::uint32_t>(i * 3));
      }
      std::vector<std::uint32_t> pool{99, 98};  // refilled, not appended to
      auto start = group_by_owner(
          owners, count, [&](std::size_t i) { return owner[i]; },
          [&](std::size_t i) { return static_cast<std::uint32_t>(i * 3); }, pool);
      ASSERT_EQ(start.size(), owners + 1);
      for (std::size_t o = 0; o < owners; ++o) {
        EXPECT_EQ(owner_slice(pool, start, o), plain[o]) << "owner " << o;
      }
    }
  }
}

/// Plain lists of a finished model, built one push at a time in id order
/// from the records' owners, next to the model's slices.
void expect_lists_match_plain_pushes(const FileHir& hir, const zarn_syntax::Parse& parse) {
  const std::size_t scopes = hir.scopes.size();
  std::vector<std::vector<ScopeId>> children(scopes);
  std::vector<std::vector<SymbolId>> symbols(scopes);
  std::vector<std::vector<ReferenceId>> references(scopes);
  std::vector<std::vector<BodyId>> bodies(scopes);
  for (ScopeId id : hir.scopes.ids()) {
    if (auto parent = hir.scopes[id].parent) children[parent->index()].push_back(id);
  }
  for (SymbolId id : hir.symbols.ids()) symbols[hir.symbols[id].scope.index()].push_back(id);
  for (ReferenceId id : hir.references.ids()) {
    references[hir.references[id].scope.index()].push_back(id);
  }
  for (BodyId id : hir.bodies.ids()) bodies[hir.bodies[id].scope.index()].push_back(id);
  for (ScopeId id : hir.scopes.ids()) {
    const Scope& scope = hir.scopes[id];
    ASSERT_EQ(scope.children, children[id.index()]) << id;
    ASSERT_EQ(scope.symbols, symbols[id.index()]) << id;
    ASSERT_EQ(scope.references, references[id.index()]) << id;
    ASSERT_EQ(scope.bodies, bodies[id.index()]) << id;
  }

  // A symbol's references are the names resolved to it. Resolving a call
  // to one of its overloads retargets the callee's name afterwards without
  // moving it between lists, so callee names are left out of the compare.
  std::set<ReferenceId> callees;
  for (const CallSite& call : hir.calls) {
    if (call.callee_reference) callees.insert(*call.callee_reference);
  }
  std::vector<std::vector<ReferenceId>> resolved(hir.symbols.size());
  for (ReferenceId id : hir.references.ids()) {
    const auto& target = hir.references[id].target;
    if (target && !callees.count(id)) resolved[target->index()].push_back(id);
  }
  for (SymbolId id : hir.symbols.ids()) {
    std::vector<ReferenceId> listed;
    for (ReferenceId r : hir.symbols[id].references) {
      if (!callees.count(r)) listed.push_back(r);
    }
    ASSERT_EQ(listed, resolved[id.index()]) << id;
  }

  // A call's arguments are the expressions of its argument list, in order.
  std::map<std::pair<TextSize, TextSize>, std::vector<TextRange>> args_by_call;
  for (const auto& node : parse.root().descendants()) {
    auto call = zarn_syntax::ast::CallExpr::cast(node);
    if (!call) continue;
    auto& ranges = args_by_call[{node.text_range().start, node.text_range().end}];
    if (auto list = call->args()) {
      for (const auto& arg : list->args()) ranges.push_back(arg.syntax().text_range());
    }
  }
  for (CallId id : hir.calls.ids()) {
    const CallSite& call = hir.calls[id];
    auto found = args_by_call.find({call.range.start, call.range.end});
    ASSERT_NE(found, args_by_call.end()) << id;
    ASSERT_EQ(call.arg_ranges, found->second) << id;
    ASSERT_EQ(call.args.size(), call.arg_ranges.size()) << id;
    for (std::size_t i = 0; i < call.args.size(); ++i) {
      ASSERT_EQ(hir.exprs[call.args[i]].range, call.arg_ranges[i]) << id;
    }
  }
}

TEST(ListSlices, ModelListsMatchPlainListsOnGeneratedSources) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    const std::string source = zarn_bench::generate_source(6000, seed);
    // Whole, and cut anywhere (broken code).
    for (std::size_t cut : {source.size(), source.size() / 3, source.size() / 2 + 7}) {
      SCOPED_TRACE(cut);
      auto parse = zarn_syntax::parse_text(std::string_view(source).substr(0, cut));
      const FileHir hir = lowering::lower_file(parse);
      ASSERT_NE(hir.lists, nullptr);
      expect_lists_match_plain_pushes(hir, parse);
    }
  }
}

// The briefs and owned bodies lowering writes agree with the records they
// are read from, on generated files whole and cut (broken code) and on a
// fixture with annotated symbols, catch bindings and closures.
TEST(SymbolBriefs, MatchTheRecordsOnGeneratedSources) {
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const std::string source = zarn_bench::generate_source(6000, seed);
    for (std::size_t cut : {source.size(), source.size() / 3, source.size() / 2 + 7}) {
      sources.push_back(source.substr(0, cut));
    }
  }
  sources.push_back(
      "/// @param a int\n/// @return string\nfn f(a, b) { let c = a; to_string(b) }\n"
      "/// @type int\nlet annotated;\nlet g = |x, y| { try { x } catch (e) { y } };\n"
      "fn Point.norm(k) { this.x * k } fn f(a) { fn inner() { 1 } inner() }\n");
  std::size_t annotated = 0;
  std::size_t owned = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 60));
    auto parse = zarn_syntax::parse_text(source);
    const FileHir hir = lowering::lower_file(parse);
    std::vector<SymbolBrief> briefs;
    for (const Symbol& symbol : hir.symbols) {
      briefs.push_back({symbol.range.end, static_cast<std::uint32_t>(symbol.scope.index()), symbol.kind,
                        symbol.annotation.has_value()});
      annotated += symbol.annotation.has_value();
    }
    std::vector<BodyId> owned_bodies;
    for (std::uint32_t i = 0; i < hir.bodies.size(); ++i) {
      if (hir.bodies[BodyId{i}].owner) owned_bodies.push_back(BodyId{i});
    }
    owned += owned_bodies.size();
    EXPECT_EQ(hir.symbol_briefs, briefs);
    EXPECT_EQ(hir.owned_bodies, owned_bodies);
  }
  EXPECT_GT(annotated, 0u);
  EXPECT_GT(owned, 0u);
}

TEST(ListSlices, CopiesAndMovesKeepTheirListsAfterTheOriginalIsGone) {
  const std::string source =
      "fn f(a, b) { if a { return b; } while a { break; } g(a, f(b, 1)); throw a; }\n"
      "let x = [1, 2]; for i in x { f(i, x) }\n";
  auto parse = zarn_syntax::parse_text(source);
  const std::string expected = dump_hir(lowering::lower_file(parse), source);
  FileHir copied;
  FileHir moved;
  {
    FileHir original = lowering::lower_file(parse);
    copied = original;
    FileHir other = original;
    moved = std::move(other);
  }
  // Reuse the freed memory before reading the lists again.
  for (int i = 0; i < 3; ++i) (void)lowering::lower_file(zarn_syntax::parse_text(source + source));
  EXPECT_EQ(dump_hir(copied, source), expected);
  EXPECT_EQ(dump_hir(moved, source), expected);
  ASSERT_FALSE(copied.bodies.empty());
  EXPECT_FALSE(copied.calls[CallId(0)].args.empty());
}

}  // namespace
}  // namespace zarn_hir
