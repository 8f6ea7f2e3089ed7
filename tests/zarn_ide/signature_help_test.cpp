/*
 * Checks which signatures are offered for the call around the cursor, which one is active and
 * which parameter is being typed. Most cases put a `$0` marker in a short script, and a helper
 * turns the answer into text that is compared whole. One test reads the fields of the answer
 * directly, to cover documentation, parameter types and the declaring file.
 */
#include "zarn_ide/hints/signature_help.h"

#include "ide_fixture.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

namespace zarn_ide::hints::signature_help {
namespace {

using testing::IdeWorkspace;

// The labels (the active one marked `*`) and the active parameter, or
// "none".
std::string check(std::string_view fixture) {
  const IdeWorkspace ws(fixture);
  const auto help = ws.analysis().signature_help(ws.cursor_file(), ws.fixture.cursor);
  // No help is a valid answer, as for a cursor outside any call, so it becomes text that the
  // tables can expect.
  if (!help) return "none";
  std::ostringstream out;
  out << *help;
  return out.str();
}

TEST(SignatureHelp, ActiveParameterThroughNestedCallsAndCommas) {
  struct Case {
    std::string_view name;
    std::string_view fixture;
    std::string_view expected;
  };
  // Put in front of every case, so it must not contain a `$0` of its own.
  const std::string_view fns = "fn add(a, b) { a + b }\nfn neg(x) { -x }\n";
  // The marker is only the two characters `$0`, so `2$03` is the argument `23` with the cursor
  // between its digits. The index counts the separating commas of the innermost open call that lie
  // before the cursor: in `add(1,$0 2)` there is one, giving 1, and in `add(1 $0, 2)` none, giving
  // 0.
  const Case cases[] = {
      {"inside the first argument", "add(1$0, 2);", "* fn add(a, b)\nactive parameter 0"},
      {"inside the second argument", "add(1, 2$03);", "* fn add(a, b)\nactive parameter 1"},
      {"right after the separating comma the next parameter is active", "add(1,$0 2);",
       "* fn add(a, b)\nactive parameter 1"},
      {"after a comma with nothing typed yet", "add(1, $0);", "* fn add(a, b)\nactive parameter 1"},
      {"before the comma the argument just written stays active", "add(1 $0, 2);",
       "* fn add(a, b)\nactive parameter 0"},
      {"a comma inside a comment does not count", "add(1 /* , */ $0, 2);", "* fn add(a, b)\nactive parameter 0"},
      {"the innermost call wins", "add(1, neg($0));", "* fn neg(x)\nactive parameter 0"},
      {"back in the outer call after the inner one", "add(neg(1)$0, 2);", "* fn add(a, b)\nactive parameter 0"},
      {"no arguments", "add($0);", "* fn add(a, b)\nactive parameter 0"},
      {"outside any call", "let x = 1$0;", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(std::string(fns) + std::string(c.fixture)), c.expected);
  }
}

TEST(SignatureHelp, LabelsOfScriptFunctions) {
  const IdeWorkspace ws(R"(
/// Scales a value.
/// @param value float
/// @return float
fn scale(value, factor) { value * factor }
scale(1.0, $0);
)");
  const auto help = ws.analysis().signature_help(ws.cursor_file(), ws.fixture.cursor);
  ASSERT_TRUE(help);
  // Stops the test here if the count is wrong, because the next line reads element 0.
  ASSERT_EQ(help->signatures.size(), 1u);
  const SignatureInformation& info = help->signatures[0];
  // Parameter and return types come from the doc comment. `factor` has no `@param` line, so it
  // appears without a type here and with an empty optional in the parameter list.
  EXPECT_EQ(info.label, "fn scale(value: float, factor) -> float");
  EXPECT_EQ(info.parameters, (std::vector<SignatureParameter>{{"value", "float"}, {"factor", std::nullopt}}));
  // The comment markers are stripped but the `@param` and `@return` lines stay in the text.
  EXPECT_EQ(info.documentation, "Scales a value.\n@param value float\n@return float");
  EXPECT_EQ(info.file_id, ws.cursor_file());
  EXPECT_EQ(help->active_parameter, 1u);
}

TEST(SignatureHelp, BuiltinsHostMethodsAndCallerScope) {
  struct Case {
    std::string_view name;
    std::string_view fixture;
    std::string_view expected;
  };
  // Arguments choose the active overload. With `parse_int("1", $0)` the comma already counts as a
  // second argument and selects the two-parameter form, while with the cursor before the comma
  // only one is counted. Where the counts are equal, types decide: a string argument makes
  // `contains(string)` active, and with no argument the first overload stays active.
  const Case cases[] = {
      {"a builtin global function with overloads, chosen by the written arguments",
       "parse_int(\"1\", 16$0);", "  fn parse_int(string) -> int\n* fn parse_int(string, int) -> int\nactive parameter 1"},
      {"the argument being typed after a comma counts for the overload", "parse_int(\"1\", $0);",
       "  fn parse_int(string) -> int\n* fn parse_int(string, int) -> int\nactive parameter 1"},
      {"before the comma the written arguments choose", "parse_int(\"1\"$0, );",
       "* fn parse_int(string) -> int\n  fn parse_int(string, int) -> int\nactive parameter 0"},
      {"a universal method", "let v = 1; v.tag($0);", "* fn tag() -> int\nactive parameter 0"},
      {"host method overloads scored by the argument types", "let s = \"abc\"; s.contains(\"b\"$0);",
       "  fn contains(char) -> bool\n* fn contains(string) -> bool\nactive parameter 0"},
      {"without arguments the first host overload", "let s = \"abc\"; s.contains($0);",
       "* fn contains(char) -> bool\n  fn contains(string) -> bool\nactive parameter 0"},
      {"a union receiver collects the overloads of each member",
       "/// @param v array<int> | string\nfn f(v) { v.get($0) }",
       "* fn get(int) -> any | ()\n  fn get(int) -> char | ()\nactive parameter 0"},
      {"a function held in an object field", "let o = #{ f: |a, b| a + b };\no.f(1, $02);",
       "* fn f(unknown, unknown) -> unknown\n"
       "active parameter 1"},
      {"the function pointer of `call!` has no parameter", "fn f(a) {} call!($0f, 1);", "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(check(c.fixture), c.expected);
  }
}

}  // namespace
}  // namespace zarn_ide::hints::signature_help
