// Name resolution of whole files: which declaration every name reaches
// (shadowing, closures, fn boundaries, functions declared later, import
// aliases, `let` initializers), the callee and parameter binding of calls,
// duplicate and shadowing marks, pending records and value flows.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/resolve.h"
#include "zarn_hir/query.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"
#include "zarn_test_support/lowered.h"

namespace zarn_hir {
namespace {

using zarn_test_support::parse_fixture;

using Lowered = zarn_test_support::LoweredFixture;
using zarn_test_support::lower_fixture;

TextRange range_of(const zarn_test_support::FixtureRange& r) { return {r.start, r.end}; }

/// The symbol declared `nth` (0-based) with that name.
SymbolId symbol_named(const FileHir& hir, std::string_view name, int nth = 0) {
  // The name test comes first, so `nth` is counted down on matches alone. For `x` with `nth` 1,
  // the first `x` compares 1 with 0 and leaves 0 behind, and the second one then matches. The
  // numbers 0, 1 and 2 in the tests therefore follow the order of `hir.symbols`.
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    if (hir.symbols[SymbolId::from_index(i)].name == name && nth-- == 0) return SymbolId::from_index(i);
  }
  ADD_FAILURE() << "no symbol " << name;
  return SymbolId(0);
}

// The text must equal the whole call as written: `make_list(1)` and `make_list(1).len()` find two
// different calls although one starts with the other. The result refers into `l.hir.calls`, so `l`
// has to outlive it, and its address gives the call's index.
const CallSite& call_with_text(const Lowered& l, std::string_view text) {
  for (const CallSite& call : l.hir.calls) {
    if (zarn_base::slice(l.fixture.text(), call.range) == text) return call;
  }
  ADD_FAILURE() << "no call " << text;
  static const CallSite none;
  return none;
}

// Every `$use[...$]` name resolves to the `$def[...$]` declaration, and every
// `$free[...$]` name stays unresolved.
struct ResolutionCase {
  const char* name;
  const char* source;
};

// GoogleTest runs the parameterized cases under `Names/Resolution`, so the plain `TEST(Resolution,
// ...)` cases further down form a separate suite and take no parameter.
class Resolution : public ::testing::TestWithParam<ResolutionCase> {};

TEST_P(Resolution, NamesReachTheMarkedDeclaration) {
  auto l = lower_fixture(GetParam().source);
  auto defs = l.fixture.ranges_named("def");
  auto uses = l.fixture.ranges_named("use");
  auto frees = l.fixture.ranges_named("free");
  ASSERT_LE(defs.size(), 1u);
  ASSERT_FALSE(uses.empty() && frees.empty());
  // Stays empty when the source has no `$def`. Such a case may hold `$free` names alone, because
  // the loop over the uses dereferences it.
  std::optional<SymbolId> def;
  if (!defs.empty()) {
    def = symbol_at(l.hir, range_of(defs[0]));
    ASSERT_TRUE(def) << "no declaration at the def range";
  }
  for (const auto& use : uses) {
    auto reference = reference_at(l.hir, range_of(use));
    ASSERT_TRUE(reference) << "no reference at " << use.start;
    EXPECT_EQ(l.hir.references[*reference].target, def) << "use at " << use.start;
    // The link is kept on both sides: the reference names its target and the symbol lists its
    // references. Checking one side alone would let the two drift apart.
    const auto& listed = l.hir.symbols[*def].references;
    EXPECT_NE(std::find(listed.begin(), listed.end(), *reference), listed.end());
  }
  for (const auto& free : frees) {
    auto reference = reference_at(l.hir, range_of(free));
    ASSERT_TRUE(reference) << "no reference at " << free.start;
    EXPECT_EQ(l.hir.references[*reference].target, std::nullopt)
        << "free name at " << free.start;
  }
}

// Three rules decide many of these cases. A `let` or `const` name starts to exist after its own
// initializer, so that initializer, even inside a closure, reaches an older binding or nothing. A
// closure sees the variables around it, a `fn` does not. From inside a `fn`, other functions are
// visible even when they are declared later, an import alias only when it comes before.
INSTANTIATE_TEST_SUITE_P(
    Names, Resolution,
    ::testing::Values(
        ResolutionCase{"inner_block_shadows", "let a = 1; { let $def[a$] = 2; $use[a$] }"},
        ResolutionCase{"outer_after_block", "let $def[a$] = 1; { let a = 2; } $use[a$]"},
        ResolutionCase{"initializer_reads_previous_binding",
                       "let $def[x$] = 1; let x = $use[x$] + 1; x"},
        ResolutionCase{"initializer_does_not_see_its_own_binding", "let x = $free[x$];"},
        ResolutionCase{"const_initializer_does_not_see_itself", "const C = $free[C$] + 1;"},
        ResolutionCase{"closure_in_initializer_does_not_see_binding",
                       "let f = || $free[f$]();"},
        ResolutionCase{"binding_visible_after_statement", "let $def[x$] = 1;$use[x$]"},
        ResolutionCase{"closure_sees_outer_let",
                       "let $def[y$] = 1; let f = |z| $use[y$] + z; f(2)"},
        ResolutionCase{"closure_parameter", "let f = |$def[z$]| $use[z$] * 2;"},
        ResolutionCase{"fn_does_not_see_outer_let", "let x = 1; fn f() { $free[x$] }"},
        ResolutionCase{"fn_sees_later_fn", "fn f() { $use[g$]() } fn $def[g$]() {}"},
        ResolutionCase{"nested_fn_call_before_declaration",
                       "$use[h$](); fn $def[h$]() {}"},
        ResolutionCase{"fn_parameter", "fn f($def[p$]) { let q = $use[p$]; q }"},
        ResolutionCase{"import_alias_inside_fn",
                       "import \"m\" as $def[m$]; fn f() { $use[m$]::a() }"},
        ResolutionCase{"import_alias_after_fn_is_invisible",
                       "fn f() { $free[m$]::a() } import \"m\" as m;"},
        ResolutionCase{"let_alias_is_not_visible_in_fn",
                       "let m = 1; fn f() { $free[m$] }"},
        ResolutionCase{"for_binding", "for $def[i$] in 0..3 { print($use[i$]); }"},
        ResolutionCase{"catch_binding", "try { } catch ($def[e$]) { print($use[e$]); }"},
        ResolutionCase{"switch_arm_block_sees_outer",
                       "let $def[v$] = 1; switch v { 1 => $use[v$], _ => 0 }"},
        ResolutionCase{"this_is_never_resolved", "fn f() { $free[this$] }"}),
    [](const auto& test) { return std::string(test.param.name); });

// The `x` in `x + 1` is resolved before the second `x` exists, so it belongs to the first; `x = 3`
// comes after both and writes the second.
TEST(Resolution, LetInitializerWritesAndFlowsFollowTheEarlierBinding) {
  auto l = lower_fixture("let x = 1; let x = x + 1; x = 3; y = 4;");
  SymbolId first = symbol_named(l.hir, "x", 0);
  SymbolId second = symbol_named(l.hir, "x", 1);
  // Initializers of both, then the one resolved assignment; `y` is dropped.
  ASSERT_EQ(l.hir.writes.size(), 3u);
  EXPECT_EQ(l.hir.writes[0].symbol, first);
  EXPECT_EQ(l.hir.writes[1].symbol, second);
  EXPECT_EQ(l.hir.writes[2].symbol, second);
  EXPECT_EQ(l.hir.writes[2].kind, SymbolWriteKind::Assignment);
  ASSERT_EQ(l.hir.value_flows.size(), 3u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(l.hir.value_flows[i].kind, SymbolValueFlow::Kind::Write);
    EXPECT_EQ(l.hir.value_flows[i].target_symbol(), l.hir.writes[i].symbol);
    EXPECT_EQ(l.hir.value_flows[i].expr, l.hir.writes[i].expr);
  }
  // The same-scope redeclaration is a duplicate of the first.
  EXPECT_EQ(l.hir.symbols[second].duplicate_of, first);
  // The one reference is the read in `x + 1`. Were `x = 3` resolved to the first binding as well,
  // there would be two.
  EXPECT_EQ(l.hir.symbols[first].references.size(), 1u);
}

// Shadowing and duplication are separate marks: a name that hides one from an outer scope gets
// `shadows`, a repeat in the same scope gets `duplicate_of`. Both sit on the later symbol and
// point to the earlier one.
TEST(Resolution, ShadowsAndDuplicates) {
  auto l = lower_fixture(
      "let a = 1; { let a = 2; }\n"
      "let x = 1; fn g(x) { x }\n"
      "fn f(p) {} fn f(p) {} fn f(p, q) {}\n");
  SymbolId outer_a = symbol_named(l.hir, "a", 0);
  SymbolId inner_a = symbol_named(l.hir, "a", 1);
  EXPECT_EQ(l.hir.symbols[inner_a].shadows, outer_a);
  EXPECT_EQ(l.hir.symbols[outer_a].shadows, std::nullopt);
  // A parameter shadows the file-level binding its body cannot see.
  EXPECT_EQ(l.hir.symbols[symbol_named(l.hir, "x", 1)].shadows,
            symbol_named(l.hir, "x", 0));
  // Functions are the same declaration only with the same parameter count.
  EXPECT_EQ(l.hir.symbols[symbol_named(l.hir, "f", 1)].duplicate_of,
            symbol_named(l.hir, "f", 0));
  EXPECT_EQ(l.hir.symbols[symbol_named(l.hir, "f", 2)].duplicate_of, std::nullopt);
}

// The kind follows from the module expression: `p` has a declaration and gives Symbol, `q` has
// none and gives Dynamic, and a string literal gives Path.
TEST(Resolution, ImportModuleKinds) {
  auto l = lower_fixture("let p = \"a\"; import p as a; import q as b; import \"c\" as c;");
  ASSERT_EQ(l.hir.imports.size(), 3u);
  EXPECT_EQ(l.hir.imports[ImportId(0)].module_kind, ImportModuleKind::Symbol);
  EXPECT_EQ(l.hir.imports[ImportId(1)].module_kind, ImportModuleKind::Dynamic);
  EXPECT_EQ(l.hir.imports[ImportId(2)].module_kind, ImportModuleKind::Path);
}

TEST(Resolution, ReadsAndMutationsKeepOnlyResolvedRoots) {
  auto l = lower_fixture("let o = #{a: 1}; o.a; o.a = 2; z.a; z.a = 3;");
  SymbolId o = symbol_named(l.hir, "o");
  // `z` has no declaration: its reads are dropped.
  ASSERT_FALSE(l.hir.reads.empty());
  for (const SymbolRead& read : l.hir.reads) EXPECT_EQ(read.symbol, o);
  ASSERT_EQ(l.hir.mutations.size(), 1u);
  EXPECT_EQ(l.hir.mutations[0].symbol, o);
}

// --- calls -----------------------------------------------------------------------

TEST(ResolutionCalls, OverloadChosenByArity) {
  // Two steps decide these calls. The name lookup first reaches the latest `f`, then the argument
  // count picks the overload and moves the reference's target to it. For `f(1)` the lookup gives
  // the two-parameter `f`, and the count changes that to the one-parameter `f`.
  auto l = lower_fixture("fn f(a) {} fn f(a, b) {} f(1); f(1, 2); f(1, 2, 3);");
  SymbolId one = symbol_named(l.hir, "f", 0);
  SymbolId two = symbol_named(l.hir, "f", 1);
  const CallSite& c1 = call_with_text(l, "f(1)");
  EXPECT_EQ(c1.callee_symbol, one);
  EXPECT_EQ(l.hir.references[*c1.callee_reference].target, one);
  // The scope walk listed the reference with the newest same-named function.
  const auto& listed = l.hir.symbols[two].references;
  // The symbol's list is not changed when the target moves, so a reference found there may have
  // another target. Code that walks `references` has to read the target to know which overload is
  // meant.
  EXPECT_NE(std::find(listed.begin(), listed.end(), *c1.callee_reference), listed.end());
  ASSERT_EQ(c1.arg_parameters.size(), 1u);
  EXPECT_EQ(c1.arg_parameters[0], symbol_named(l.hir, "a", 0));

  EXPECT_EQ(call_with_text(l, "f(1, 2)").callee_symbol, two);
  // No overload of three: the walk's target is kept, and only its two
  // parameters are bound.
  const CallSite& c3 = call_with_text(l, "f(1, 2, 3)");
  EXPECT_EQ(c3.callee_symbol, two);
  // Shorter than the three arguments: the list ends with the last parameter that could be bound,
  // so indexing it by argument needs a size check.
  ASSERT_EQ(c3.arg_parameters.size(), 2u);
  EXPECT_EQ(c3.arg_parameters[1], symbol_named(l.hir, "b", 0));
}

TEST(ResolutionCalls, VariableCalleeBindsNoParameters) {
  auto l = lower_fixture("let g = |x| x; g(1);");
  const CallSite& call = call_with_text(l, "g(1)");
  EXPECT_EQ(call.callee_symbol, symbol_named(l.hir, "g"));
  // One slot for the one argument, but an empty one: `g` is a variable, and the closure's
  // parameter `x` is not looked up through it.
  EXPECT_EQ(call.arg_parameters, (std::vector<std::optional<SymbolId>>{std::nullopt}));
}

TEST(ResolutionCalls, FunctionPointerCalls) {
  auto l = lower_fixture(
      "fn h(p, q) {} fn k(r) {}\n"
      "call!(h, 1, 2);\n"
      "call!(Fn(\"k\"), 1);\n"
      "call!();\n"
      "call(h, 1, 2);\n");
  SymbolId h = symbol_named(l.hir, "h");
  const CallSite& by_name = call_with_text(l, "call!(h, 1, 2)");
  EXPECT_EQ(by_name.callee_symbol, h);
  // The list has a slot for each argument as written. The first is the function itself and stays
  // empty, which shifts the parameters by one: `1` goes to `p` in slot 1 and `2` to `q` in slot 2.
  EXPECT_EQ(by_name.arg_parameters,
            (std::vector<std::optional<SymbolId>>{std::nullopt, symbol_named(l.hir, "p"),
                                                  symbol_named(l.hir, "q")}));
  EXPECT_EQ(l.hir.references[*by_name.callee_reference].target, h);

  EXPECT_EQ(call_with_text(l, "call!(Fn(\"k\"), 1)").callee_symbol, symbol_named(l.hir, "k"));

  const CallSite& empty = call_with_text(l, "call!()");
  EXPECT_EQ(empty.callee_symbol, std::nullopt);
  EXPECT_TRUE(empty.arg_parameters.empty());

  // Argument flows skip the function of `call!` but not of a plain `call`.
  auto flows_of = [&](const CallSite& call) {
    std::vector<std::uint64_t> positions;
    // The index is computed from the address, so `call` has to be an element of `l.hir.calls` and
    // not a copy of one.
    auto index = CallId::from_index(&call - l.hir.calls.raw().data());
    for (const auto& flow : l.hir.value_flows) {
      if (flow.kind == SymbolValueFlow::Kind::CallArgument && flow.target_call() == index) {
        positions.push_back(flow.position);
      }
    }
    return positions;
  };
  EXPECT_EQ(flows_of(by_name), (std::vector<std::uint64_t>{0, 1}));
  EXPECT_EQ(flows_of(call_with_text(l, "call(h, 1, 2)")), (std::vector<std::uint64_t>{0, 1, 2}));
  EXPECT_EQ(call_with_text(l, "call(h, 1, 2)").callee_symbol, std::nullopt);
}

TEST(ResolutionCalls, FunctionPointerNameMayBeAnEmptyReferenceAtTheArgumentsEnd) {
  // An empty reference at the end of the first argument still lies inside
  // it; the search for the first reference inside used to stop before it.
  auto parse = zarn_syntax::parse_text("fn h(p) {} call!(q, 1);");
  // Lowering is run in its two halves, because the reference has to be changed after `lower_items`
  // has recorded it and before `finish` resolves it.
  auto ctx = lowering::lower_items(parse);
  Reference* q = nullptr;
  for (Reference& reference : ctx.hir.references) {
    if (reference.name == "q") q = &reference;
  }
  ASSERT_NE(q, nullptr);
  q->name = "h";
  // `q` stood at 17 to 18, which is also the whole first argument. Now the reference is empty at
  // 18, right on the argument's end, so a search that asks for a start before that end would miss
  // it.
  q->range = TextRange::empty_at(q->range.end);
  FileHir hir = lowering::finish(std::move(ctx));
  ASSERT_EQ(hir.calls.size(), 1u);
  EXPECT_EQ(hir.calls[CallId(0)].callee_symbol, symbol_named(hir, "h"));
}

TEST(ResolutionCalls, OnlyANameOrAPathEndingInItCallsALocalFunction) {
  auto l = lower_fixture(
      "fn make_list(n) { [n] }\n"
      "make_list(1).len();\n"
      "(make_list)(2);\n"
      "global::make_list(3);\n"
      "make_list(4)(5);\n"
      "let fp = Fn(\"make_list\"); fp.call(6);\n");
  SymbolId make_list = symbol_named(l.hir, "make_list");
  EXPECT_EQ(call_with_text(l, "make_list(1)").callee_symbol, make_list);
  // The method call on the result is not a call of `make_list`.
  const CallSite& method = call_with_text(l, "make_list(1).len()");
  EXPECT_EQ(method.callee_symbol, std::nullopt);
  EXPECT_TRUE(method.arg_parameters.empty());
  EXPECT_EQ(call_with_text(l, "(make_list)(2)").callee_symbol, make_list);
  const CallSite& global = call_with_text(l, "global::make_list(3)");
  EXPECT_EQ(global.callee_symbol, make_list);
  EXPECT_EQ(l.hir.references[*global.callee_reference].target, make_list);
  const CallSite& call_of_call = call_with_text(l, "make_list(4)(5)");
  EXPECT_EQ(call_of_call.callee_symbol, std::nullopt);
  EXPECT_EQ(call_of_call.arg_parameters, (std::vector<std::optional<SymbolId>>{std::nullopt}));
  // A variable receiver stays the callee.
  EXPECT_EQ(call_with_text(l, "fp.call(6)").callee_symbol, symbol_named(l.hir, "fp"));
}

TEST(ResolutionCalls, OverloadLookupOnTheContext) {
  auto parse = zarn_syntax::parse_text("fn f(a) {} fn f(a, b) {} { fn f(x) {} }");
  auto ctx = lowering::lower_items(parse);
  const FileHir& hir = ctx.hir;
  // Symbols are told apart by the offset of their name: the one-parameter `f` of the file is at 3,
  // the two-parameter one at 14 and the one in the block at 30.
  auto name_at = [&](std::optional<SymbolId> id) {
    return id ? std::to_string(hir.symbols[*id].range.start) : std::string("none");
  };
  // The block's own `fn f(x)` opens one more scope after it, which makes the block the last but
  // one. The check of its kind guards this count.
  ScopeId block(static_cast<std::uint32_t>(hir.scopes.size() - 2));
  EXPECT_EQ(hir.scopes[block].kind, ScopeKind::Block);
  // Innermost scope first, with no position rule; the file scope for two.
  EXPECT_EQ(name_at(lowering::resolve_function_overload_at(ctx, block, "f", 1)), "30");
  EXPECT_EQ(name_at(lowering::resolve_function_overload_at(ctx, ScopeId(0), "f", 1)), "3");
  EXPECT_EQ(name_at(lowering::resolve_function_overload_at(ctx, block, "f", 2)), "14");
  // Unlike a resolved call, which keeps the target of the name lookup when no parameter count
  // fits, this lookup returns nothing.
  EXPECT_EQ(name_at(lowering::resolve_function_overload_at(ctx, block, "f", 3)), "none");
  EXPECT_EQ(name_at(lowering::resolve_function_overload_at(ctx, ScopeId(999), "f", 1)), "none");
}

TEST(ResolutionFlows, ReturnsThenTailOfEachFunction) {
  auto l = lower_fixture(
      "fn f(c) { if c { return 1; } 2 }\n"
      "fn g() { return 3; }\n");
  std::vector<std::pair<std::uint32_t, std::string>> returns;
  for (const auto& flow : l.hir.value_flows) {
    if (flow.kind != SymbolValueFlow::Kind::Return) continue;
    returns.emplace_back(flow.target_symbol()->value, std::string(zarn_base::slice(
                                          l.fixture.text(), l.hir.exprs[flow.expr].range)));
  }
  std::uint32_t f = symbol_named(l.hir, "f").value;
  std::uint32_t g = symbol_named(l.hir, "g").value;
  // `f` gives its early return first and its tail value second; `g` ends in a statement, so there
  // is no tail to add.
  EXPECT_EQ(returns, (std::vector<std::pair<std::uint32_t, std::string>>{
                         {f, "1"}, {f, "2"}, {g, "3"}}));
}

TEST(ResolutionRobustness, LongChainsAndDeepNesting) {
  std::string chain = "let a = 1; let b = a";
  for (int i = 0; i < 100000; ++i) chain += " + a";
  chain += ";";
  auto l = lower_fixture(chain);
  EXPECT_EQ(l.hir.symbols[symbol_named(l.hir, "a")].references.size(), 100001u);

  std::string nested = "let x = 1;";
  for (int i = 0; i < 2000; ++i) nested += "{ let x = x;";
  for (int i = 0; i < 2000; ++i) nested += "}";
  auto deep = lower_fixture(nested);
  // Each inner `x` reads the one declared just outside it.
  for (std::size_t i = 1; i < deep.hir.symbols.size(); ++i) {
    const Symbol& symbol = deep.hir.symbols[SymbolId::from_index(i)];
    if (symbol.name != "x") continue;
    // The blocks nest in the order of declaration, so the next outer `x` is the symbol just
    // before. Symbol 0 is the outermost and has nothing to shadow, which is why the loop starts at
    // 1.
    EXPECT_EQ(symbol.shadows, SymbolId::from_index(i - 1));
  }
}

TEST(ResolutionRobustness, RootThatIsNoFileRootGivesOnlyTheFileScope) {
  auto parsed = zarn_syntax::parse_text("let x = 1; x");
  // A parse whose root is the first inner node of a real file.
  const zarn_tree::GreenNode* inner = nullptr;
  for (const auto& child : parsed.green.children()) {
    if ((inner = child.as_node())) break;
  }
  ASSERT_NE(inner, nullptr);
  // Cut to the length of that node, so that the text and the tree of the new parse agree in
  // length.
  auto text = std::make_shared<const std::string>(parsed.text->substr(0, inner->text_len()));
  zarn_syntax::Parse broken(text, *inner, {});
  FileHir hir = lowering::lower_file(broken);
  ASSERT_EQ(hir.scopes.size(), 1u);
  EXPECT_EQ(hir.scopes[ScopeId(0)].kind, ScopeKind::File);
  EXPECT_TRUE(hir.symbols.empty());
  EXPECT_TRUE(diagnostics(hir).empty());
}

// No particular result is required for these texts beyond what other code indexes by: a file scope
// at 0 and targets that exist.
TEST(ResolutionRobustness, GarbledSourceResolvesWithoutFailing) {
  for (std::string_view text :
       {"fn (", "let = ;", "call!(", "import as ;", "fn f(a, a) { f(f(f( }", "\xff\xfe let",
        "export ;", "global::", "}}}{{{", "let x = || { let y = x; y"}) {
    auto parse = zarn_syntax::parse_text(text);
    FileHir hir = lowering::lower_file(parse);
    ASSERT_FALSE(hir.scopes.empty());
    EXPECT_EQ(hir.scopes[ScopeId(0)].kind, ScopeKind::File);
    for (const Reference& reference : hir.references) {
      if (reference.target) {
        EXPECT_LT(reference.target->index(), hir.symbols.size());
      }
    }
  }
}

}  // namespace
}  // namespace zarn_hir
