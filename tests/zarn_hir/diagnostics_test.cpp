// Semantic diagnostics: for every code a fixture that raises it, with its
// exact message, range (`$[ $]`) and related range (`$rel[ $]`), and the
// near misses that must stay silent; the order of the checks; and inputs
// that would make a naive evaluator deep or exponential.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/diagnostics.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

namespace zarn_hir {
namespace {

using Tag = SemanticDiagnosticTag;
using zarn_test_support::parse_fixture;

/// A diagnostic with its own strings, kept after the result it was read
/// from is gone.
struct Found {
  // Explicit, so a diagnostic turns into an owning copy only where the code asks for it.
  // diagnose() still converts a whole result at once, because the vector's iterator-pair
  // constructor builds each element directly from the diagnostic it reads.
  explicit Found(const SemanticDiagnostic& d)
      : message(d.message), code(d.code), range(d.range), related_range(d.related_range),
        kind(d.kind) {}

  std::string message;
  SemanticDiagnosticCode code;
  TextRange range;
  std::optional<TextRange> related_range;
  SemanticDiagnosticKind kind;

  // Memberwise, so two entries with the same message still differ when their tag, payload, range,
  // related range or kind differs. The copy and move test below relies on that strictness.
  friend bool operator==(const Found&, const Found&) = default;
  // Lets gtest print a readable entry on failure by handing the fields back to the printer of
  // SemanticDiagnostic. The temporary built here refers to the strings of `found`, which outlive
  // the expression. The braced values follow the field order message, code, range, related range,
  // kind, so a reordering there has to be repeated here.
  friend std::ostream& operator<<(std::ostream& os, const Found& found) {
    return os << SemanticDiagnostic{found.message,
                                    {found.code.tag, found.code.name, found.code.function},
                                    found.range,
                                    found.related_range,
                                    found.kind};
  }
};

// Runs the whole pipeline on plain text, parse, lower, diagnose, and returns every diagnostic in
// the order the checks produced it. Fixture markers are not understood here, so marked sources
// have to go through parse_fixture first.
std::vector<Found> diagnose(std::string_view text) {
  auto parse = zarn_syntax::parse_text(text);
  // The lowered file is a temporary that dies at the end of this statement, while `all` is read on
  // the next one. The result therefore must not point into the hir; `parse` lives until the
  // function returns.
  const SemanticDiagnostics all = diagnostics(lowering::lower_file(parse));
  // The copies are made while `all` is still alive, and the returned vector depends on neither
  // `all` nor `parse`.
  return std::vector<Found>(all.begin(), all.end());
}

// Keeps the relative order of the matches. Tests use it to look at one code alone, since a short
// source often raises others as well.
std::vector<Found> with_tag(const std::vector<Found>& all, Tag tag) {
  std::vector<Found> out;
  for (const auto& d : all) {
    if (d.code.tag == tag) out.push_back(d);
  }
  return out;
}

// One source that must raise `tag` exactly once. `name` becomes the suffix of the gtest name, so
// it must be unique in the table and use only letters, digits and underscores. `source` holds one
// unnamed marker pair for the reported range and, if a related range is expected, a pair named
// `rel`.
struct RaisedCase {
  const char* name;
  const char* source;
  Tag tag;
  const char* message;
};

class Raised : public ::testing::TestWithParam<RaisedCase> {};

// Diagnostics of other codes are filtered out before counting. The row `duplicate_fn`, for
// instance, also leaves its parameters `a` and `b` unused, and that must not disturb the check for
// the duplicate.
TEST_P(Raised, ExactlyOneWithMessageAndRanges) {
  const auto& c = GetParam();
  auto fixture = parse_fixture(c.source);
  auto found = with_tag(diagnose(fixture.text()), c.tag);
  // Must be an ASSERT: with an empty result the read of `found[0]` below would be out of bounds.
  // It also rejects a check that reports the same problem twice.
  ASSERT_EQ(found.size(), 1u) << c.source;
  const Found& d = found[0];
  EXPECT_EQ(d.message, c.message);
  auto ranges = fixture.ranges_named("");
  ASSERT_EQ(ranges.size(), 1u);
  // Offsets count in the text without markers, and the end is exclusive. For `if $[true$] {}` the
  // diagnosed text is `if true {}` and the expected range is 3 to 7.
  EXPECT_EQ(d.range, (TextRange{ranges[0].start, ranges[0].end}));
  auto related = fixture.ranges_named("rel");
  // Leaving out the `rel` marker is itself an expectation: the diagnostic must then carry no
  // related range. A row cannot silently skip that check.
  if (related.empty()) {
    EXPECT_EQ(d.related_range, std::nullopt);
  } else {
    // Comparing an optional with a plain range is false when the optional is empty, so a missing
    // related range fails here without being dereferenced.
    EXPECT_EQ(d.related_range, (TextRange{related[0].start, related[0].end}));
  }
}

// Many rows have a near miss in the Silent table, and the two should change together. A `break`
// inside a nested `loop` belongs to that loop, so the outer `while true` is still reported, and
// leaving through `return` does not excuse it either. `do { break; } until true` is reported in
// spite of its own break, because only the condition value that keeps the loop running is excused
// by one. Import messages quote the expression as it stands in the source, and name the annotated
// type `blob` although the initializer is an int.
INSTANTIATE_TEST_SUITE_P(
    Codes, Raised,
    ::testing::Values(
        RaisedCase{"if_true", "if $[true$] {}", Tag::ConstantCondition,
                   "if condition is always true"},
        RaisedCase{"if_not_and", "if $[!(true && false)$] {}", Tag::ConstantCondition,
                   "if condition is always true"},
        RaisedCase{"if_paren", "if $[(true)$] {}", Tag::ConstantCondition,
                   "if condition is always true"},
        RaisedCase{"if_eq_of_bools", "if $[true == false$] {}", Tag::ConstantCondition,
                   "if condition is always false"},
        RaisedCase{"if_const", "const DEBUG = false; if $[DEBUG$] {}", Tag::ConstantCondition,
                   "if condition is always false"},
        RaisedCase{"if_block_tail", "if $[{ false }$] {}", Tag::ConstantCondition,
                   "if condition is always false"},
        RaisedCase{"while_false", "while $[false$] {}", Tag::ConstantCondition,
                   "while condition is always false"},
        RaisedCase{"while_true_inner_break", "while $[true$] { loop { break; } }",
                   Tag::ConstantCondition, "while condition is always true"},
        RaisedCase{"while_true_left_by_return", "fn f() { while $[true$] { return; } }",
                   Tag::ConstantCondition, "while condition is always true"},
        RaisedCase{"do_while_false", "do { } while $[false$];", Tag::ConstantCondition,
                   "do-while condition is always false"},
        RaisedCase{"do_while_true", "do { } while $[true$];", Tag::ConstantCondition,
                   "do-while condition is always true"},
        RaisedCase{"do_until_false", "do { } until $[false$];", Tag::ConstantCondition,
                   "do-until condition is always false"},
        RaisedCase{"do_until_true_with_break", "do { break; } until $[true$];",
                   Tag::ConstantCondition, "do-until condition is always true"},
        RaisedCase{"unresolved_name", "let a = $[nope$];", Tag::UnresolvedName,
                   "unresolved name `nope`"},
        RaisedCase{"unresolved_in_own_initializer", "let x = $[x$];", Tag::UnresolvedName,
                   "unresolved name `x`"},
        RaisedCase{"duplicate_fn", "fn $rel[f$](a) {} fn $[f$](b) {}", Tag::DuplicateDefinition,
                   "duplicate definition of `f`"},
        RaisedCase{"duplicate_parameter", "fn f($rel[a$], $[a$]) { a }",
                   Tag::DuplicateDefinition, "duplicate definition of `a`"},
        RaisedCase{"unresolved_import_module", "$rel[import $[p$] as m;$] m;",
                   Tag::UnresolvedImportModule, "unresolved import module `p`"},
        RaisedCase{"unresolved_export_target", "$rel[export $[x$];$]",
                   Tag::UnresolvedExportTarget, "unresolved export target `x`"},
        RaisedCase{"invalid_export_fn", "fn f() {} $rel[export $[f$];$]",
                   Tag::InvalidExportTarget,
                   "export target `f` must refer to a global variable or constant"},
        RaisedCase{"invalid_export_local", "{ let v = 1; $rel[export $[v$];$] }",
                   Tag::InvalidExportTarget,
                   "export target `v` must refer to a global variable or constant"},
        RaisedCase{"import_int", "$rel[import $[42$] as m;$] m;", Tag::InvalidImportModuleType,
                   "import module expression `42` must evaluate to string, found int"},
        RaisedCase{"import_int_variable", "let p = 1; $rel[import $[p$] as m;$] m;",
                   Tag::InvalidImportModuleType,
                   "import module expression `p` must evaluate to string, found int"},
        RaisedCase{"import_function", "fn f() {} $rel[import $[f$] as m;$] m;",
                   Tag::InvalidImportModuleType,
                   "import module expression `f` must evaluate to string, found function"},
        RaisedCase{"import_annotated", "/// @type blob\nlet b = 1; $rel[import $[b$] as m;$] m;",
                   Tag::InvalidImportModuleType,
                   "import module expression `b` must evaluate to string, found blob"},
        RaisedCase{"import_object", "$rel[import $[#{a: 1}$] as m;$] m;",
                   Tag::InvalidImportModuleType,
                   "import module expression `#{a: 1}` must evaluate to string, found object map"},
        RaisedCase{"import_if_unit", "$rel[import $[if c { }$] as m;$] m;",
                   Tag::InvalidImportModuleType,
                   "import module expression `if c { }` must evaluate to string, found unit"},
        RaisedCase{"unused_let", "let $[x$] = 1;", Tag::UnusedSymbol, "unused symbol `x`"},
        RaisedCase{"unused_parameter", "fn f($[x$]) {}", Tag::UnusedSymbol, "unused symbol `x`"},
        RaisedCase{"unused_import_alias", "import \"a\" as $[a$];", Tag::UnusedSymbol,
                   "unused symbol `a`"},
        // A name inside a fn item written within the statement that declares
        // `x` cannot reach `x` through the caller's scope: `x` is unused.
        RaisedCase{"caller_scope_name_inside_own_statement",
                   "let $[x$] = { fn f() { x } f!() };", Tag::UnusedSymbol, "unused symbol `x`"},
        RaisedCase{"duplicate_param_tag", "$[/// @param a int\n/// @param a int$]\nfn $rel[f$](a) { a }",
                   Tag::DuplicateDocParamTag, "duplicate `@param` tag for `a`"},
        RaisedCase{"duplicate_return_tag", "$[/// @return int\n/// @return int$]\nfn $rel[f$]() { 1 }",
                   Tag::DuplicateDocReturnTag, "duplicate `@return` tags"},
        RaisedCase{"param_tag_without_parameter", "$[/// @param b int$]\nfn $rel[f$](a) { a }",
                   Tag::DocParamDoesNotMatchFunction,
                   "doc tag `@param b` does not match any parameter of `f`"},
        RaisedCase{"function_with_type_annotation", "$[/// @type int$]\nfn $rel[f$]() {}",
                   Tag::FunctionHasNonFunctionTypeAnnotation,
                   "function `f` has a non-function type annotation"},
        RaisedCase{"return_tag_on_let", "$[/// @return int$]\nlet $rel[x$] = 1; x",
                   Tag::FunctionDocTagsOnNonFunction,
                   "function doc tags cannot be attached to `x`"}),
    [](const auto& test) { return std::string(test.param.name); });

// One source that must not raise `tag`. The source is passed on as it is, without fixture markers,
// and `name` again becomes the suffix of the test name.
struct SilentCase {
  const char* name;
  const char* source;
  Tag tag;
};

class Silent : public ::testing::TestWithParam<SilentCase> {};

// Checks the one tag only; the source may raise other codes. `import p as m; m;` is silent for
// UnresolvedName, yet the Raised table expects UnresolvedImportModule for the same text.
TEST_P(Silent, RaisesNothingOfTheCode) {
  const auto& c = GetParam();
  auto found = with_tag(diagnose(c.source), c.tag);
  // gtest evaluates the streamed operands only when the expectation fails, which here means
  // `found` is not empty. Reading `found[0]` is therefore in bounds whenever it happens.
  EXPECT_TRUE(found.empty()) << c.source << "\nfirst: " << found[0];
}

// Each row differs from a reported case by the detail that matters. `true || x` with a parameter
// `x` stays undecided although the left side settles it, so the evaluator needs both operands
// known. A later assignment makes a `let` unknown to both the condition and the import check. Two
// functions named `f` are overloads when they take one and two parameters, but duplicates when
// both take one, whatever the parameters are called. Calling `f!()` from a separate statement
// counts as a use of `x`, unlike the call inside the initializer of `x`.
INSTANTIATE_TEST_SUITE_P(
    Codes, Silent,
    ::testing::Values(
        SilentCase{"while_true_with_own_break", "fn f(x) { while true { if x { break; } } }",
                   Tag::ConstantCondition},
        SilentCase{"do_until_false_with_break", "do { break; } until false;",
                   Tag::ConstantCondition},
        SilentCase{"let_assigned_later", "let DEBUG = false; DEBUG = true; if DEBUG {}",
                   Tag::ConstantCondition},
        SilentCase{"parameter_condition", "fn f(x) { if x {} }", Tag::ConstantCondition},
        SilentCase{"no_short_circuit", "fn f(x) { if true || x {} }", Tag::ConstantCondition},
        SilentCase{"comparison_of_numbers", "if 1 == 1 {}", Tag::ConstantCondition},
        SilentCase{"loop_statement", "loop { }", Tag::ConstantCondition},
        SilentCase{"self_reference", "let x = !x; if x {}", Tag::ConstantCondition},
        SilentCase{"export_target_not_a_name", "export x;", Tag::UnresolvedName},
        SilentCase{"import_module_not_a_name", "import p as m; m;", Tag::UnresolvedName},
        SilentCase{"unresolved_this", "fn f() { this }", Tag::UnresolvedName},
        SilentCase{"member_names", "let o = #{}; o.missing; o.other();", Tag::UnresolvedName},
        SilentCase{"redeclared_variable", "let a = 1; let a = 2; a", Tag::DuplicateDefinition},
        SilentCase{"overloads", "fn f(a) { a } fn f(a, b) { a + b }", Tag::DuplicateDefinition},
        SilentCase{"typed_methods", "fn int.m() {} fn string.m() {}", Tag::DuplicateDefinition},
        SilentCase{"export_let", "export let x = 1;", Tag::UnresolvedExportTarget},
        SilentCase{"export_global", "let x = 1; export x;", Tag::InvalidExportTarget},
        SilentCase{"export_const_as", "const C = 1; export C as D;", Tag::InvalidExportTarget},
        SilentCase{"import_concat", "import \"a\" + \"b\" as m; m;",
                   Tag::InvalidImportModuleType},
        SilentCase{"import_string_variable", "let p = \"a\"; import p as m; m;",
                   Tag::InvalidImportModuleType},
        SilentCase{"import_reassigned", "let p = 1; p = \"a\"; import p as m; m;",
                   Tag::InvalidImportModuleType},
        SilentCase{"import_call", "import f() as m; m;", Tag::InvalidImportModuleType},
        SilentCase{"underscore_names", "let _tmp = 1; let _ = 2; fn f(_x) {}",
                   Tag::UnusedSymbol},
        SilentCase{"unused_function", "fn f() {}", Tag::UnusedSymbol},
        SilentCase{"used_through_caller_scope", "let x = 1; fn f() { x } f!();",
                   Tag::UnusedSymbol},
        SilentCase{"import_module_resolved", "let p = \"a\"; import p as m; m;",
                   Tag::UnresolvedImportModule},
        SilentCase{"import_path_literal", "import \"a\" as m; m;", Tag::UnresolvedImportModule},
        SilentCase{"distinct_param_tags", "/// @param a int\n/// @param b int\nfn f(a, b) { a + b }",
                   Tag::DuplicateDocParamTag},
        SilentCase{"single_return_tag", "/// @return int\nfn f() { 1 }",
                   Tag::DuplicateDocReturnTag},
        SilentCase{"matching_param_tags", "/// @param a int\n/// @return int\nfn f(a) { a }",
                   Tag::DocParamDoesNotMatchFunction},
        SilentCase{"function_type_annotation", "/// @type fun(int) -> int\nfn f(a) { a }",
                   Tag::FunctionHasNonFunctionTypeAnnotation},
        SilentCase{"plain_doc_on_let", "/// Just text.\n/// @type int\nlet x = 1; x",
                   Tag::FunctionDocTagsOnNonFunction}),
    [](const auto& test) { return std::string(test.param.name); });

// Each line raises one diagnostic, and the names `doc`, `one` and `m` are read once so that
// `unused` remains the only unused symbol. The last line of the source has to come out first,
// which shows that the result is grouped by check and not sorted by position.
TEST(Diagnostics, ChecksComeInTheirFixedOrder) {
  // Written in the reverse of the check order.
  auto all = diagnose(
      "let unused = 1;\n"
      "/// @return int\nlet doc = 1; doc;\n"
      "fn f() {} fn f() {}\n"
      "nope;\n"
      "if true {}\n"
      "export f;\n"
      "import 1 as one; one;\n"
      "export missing;\n"
      "import mod as m; m;\n");
  std::vector<SemanticDiagnosticKind> kinds;
  for (const auto& d : all) kinds.push_back(d.kind);
  using K = SemanticDiagnosticKind;
  // The list is compared whole, so it also proves that one mistake is not reported by two checks:
  // `export missing` yields no InvalidExportTarget, and `export f` no UnresolvedExportTarget.
  EXPECT_EQ(kinds, (std::vector<K>{K::UnresolvedImportModule, K::UnresolvedExportTarget,
                                   K::InvalidImportModuleType, K::InvalidExportTarget,
                                   K::ConstantCondition, K::UnresolvedName, K::DuplicateDefinition,
                                   K::DocTag, K::UnusedSymbol}));
}

// Nine tags sit on one function, and seven diagnostics are expected. `a` and `b` are real
// parameters and only repeated; `z` is repeated and also matches nothing, so it shows up once as a
// duplicate and twice as unmatched. The body reads both parameters, which keeps the unused check
// out of the list.
TEST(Diagnostics, DocTagsOfOneBlockInOrder) {
  auto all = diagnose(
      "/// @param b int\n/// @param a int\n/// @param b int\n/// @param a int\n"
      "/// @param z int\n/// @param z int\n/// @return int\n/// @return int\n"
      "/// @type string\n"
      "fn f(a, b) { a + b }\n");
  std::vector<std::string> messages;
  for (const auto& d : all) messages.push_back(d.message);
  // Repeated names in the order of their first tag; an unmatched name once
  // per tag.
  EXPECT_EQ(messages, (std::vector<std::string>{
                          "duplicate `@param` tag for `b`",
                          "duplicate `@param` tag for `a`",
                          "duplicate `@param` tag for `z`",
                          "duplicate `@return` tags",
                          "function `f` has a non-function type annotation",
                          "doc tag `@param z` does not match any parameter of `f`",
                          "doc tag `@param z` does not match any parameter of `f`",
                      }));
  // The payload is checked apart from the message, since callers may read `code` without parsing
  // text. Entry 0 is the duplicate for `b`; entry 5 is the first unmatched `z`, which carries the
  // function name as well as the tag name.
  EXPECT_EQ(all[0].code.name, "b");
  EXPECT_EQ(all[5].code.name, "z");
  EXPECT_EQ(all[5].code.function, "f");
}

// Pins the spelling of two code names and the numeric value of one tag. A change to the
// enumeration that shifts that number fails here, even if every message stays the same.
TEST(Diagnostics, CodeNames) {
  EXPECT_EQ(code_name(Tag::ConstantCondition), "constant-condition");
  EXPECT_EQ(code_name(Tag::FunctionDocTagsOnNonFunction), "function-doc-tags-on-non-function");
  EXPECT_EQ(static_cast<int>(Tag::FunctionDocTagsOnNonFunction), 12);
}

// Four shapes of long input follow: one deep expression, chains that fan out through two mentions
// per step, deep parentheses, and a long chain of single mentions. They finish in reasonable time
// only if work is bounded in depth and results for a symbol are not computed again for each
// mention.
TEST(DiagnosticsRobustness, LongChainsStayBoundedAndLinear) {
  // A 100,000-term condition: too deep to decide, nothing reported.
  std::string chain = "if true";
  // Gives 100,001 operands, all `true`. The expected silence is thus a refusal to answer, not a
  // different value for the condition.
  for (int i = 0; i < 100000; ++i) chain += " && true";
  chain += " {}";
  EXPECT_TRUE(with_tag(diagnose(chain), Tag::ConstantCondition).empty());

  // Each variable names the previous one twice: evaluated naively this is
  // 2^60 steps.
  std::string doubling = "let x0 = true;";
  // The first round appends ` let x1 = x0 && x0;` and the last defines `x60`, so following every
  // mention separately from `x60` would reach `x0` 2^60 times.
  for (int i = 1; i <= 60; ++i) {
    doubling += " let x" + std::to_string(i) + " = x" + std::to_string(i - 1) + " && x" +
                std::to_string(i - 1) + ";";
  }
  doubling += " if x60 {}";
  auto conditions = with_tag(diagnose(doubling), Tag::ConstantCondition);
  // Unlike the chain above, this one must be decided: sixty levels are within the depth bound. An
  // evaluator that gave up here would fail the test just as one that hangs.
  ASSERT_EQ(conditions.size(), 1u);
  EXPECT_EQ(conditions[0].message, "if condition is always true");

  // The same doubling for the import type evaluator, through both branches of an `if`. The
  // condition is a call, so neither branch can be ruled out; both lead back to `y0 = 1`, and
  // because they agree the answer is `int`.
  std::string branches = "fn c() {} let y0 = 1;";
  for (int i = 1; i <= 60; ++i) {
    branches += " let y" + std::to_string(i) + " = if c() { y" + std::to_string(i - 1) +
                " } else { y" + std::to_string(i - 1) + " };";
  }
  branches += " import y60 as m; m;";
  auto invalid = with_tag(diagnose(branches), Tag::InvalidImportModuleType);
  ASSERT_EQ(invalid.size(), 1u);
  EXPECT_EQ(invalid[0].message, "import module expression `y60` must evaluate to string, found int");

  // Nests by parentheses alone, 3000 levels around one literal, so that parsing, lowering and
  // evaluation all meet the depth.
  std::string parens = "if ";
  for (int i = 0; i < 3000; ++i) parens += "(";
  parens += "false";
  for (int i = 0; i < 3000; ++i) parens += ")";
  parens += " {}";
  diagnose(parens);  // must not crash, whatever the parser kept

  // Builds `a0` to `a4999`, each naming the one before it once. The chain ends in a string, so
  // following it to the end and giving up on the way are both silent; what is tested is that 4999
  // steps neither overflow the stack nor produce a wrong type.
  std::string names = "let a0 = \"m\";";
  for (int i = 1; i < 5000; ++i) {
    names += " let a" + std::to_string(i) + " = a" + std::to_string(i - 1) + ";";
  }
  names += " import a4999 as m; m;";
  EXPECT_TRUE(with_tag(diagnose(names), Tag::InvalidImportModuleType).empty());
}

// Calls the evaluators directly, where ids and the list of followed symbols are supplied by the
// caller. In this source `t` has symbol id 0 and `s` has id 1, in the order of their declarations.
TEST(Diagnostics, EvaluatorsOnForeignIdsAndFollowedLists) {
  auto parse = zarn_syntax::parse_text("let t = true; let s = \"m\"; fn f() { t } f!(); if t {}");
  FileHir hir = lowering::lower_file(parse);
  // Holds the symbols on the path currently being evaluated. The calls below share one list, so an
  // entry left behind by one of them would look like a cycle to the next.
  std::vector<SymbolId> followed;
  // The file has far fewer than 9999 expressions or symbols. An id out of range must give an empty
  // answer and not index the tables.
  EXPECT_EQ(static_bool_condition(hir, ExprId(9999), followed), std::nullopt);
  EXPECT_EQ(static_import_module_type(hir, ExprId(9999), followed), std::nullopt);
  EXPECT_EQ(static_import_module_type_for_symbol(hir, SymbolId(9999), followed), std::nullopt);
  // Only fills the parameter: the id beside it is foreign, so no symbol of the file could be
  // passed.
  Symbol other;
  EXPECT_FALSE(has_unresolved_caller_scope_reference(hir, SymbolId(9999), other));
  // `t` is named inside `f` only through the caller's scope of `f!()`.
  EXPECT_TRUE(has_unresolved_caller_scope_reference(hir, SymbolId(0), hir.symbols[SymbolId(0)]));
  // `s` is not named inside `f`, so the call `f!()` gives it no use. Together with the line above,
  // this shows that the name is checked and not just the presence of such a call.
  EXPECT_FALSE(has_unresolved_caller_scope_reference(hir, SymbolId(1), hir.symbols[SymbolId(1)]));

  // The lists are balanced on return; a symbol already followed is a cycle.
  EXPECT_EQ(static_import_module_type_for_symbol(hir, SymbolId(1), followed),
            StaticModuleType{});
  // The lookup of `s` had to follow a symbol, and must have removed it again before returning.
  EXPECT_TRUE(followed.empty());
  // `t` is read twice, at offset 36 inside `f` and at offset 49 in `if t {}`. Only the second one
  // resolves to the declaration, so the search goes by its start offset; editing the source text
  // above means recounting the 49.
  std::optional<ExprId> read_of_t;
  for (std::size_t i = 0; i < hir.exprs.size(); ++i) {
    if (hir.exprs[ExprId::from_index(i)].kind == ExprKind::Name && hir.exprs[ExprId::from_index(i)].range.start == 49) {
      read_of_t = ExprId::from_index(i);
    }
  }
  ASSERT_TRUE(read_of_t);
  // The expected value is a plain `true`, so an empty answer fails as well as a `false` one.
  EXPECT_EQ(static_bool_condition(hir, *read_of_t, followed), true);
  EXPECT_TRUE(followed.empty());
  // A symbol already being followed is a cycle: no answer.
  followed.push_back(SymbolId(0));
  EXPECT_EQ(static_bool_condition(hir, *read_of_t, followed), std::nullopt);
  // The entry pushed by the caller has to survive: an evaluator removes only what it added itself.
  EXPECT_EQ(followed.size(), 1u);
}

TEST(DiagnosticsResult, CopiesAndMovesKeepEveryMessageAndPayload) {
  // Every kind of message and both payloads, read back after the result
  // they were written into is gone.
  const std::string source =
      "let unused = 1;\n"
      "/// @param b int\n/// @param b int\n/// @param z int\n/// @return int\n/// @return int\n"
      "/// @type string\nfn f(b) { b }\n"
      "/// @return int\nlet doc = 1; doc;\n"
      "fn g() {} fn g() {}\n"
      "nope;\n"
      "if true {}\n"
      "export g;\n"
      "import 1 as one; one;\n"
      "export missing;\n"
      "import mod as m; m;\n";
  // Both `parse` and `hir` stay alive to the end of the test, so the only storage that disappears
  // is that of the results themselves.
  auto parse = zarn_syntax::parse_text(source);
  const FileHir hir = lowering::lower_file(parse);
  // Taken from a separate run over the same source and held as owning copies, so the reference
  // values share no memory with the results under test.
  const std::vector<Found> expected = diagnose(source);
  // Guards against a vacuous pass: if the source stopped raising diagnostics, the comparisons
  // would have little or nothing to compare.
  ASSERT_GE(expected.size(), 12u);
  // An ASSERT needs a function returning void and leaves only that function, so a size mismatch
  // ends this lambda before `expected[i]` can run past the end, and the test goes on with its next
  // check.
  auto same = [&](const SemanticDiagnostics& got) {
    ASSERT_EQ(got.size(), expected.size());
    std::size_t i = 0;
    for (const SemanticDiagnostic& d : got) {
      EXPECT_EQ(Found(d), expected[i]) << i;
      // Indexing and iteration must agree on the element, not just on the number of elements.
      EXPECT_EQ(got[i], d) << i;
      ++i;
    }
  };

  // Declared outside the block and default-constructed, so that they outlive the sources and are
  // filled by assignment. An assignment that kept pointers into the source's text would show up
  // after the closing brace.
  SemanticDiagnostics copied;
  SemanticDiagnostics moved;
  {
    SemanticDiagnostics first = diagnostics(hir);
    // Covers copy construction. `second` is then the source of the move, which leaves `first`
    // intact for the copy assignment.
    SemanticDiagnostics second = first;
    copied = first;
    moved = std::move(second);
  }
  same(copied);
  same(moved);
  EXPECT_EQ(copied, moved);
  // Covers move construction. `moved` is not read after this line, since nothing here fixes what
  // it then contains.
  const SemanticDiagnostics moved_again(std::move(moved));
  same(moved_again);

  // Equality reads the messages: one name differs, every range is the same.
  auto other_parse = zarn_syntax::parse_text("let unusedx = 1;\n" + source.substr(source.find('\n') + 1));
  const SemanticDiagnostics other = diagnostics(lowering::lower_file(other_parse));
  // With equal counts, the inequality that follows must come from the contents and not from a
  // missing entry.
  ASSERT_EQ(other.size(), copied.size());
  EXPECT_NE(other, copied);
  // No input and no work must look alike: an empty source gives a result equal to a
  // default-constructed one.
  EXPECT_EQ(SemanticDiagnostics(), diagnostics(lowering::lower_file(zarn_syntax::parse_text(""))));
}

// Passes if every call returns; the diagnostics are discarded. The inputs stop in the middle of a
// construct, leave out names, or begin with bytes that cannot start a UTF-8 character.
TEST(DiagnosticsRobustness, GarbledSource) {
  for (std::string_view text : {"if", "while (", "do {", "import", "export", "/// @param\nfn",
                                "fn f(,,) { f!(", "\x80\x81 if true"}) {
    diagnose(text);
  }
}

}  // namespace
}  // namespace zarn_hir
