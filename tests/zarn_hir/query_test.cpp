// Scope and symbol queries over lowered fixtures: visibility at a cursor
// (`$0`), the cursor retry, definitions and references, the smallest
// containing entry, inner expressions, conflict keys, object field types,
// doc fields, and ids that belong to no table.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "corpus.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

using zarn_test_support::parse_fixture;

using Lowered = zarn_test_support::LoweredFixture;
using zarn_test_support::lower_fixture;

/// "name@distance" for each visible symbol, plus the declaration's offset
/// when `with_offsets`.
std::string describe(const FileHir& hir, const std::vector<ScopedSymbol>& symbols,
                     bool with_offsets = false) {
  std::string out;
  for (const auto& [id, distance] : symbols) {
    if (!out.empty()) out += " ";
    out.append(hir.symbols[id].name).append("@").append(std::to_string(distance));
    if (with_offsets) {
      out.append(":").append(std::to_string(hir.symbols[id].range.start));
    }
  }
  return out;
}

struct VisibleCase {
  const char* name;
  const char* source;
  const char* expected;
};

class Visible : public ::testing::TestWithParam<VisibleCase> {};

TEST_P(Visible, AtCursor) {
  auto l = lower_fixture(GetParam().source);
  EXPECT_EQ(
      describe(l.hir, visible_symbols_with_scope_distance_at_cursor(l.hir, l.cursor()), true),
      GetParam().expected)
      << GetParam().source;
}

INSTANTIATE_TEST_SUITE_P(
    Queries, Visible,
    ::testing::Values(
        VisibleCase{"newest_of_one_key", "let x = 1; let x = 2; $0", "x@0:15"},
        VisibleCase{"between_two_declarations", "let x = 1; $0let x = 2;", "x@0:4"},
        VisibleCase{"not_inside_own_statement", "let y = 1; let x = y + $0 1;", "y@0:4"},
        VisibleCase{"own_closure_initializer", "let y = 1; let f = || $0 y;", "y@1:4"},
        VisibleCase{"right_after_statement", "let x = 1;$0\n", "x@0:4"},
        VisibleCase{"inner_hides_outer", "let v = 1; { let v = 2; $0 }", "v@0:17"},
        VisibleCase{"inner_declared_later", "let v = 1; { $0 let v = 2; }", "v@1:4"},
        VisibleCase{"overloads_by_arity", "fn f(a) {} fn f(a, b) {} $0", "f@0:14 f@0:3"},
        VisibleCase{"same_arity_newest", "fn f(a) {} fn f(b) {} $0", "f@0:14"},
        VisibleCase{"inside_fn_body",
                    "let a = 1; import \"m\" as m; fn f(p) { $0 } fn g() {} import \"n\" as n;",
                    "p@0:33 g@1:44 f@1:31 m@1:25"},
        // A fn item, a block or a closure spanning the whole file has the
        // file scope's range; the cursor is still inside it.
        VisibleCase{"fn_spanning_the_file", "fn f(a) { $0a }", "a@0:5 f@1:3"},
        VisibleCase{"block_spanning_the_file", "{ let a = 1; $0a }", "a@0:6"},
        VisibleCase{"closure_spanning_the_file", "|x| $0x", "x@0:1"},
        // Asked at the last byte, the `;` that still belongs to y's statement.
        VisibleCase{"past_end_of_file", "let x = 1; let y = x;$0", "x@0:4"}),
    [](const auto& test) { return std::string(test.param.name); });

TEST(Queries, VisibleDistanceSaturates) {
  std::string text = "let outer = 1;";
  for (int i = 0; i < 300; ++i) text += "{";
  text += "$0";
  for (int i = 0; i < 300; ++i) text += "}";
  auto l = lower_fixture(text);
  auto visible = visible_symbols_with_scope_distance_at(l.hir, l.cursor());
  ASSERT_EQ(visible.size(), 1u);
  EXPECT_EQ(visible[0].second, 255);
}

TEST(Queries, CursorRetry) {
  auto l = lower_fixture("let name = 1; name$0");
  // The end of a reference is outside it; the cursor form looks one back.
  EXPECT_EQ(reference_at_offset(l.hir, l.cursor()), std::nullopt);
  auto reference = reference_at_cursor(l.hir, l.cursor());
  ASSERT_TRUE(reference);
  EXPECT_EQ(l.hir.references[*reference].name, "name");
  // Far past the end of the file: asked at the last byte.
  EXPECT_EQ(reference_at_cursor(l.hir, 100000), reference);

  auto spaced = lower_fixture("$0  let x = 1;");
  EXPECT_EQ(reference_at_cursor(spaced.hir, 0), std::nullopt);
  auto empty = lower_fixture("");
  EXPECT_EQ(reference_at_cursor(empty.hir, 0), std::nullopt);
  EXPECT_TRUE(visible_symbols_at_cursor(empty.hir, 0).empty());
  EXPECT_TRUE(completion_symbols_at_cursor(empty.hir, 5).empty());
}

TEST(Queries, DefinitionsAndReferences) {
  auto l = lower_fixture("let $def[count$] = 1; $a[count$] + $b[count$]; $free[missing$];");
  auto def = symbol_at(l.hir, l.range("def"));
  ASSERT_TRUE(def);
  EXPECT_EQ(definition_at_offset(l.hir, l.range("a").start), def);
  EXPECT_EQ(definition_at_offset(l.hir, l.range("def").start + 1), def);
  EXPECT_EQ(definition_at_offset(l.hir, l.range("free").start), std::nullopt);

  auto found = find_references(l.hir, l.range("b").start);
  ASSERT_TRUE(found);
  EXPECT_EQ(found->symbol, *def);
  EXPECT_EQ(found->declaration.full_range, l.range("def"));
  EXPECT_EQ(found->declaration.focus_range, l.range("def"));
  ASSERT_EQ(found->references.size(), 2u);
  EXPECT_EQ(found->references[0].range, l.range("a"));
  EXPECT_EQ(found->references[1].range, l.range("b"));
  EXPECT_EQ(found->references[1].symbol, *def);
  EXPECT_EQ(find_references(l.hir, l.range("free").start), std::nullopt);
}

TEST(Queries, UnresolvedNameHidesADeclarationAtTheSameOffset) {
  // `x` of the initializer is unresolved although a declaration lies near.
  auto l = lower_fixture("let x = $use[x$];");
  EXPECT_EQ(definition_at_offset(l.hir, l.range("use").start), std::nullopt);
}

TEST(Queries, SmallestContainingExpression) {
  auto l = lower_fixture("let v = $outer[(a + $inner[b$])$];");
  auto inner = expr_at_offset(l.hir, l.range("inner").start);
  ASSERT_TRUE(inner);
  EXPECT_EQ(l.hir.exprs[*inner].range, l.range("inner"));
  auto paren = expr_at(l.hir, l.range("outer"));
  ASSERT_TRUE(paren);
  EXPECT_EQ(expr_at_offset(l.hir, l.range("outer").start), paren);

  TypeSlotAssignments types = new_type_slot_assignments(l.hir);
  EXPECT_EQ(expr_type_at_offset(l.hir, l.range("inner").start, types), nullptr);
  types.set(type_slot_of(*inner), TypeRef::Int);
  const TypeRef* type = expr_type_at_offset(l.hir, l.range("inner").start, types);
  ASSERT_NE(type, nullptr);
  EXPECT_EQ(*type, TypeRef::Int);
}

/// The literal search: the longest expression strictly inside, the later
/// one on ties, zero-width errors left out.
std::optional<ExprId> scanned_largest_inner(const FileHir& hir, ExprId expr) {
  const ExprInfo& outer = hir.exprs[expr];
  std::optional<ExprId> best;
  for (ExprId id : hir.exprs.ids()) {
    const ExprInfo& inner = hir.exprs[id];
    if (id == expr || !outer.range.contains_range(inner.range) || inner.range == outer.range) {
      continue;
    }
    if (inner.kind == ExprKind::Error && inner.range.is_empty()) continue;
    if (!best || inner.range.len() >= hir.exprs[*best].range.len()) best = id;
  }
  return best;
}

TEST(Queries, LargestInnerExpressionOfParensIsTheLiteralSearch) {
  // Lowering links every parenthesis to its largest inner expression; the
  // link must give what the search over the whole table gives, also on
  // broken and oddly spaced code.
  const char* sources[] = {
      "let a = (x + 1); let b = ((y)); let c = (); let d = ( /* c */ z );",
      "f((a).b, (g)(1), ((h))(2)[(3)]); let e = (a.b.c.d);",
      "let x = (1 +; let y = ( ; let z = (a b c); let w = ((((q))));",
      "if (a) { (b) } else { ((c)) } while ((d)) {} for x in (e) { (x) }",
      "let f = |x| (x); let s = `${(a)} and ${((b))}`; (`t`); ([1, (2)]);",
      "let o = #{k: (1), m: ((2))}; (o).k = (3); ((o.k)) += (4);",
  };
  for (const char* source : sources) {
    auto l = lower_fixture(source);
    for (ExprId id : l.hir.exprs.ids()) {
      if (l.hir.exprs[id].kind != ExprKind::Paren) continue;
      EXPECT_EQ(largest_inner_expr(l.hir, id), scanned_largest_inner(l.hir, id))
          << source << " at " << id;
    }
  }
}

TEST(Queries, LargestInnerExpressionOfParensIsTheLiteralSearchOnGeneratedCode) {
  // Token soup around parentheses: unbalanced, empty, nested, inside calls,
  // closures, strings, blocks and statements.
  const std::vector<std::string_view> pieces = {
      "(", ")", "(", ")", "a", "b.c", "1", " + ", "-", "!", "f(", ",", "[", "]", "{", "}",
      ".", "x::y", "\"s\"", "`${", "if ", "else ", "|z| ", " = ", "let ", "fn ", ";", "\n",
      " ", "while ", "for ", " in ", "return ", "switch ", "=>", "do ", "this", "..", "?",
      ":", "#{", "'c'", "true", "+=", "/* c */"};
  std::mt19937 rng(20261212);
  for (int round = 0; round < 3000; ++round) {
    std::string source;
    for (std::uint32_t n = 1 + rng() % 30; n > 0; --n) source += pieces[rng() % pieces.size()];
    FileHir hir = zarn_test_support::lower_source(source);
    // A block that is both the condition and the body of a loop or `if` is
    // lowered twice; the search may then pick the later copy of the link,
    // of the same range and kind.
    bool twice = false;
    for (BodyId a : hir.bodies.ids()) {
      for (BodyId b : hir.bodies.ids()) {
        twice = twice || (a < b && hir.bodies[a].range == hir.bodies[b].range);
      }
    }
    for (ExprId id : hir.exprs.ids()) {
      if (hir.exprs[id].kind != ExprKind::Paren) continue;
      auto linked = largest_inner_expr(hir, id);
      auto scanned = scanned_largest_inner(hir, id);
      ASSERT_EQ(linked.has_value(), scanned.has_value()) << source << " at " << id;
      if (!linked) continue;
      if (!twice) {
        ASSERT_EQ(linked, scanned) << source << " at " << id;
      }
      ASSERT_EQ(hir.exprs[*linked].range, hir.exprs[*scanned].range) << source << " at " << id;
      ASSERT_EQ(hir.exprs[*linked].kind, hir.exprs[*scanned].kind) << source << " at " << id;
    }
  }
}

TEST(Queries, SkipParensAndNameReferencesFollowTheLinks) {
  auto l = lower_fixture("let v = $p[((($n[name$])))$]; let w = $u[(())$]; let t = $q[(a + b)$];");
  auto paren = expr_at(l.hir, l.range("p"));
  auto name = expr_at(l.hir, l.range("n"));
  ASSERT_TRUE(paren && name);
  EXPECT_EQ(skip_parens(l.hir, *paren), name);
  EXPECT_EQ(skip_parens(l.hir, *name), name);
  auto reference = name_reference(l.hir, *name);
  ASSERT_TRUE(reference);
  EXPECT_EQ(l.hir.references[*reference].name, "name");
  EXPECT_EQ(name_reference(l.hir, *paren), std::nullopt);
  // Empty parentheses inside parentheses: nothing to step to.
  EXPECT_EQ(skip_parens(l.hir, *expr_at(l.hir, l.range("u"))), std::nullopt);
  auto sum = skip_parens(l.hir, *expr_at(l.hir, l.range("q")));
  ASSERT_TRUE(sum);
  EXPECT_EQ(l.hir.exprs[*sum].kind, ExprKind::Binary);
  EXPECT_NE(binary_expr(l.hir, *sum), nullptr);
  EXPECT_EQ(literal(l.hir, *sum), nullptr);
}

TEST(Queries, LargestInnerExpression) {
  auto l = lower_fixture("let a = $p[(x + 1)$]; let b = $q[(($r[(y)$]))$]; let c = $u[()$];");
  auto text_of = [&](std::optional<ExprId> id) -> std::string {
    if (!id) return "none";
    return std::string(zarn_base::slice(l.fixture.text(), l.hir.exprs[*id].range));
  };
  for (const char* name : {"p", "q", "u"}) {
    auto expr = expr_at(l.hir, l.range(name));
    ASSERT_TRUE(expr) << name;
    EXPECT_EQ(text_of(largest_inner_expr(l.hir, *expr)), text_of(scanned_largest_inner(l.hir, *expr)))
        << name;
  }
  EXPECT_EQ(text_of(largest_inner_expr(l.hir, *expr_at(l.hir, l.range("p")))), "x + 1");
  EXPECT_EQ(text_of(largest_inner_expr(l.hir, *expr_at(l.hir, l.range("q")))), "((y))");
  // The unit value has nothing inside, not even a zero-width error.
  EXPECT_EQ(text_of(largest_inner_expr(l.hir, *expr_at(l.hir, l.range("u")))), "none");
}

TEST(Queries, ConflictKeys) {
  auto l = lower_fixture(
      "/// @type fun(unknown, unknown) -> int\nfn f(a, b) {}\n"
      "/// @type fun(int, unknown) -> int\nfn g(a, b) {}\n"
      "fn int.m(x) {}\n"
      "let v = 1;\n");
  auto key = [&](std::string_view name) {
    for (std::size_t i = 0; i < l.hir.symbols.size(); ++i) {
      if (l.hir.symbols[SymbolId::from_index(i)].name == name) return *symbol_conflict_key(l.hir, SymbolId::from_index(i));
    }
    ADD_FAILURE() << name;
    return SymbolConflictKey{};
  };
  SymbolConflictKey f = key("f");
  EXPECT_EQ(f.arity, 2u);
  EXPECT_EQ(f.param_types, std::nullopt);
  SymbolConflictKey g = key("g");
  EXPECT_EQ(g.param_types, (std::vector<TypeRef>{TypeRef::Int, TypeRef::Unknown}));
  SymbolConflictKey m = key("m");
  EXPECT_EQ(m.this_type, TypeRef::Int);
  EXPECT_EQ(m.arity, 1u);
  SymbolConflictKey v = key("v");
  EXPECT_EQ(v, (SymbolConflictKey{"v", std::nullopt, std::nullopt, std::nullopt}));
  // A parameter, a variable and an alias of one name are one declaration.
  EXPECT_EQ(key("a"), (SymbolConflictKey{"a", std::nullopt, std::nullopt, std::nullopt}));

  auto renamed = renamed_symbol_conflict_key(l.hir, SymbolId(0), "h");
  ASSERT_TRUE(renamed);
  EXPECT_EQ(renamed->name, "h");
  EXPECT_EQ(renamed->arity, 2u);
  EXPECT_EQ(std::hash<SymbolConflictKey>{}(f), std::hash<SymbolConflictKey>{}(key("f")));
}

TEST(Queries, ObjectFieldAnnotations) {
  auto l = lower_fixture(
      "/// @type string\nlet s = \"\";\nlet plain = 1;\n"
      "let o = $o[#{a: 1, a: 2.5, n: s, p: plain, arr: [], c: || 1, inner: #{b: true}}$];");
  auto expr = expr_at(l.hir, l.range("o"));
  ASSERT_TRUE(expr);
  auto type = object_field_annotation_from_expr(l.hir, *expr);
  ASSERT_TRUE(type);
  EXPECT_EQ(*type, TypeRef::object({
                       {"a", TypeRef::Float},
                       {"arr", TypeRef::array(TypeRef::Unknown)},
                       {"c", TypeRef::function(FunctionTypeRef{{}, TypeRef::Unknown})},
                       {"inner", TypeRef::object({{"b", TypeRef::Bool}})},
                       {"n", TypeRef::String},
                       {"p", TypeRef::Unknown},
                   }));
}

TEST(Queries, DeepObjectLiteralStaysBounded) {
  std::string text = "let o = ";
  for (int i = 0; i < 1000; ++i) text += "#{a: ";
  text += "1";
  for (int i = 0; i < 1000; ++i) text += "}";
  text += ";";
  auto l = lower_fixture(text);
  for (std::size_t i = 0; i < l.hir.exprs.size(); ++i) {
    if (l.hir.exprs[ExprId::from_index(i)].kind != ExprKind::Object) continue;
    auto type = object_field_annotation_from_expr(l.hir, ExprId::from_index(i));
    ASSERT_TRUE(type);
    EXPECT_LE(type->depth(), ty::max_type_depth);
    break;
  }
}

TEST(Queries, FunctionsBodiesAndDocFields) {
  auto l = lower_fixture(
      "/// A shape.\n/// @field w int the width\n/// @field h float\nlet shape = #{};\n"
      "fn f(a, b) { let c = a; c + b }\n"
      "fn g() {} fn g(x) {} g(1);\n");
  SymbolId shape(0);
  auto fields = documented_fields(l.hir, shape);
  ASSERT_EQ(fields.size(), 2u);
  EXPECT_EQ(fields[0], (DocumentedField{"w", "the width", TypeRef::Int}));
  EXPECT_EQ(fields[1], (DocumentedField{"h", std::nullopt, TypeRef::Float}));

  SymbolId f(1);
  ASSERT_EQ(l.hir.symbols[f].name, "f");
  auto params = function_parameters(l.hir, f);
  ASSERT_EQ(params.size(), 2u);
  EXPECT_EQ(l.hir.symbols[params[1]].name, "b");
  ASSERT_TRUE(body_of(l.hir, f));
  EXPECT_EQ(l.hir.bodies[*body_of(l.hir, f)].owner, f);
  ASSERT_TRUE(function_info(l.hir, f));

  std::optional<ReferenceId> call_ref;
  for (std::size_t r = 0; r < l.hir.references.size(); ++r) {
    if (l.hir.references[ReferenceId::from_index(r)].name == "g") call_ref = ReferenceId::from_index(r);
  }
  ASSERT_TRUE(call_ref);
  EXPECT_EQ(visible_function_overloads_for_reference(l.hir, *call_ref).size(), 2u);

  auto completions = completion_symbols_at_cursor(l.hir, l.hir.range.end);
  ASSERT_FALSE(completions.empty());
  for (const auto& c : completions) {
    const Symbol& s = l.hir.symbols[c.symbol];
    EXPECT_EQ(c.name, s.name);
    EXPECT_EQ(c.range, s.range);
    EXPECT_EQ(c.docs, s.docs);
  }
}

TEST(Queries, ForeignIdsGiveNothing) {
  auto l = lower_fixture("fn f(a) { a } let o = #{x: 1}; o.x;");
  SymbolId symbol(9999);
  ExprId expr(9999);
  EXPECT_EQ(symbol_conflict_key(l.hir, symbol), std::nullopt);
  EXPECT_EQ(renamed_symbol_conflict_key(l.hir, symbol, "z"), std::nullopt);
  EXPECT_TRUE(function_parameters(l.hir, symbol).empty());
  EXPECT_EQ(body_of(l.hir, symbol), std::nullopt);
  EXPECT_TRUE(documented_fields(l.hir, symbol).empty());
  EXPECT_EQ(function_info(l.hir, symbol), nullptr);
  EXPECT_TRUE(visible_function_overloads_for_reference(l.hir, ReferenceId(9999)).empty());
  EXPECT_EQ(object_field_annotation_from_expr(l.hir, expr), std::nullopt);
  EXPECT_EQ(largest_inner_expr(l.hir, expr), std::nullopt);
  EXPECT_EQ(skip_parens(l.hir, expr), std::nullopt);
  EXPECT_EQ(name_reference(l.hir, expr), std::nullopt);
  EXPECT_EQ(symbol_read(l.hir, expr), nullptr);
  EXPECT_EQ(literal(l.hir, expr), nullptr);
  EXPECT_EQ(member_access(l.hir, expr), nullptr);
  ConflictKeys keys(l.hir);
  EXPECT_EQ(keys.key(symbol), std::nullopt);
  EXPECT_EQ(keys.parameter_count(symbol), 0u);
}

/// The offset queries of `indexed` (with its position indexes) agree with a
/// scan of the same tables at every offset, one past the end included.
void expect_index_matches_scan(const FileHir& indexed) {
  FileHir scanned = indexed;
  scanned.offset_index = OffsetIndexes{};
  TextSize end = indexed.range.end;
  for (const auto& r : indexed.references) end = std::max(end, r.range.end);
  for (const auto& e : indexed.exprs) end = std::max(end, e.range.end);
  for (const auto& c : indexed.calls) end = std::max(end, c.range.end);
  for (TextSize at = 0; at <= end + 1; ++at) {
    ASSERT_EQ(reference_at_offset(indexed, at), reference_at_offset(scanned, at)) << at;
    ASSERT_EQ(call_index_at_offset(indexed, at), call_index_at_offset(scanned, at)) << at;
    ASSERT_EQ(innermost_scope_at(indexed, at), innermost_scope_at(scanned, at)) << at;
    ASSERT_EQ(expr_at_offset(indexed, at), expr_at_offset(scanned, at)) << at;
    ASSERT_EQ(symbol_at_offset(indexed, at), symbol_at_offset(scanned, at)) << at;
    ASSERT_EQ(visible_symbols_with_scope_distance_at(indexed, at),
              visible_symbols_with_scope_distance_at(scanned, at))
        << at;
  }
}

TEST(Queries, OffsetIndexAgreesWithAScanAtEveryOffset) {
  const char* sources[] = {
      ("fn f(a, b) { let x = a + b * (a - b); if x > 1 { return x; } [x, #{k: x}] }\n"
       "let g = |p| p.q.r(f(1, 2))[0]; const C = g(1); import \"m\" as m; m::h::i(C);"),
      // Unbalanced and garbled: error and zero-width expressions, missing
      // parts, ranges that touch.
      "fn (a, { let = ; x.y.( [1,, 2 #{: } ) if { while do until \"\\u{zz} '",
      "((((a))));; {{{}}} f()()(); x = y = z += 1; `a${b}c${`d${e}`}`",
      // Scopes with the file scope's range.
      "fn f(a) { let b = a; { let c = b; |d| c + d } }",
      // Nested and chained calls, calls with the same start, a call of a
      // call's result and unclosed argument lists.
      "f(g(h(1), i(j(2, k()))), l(m)(n)(o(p)));\nq.r(s.t(u), v!(w));\nx(y(z(",
      "",
  };
  for (const char* source : sources) {
    SCOPED_TRACE(source);
    auto l = lower_fixture(source);
    ASSERT_TRUE(l.hir.offset_index.builds_on_demand());
    expect_index_matches_scan(l.hir);
  }

  // Ranges that overlap without nesting, equal ranges, empty ranges and a
  // table grown after indexing (scanned, not answered from a stale index).
  FileHir hand;
  hand.range = {0, 20};
  auto ref = [&](TextSize start, TextSize end) {
    Reference r;
    r.range = {start, end};
    hand.references.push_back(r);
  };
  ref(2, 10);
  ref(5, 13);
  ref(5, 13);
  ref(4, 12);
  ref(7, 7);
  ref(0, 20);
  ref(8, 9);
  ref(8, 9);
  hand.offset_index = build_offset_indexes(hand);
  expect_index_matches_scan(hand);
  EXPECT_EQ(reference_at_offset(hand, 5), ReferenceId(0));
  EXPECT_EQ(reference_at_offset(hand, 8), ReferenceId(6));
  EXPECT_EQ(reference_at_offset(hand, 12), ReferenceId(1));
  ref(11, 12);
  EXPECT_EQ(reference_at_offset(hand, 11), ReferenceId(8));

  // Calls and scopes of equal ranges: the first call wins, the later scope.
  FileHir same;
  same.range = {0, 10};
  for (TextRange r : {TextRange{0, 10}, TextRange{2, 8}, TextRange{2, 8}, TextRange{4, 4}}) {
    CallSite call;
    call.range = r;
    same.calls.push_back(call);
    Scope scope;
    scope.range = r;
    same.scopes.push_back(scope);
  }
  same.offset_index = build_offset_indexes(same);
  expect_index_matches_scan(same);
  EXPECT_EQ(call_index_at_offset(same, 4), CallId(1));
  EXPECT_EQ(innermost_scope_at(same, 4), ScopeId(2));
  EXPECT_EQ(call_index_at_offset(same, 9), CallId(0));
  EXPECT_EQ(innermost_scope_at(same, 10), std::nullopt);
  // A call added after indexing is found by the scan.
  CallSite late;
  late.range = {3, 5};
  same.calls.push_back(late);
  EXPECT_EQ(call_index_at_offset(same, 4), CallId(4));
}

// Whether a table's ranges are disjoint decides the index's form: a table
// out of order whose overlap shows only once sorted must not pass as
// disjoint, and a nested one is told apart at its first neighbours.
TEST(Queries, OffsetIndexTellsDisjointTablesApart) {
  struct Case {
    const char* what;
    std::vector<TextRange> ranges;
    bool disjoint;
  };
  const Case cases[] = {
      {"in order", {{0, 2}, {2, 5}, {7, 9}}, true},
      {"reversed", {{7, 9}, {2, 5}, {0, 2}}, true},
      {"shuffled", {{4, 6}, {0, 1}, {9, 12}, {1, 4}}, true},
      {"nested, parent first", {{0, 10}, {2, 4}, {5, 8}}, false},
      {"nested, children first", {{2, 4}, {5, 8}, {0, 10}}, false},
      {"overlap seen only once sorted", {{0, 5}, {10, 15}, {3, 7}}, false},
      {"overlap of far neighbours", {{20, 30}, {0, 2}, {25, 26}}, false},
      {"an empty range", {{0, 2}, {4, 4}, {5, 6}}, false},
      {"equal ranges", {{3, 6}, {3, 6}}, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHir hand;
    hand.range = {0, 40};
    for (TextRange range : c.ranges) {
      Reference r;
      r.range = range;
      hand.references.push_back(r);
    }
    hand.offset_index = build_offset_indexes(hand);
    const RangeStabIndex* index = hand.offset_index.built(OffsetTable::References);
    ASSERT_NE(index, nullptr);
    EXPECT_EQ(index->disjoint, c.disjoint);
    expect_index_matches_scan(hand);
  }
}

// `count` records with ranges from `random_range` in every table the offset
// index serves.
template <typename MakeRange>
void add_random_ranges(FileHir& hand, int count, MakeRange&& random_range) {
  for (int i = 0; i < count; ++i) {
    Reference r;
    r.range = random_range();
    hand.references.push_back(r);
    ExprInfo e;
    e.range = random_range();
    hand.exprs.push_back(e);
    Symbol s;
    s.range = random_range();
    hand.symbols.push_back(s);
    Scope scope;
    scope.range = random_range();
    hand.scopes.push_back(scope);
    CallSite call;
    call.range = random_range();
    hand.calls.push_back(call);
  }
}

TEST(Queries, OffsetIndexAgreesWithAScanOnGeneratedInputs) {
  // Generated source, whole and cut anywhere (broken code).
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(3000, seed);
    for (std::size_t cut : {source.size(), source.size() / 3, source.size() / 2 + 7}) {
      auto parse = zarn_syntax::parse_text(std::string_view(source).substr(0, cut));
      FileHir hir = zarn_hir::lowering::lower_file(parse);
      ASSERT_TRUE(hir.offset_index.builds_on_demand());
      expect_index_matches_scan(hir);
    }
  }
  // Random ranges of every shape: nested, overlapping, equal, empty, in
  // every table the index serves, with both tie rules.
  std::mt19937 rng(77);
  for (int round = 0; round < 30; ++round) {
    SCOPED_TRACE(round);
    FileHir hand;
    hand.range = {0, 60};
    auto random_range = [&] {
      TextSize a = rng() % 61;
      TextSize b = rng() % 61;
      return TextRange{std::min(a, b), std::max(a, b)};
    };
    add_random_ranges(hand, 1 + static_cast<int>(rng() % 40), random_range);
    hand.offset_index = build_offset_indexes(hand);
    expect_index_matches_scan(hand);
  }
}

TEST(Queries, OffsetIndexOfDisjointRangesAgreesWithAScan) {
  // Name tokens do not overlap: such a table is searched by start instead
  // of cut into intervals. Ranges in table order and out of it, touching,
  // with gaps, one empty or two overlapping among them (which the interval
  // index takes), in every table the index serves.
  const std::vector<std::vector<TextRange>> cases = {
      {{0, 3}, {4, 6}, {6, 9}, {12, 13}},
      {{12, 13}, {0, 3}, {6, 9}, {4, 6}},
      {{5, 6}, {1, 2}, {9, 15}, {2, 5}, {16, 18}},
      {{0, 3}, {4, 4}, {6, 9}},
      {{6, 9}, {4, 4}, {0, 3}},
      {{0, 3}, {2, 5}, {6, 9}},
      {{6, 9}, {0, 3}, {6, 9}},
      {{0, 20}},
      {},
  };
  for (const auto& ranges : cases) {
    SCOPED_TRACE(testing::PrintToString(ranges));
    FileHir hand;
    hand.range = {0, 20};
    std::size_t next = 0;
    add_random_ranges(hand, static_cast<int>(ranges.size()), [&] { return ranges[next++ / 5]; });
    hand.offset_index = build_offset_indexes(hand);
    expect_index_matches_scan(hand);
    // Built on demand, and for the queried table only.
    FileHir lazy = hand;
    lazy.offset_index = OffsetIndexes{};
    lazy.offset_index.build_on_demand();
    expect_index_matches_scan(lazy);
    FileHir one = hand;
    one.offset_index = OffsetIndexes{};
    one.offset_index.build_on_demand();
    (void)reference_at_offset(one, 1);
    EXPECT_NE(one.offset_index.built(OffsetTable::References), nullptr);
    EXPECT_EQ(one.offset_index.built(OffsetTable::Exprs), nullptr);
    EXPECT_EQ(one.offset_index.built(OffsetTable::Calls), nullptr);
  }
}

TEST(Queries, OffsetIndexesBuiltOnDemandByConcurrentQueriesAgree) {
  // Threads sharing a freshly lowered model ask every query at once, so the
  // indexes are built by whichever query comes first; each thread's answers
  // equal a scan's.
  std::string source = zarn_bench::generate_source(4000, 5);
  auto parse = zarn_syntax::parse_text(source);
  const FileHir shared = zarn_hir::lowering::lower_file(parse);
  ASSERT_TRUE(shared.offset_index.builds_on_demand());
  FileHir scanned = shared;
  scanned.offset_index = OffsetIndexes{};
  const TextSize end = shared.range.end;
  struct Answers {
    std::vector<std::optional<ReferenceId>> references;
    std::vector<std::optional<ExprId>> exprs;
    std::vector<std::optional<SymbolId>> symbols;
    std::vector<std::optional<ScopeId>> scopes;
    std::vector<std::optional<CallId>> calls;
  };
  auto answers_of = [&](const FileHir& hir, TextSize from) {
    Answers out;
    for (TextSize i = 0; i <= end; ++i) {
      TextSize at = (from + i) % (end + 1);
      out.references.push_back(reference_at_offset(hir, at));
      out.exprs.push_back(expr_at_offset(hir, at));
      out.symbols.push_back(symbol_at_offset(hir, at));
      out.scopes.push_back(innermost_scope_at(hir, at));
      out.calls.push_back(call_index_at_offset(hir, at));
    }
    return out;
  };
  constexpr int thread_count = 6;
  std::vector<Answers> got(thread_count);
  {
    std::vector<std::thread> threads;
    for (int t = 0; t < thread_count; ++t) {
      // Each thread starts elsewhere in the file, so different tables are
      // asked first.
      threads.emplace_back([&, t] { got[t] = answers_of(shared, end / thread_count * t); });
    }
    for (auto& thread : threads) thread.join();
  }
  for (int t = 0; t < thread_count; ++t) {
    Answers expected = answers_of(scanned, end / thread_count * t);
    EXPECT_EQ(got[t].references, expected.references) << t;
    EXPECT_EQ(got[t].exprs, expected.exprs) << t;
    EXPECT_EQ(got[t].symbols, expected.symbols) << t;
    EXPECT_EQ(got[t].scopes, expected.scopes) << t;
    EXPECT_EQ(got[t].calls, expected.calls) << t;
  }
  for (auto table : {OffsetTable::References, OffsetTable::Exprs, OffsetTable::Symbols,
                     OffsetTable::Scopes, OffsetTable::Calls}) {
    EXPECT_NE(shared.offset_index.built(table), nullptr);
  }
}

TEST(Queries, OffsetSetMatchesASortedListOfBounds) {
  // The plain way: every offset sorted, duplicates dropped, positions by
  // binary search. Offsets on and across 64-bit word edges, repeated, at 0
  // and at the largest offset, sparse and dense.
  std::mt19937 rng(91);
  for (int round = 0; round < 40; ++round) {
    SCOPED_TRACE(round);
    const TextSize max_offset = round < 4 ? static_cast<TextSize>(round * 64)
                                          : static_cast<TextSize>(1 + rng() % 700);
    std::vector<TextSize> offsets;
    const std::size_t count = rng() % (round % 2 == 0 ? 8 : 400);
    for (std::size_t i = 0; i < count; ++i) offsets.push_back(rng() % (max_offset + 1));
    offsets.push_back(max_offset);
    if (round % 3 == 0) offsets.push_back(0);
    OffsetSet set(max_offset);
    for (TextSize offset : offsets) set.add(offset);
    std::vector<TextSize> plain = offsets;
    std::sort(plain.begin(), plain.end());
    plain.erase(std::unique(plain.begin(), plain.end()), plain.end());
    ASSERT_EQ(set.finish(), plain);
    for (TextSize offset = 0; offset <= max_offset; ++offset) {
      auto expected = static_cast<std::size_t>(
          std::lower_bound(plain.begin(), plain.end(), offset) - plain.begin());
      ASSERT_EQ(set.rank(offset), expected) << offset;
    }
  }
}

TEST(Queries, OffsetIndexAgreesWithAScanOverWideRanges) {
  // Bounds spread over many words of the index's bit set.
  std::mt19937 rng(78);
  for (int round = 0; round < 20; ++round) {
    SCOPED_TRACE(round);
    const TextSize width = 100 + static_cast<TextSize>(rng() % 2000);
    FileHir hand;
    hand.range = {0, width};
    auto random_range = [&] {
      TextSize a = rng() % (width + 1);
      TextSize b = rng() % 5 == 0 ? a + rng() % 3 : rng() % (width + 1);
      b = std::min(b, width);
      return TextRange{std::min(a, b), std::max(a, b)};
    };
    add_random_ranges(hand, 1 + static_cast<int>(rng() % 200), random_range);
    hand.offset_index = build_offset_indexes(hand);
    expect_index_matches_scan(hand);
  }
}

TEST(Slots, AssignmentsGrowAndReplace) {
  TypeSlotAssignments types;
  types.set(10, TypeRef::Int);
  ASSERT_EQ(types.size(), 11u);
  for (std::uint32_t i = 0; i < 10; ++i) EXPECT_EQ(types.get(i), nullptr);
  types.set(10, TypeRef::String);
  EXPECT_EQ(*types.get(10), TypeRef::String);
  EXPECT_EQ(types.get(11), nullptr);

  // An entry set to Unknown is set: it differs from an empty one.
  TypeSlotAssignments empty(11);
  TypeSlotAssignments unknown(11);
  unknown.set(3, TypeRef::Unknown);
  ASSERT_NE(unknown.get(3), nullptr);
  EXPECT_EQ(*unknown.get(3), TypeRef::Unknown);
  EXPECT_EQ(empty.get(3), nullptr);
  EXPECT_NE(empty, unknown);
  empty.set(3, TypeRef::Unknown);
  EXPECT_EQ(empty, unknown);
  // Equal types, different lengths: not equal.
  TypeSlotAssignments longer(12);
  longer.set(3, TypeRef::Unknown);
  EXPECT_NE(longer, unknown);
  // A composite entry survives growth of the list.
  const TypeRef composite = TypeRef::array(TypeRef::named("Point"));
  unknown.set(1, composite);
  unknown.set(500, TypeRef::Int);
  EXPECT_EQ(*unknown.get(1), composite);
  EXPECT_EQ(unknown.get(499), nullptr);
  EXPECT_EQ(unknown.size(), 501u);

  auto l = lower_fixture("");
  EXPECT_EQ(new_type_slot_assignments(l.hir).size(), 0u);
  auto two = lower_fixture("1 + 2;");
  EXPECT_EQ(new_type_slot_assignments(two.hir).size(), two.hir.type_slot_count);
  EXPECT_EQ(two.hir.type_slot_count, two.hir.exprs.size());
}

TEST(Queries, FirstContainingIndexAnswersAsTheScanInTableOrder) {
  // Random ranges: nested, overlapping, shared bounds and empty ones; every
  // offset asked against the first range of the list that holds it.
  std::mt19937 random(11);
  for (int round = 0; round < 40; ++round) {
    std::vector<TextRange> ranges;
    const int count = static_cast<int>(random() % 60);
    for (int i = 0; i < count; ++i) {
      const auto start = static_cast<TextSize>(random() % 200);
      const auto len = static_cast<TextSize>(random() % (i % 4 == 0 ? 120 : 12));
      ranges.push_back(TextRange{start, start + len});
    }
    const FirstContainingIndex index(ranges);
    for (TextSize offset = 0; offset < 340; ++offset) {
      std::optional<std::uint32_t> expected;
      for (std::size_t i = 0; i < ranges.size() && !expected; ++i) {
        if (ranges[i].start <= offset && offset < ranges[i].end) expected = static_cast<std::uint32_t>(i);
      }
      ASSERT_EQ(index.at(offset), expected) << "round " << round << " offset " << offset;
    }
  }
  EXPECT_FALSE(FirstContainingIndex().at(0));
}

TEST(Queries, OverloadsOfANameAnswerAsTheFilterOfEveryVisibleSymbol) {
  // The plain reading: every visible symbol at the reference, then the
  // functions of its name. Overloads by arity and by annotation, shadowing
  // bindings, nested functions and closures, generated files.
  std::vector<std::string> sources{
      "/// @type fun(int) -> int\nfn f(a) { 1 }\n/// @type fun(string) -> int\nfn f(a) { 2 }\nfn f(a, b) { 3 }\n"
      "f(1); let f = 2; f(1);\nfn g() { fn f() {} f(); let h = |x| f(x); h(1) }\nf(1, 2);\n",
      "fn f() {}\nfn f() {}\n{ fn f(a) {} f(); }\nconst f = 1;\nf();\nimport \"m\" as f;\nfn k() { f() }\n"};
  for (std::uint64_t seed : {3u, 4u}) sources.push_back(zarn_bench::generate_source(16 << 10, seed));
  std::size_t found = 0;
  for (const std::string& source : sources) {
    const FileHir hir = zarn_test_support::lower_source(source);
    for (ReferenceId id : hir.references.ids()) {
      const Reference& ref = hir.references[id];
      std::vector<SymbolId> expected;
      if (ref.kind == ReferenceKind::Name) {
        for (const auto& [symbol, distance] : visible_symbols_with_scope_distance_at(hir, ref.range.start)) {
          if (hir.symbols[symbol].kind == SymbolKind::Function && hir.symbols[symbol].name == ref.name) {
            expected.push_back(symbol);
          }
        }
      }
      ASSERT_EQ(visible_function_overloads_for_reference(hir, id), expected) << ref.name << " at " << ref.range.start;
      found += expected.size();
    }
  }
  EXPECT_GT(found, 10u);
}

TEST(Slots, ExternalSignaturesLaterEntriesWin) {
  auto sig = [](TypeRef ret) { return TypeRef::function(FunctionTypeRef{{}, std::move(ret)}); };
  ExternalSignatureIndex index;
  index.extend_from({{"f", sig(TypeRef::Int)}, {"m::g", sig(TypeRef::Bool)}});
  index.extend_from({{"f", sig(TypeRef::String)}});
  index.extend_from({});
  ASSERT_NE(index.get("f"), nullptr);
  EXPECT_EQ(*index.get("f"), sig(TypeRef::String));
  EXPECT_EQ(*index.get("m::g"), sig(TypeRef::Bool));
  EXPECT_EQ(index.get("F"), nullptr);
  EXPECT_EQ(index.signatures.size(), 2u);
}

}  // namespace
}  // namespace zarn_hir
