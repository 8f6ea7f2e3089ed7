// Expression typing through marked fixtures: literals, containers, every
// operator class, compound assignment, control-flow values, functions and
// closures, for bindings, and the driver's propagation into symbols.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::infer {
namespace {

using testing::infer_source;
using testing::marked_types;
using testing::symbol_type_text;
using Types = std::vector<std::string>;

// Each `$[...$]` pair marks one expression, and the expected list holds one "text: type" entry per
// mark in source order, so a new mark needs its entry at the same position. The undeclared `x`
// adds nothing to its array, leaving `array<int>`, while the repeated key `a` keeps one field
// whose type joins both values, `int | string`.
TEST(InferExprs, LiteralsAndContainers) {
  EXPECT_EQ(marked_types(R"zarn(
let a = $[1$]; let b = $[1.5$]; let c = $["s"$]; let d = $['c'$]; let e = $[true$];
let f = $[[]$]; let g = $[[1, 2.0]$]; let h = $[[1, x]$];
let i = $[#{a: 1, b: "s"}$]; let j = $[#{a: 1, a: "s"}$]; let k = $[`t${a}`$];
)zarn"),
            (Types{"1: int", "1.5: float", "\"s\": string", "'c': char", "true: bool",
                   "[]: array<unknown>", "[1, 2.0]: array<int | float>", "[1, x]: array<int>",
                   "#{a: 1, b: \"s\"}: #{ a: int, b: string }",
                   "#{a: 1, a: \"s\"}: #{ a: int | string }", "`t${a}`: string"}));
}

// A "-" after the text means the expression got no type, as for `!"s"` and `"a" - 1`, where the
// operator does not fit its operand. Mixed `1 + 2.0` widens to float instead of forming a union,
// but adding two arrays does join their element types.
TEST(InferExprs, Operators) {
  EXPECT_EQ(marked_types(R"zarn(
let a = $[1 + 2.0$]; let b = $[1 + 2$]; let c = $[1 < 2$]; let d = $["a" + "b"$];
let e = $[1..3$]; let f = $[1..=3$]; let g = $[[1] + ["s"]$]; let h = $[1 == 2$];
let i = $[!true$]; let j = $[!"s"$]; let k = $[-1.5$]; let l = $[2 in [1]$];
let m = $["a" - 1$];
)zarn"),
            (Types{"1 + 2.0: float", "1 + 2: int", "1 < 2: bool", "\"a\" + \"b\": string",
                   "1..3: range", "1..=3: range=", "[1] + [\"s\"]: array<int | string>",
                   "1 == 2: bool", "!true: bool", "!\"s\": -", "-1.5: float", "2 in [1]: bool",
                   "\"a\" - 1: -"}));
}

TEST(InferExprs, AssignmentsAndSymbols) {
  auto inferred = infer_source(R"zarn(
let x = 1;
x += 1.5;
let s = "a";
s += "b";
let y = 1;
y = "t";
let n = (5);
)zarn");
  // A symbol's type joins the result of every write: `x` starts as int, and `x += 1.5` writes int
  // + float = float, giving `int | float`. For `s` both writes are strings, so the join stays a
  // single type.
  EXPECT_EQ(symbol_type_text(inferred, "x"), "int | float");
  EXPECT_EQ(symbol_type_text(inferred, "s"), "string");
  EXPECT_EQ(symbol_type_text(inferred, "y"), "int | string");
  EXPECT_EQ(symbol_type_text(inferred, "n"), "int");
  // The assignment expression has the type of the value just written, not the symbol's joined
  // type: `x += 1.5` is float although `x` itself would be `int | float`.
  EXPECT_EQ(marked_types("let x = 1; $[x = 5$]; $[x += 1.5$];"),
            (Types{"x = 5: int", "x += 1.5: float"}));
}

// An `if` without `else`, or with an empty branch, takes the type of the other branch and adds no
// unit. A `break` counts only for its nearest loop, so the outer of the two nested loops is string
// and not `string | int`. Unions list their members in the order the branches or arms are written.
TEST(InferExprs, ControlFlowValues) {
  // Loops are joined into their slot round by round: in the first round the
  // break value comes later in id order and has no type yet, so `while`
  // starts as unit and gains int after it.
  EXPECT_EQ(marked_types(R"zarn(
fn f(c) {
  let a = $[if c { 1 }$];
  let b = $[if c { 1 } else { 2.0 }$];
  let d = $[if c { } else { 1 }$];
  let e = $[loop { break 1; }$];
  let g = $[loop { }$];
  let h = $[loop { break; }$];
  let i = $[loop { if c { break 1; } break 2.0; }$];
  let j = $[while c { break 1; }$];
  let k = $[while c { }$];
  let l = $[for x in [1] { }$];
  let m = $[loop { loop { break 1; } break "s"; }$];
  let n = $[{ let z = 1; }$];
  let o = $[{ 1 }$];
  let p = $[switch c { 1 => "a", _ => 2 }$];
}
)zarn"),
            (Types{"if c { 1 }: int", "if c { 1 } else { 2.0 }: int | float",
                   "if c { } else { 1 }: int", "loop { break 1; }: int", "loop { }: never",
                   "loop { break; }: ()", "loop { if c { break 1; } break 2.0; }: int | float",
                   "while c { break 1; }: () | int", "while c { }: ()", "for x in [1] { }: ()",
                   "loop { loop { break 1; } break \"s\"; }: string", "{ let z = 1; }: -",
                   "{ 1 }: int", "switch c { 1 => \"a\", _ => 2 }: string | int"}));
}

TEST(InferExprs, FunctionsAndClosures) {
  auto inferred = infer_source(R"zarn(
fn f() { return 1; 2.0 }
fn g() { }
fn h() { return; }
fn k(a, b) { a }
k(1, true);
let c = |x| x + 1;
let d = || "s";
)zarn");
  // The tail after `return` is unreachable: it does not fall through.
  EXPECT_EQ(symbol_type_text(inferred, "f"), "fun() -> int");
  // An empty body and a bare `return;` both leave the return type unknown, not unit.
  EXPECT_EQ(symbol_type_text(inferred, "g"), "fun() -> unknown");
  EXPECT_EQ(symbol_type_text(inferred, "h"), "fun() -> unknown");
  // The parameters have no annotations; their types come from the arguments of `k(1, true)`. The
  // body's tail `a` then carries the int on into the return type.
  EXPECT_EQ(symbol_type_text(inferred, "k"), "fun(int, bool) -> int");
  EXPECT_EQ(symbol_type_text(inferred, "a"), "int");
  EXPECT_EQ(symbol_type_text(inferred, "b"), "bool");
  // Nothing calls this closure, so `x` stays unknown, and `x + 1` is unknown too instead of taking
  // int from the literal.
  EXPECT_EQ(symbol_type_text(inferred, "c"), "fun(unknown) -> unknown");
  EXPECT_EQ(symbol_type_text(inferred, "d"), "fun() -> string");
}

// What the loop runs over decides the binding: an array gives its element type, a string gives
// char, a range gives int. The second name of a pair is an int. Looping over an object gives its
// binding no type, shown as "-".
TEST(InferExprs, ForBindings) {
  auto inferred = infer_source(R"zarn(
for x in [1, 2] { }
for (c, i) in "abc" { }
for r in 0..10 { }
let m = #{a: 1};
for v in m { }
)zarn");
  EXPECT_EQ(symbol_type_text(inferred, "x"), "int");
  EXPECT_EQ(symbol_type_text(inferred, "c"), "char");
  EXPECT_EQ(symbol_type_text(inferred, "i"), "int");
  EXPECT_EQ(symbol_type_text(inferred, "r"), "int");
  EXPECT_EQ(symbol_type_text(inferred, "v"), "-");
}

// Indexing an array by a range keeps the array type, while an int index gives the element. With a
// literal key on an object the type is that field's alone: `"k"` gives int, without the bool of
// `j`.
TEST(InferExprs, IndexesFieldsAndPaths) {
  EXPECT_EQ(marked_types(R"zarn(
/// @type array<string>
let a = [];
let s = "abc";
/// @type map<string, int>
let m = #{};
const LIMIT = 10;
let b = $[a[0]$]; let c = $[a[1..2]$]; let d = $[s[0]$]; let e = $[m["k"]$];
let f = $[#{k: 1, j: true}["k"]$];
let g = $[(1).tag$]; let h = $[global::LIMIT$];
)zarn"),
            (Types{"a[0]: string", "a[1..2]: array<string>", "s[0]: char", "m[\"k\"]: int",
                   "#{k: 1, j: true}[\"k\"]: int", "(1).tag: int", "global::LIMIT: int"}));
}

TEST(InferExprs, AnnotationsJoinWithWrites) {
  auto inferred = infer_source(R"zarn(
/// @type int
let x = "s";
let y = 1;
)zarn");
  // The annotation does not override the initializer: both are joined, the annotated type first.
  // It applies only to the declaration it precedes, so `y` stays plain int.
  EXPECT_EQ(symbol_type_text(inferred, "x"), "int | string");
  EXPECT_EQ(symbol_type_text(inferred, "y"), "int");
}

TEST(InferExprs, ExternalSignaturesTypeUnresolvedNames) {
  zarn_hir::ExternalSignatureIndex external;
  // Signatures are keyed by the name as the source spells it, with `::` kept for paths. The parsed
  // type is dereferenced at once, so the text given here must be a valid type.
  external.signatures.emplace("ext", *zarn_hir::parse_type_ref("fun(int) -> string"));
  external.signatures.emplace("m::f", *zarn_hir::parse_type_ref("fun() -> int"));
  auto inferred = infer_source("let a = ext; let b = m::f;", external);
  // The name is only read, not called, so the symbol gets the whole function type and not its
  // return type.
  EXPECT_EQ(symbol_type_text(inferred, "a"), "fun(int) -> string");
  EXPECT_EQ(symbol_type_text(inferred, "b"), "fun() -> int");
}

}  // namespace
}  // namespace zarn_db::infer

namespace zarn_db::infer {
namespace {

TEST(InferObjects, StringLiteralValuesAndUnitLikeExpressions) {
  const auto fixture = zarn_test_support::parse_fixture(
      R"zarn(let a = $["a\nb"$]; let b = $[`x`$]; let c = $[1$]; let d = $[()$]; let e = $[(("s"))$];)zarn");
  const auto inferred = testing::infer_source(fixture.text());
  // Both lists grow by one entry per marked range, so the same position in each describes the same
  // expression.
  std::vector<std::string> values;
  std::vector<bool> unit_like;
  for (const auto& range : fixture.ranges_named("")) {
    auto expr = zarn_hir::expr_at(inferred.hir, zarn_hir::TextRange{range.start, range.end});
    ASSERT_TRUE(expr.has_value()) << range.start;
    auto value = objects::string_literal_value(inferred.hir, *expr);
    values.push_back(value ? std::string(*value) : "-");
    unit_like.push_back(objects::expr_is_unit_like(inferred.hir, inferred.types.expr_types, *expr));
  }
  // The value is the raw text between the quotes: the escape stays as a backslash and an `n`.
  // Interpolated strings and parenthesized literals give no value.
  EXPECT_EQ(values, (std::vector<std::string>{"a\\nb", "-", "-", "-", "-"}));
  EXPECT_EQ(unit_like, (std::vector<bool>{false, false, false, true, false}));
}

}  // namespace
}  // namespace zarn_db::infer
