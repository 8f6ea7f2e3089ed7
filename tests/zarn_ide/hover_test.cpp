/*
 * Asks for the hover at the cursor mark of a small workspace and compares the whole result,
 * rendered as labelled lines, with an expected string. Each test holds a table of cases, and each
 * case builds a workspace of its own, optionally with a project configuration that describes host
 * modules. The tables cover local symbols, builtins and operators, imports, and fields or module
 * members. Because the renderer writes optional parts only when they are set, an expected string
 * also pins what must be absent.
 */
#include "zarn_ide/hover.h"

#include "ide_fixture.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zarn_ide::hover {
namespace {

using testing::IdeWorkspace;

// Every field of the result, one per line, or "none".
std::string render(const std::optional<HoverResult>& result) {
  // Lets a position without a hover be an ordinary table row.
  if (!result) return "none";
  std::string out = "signature: " + result->signature + "\n";
  // Indexed by the numeric value of the enumerator, so the order here must match the enum, and a
  // new enumerator needs an entry or the lookup reads past the array.
  static constexpr const char* sources[] = {"declared", "inferred", "structural"};
  out += std::string("source: ") + sources[static_cast<int>(result->type_source)] + "\n";
  // Overloads and notes are written in the order they arrive, so the expected strings fix that
  // order too.
  for (const std::string& overload : result->other_overloads) out += "overload: " + overload + "\n";
  for (const std::string& note : result->notes) out += "note: " + note + "\n";
  if (result->declared_signature) out += "declared: " + *result->declared_signature + "\n";
  if (result->inferred_signature) out += "inferred: " + *result->inferred_signature + "\n";
  // Catalog documentation is long: its first line stands for it.
  if (result->documentation) out += "docs: " + result->documentation->substr(0, result->documentation->find("\n\n")) + "\n";
  return out;
}

std::string check(std::string_view fixture, std::optional<zarn_project::ProjectConfig> config = std::nullopt) {
  // The configuration is a by-value parameter, so moving out of it leaves the caller's object
  // untouched.
  const IdeWorkspace ws = config ? IdeWorkspace(fixture, std::move(*config)) : IdeWorkspace(fixture);
  return render(ws.analysis().hover(ws.cursor_file(), ws.fixture.cursor));
}

struct Case {
  std::string_view name;
  std::string_view fixture;
  std::string_view expected;
};

// Takes a pointer pair so that tables of different lengths can share it. The configuration is
// copied anew for each call of check, which moves from its copy; every case therefore sees the
// full one.
void run(const Case* begin, const Case* end, const std::optional<zarn_project::ProjectConfig>& config = {}) {
  for (const Case* c = begin; c != end; ++c) {
    SCOPED_TRACE(c->name);
    EXPECT_EQ(check(c->fixture, config), c->expected);
  }
}

TEST(Hover, Symbols) {
  // When an annotation and the value disagree, the declared type leads and the inferred one goes
  // into a note: "@type string" on a value of 1 shows string, with string | int as inferred. A
  // parameter about which nothing is known has neither a declared nor an inferred line. The
  // documentation of that annotated local keeps its "@type" line because the renderer cuts at the
  // first blank line, not at the first line feed.
  const Case cases[] = {
      {"a local with an inferred type", "let $0x = 1;",
       "signature: let x: int\nsource: inferred\n"
       "note: Signature shown is inferred from local flow and call-site analysis.\ninferred: let x: int\n"},
      {"a use of the local", "let x = 1; $0x + 1;",
       "signature: let x: int\nsource: inferred\n"
       "note: Signature shown is inferred from local flow and call-site analysis.\ninferred: let x: int\n"},
      {"a declared type that differs from the inferred one", "/// The name.\n/// @type string\nlet $0n = 1;",
       "signature: let n: string\nsource: declared\nnote: Inferred type: let n: string | int\n"
       "declared: let n: string\ninferred: let n: string | int\ndocs: The name.\n@type string\n"},
      {"nothing known about the type", "fn f($0p) {}", "signature: param p\nsource: structural\n"},
      {"a function with docs", "/// Adds two numbers.\nfn add(a, b) { a + b }\na$0dd(1, 2);",
       "signature: fn add(int, int) -> int\nsource: inferred\n"
       "note: Signature shown is inferred from local flow and call-site analysis.\n"
       "inferred: fn add(int, int) -> int\ndocs: Adds two numbers.\n"},
      {"an export alias", "let value = 1;\nexport value as $0pub;",
       "signature: export value as pub\nsource: declared\nnote: Re-exports: let value\n"
       "note: Export alias is visible to importing modules.\ndeclared: export value as pub\n"},
      {"an import whose module is not a quoted string", "let m = \"x\"; import m as $0al;",
       "signature: import m as al\nsource: declared\ndeclared: import m as al\n"},
      {"a type left ambiguous between overloads",
       "/// @param a int\nfn f(a) { 1 }\n/// @param a string\nfn f(a) { \"s\" }\nfn g(x) { let $0r = f(x); r }",
       "signature: let r: ambiguous<string | int>\nsource: inferred\n"
       "note: Signature shown is inferred from local flow and call-site analysis.\n"
       "note: Multiple call candidates remain viable at this location.\ninferred: let r: ambiguous<string | int>\n"},
      {"whitespace", "let x = 1;$0\n\n", "none"},
  };
  run(std::begin(cases), std::end(cases));
}

TEST(Hover, BuiltinsAndOperatorTopics) {
  // The token under the cursor decides the topic. On the bracket of a[i] it is array indexing, on
  // the i it is that variable. A bare parse_int shows just the name and lists both overloads,
  // while a call with one string promotes the matching overload to the signature and lists the
  // other one. A dot explains map access only if the receiver is known to be a map; for an untyped
  // parameter there is no hover.
  const Case cases[] = {
      {"a builtin global function with overloads", "let f = $0parse_int;",
       "signature: fn parse_int\n"
       "source: declared\n"
       "overload: fn parse_int(string) -> int\n"
       "overload: fn parse_int(string, int) -> int\n"
       "note: 2 overloads are available for this builtin function.\n"
       "docs: Parse a string into an integer value, optionally using a custom radix.\n"},
      {"the callee of a builtin call", "$0parse_int(\"1\");",
       "signature: fn parse_int(string) -> int\n"
       "source: declared\n"
       "overload: fn parse_int(string, int) -> int\n"
       "note: 2 overloads are available for this callable.\n"
       "declared: fn parse_int(string) -> int\n"
       "docs: Parse a string into an integer value, optionally using a custom radix.\n"},
      {"a host method without a call", "let s = \"a\"; s.contai$0ns;",
       "signature: fn contains(char) -> bool\n"
       "source: declared\n"
       "overload: fn contains(string) -> bool\n"
       "note: 2 overloads are available for this method.\n"
       "declared: fn contains(char) -> bool\n"
       "docs: Check whether the string contains a character or substring.\n"},
      {"a universal method without a call", "let v = 1; v.ta$0g;",
       "signature: fn tag() -> int\n"
       "source: declared\n"
       "note: Builtin universal Zarn method available on any value.\n"
       "declared: fn tag() -> int\n"
       "docs: Return the dynamic value tag attached to the current value. Tags default to zero and can be used to carry small amounts of debugging or provenance information alongside a value.\n"},
      {"the index brackets of an array", "let a = [1]; a$0[0];",
       "signature: array[index] -> any\n"
       "source: structural\n"
       "note: Builtin array indexing syntax.\n"
       "declared: array[index] -> any\n"
       "docs: Index an array by zero-based position to read or write a single element. Negative indices count from the end of the array.\n"},
      {"the index itself is no topic", "let a = [1]; let i = 0; a[$0i];",
       "signature: let i: int\n"
       "source: inferred\n"
       "note: Signature shown is inferred from local flow and call-site analysis.\n"
       "inferred: let i: int\n"},
      {"the dot of a member access", "let o = #{ a: 1 }; o$0.a;",
       "signature: map.field -> any | ()\n"
       "source: structural\n"
       "note: Builtin object map property access syntax.\n"
       "note: Equivalent indexing syntax: map[\"field\"] for dynamic or quoted property access.\n"
       "declared: map.field -> any | ()\n"
       "docs: Access an object map property by name using dot syntax. Missing fields read as `()` until written. This is interchangeable with bracket indexing when the field name is a valid identifier.\n"},
      {"the dot of a receiver without a type", "fn f(o) { o$0.a }",
       "none"},
      {"a binary operator", "1 $0+ 2;",
       "signature: number + number -> number\n"
       "source: structural\n"
       "note: Builtin numeric addition operator.\n"
       "declared: number + number -> number\n"
       "docs: Add two numeric values together.\n"},
      {"an assignment operator", "let x = 1; x $0+= 2;",
       "signature: number += number\n"
       "source: structural\n"
       "note: Builtin numeric assignment operator.\n"
       "declared: number += number\n"
       "docs: Add the right-hand numeric value into the left-hand variable in place.\n"},
      {"a unary operator", "let b = $0!true;",
       "signature: !bool -> bool\n"
       "source: structural\n"
       "note: Builtin logical negation operator.\n"
       "declared: !bool -> bool\n"
       "docs: Invert a boolean value.\n"},
  };
  run(std::begin(cases), std::end(cases));
}

TEST(Hover, ImportsOfHostAndWorkspaceModules) {
  zarn_project::ProjectConfig config;
  // Indexing creates the module entry on first use, so the lines below add to the same "util".
  config.modules["util"].docs = "Utilities.";
  // A function name holds a list, with one element for each overload.
  config.modules["util"].functions["f"].push_back({"fun() -> int", std::nullopt, std::nullopt});
  config.modules["two"].functions["f"].push_back({"fun() -> int", std::nullopt, std::nullopt});
  // With this constant "two" has one function and one constant, and the expected note says 2
  // members: both sorts count. It has no docs, so its hover has no docs line.
  config.modules["two"].constants["C"] = {"int", std::nullopt};
  // All rows run with the same configuration, but "lib" and "ext" are not in it. Their notes
  // therefore have to come from the linked workspace file and from the inline directive.
  const Case cases[] = {
      {"a host module with one member", "import \"util\" as $0u;",
       "signature: import \"util\" as u\n"
       "source: declared\n"
       "note: Resolved from host module metadata.\n"
       "note: Module exposes 1 member.\n"
       "declared: import \"util\" as u\n"
       "docs: Utilities.\n"},
      {"a host module with two members", "import \"two\" as $0t;",
       "signature: import \"two\" as t\n"
       "source: declared\n"
       "note: Resolved from host module metadata.\n"
       "note: Module exposes 2 members.\n"
       "declared: import \"two\" as t\n"},
      {"a linked workspace module", "//- /w/main.zarn\nimport \"lib\" as $0l;\n//- /w/lib.zarn\nfn g() {}\n",
       "signature: import \"lib\" as l\n"
       "source: declared\n"
       "note: Linked workspace module: /w/lib.zarn\n"
       "declared: import \"lib\" as l\n"},
      {"a module declared by directives", "// zarn: module ext\nimport \"ext\" as $0e;",
       "signature: import \"ext\" as e\n"
       "source: declared\n"
       "note: Resolved from inline external module directives.\n"
       "declared: import \"ext\" as e\n"},
  };
  run(std::begin(cases), std::end(cases), config);
}

TEST(Hover, FieldsAndModuleMembers) {
  zarn_project::ProjectConfig config;
  // The signature is given without a name; the hover puts it in, so "fun(int) -> int" under "f" is
  // shown as "fn f(int) -> int". The last value is the function's documentation and comes back as
  // the docs line.
  config.modules["util"].functions["f"].push_back({"fun(int) -> int", std::nullopt, "Doubles."});
  // A field with an annotation counts as declared even though its value gives the same type, and
  // both lines appear. One known only from the object literal is inferred and says so in a note. A
  // name that the module lacks gives no hover, although the module itself resolves.
  const Case cases[] = {
      {"a documented field", "/// @field name string The name.\nlet o = #{ name: \"x\" };\no.$0name;",
       "signature: field name: string\n"
       "source: declared\n"
       "declared: field name: string\n"
       "inferred: field name: string\n"
       "docs: The name.\n"},
      {"a field known only from its value", "let o = #{ count: 1 };\no.$0count;",
       "signature: field count: int\n"
       "source: inferred\n"
       "note: Field type is inferred from structural object flows and object literal analysis.\n"
       "inferred: field count: int\n"},
      {"a member of a linked workspace module",
       "//- /w/main.zarn\nimport \"lib\" as l;\nl::$0helper();\n//- /w/lib.zarn\n/// Helps.\nfn helper() { 1 }\n",
       "signature: fn helper() -> int\n"
       "source: declared\n"
       "note: Imported module member is provided by workspace or external module metadata.\n"
       "declared: fn helper() -> int\n"
       "docs: Helps.\n"},
      {"a function of a host module", "import \"util\" as u;\nu::$0f(1);",
       "signature: fn f(int) -> int\n"
       "source: declared\n"
       "note: Imported module member is provided by workspace or external module metadata.\n"
       "declared: fn f(int) -> int\n"
       "docs: Doubles.\n"},
      {"a module member that does not exist", "import \"util\" as u;\nu::$0nothing;",
       "none"},
  };
  run(std::begin(cases), std::end(cases), config);
}

}  // namespace
}  // namespace zarn_ide::hover
