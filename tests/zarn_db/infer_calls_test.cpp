// Call targets, call signatures, function pointers and expected types:
// table tests of the signature operations and marked fixtures through the
// whole inference.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/calls/receivers.h"
#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/propagation.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {
namespace {

using calls::selection::dedup_callable_targets;
using calls::selection::select_best_callable_targets;
using calls::signatures::merge_function_candidate_signatures;
using calls::signatures::signature_from_type;
using calls::targets::CallableTarget;
using testing::infer_source;
using testing::marked_types;
using testing::symbol_type_text;
using zarn_hir::FunctionTypeRef;
using Types = std::vector<std::string>;

// A text that fails to parse records a non-fatal failure naming the text, then yields Unknown, so
// the remaining checks of the test still run.
TypeRef ty(std::string_view text) {
  auto type = zarn_hir::ty::parse_type_ref(text);
  EXPECT_TRUE(type) << text;
  return type ? *type : TypeRef::Unknown;
}
// Expects text that spells a function type, since the signature is taken straight from the parsed
// type.
FunctionTypeRef sig(std::string_view text) { return ty(text).signature(); }
// Writes an absent signature as "-", so that "no signature" and a concrete one can be compared,
// and printed on failure, as plain strings.
std::string text(const std::optional<FunctionTypeRef>& signature) {
  return signature ? zarn_hir::ty::format(*signature) : "-";
}

TEST(CallSignatures, FromTypeAndMerge) {
  // One known argument against two parameters: the arity does not fit, so no signature comes back.
  // With a null argument list, as in the next check, arity is not tested and the signature is
  // returned unchanged.
  const ArgTypeList one{TypeRef::Int};
  EXPECT_EQ(text(signature_from_type(ty("fun(int, int) -> int"), &one, {})), "-");
  EXPECT_EQ(text(signature_from_type(ty("fun(int, int) -> int"), nullptr, {})),
            "fun(int, int) -> int");
  // A bare function pointer type says nothing about parameters or result, so there is no signature
  // to take.
  EXPECT_EQ(text(signature_from_type(TypeRef::FnPtr, nullptr, {})), "-");
  // A union of function types yields nothing even though both members take one parameter. Only the
  // ambiguous form below is merged, so the two kinds of joined type must not be swapped here.
  const TypeRef functions = TypeRef::union_of({ty("fun(int) -> int"), ty("fun(string) -> int")});
  EXPECT_EQ(text(signature_from_type(functions, nullptr, {})), "-");

  // Equal arity lets the members merge position by position: the parameters int and string become
  // ambiguous<int | string>, while the two equal results stay a plain int.
  const TypeRef same_arity = TypeRef::ambiguous({ty("fun(int) -> int"), ty("fun(string) -> int")});
  EXPECT_EQ(text(signature_from_type(same_arity, nullptr, {})),
            "fun(ambiguous<int | string>) -> int");
  // One parameter against none leaves no common parameter list, so the merge gives up instead of
  // picking a member.
  const TypeRef other_arity = TypeRef::ambiguous({ty("fun(int) -> int"), ty("fun() -> int")});
  EXPECT_EQ(text(signature_from_type(other_arity, nullptr, {})), "-");

  EXPECT_EQ(text(merge_function_candidate_signatures(
                {sig("fun(int) -> int"), sig("fun(string) -> int")}, std::nullopt)),
            "fun(ambiguous<int | string>) -> int");
  // The last argument is the wanted arity. With 2, the one-parameter candidate is dropped before
  // merging, so the result is bool alone and not a mix of int and bool.
  EXPECT_EQ(text(merge_function_candidate_signatures(
                {sig("fun(int) -> int"), sig("fun(int, int) -> bool")}, 2)),
            "fun(int, int) -> bool");
  // The same candidates without a wanted arity keep both lengths, and lists of one and two
  // parameters cannot be merged.
  EXPECT_EQ(text(merge_function_candidate_signatures(
                {sig("fun(int) -> int"), sig("fun(int, int) -> bool")}, std::nullopt)),
            "-");
  EXPECT_EQ(text(merge_function_candidate_signatures({}, std::nullopt)), "-");
}

TEST(CallSignatures, SelectionAndDedup) {
  const std::vector<CallableTarget> targets{
      {sig("fun(int) -> int"), std::nullopt},
      {sig("fun(string) -> string"), std::nullopt},
      {sig("fun(int, int) -> int"), std::nullopt},
  };
  // An argument of unknown type is an empty entry, but it still counts: the list has length two,
  // which only the third target accepts.
  const ArgTypeList two{TypeRef::Int, std::nullopt};
  EXPECT_EQ(select_best_callable_targets(targets, &two).size(), 1u);
  // No target takes three arguments, and the selection returns nothing instead of falling back to
  // the nearest arity.
  const ArgTypeList three{TypeRef::Int, TypeRef::Int, TypeRef::Int};
  EXPECT_TRUE(select_best_callable_targets(targets, &three).empty());
  // Unknown fits int and string equally well, so both one-parameter targets tie and are kept. The
  // two-parameter one is out by arity.
  const ArgTypeList vague{TypeRef::Unknown};
  EXPECT_EQ(select_best_callable_targets(targets, &vague).size(), 2u);
  // A string argument breaks that tie: the string overload matches better than the int one and is
  // returned alone.
  const ArgTypeList text_arg{TypeRef::String};
  auto best = select_best_callable_targets(targets, &text_arg);
  // This has to be a fatal check, because the next line indexes the first element.
  ASSERT_EQ(best.size(), 1u);
  EXPECT_EQ(best[0].signature.ret, TypeRef::String);
  // A null argument list means the arguments are not known at all, so nothing is filtered out. It
  // differs from an empty list, which means a call with zero arguments.
  EXPECT_EQ(select_best_callable_targets(targets, nullptr).size(), 3u);

  // The symbol is part of a target's identity: both targets have the signature fun() -> int, yet
  // the four entries reduce to two, one with a symbol and one without.
  const CallableTarget with_symbol{sig("fun() -> int"), zarn_hir::SymbolId(0)};
  const CallableTarget without{sig("fun() -> int"), std::nullopt};
  EXPECT_EQ(dedup_callable_targets({with_symbol, without, with_symbol, without}).size(), 2u);
}

TEST(CallSignatures, ReceiverMatching) {
  using objects::receiver_matches_method_type;
  // A nullable receiver is matched by the type it wraps.
  EXPECT_TRUE(receiver_matches_method_type(ty("int?"), TypeRef::Int));
  EXPECT_TRUE(receiver_matches_method_type(TypeRef::Unknown, ty("Point")));
  // Type arguments are compared as written: T is no wildcard here, so int does not match it. When
  // either side is written without arguments, as in the next two checks, the name alone decides.
  EXPECT_FALSE(receiver_matches_method_type(ty("Box<int>"), ty("Box<T>")));
  EXPECT_TRUE(receiver_matches_method_type(ty("Box<int>"), ty("Box")));
  EXPECT_TRUE(receiver_matches_method_type(ty("Point"), ty("Point<T>")));
  // One matching member is enough for a union receiver.
  EXPECT_TRUE(receiver_matches_method_type(ty("int | Point"), ty("Point")));
  EXPECT_FALSE(receiver_matches_method_type(TypeRef::String, TypeRef::Int));
  EXPECT_FALSE(receiver_matches_method_type(ty("array<int>"), ty("array<string>")));
}

TEST(CallSignatures, ExpectedObjectFieldType) {
  using propagation::expected_object_field_type;
  auto field = [](const TypeRef& expected, std::string_view name) {
    auto type = expected_object_field_type(expected, name);
    return type ? zarn_hir::ty::format(*type) : std::string("-");
  };
  const TypeRef object = TypeRef::object({{"a", TypeRef::String}});
  // A map with string keys gives its value type for whatever field is asked for, while the
  // int-keyed map below gives no expectation for a named field.
  EXPECT_EQ(field(ty("map<string, int>"), "a"), "int");
  EXPECT_EQ(field(ty("map<int, int>"), "a"), "-");
  EXPECT_EQ(field(TypeRef::nullable(object), "a"), "string");
  EXPECT_EQ(field(object, "b"), "-");
  // A union joins the answers of its members: string from the object's own field, int from the
  // map's value type. The same two members in an ambiguous type give no expectation at all.
  EXPECT_EQ(field(TypeRef::union_of({object, ty("map<string, int>")}), "a"), "string | int");
  EXPECT_EQ(field(TypeRef::ambiguous({object, ty("map<string, int>")}), "a"), "-");
}

TEST(InferCalls, LocalOverloadsFunctionPointersAndCallShift) {
  // The marks $[ and $] enclose the expressions whose types are listed. `foo` has no annotation,
  // so the int in the type of Fn("foo") comes from the calls made through `fp`. In call!(fp, 1)
  // the pointer is taken off the front and only 1 is matched against the parameters; call!() has
  // no callee left and gets no type.
  EXPECT_EQ(marked_types(R"zarn(
fn f(a) { 1 } fn f(a, b) { "s" }
let x = $[f(1)$]; let y = $[f(1, 2)$];
fn foo(a) { "s" }
let p = $[Fn("foo")$];
let fp = Fn("foo");
let r = $[fp(1)$];
let r2 = $[call!(fp, 1)$];
let r3 = $[fp.call(1)$];
let z = $[call!()$];
)zarn"),
            (Types{"f(1): int", "f(1, 2): string", "Fn(\"foo\"): fun(int) -> string",
                   "fp(1): string", "call!(fp, 1): string", "fp.call(1): string", "call!(): -"}));
}

// Fn gets a signature only from a quoted literal naming exactly one known function. A variable, a
// missing argument, an overloaded name such as `two`, an unknown name and a backtick string all
// fall back to the bare Fn type. `one` is never called, so its parameter and result stay unknown.
TEST(InferCalls, FnPointerTyping) {
  EXPECT_EQ(marked_types(R"zarn(
fn one(a) { a } fn two(a) { 1 } fn two(a, b) { 2 }
let n = "one";
let a = $[Fn("one")$]; let b = $[Fn(n)$]; let c = $[Fn()$]; let d = $[Fn("two")$];
let e = $[Fn("missing")$]; let f = $[Fn(`one`)$]; let g = $[Fn("timestamp")$];
)zarn"),
            (Types{"Fn(\"one\"): fun(unknown) -> unknown", "Fn(n): Fn", "Fn(): Fn",
                   "Fn(\"two\"): Fn", "Fn(\"missing\"): Fn", "Fn(`one`): Fn",
                   "Fn(\"timestamp\"): fun() -> timestamp"}));
}

// The first call sees only the write before it and returns string. The second follows both writes,
// and the later one joins the earlier instead of replacing it, hence ambiguous<string | int>.
TEST(InferCalls, LaterWritesOfAPointerAreNotSeen) {
  EXPECT_EQ(marked_types(R"zarn(
fn s() { "s" } fn i() { 1 }
let fp = Fn("s");
let a = $[fp()$];
fp = Fn("i");
let b = $[fp()$];
)zarn"),
            (Types{"fp(): string", "fp(): ambiguous<string | int>"}));
}

TEST(InferCalls, HostGlobalsAndExternalSignatures) {
  zarn_hir::ExternalSignatureIndex external;
  external.signatures["ext"] = ty("fun(int) -> string");
  external.signatures["blob"] = ty("fun(string) -> bool");
  auto inferred = infer_source(R"zarn(
let a = ext(1);
let b = blob(3);
let c = blob();
let d = blob("x");
)zarn",
                               external);
  EXPECT_EQ(symbol_type_text(inferred, "a"), "string");
  // The host function's overloads come first, the external signature of the
  // same name is one more target where its arity fits.
  EXPECT_EQ(symbol_type_text(inferred, "b"), "ambiguous<blob | bool>");
  // With no argument the one-parameter external signature does not fit, so only the host result
  // remains.
  EXPECT_EQ(symbol_type_text(inferred, "c"), "blob");
  EXPECT_EQ(symbol_type_text(inferred, "d"), "ambiguous<blob | bool>");
}

// Both `twice` functions could serve the call, but the one typed for int wins over the untyped
// one, giving int and not string. No `tag` is defined in the source: it is a built-in method
// available on any receiver.
TEST(InferCalls, MethodCalls) {
  EXPECT_EQ(marked_types(R"zarn(
let x = 1;
fn int.twice() { this * 2 }
fn twice() { "untyped" }
let a = $[x.twice()$];
let b = $[x.tag()$];
)zarn"),
            (Types{"x.twice(): int", "x.tag(): int"}));
}

TEST(InferCalls, MethodCallOnAFieldAccessIsNotACallOfTheReceiver) {
  auto inferred = infer_source("fn helper(a) { a }\nlet r = helper.m(1);\nlet s = helper.tag();");
  // Had `helper.m(1)` been taken for a call of `helper`, the argument 1 would have typed `a` as
  // int.
  EXPECT_EQ(symbol_type_text(inferred, "a"), "-");
  EXPECT_EQ(symbol_type_text(inferred, "r"), "-");
  EXPECT_EQ(symbol_type_text(inferred, "s"), "int");
}

// A Dynamic receiver might be a Point or not, so the results of the typed and the untyped `size`
// are both kept. A known Point takes the typed method alone, and the undefined `q` gets no type.
TEST(InferCalls, TypedMethodsBeforeUntypedOnVagueReceivers) {
  EXPECT_EQ(marked_types(R"zarn(
/// @type Point
let p = 1;
fn Point.size() { 1 }
fn size() { "untyped" }
/// @param u Dynamic
fn vague(u) { $[u.size()$] }
vague(x);
let a = $[p.size()$];
let b = $[q.size()$];
)zarn"),
            (Types{"u.size(): ambiguous<int | string>", "p.size(): int", "q.size(): -"}));
}

TEST(InferCalls, ImportedMethodsMatchTheReceiver) {
  using calls::targets::imported_method_targets_for_name;
  const std::vector<ImportedMethodSignature> methods{
      {"grow", sig("fun(int) -> int"), TypeRef::Int},
      {"grow", sig("fun(string) -> string"), TypeRef::Int},
      {"grow", sig("fun() -> float"), TypeRef::String},
  };
  // The lookups append to this list and do not reset it, so it is cleared before each independent
  // check.
  std::vector<CallableTarget> targets;
  const ArgTypeList text_arg{TypeRef::String};
  // The receiver leaves the two int methods, and the string argument then picks the second of
  // them. Without arguments both remain, and an unknown receiver also lets in the method on
  // string.
  imported_method_targets_for_name(methods, "grow", TypeRef::Int, &text_arg, targets);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(targets[0].signature.ret, TypeRef::String);
  targets.clear();
  imported_method_targets_for_name(methods, "grow", TypeRef::Int, nullptr, targets);
  EXPECT_EQ(targets.size(), 2u);
  targets.clear();
  imported_method_targets_for_name(methods, "grow", TypeRef::Unknown, nullptr, targets);
  EXPECT_EQ(targets.size(), 3u);
  targets.clear();
  // The three calls below share one list, so its final size of one shows that `tag` with an
  // argument and the name `other` added nothing.
  const ArgTypeList none;
  calls::targets::builtin_universal_method_targets("tag", &none, targets);
  calls::targets::builtin_universal_method_targets("tag", &text_arg, targets);
  calls::targets::builtin_universal_method_targets("other", nullptr, targets);
  ASSERT_EQ(targets.size(), 1u);
  EXPECT_EQ(text(targets[0].signature), "fun() -> int");
}

TEST(InferCalls, ExpectedTypes) {
  // Nested marks are listed in the order they close, inner before outer. An expectation fills in
  // what is unknown but does not override a known type: [1.5] stays array<float> under array<int>.
  // Under the expected int, the undefined `y` becomes int, while [] stays an array of unknown
  // elements.
  EXPECT_EQ(marked_types(R"zarn(
/// @type array<int>
let a = $[[]$];
/// @type array<int>
let b = $[[1.5]$];
/// @type map<string, int>
let m = $[#{a: $[[]$], b: $[y$]}$];
/// @param f fun(int) -> bool
fn apply(f) { f(1) }
apply($[|v| $[v$] > 0$]);
/// @return array<string>
fn g() { return $[[]$]; }
let e = $[g()$];
)zarn"),
            (Types{"[]: array<int>", "[1.5]: array<float>", "[]: array<unknown>", "y: int",
                   "#{a: [], b: y}: #{ a: array<unknown>, b: int }", "v: int",
                   "|v| v > 0: fun(int) -> bool", "[]: array<string>", "g(): array<string>"}));
}

// For `u`, the expectations array<int> and array<float> meet in a single array<int | float>, not
// in a union of two arrays.
TEST(InferCalls, ExpectedFieldTypesThroughUnionsNullablesAndOwnReads) {
  // The expectation of a field comes from every member of a union (joined
  // on the way), through nullable wrappers and nested maps; a variable
  // whose value reads the variable itself keeps receiving its own type
  // while the walk merges into it.
  EXPECT_EQ(marked_types(R"zarn(
/// @type map<string, array<int>> | map<string, array<float>>
let u = #{a: $[[]$]};
/// @type map<string, array<int>>?
let n = #{a: $[[]$]};
/// @type map<string, map<string, array<bool>>>
let m = #{k: #{c: $[[]$]}};
/// @type map<string, array<int>>
let s = #{s: $[[]$]};
s = #{s: $[s.s$], t: $[s$]};
)zarn"),
            (Types{"[]: array<int | float>", "[]: array<int>", "[]: array<bool>", "[]: array<int>",
                   "s.s: array<int>", "s: map<string, array<int>>"}));
}

TEST(InferCalls, ExpectedTypesReachEveryPartOfLargeLiterals) {
  // An expectation pushed into more parts than the short list of those seen
  // holds, then into a small literal and a large one again: every part gets
  // the expected element once, whatever the flow before it pushed into.
  for (std::size_t items : {3u, 16u, 17u, 40u}) {
    std::string items_text;
    for (std::size_t i = 0; i < items; ++i) items_text += i == 0 ? "[]" : ", []";
    const std::string source = "/// @type array<array<int>>\nlet a = [" + items_text +
                               "];\n/// @type array<string>\nlet b = [];\n"
                               "/// @type map<string, array<float>>\nlet c = #{x: [], y: [" +
                               items_text + "]};\nlet d = [];\n";
    auto inferred = infer_source(source);
    EXPECT_EQ(symbol_type_text(inferred, "a"), "array<array<int>>") << items;
    EXPECT_EQ(symbol_type_text(inferred, "b"), "array<string>") << items;
    // `d` has no annotation, so a type other than array<unknown> would mean that an expectation
    // from an earlier literal had leaked into it.
    EXPECT_EQ(symbol_type_text(inferred, "d"), "array<unknown>") << items;
    // Every `[]` inside `a` holds the expected element type.
    std::size_t typed = 0;
    // The search ends at the annotation of `b`, so only the empty arrays inside `a` are visited.
    for (std::size_t at = source.find("[]"); at < source.find("\n/// @type array<string>");
         at = source.find("[]", at + 1)) {
      const zarn_hir::TextRange range{static_cast<zarn_hir::TextSize>(at),
                                      static_cast<zarn_hir::TextSize>(at + 2)};
      EXPECT_EQ(expr_type_text(inferred, range), "array<int>") << items << " at " << at;
      ++typed;
    }
    // Guards against a search that finds too few arrays and so passes without checking them.
    EXPECT_EQ(typed, items);
  }
}

TEST(InferCalls, RecursiveDefinitionsSettle) {
  // Function symbols written from themselves or from each other, variables
  // written from each other: every expansion meets a symbol it is already
  // expanding and stops there.
  for (std::string_view source : {
           "fn f() {} f = f; f();",
           "fn a() {} fn b() {} a = b; b = a; a(); b();",
           "let x = 1; let y = x; x = y; y = x; x(); y(1);",
           "let fp = Fn(\"fp\"); fp = fp; fp(); call!(fp);",
       }) {
    auto inferred = infer_source(source);
    EXPECT_LE(inferred.types.rounds, 8u) << source;
  }
  // Self-application has no finite type: the function type nests one level
  // per round until the driver's bounds stop it.
  EXPECT_LE(infer_source("fn f(g) { g(g) } f(f); let h = Fn(\"f\"); h(h); call!(h, h);")
                .types.rounds,
            200u);
  // Writing `f` from itself must not lose the function: the call still resolves to the original
  // body and gives int.
  EXPECT_EQ(symbol_type_text(infer_source("fn f() { 1 } f = f; let r = f();"), "r"), "int");
}

TEST(InferCalls, DeepCalleesAndExpectationsDoNotRecurseNatively) {
  // A parenthesised callee and an expected type pushed through nested
  // branches, k and 2k levels deep: both walks keep their own stacks.
  for (std::size_t depth : {500u, 1000u}) {
    const std::string callee =
        "fn f() { 1 }\nlet r = " + std::string(depth, '(') + "f" + std::string(depth, ')') + "();\n";
    EXPECT_EQ(symbol_type_text(infer_source(callee), "r"), "int") << depth;
    std::string branches = "/// @type array<int>\nlet a = ";
    for (std::size_t i = 0; i < depth; ++i) branches += "if c { ";
    branches += "[]";
    for (std::size_t i = 0; i < depth; ++i) branches += " }";
    branches += ";\n";
    auto inferred = infer_source(branches);
    // Only completion is checked here; the type of `a` is deliberately left out of the test.
    EXPECT_GE(inferred.types.rounds, 1u);
  }
}

TEST(InferCalls, LongChainsOfPointerVariablesStayBounded) {
  // A chain of 2,000 variables, each written from the previous one: the
  // resolution depth is bounded, so this neither overflows nor runs long.
  std::string source = "fn f() { 1 }\nlet v0 = Fn(\"f\");\n";
  for (int i = 1; i < 2000; ++i) {
    source += "let v" + std::to_string(i) + " = v" + std::to_string(i - 1) + ";\n";
  }
  // `v10` is ten steps from the pointer and must resolve to int. `r` starts from the far end of
  // the chain and has no expected type, since a bounded walk need not reach `v0`.
  source += "let r = v1999();\nlet s = v10();\n";
  auto inferred = infer_source(source);
  EXPECT_EQ(symbol_type_text(inferred, "s"), "int");
}

}  // namespace
}  // namespace zarn_db::infer
