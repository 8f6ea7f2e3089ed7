// Markdown documentation of the builtin catalog: representative documents
// against golden files, and the layout rules of the renderer.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/builtin/signatures/docs.h"
#include "zarn_db/builtin/signatures/globals.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/signatures/types.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"
#include "zarn_test_support/golden.h"

namespace zarn_db::builtin::signatures {
namespace {

using docs::BuiltinCallableOverloadDoc;
using docs::ParamDoc;
using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

// Renders the documentation of builtins and compares the exact text, first with golden files, then
// with strings written out in the tests. Small helpers feed the tests: type text is parsed into
// type values and signatures, and finished documents are looked up by name in the catalog. The
// remaining tests call the renderer directly with made-up names, signatures and summaries, so
// their expected text does not depend on catalog wording. Table rows are built in full before
// their loop compares them, with a scoped trace or message naming the row that failed.
std::string golden_path(std::string_view name) {
  return std::string(ZARN_TEST_DATA_DIR) + "/builtin/" + std::string(name) + ".md";
}

// A failed parse is recorded without stopping the test, with the offending text in the message,
// and Unknown stands in so that the caller still gets a value.
TypeRef ty(std::string_view text) {
  auto parsed = zarn_hir::parse_type_ref(text);
  EXPECT_TRUE(parsed.has_value()) << text;
  return parsed.value_or(TypeRef::Unknown);
}

// The text starts at the parameter list, because the keyword is put in front here: "(int) -> int"
// is parsed as "fun(int) -> int" and the signature is taken from that function type.
FunctionTypeRef sig(std::string_view text) { return ty("fun" + std::string(text)).signature(); }

// Returns the documentation held by the first overload of the first method with this name, so a
// matching method needs at least one overload. The result is a reference reached through the type
// argument; callers that pass a temporary copy the string within the same full expression.
const std::string& method_docs(const HostType& type, std::string_view name) {
  for (const HostFunction& method : type.methods) {
    if (method.name == name) return *method.overloads.front().docs;
  }
  ADD_FAILURE() << "no method " << name;
  // ADD_FAILURE does not leave the function, so something must still be returned. A static string
  // keeps the reference valid after the return.
  static const std::string empty;
  return empty;
}

const std::string& global_docs(std::string_view name) {
  // The catalog is built on the first call and kept, because the function hands out references
  // reached through it. With an ordinary local vector they could dangle as soon as the call
  // returned.
  static const std::vector<HostFunction> functions = globals::builtin_global_functions();
  for (const HostFunction& function : functions) {
    if (function.name == name) return *function.overloads.front().docs;
  }
  ADD_FAILURE() << "no global " << name;
  static const std::string empty;
  return empty;
}

// Puts a newline between parts and none after the last, so an empty part becomes a blank line:
// {"a", "", "b"} gives "a\n\nb".
std::string lines(std::initializer_list<std::string_view> parts) {
  std::string out;
  // A flag is used instead of testing whether the output is empty, since an empty first part must
  // still be followed by its newline: {"", "a"} gives "\na".
  bool first = true;
  for (std::string_view part : parts) {
    if (!first) out += '\n';
    first = false;
    out += part;
  }
  return out;
}

TEST(BuiltinDocs, RepresentativeDocumentsMatchGoldens) {
  // The topic functions take operand types by address, so these two are named locals that outlive
  // the calls below.
  const TypeRef int_type = TypeRef::Int;
  const TypeRef array_type = ty("array<int>");
  const struct {
    // Doubles as the golden file's base name: "type_int" is compared with builtin/type_int.md
    // under the test data directory. Renaming a row therefore means renaming its file.
    std::string_view name;
    // Owns a copy, because several rows read their text from a topic result that is gone once the
    // table has been initialised.
    std::string text;
  } documents[] = {
      {"type_int", *types::builtin_int_type().docs},
      {"method_array_push", method_docs(types::builtin_array_type(), "push")},
      {"method_string_pop", method_docs(types::builtin_string_type(), "pop")},
      {"global_blob", global_docs("blob")},
      {"global_sleep", global_docs("sleep")},
      {"universal_is_shared", *methods::builtin_universal_method_docs("is_shared")},
      {"topic_indexer_array", topics::builtin_indexer_topic(array_type, &int_type)->docs},
      {"topic_unary_minus",
       topics::builtin_unary_operator_topic(zarn_hir::UnaryOperator::Minus, &int_type)->docs},
      {"topic_binary_in",
       topics::builtin_binary_operator_topic(zarn_hir::BinaryOperator::In, &int_type, &array_type)
           ->docs},
      {"topic_property_tag", topics::builtin_property_access_topic(int_type, "tag")->docs},
      {"topic_assignment_add",
       topics::builtin_assignment_operator_topic(zarn_hir::AssignOperator::AddAssign, &int_type,
                                                 &int_type)
           ->docs},
  };
  for (const auto& document : documents) {
    SCOPED_TRACE(document.name);
    zarn_test_support::expect_golden(golden_path(document.name), document.text);
    // Documents use bare line feeds and do not end with one. Both rules are checked on the
    // rendered text itself, apart from the golden comparison.
    EXPECT_EQ(document.text.find('\r'), std::string::npos);
    EXPECT_NE(document.text.back(), '\n');
  }
}

// The lookup reads the first overload's documentation, yet the expected text covers both forms, so
// that one string has to hold the document of the whole function. In the closing examples a blank
// line separates the two overloads' groups, while the two radix examples, from one overload, stay
// together.
TEST(BuiltinDocs, OverloadedGlobalRendersEveryOverloadAndTheJoinedExamples) {
  const std::string expected = lines({
      "Parse a string into an integer value, optionally using a custom radix.",
      "",
      "## Usage",
      "```zarn",
      "parse_int(text)",
      "parse_int(text, radix)",
      "```",
      "",
      "## Overloads",
      "### `parse_int(text)`",
      "Parse a string as a base-10 integer.",
      "#### Parameters",
      "- `text`: String containing the integer representation to parse.",
      "#### Example",
      "```zarn",
      R"(let answer = parse_int("42");)",
      "// answer == 42",
      "```",
      "",
      "### `parse_int(text, radix)`",
      "Parse a string as an integer using a custom radix.",
      "#### Parameters",
      "- `text`: String containing the integer representation to parse.",
      "- `radix`: Numeric base used to interpret the string, such as 2, 10, or 16.",
      "#### Example",
      "```zarn",
      R"(let hex = parse_int("ff", 16);)",
      "// hex == 255",
      R"(let binary = parse_int("1010", 2);)",
      "// binary == 10",
      "```",
      "",
      "## Examples",
      "```zarn",
      R"(let answer = parse_int("42");)",
      "// answer == 42",
      "",
      R"(let hex = parse_int("ff", 16);)",
      "// hex == 255",
      R"(let binary = parse_int("1010", 2);)",
      "// binary == 10",
      "```",
      "",
      "## Official Zarn Reference",
      "[Zarn Book](https://zarn-lang.org/book/language/num-fn.html)",
  });
  EXPECT_EQ(global_docs("parse_int"), expected);
}

TEST(BuiltinDocs, SingleFormLayoutAndGeneratedExamples) {
  // Passing no examples makes the callable renderer write its own from the signatures. With no
  // signatures either, the usage and example sections disappear altogether.
  const std::vector<std::string_view> none;
  // The signatures are named so that the pointer and length pairs in the table refer to live
  // objects during each call.
  const FunctionTypeRef unit_sig = sig("(int, string) -> ()");
  const FunctionTypeRef array_sig = sig("(int, string) -> array<int>");
  const FunctionTypeRef no_params_unit = sig("() -> ()");
  const FunctionTypeRef no_params_int = sig("() -> int");
  // Callables and topics end with exactly this text. Type documents add a middle dot and the type
  // name in backquotes, so those rows spell out their ending.
  const std::string reference = "## Official Zarn Reference\n[Zarn Book](https://zarn-lang.org/book/p.html)";
  struct Case {
    std::string_view name;
    std::string actual;
    std::string expected;
  };
  // Generated calls fill parameters with sample values, so (int, string) becomes f(1, "text"). A
  // unit result gives a bare call, any other result shown here is bound with let. A summary of
  // white space still keeps its place, which is why that expected text opens with two newlines.
  const Case cases[] = {
      {"type without examples: summary and type reference only",
       docs::builtin_type_docs("widget", "  A widget.\n", none, "p.html"),
       "A widget.\n\n## Official Zarn Reference\n"
       "[Zarn Book](https://zarn-lang.org/book/p.html) \u00b7 `widget`"},
      {"summary trimmed of Unicode white space, invalid UTF-8 kept",
       docs::builtin_type_docs("t", "\u00a0\u3000 Bad \xff\xe2\x80.\u2028\u205f\n", none, "p.html"),
       "Bad \xff\xe2\x80.\n\n## Official Zarn Reference\n"
       "[Zarn Book](https://zarn-lang.org/book/p.html) \u00b7 `t`"},
      {"callable without signatures or examples",
       docs::builtin_global_docs("f", {}, "Does f.", none, "p.html"), "Does f.\n\n" + reference},
      {"empty summary leaves an empty first section",
       docs::builtin_global_docs("f", {&no_params_int, 1}, " \t\n", none, "p.html"),
       "\n\n## Usage\n```zarn\nf()\n```\n\n## Examples\n```zarn\nlet result = f();\n"
       "// returns: int\n```\n\n" + reference},
      {"global returning unit",
       docs::builtin_global_docs("f", {&unit_sig, 1}, "Does f.", none, "p.html"),
       "Does f.\n\n## Usage\n```zarn\nf(1, \"text\")\n```\n\n## Examples\n```zarn\n"
       "f(1, \"text\");\n// returns: ()\n```\n\n" + reference},
      {"global returning an array",
       docs::builtin_global_docs("f", {&array_sig, 1}, "Does f.", none, "p.html"),
       "Does f.\n\n## Usage\n```zarn\nf(1, \"text\")\n```\n\n## Examples\n```zarn\n"
       "let result = f(1, \"text\");\n// returns: array<int>\n```\n\n" + reference},
      {"method of string, two signatures, one receiver line",
       [&] {
         // The lambda gives the array a scope that lasts through the call. Both signatures lack
         // parameters, so the usage line appears twice without merging; the examples differ by
         // result type and share a single receiver declaration.
         const FunctionTypeRef sigs[] = {no_params_unit, no_params_int};
         return docs::builtin_method_docs("string", "m", sigs, "Does m.", none, "p.html");
       }(),
       "Does m.\n\n## Usage\n```zarn\n\"hello\".m()\n\"hello\".m()\n```\n\n## Examples\n```zarn\n"
       "let value = \"hello\";\nvalue.m();\n// result: mutates the receiver in place\n"
       "let result = value.m();\n// returns: int\n```\n\n" + reference},
      {"method of an unlisted receiver type uses value",
       docs::builtin_method_docs("any", "m", {&no_params_int, 1}, "Does m.", none, "p.html"),
       "Does m.\n\n## Usage\n```zarn\nvalue.m()\n```\n\n## Examples\n```zarn\n"
       "let value = value;\nlet result = value.m();\n// returns: int\n```\n\n" + reference},
      {"given example lines are kept and receivers are not parenthesised",
       [&] {
         const FunctionTypeRef hypot = sig("(int | float) -> float");
         // Supplied lines replace the generated example, and the empty entry survives as a blank
         // line. The union parameter still shows up in the usage line, as 1, the sample for its
         // first member.
         const std::vector<std::string_view> examples{"let x = 1;", "", "// x == 1"};
         return docs::builtin_method_docs("float", "hypot", {&hypot, 1}, "H.", examples, "p.html");
       }(),
       "H.\n\n## Usage\n```zarn\n3.14.hypot(1)\n```\n\n## Examples\n```zarn\nlet x = 1;\n\n"
       "// x == 1\n```\n\n" + reference},
      {"topic", docs::builtin_topic_docs("T.", std::vector<std::string_view>{"a;"}, none, "p.html"),
       "T.\n\n## Usage\n```zarn\na;\n```\n\n" + reference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.actual, c.expected);
  }
}

TEST(BuiltinDocs, OverloadedLayoutRules) {
  const std::string reference = "## Official Zarn Reference\n[Zarn Book](https://zarn-lang.org/book/p.html)";
  const std::vector<ParamDoc> x_param{{"x", "  The x.  "}};
  // Every overload gets the signature (int) -> int whatever its parameter docs say. Those with no
  // parameter docs are expected as 42.f(), which shows that the invocation is built from the
  // documented names and not from the signature.
  const auto overload = [](std::vector<ParamDoc> params, std::vector<std::string_view> examples,
                           std::string_view summary = "S.") {
    return BuiltinCallableOverloadDoc{sig("(int) -> int"), summary, std::move(params),
                                      std::move(examples)};
  };
  struct Case {
    std::string_view name;
    std::vector<BuiltinCallableOverloadDoc> overloads;
    std::string expected;
  };
  // Unlike the single form, overloads without examples get none generated. An overload lacking
  // examples adds no separator of its own: a1, a2, then nothing, then c1 gives a1, a2, one blank
  // line, c1. When the last overload is the one lacking them, the blank line after a1 remains. An
  // empty summary keeps its line, hence three newlines after that heading.
  const Case cases[] = {
      {"no overloads: summary and reference", {}, "Sum.\n\n" + reference},
      {"same parameter names repeat the usage line and the heading",
       {overload(x_param, {}), overload(x_param, {})},
       "Sum.\n\n## Usage\n```zarn\n42.f(x)\n42.f(x)\n```\n\n## Overloads\n"
       "### `42.f(x)`\nS.\n#### Parameters\n- `x`: The x.\n\n"
       "### `42.f(x)`\nS.\n#### Parameters\n- `x`: The x.\n\n" + reference},
      {"examples of A, none of B, C: one empty line between groups",
       {overload({}, {"a1", "a2"}), overload({}, {}, ""), overload({}, {"c1"})},
       "Sum.\n\n## Usage\n```zarn\n42.f()\n42.f()\n42.f()\n```\n\n## Overloads\n"
       "### `42.f()`\nS.\n#### Example\n```zarn\na1\na2\n```\n\n"
       "### `42.f()`\n\n\n"
       "### `42.f()`\nS.\n#### Example\n```zarn\nc1\n```\n\n"
       "## Examples\n```zarn\na1\na2\n\nc1\n```\n\n" + reference},
      {"last overload without examples leaves a trailing empty line",
       {overload({}, {"a1"}), overload({}, {})},
       "Sum.\n\n## Usage\n```zarn\n42.f()\n42.f()\n```\n\n## Overloads\n"
       "### `42.f()`\nS.\n#### Example\n```zarn\na1\n```\n\n"
       "### `42.f()`\nS.\n\n## Examples\n```zarn\na1\n\n```\n\n" + reference},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The receiver type "int" supplies the 42 seen in each invocation, and the padded summary is
    // expected trimmed to "Sum.".
    EXPECT_EQ(docs::builtin_method_overload_docs("int", "f", "  Sum.\n", c.overloads, "p.html"),
              c.expected);
  }
  // Global functions show no receiver.
  EXPECT_EQ(docs::invocation_from_param_docs("g", x_param, std::nullopt), "g(x)");
}

TEST(BuiltinDocs, ExampleValuesAndLabelsByType) {
  struct Case {
    TypeRef type;
    std::string_view example;
    std::string_view label;
  };
  // The field names here differ from those in the expected sample, which shows that object types
  // get a fixed map literal and the plain label "map" whatever their fields.
  const TypeRef object = TypeRef::object({{"a", TypeRef::Int}, {"b", TypeRef::String}});
  // A union takes its sample from the first member that is not unit: "() | string" gives "text",
  // and "() | ()" falls back to (). Never is not skipped, so "never | int" gives () as well.
  // Containers nest the sample of their element, [[1]] for array<array<int>>, while a named
  // generic type loses its arguments in both columns.
  const Case cases[] = {
      {TypeRef::Unknown, "value", "unknown"},
      {TypeRef::Any, "value", "any"},
      {TypeRef::Never, "()", "never"},
      {TypeRef::Dynamic, "value", "Dynamic"},
      {TypeRef::Bool, "true", "bool"},
      {TypeRef::Int, "1", "int"},
      {TypeRef::Float, "1.5", "float"},
      {TypeRef::Decimal, "1.5", "decimal"},
      {TypeRef::String, R"("text")", "string"},
      {TypeRef::Char, "'x'", "char"},
      {TypeRef::Blob, "blob(2, 0)", "blob"},
      {TypeRef::Timestamp, "timestamp()", "timestamp"},
      {TypeRef::FnPtr, R"(Fn("handler"))", "Fn"},
      {TypeRef::Unit, "()", "()"},
      {TypeRef::Range, "0..3", "range"},
      {TypeRef::RangeInclusive, "0..=3", "range="},
      {ty("Point"), "Point_value", "Point"},
      {ty("Pair<int, string>"), "Pair_value", "Pair"},
      {object, R"(#{ name: "Orbit" })", "map"},
      {ty("array<array<int>>"), "[[1]]", "array<array<int>>"},
      {ty("map<string, int>"), "#{ key: 1 }", "map<string, int>"},
      {ty("int?"), "1", "int?"},
      {ty("int | float"), "1", "int | float"},
      {ty("() | string"), R"("text")", "() | string"},
      {ty("() | ()"), "()", "() | ()"},
      {ty("never | int"), "()", "never | int"},
      {TypeRef::ambiguous({TypeRef::Int, TypeRef::Float}), "1", "ambiguous<int | float>"},
      {ty("fun(int, string) -> bool"), R"(Fn("handler"))", "fun(int, string) -> bool"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(zarn_hir::ty::format(c.type));
    EXPECT_EQ(docs::example_value_for_type(c.type), c.example);
    EXPECT_EQ(docs::result_type_label(c.type), c.label);
  }
}

TEST(BuiltinDocs, ReceiverExamples) {
  // Receivers have their own samples, distinct from those for parameters: float is 3.14 here but
  // 1.5 as an argument. Lookup is by exact, case-sensitive name, so "Int" and the empty name both
  // fall back to "value".
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"int", "42"},
      {"float", "3.14"},
      {"char", "'x'"},
      {"string", R"("hello")"},
      {"array", "[1, 2, 3]"},
      {"map", R"(#{ name: "Orbit", active: true })"},
      {"blob", "blob(4, 0)"},
      {"timestamp", "timestamp()"},
      {"range", "0..10"},
      {"range=", "0..=10"},
      {"any", "value"},
      {"Fn", "value"},
      {"Int", "value"},
      {"", "value"},
  };
  for (const auto& [name, example] : cases) {
    EXPECT_EQ(docs::receiver_example(name), example) << name;
  }
}

TEST(BuiltinDocs, ResultCommentsForGeneratedExamples) {
  // The second argument is the receiver's name. It changes the wording just for a unit result,
  // where there is no value to report; a method returning int? gets the ordinary comment.
  EXPECT_EQ(docs::comment_for_result(TypeRef::Unit, "value"),
            "// result: mutates the receiver in place");
  EXPECT_EQ(docs::comment_for_result(TypeRef::Unit, std::nullopt), "// returns: ()");
  EXPECT_EQ(docs::comment_for_result(ty("int?"), "value"), "// returns: int?");
  EXPECT_EQ(docs::comment_for_result(TypeRef::String, std::nullopt), "// returns: string");
}

}  // namespace
}  // namespace zarn_db::builtin::signatures

namespace zarn_db::builtin::signatures {
namespace {

TEST(BuiltinDocs, DeepTypesRenderWithinTheDepthBound) {
  TypeRef arrays = TypeRef::Int;
  // Starting at Int as depth one and wrapping max_type_depth - 1 times lands exactly on the bound,
  // the deepest type expected to render in full.
  for (std::uint32_t i = 1; i < zarn_hir::ty::max_type_depth; ++i) arrays = TypeRef::array(arrays);
  const std::string label = docs::result_type_label(arrays);
  // Each level adds the seven characters of "array<" and ">", around the three of "int". At depth
  // 3 that is 2 * 7 + 3 = 17, the length of array<array<int>>.
  EXPECT_EQ(label.size(), (zarn_hir::ty::max_type_depth - 1) * 7 + 3);
  const std::string example = docs::example_value_for_type(arrays);
  // Each level adds a pair of brackets around the single character 1, so depth 3 would give [[1]],
  // five characters.
  EXPECT_EQ(example.size(), (zarn_hir::ty::max_type_depth - 1) * 2 + 1);
  // Past the bound the factories give up on nesting; rendering still works.
  for (int i = 0; i < 100; ++i) arrays = TypeRef::array(arrays);
  // Just non-emptiness is required from here on, which leaves the exact text for an over-deep type
  // open.
  EXPECT_FALSE(docs::result_type_label(arrays).empty());
  // Uses the over-deep type as both parameters and as the result, so one call passes it through
  // the usage line, the generated arguments and the result comment.
  const FunctionTypeRef signature{{arrays, arrays}, arrays};
  EXPECT_FALSE(docs::builtin_global_docs("f", {&signature, 1}, "S.", {}, "p.html").empty());
}

}  // namespace
}  // namespace zarn_db::builtin::signatures
