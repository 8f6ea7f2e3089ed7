// Rename plans: the edited ranges, linked aliases and every preflight issue
// (empty or invalid names, duplicate definitions, captured references).
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "zarn_hir/lower.h"
#include "zarn_hir/query.h"
#include "zarn_hir/rename.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

namespace zarn_hir {
namespace {

// One fixture after planning, with `text` free of the `$0` marker. Edit and issue ranges are
// offsets into this `text`, so `applied` and `issues` slice it directly and a changed `text` would
// put the ranges out of step.
struct Planned {
  std::string text;
  FileHir hir;
  FileRenamePlan plan;
};

/// Plans the rename of the symbol declared or referenced at `$0`.
Planned plan_at_cursor(std::string_view source, std::string new_name) {
  // Splits the fixture into the text without `$0` and the offset where the marker stood. Only the
  // stripped text is parsed, which is why the positions in the expected strings don't count the
  // marker.
  auto fixture = zarn_test_support::parse_fixture(source);
  auto parse = zarn_syntax::parse_text(fixture.text());
  Planned out{fixture.text(), lowering::lower_file(parse), {}};
  auto symbol = definition_at_offset(out.hir, fixture.cursor);
  // A non-fatal check, because gtest's ASSERT macros return without a value and can't be used in a
  // function that returns one. Without a symbol the plan stays empty, and `applied` then gives the
  // text back unchanged.
  EXPECT_TRUE(symbol) << "no symbol at the cursor";
  if (symbol) out.plan = rename_plan(out.hir, *symbol, std::move(new_name));
  return out;
}

/// The source with every edit replaced by `[new]`.
std::string applied(const Planned& p) {
  // `at` is the end of the last replaced range. For an edit of 4..5 in `let x = 1;` the loop
  // copies `let `, writes `[y]`, and moves `at` to 5. This works in one pass only when edits are
  // sorted and disjoint, which the check inside the loop demands.
  std::string out;
  TextSize at = 0;
  for (const auto& edit : p.plan.edits) {
    EXPECT_GE(edit.range.start, at) << "edits overlap or are out of order";
    out.append(p.text, at, edit.range.start - at);
    out += "[" + p.plan.new_name + "]";
    at = edit.range.end;
  }
  // Copies the tail after the last edit. `p.text` is a std::string, so the second argument is a
  // start position; with a character pointer the same call would read it as a length.
  out.append(p.text, at);
  return out;
}

// Renders one line per issue as message, quoted source text and start offset, plus the conflicting
// symbol's name and offset where there is one. No issues gives an empty string, which the tables
// below use for an accepted rename. The issue kind isn't printed, so tests check it separately.
std::string issues(const Planned& p) {
  std::ostringstream os;
  for (const auto& issue : p.plan.issues) {
    os << issue.message << " at '"
       << p.text.substr(issue.range.start, issue.range.end - issue.range.start) << "'@"
       << issue.range.start;
    if (issue.conflicting) {
      os << " vs " << issue.conflicting->name << '@' << issue.conflicting->range.start;
    }
    os << '\n';
  }
  return os.str();
}

TEST(RenamePlan, EditsCoverDeclarationAndReferencesInTextOrder) {
  // The function is called above its definition: the edits still come out
  // in text order, the declaration among them.
  auto p = plan_at_cursor("f();\nfn $0f(a) { f(a) }\nlet g = f;\n", "h");
  // The brackets show which occurrences were edited: the parameter `a` stays bare, while the
  // recursive call and the plain use of `f` as a value are both replaced.
  EXPECT_EQ(applied(p), "[h]();\nfn [h](a) { [h](a) }\nlet g = [h];\n");
  EXPECT_EQ(p.plan.new_name, "h");
  EXPECT_EQ(p.plan.identity.name, "f");
  EXPECT_TRUE(p.plan.issues.empty());
  // Fatal, since the next line indexes into the edits. The declaration is at index 1 because the
  // call on the first line precedes it in the text.
  ASSERT_EQ(p.plan.edits.size(), 4u);
  EXPECT_EQ(p.plan.edits[1].kind, SymbolRenameEditKind::Declaration);
  for (const auto& edit : p.plan.edits) EXPECT_EQ(edit.symbol, p.plan.identity.symbol);

  // Only this symbol's uses: the shadowing inner x keeps its name.
  auto q = plan_at_cursor("let $0x = 1;\nfn f() { let x = 2; x }\n{ let x = 3; x };\nx + 1;\n", "y");
  // Neither inner `x` shares the outer symbol, so its declaration and its use both stay. Only the
  // outer declaration and the last line, which lies outside both scopes, are edited.
  EXPECT_EQ(applied(q), "let [y] = 1;\nfn f() { let x = 2; x }\n{ let x = 3; x };\n[y] + 1;\n");
}

// The one identifier rule that symbol renames, field renames and linked
// editing share: the text lexes as exactly one identifier token.
TEST(IdentifierRule, WhatLexesAsOneIdentifier) {
  struct Case {
    std::string_view text;
    bool valid;
  };
  const Case cases[] = {
      {"", false},
      {"x", true},
      {"_x", true},
      {"__", true},
      {"x1", true},
      {"A_b_9", true},
      {"_", false},  // a lone underscore lexes as its own token
      {"1x", false},
      {"9", false},
      {"0x1F", false},
      {"let", false},
      {"if", false},
      {"fn", false},
      {"Fn", false},
      {"this", false},
      {"global", false},
      {"print", false},
      {"type_of", false},
      {"true", false},
      {"letter", true},
      {"Let", true},
      {"printer", true},
      {"caf\xc3\xa9", false},
      {"\xc3\xa9", false},
      {"a b", false},
      {" a", false},
      {"a\n", false},
      {"a-b", false},
      {"a::b", false},
      {"x.y", false},
      {"\"s\"", false},
      {"a$", false},
      {"a//c", false},
  };
  for (const Case& c : cases) EXPECT_EQ(is_valid_identifier(c.text), c.valid) << "'" << c.text << "'";
  // Reserved words are refused as whole words only: `let` fails, but `let_` lexes as one
  // identifier and passes. Case counts too, as `Let` is accepted in the table above.
  for (const char* keyword :
       {"let", "const", "if", "else", "switch", "do", "while", "until", "loop", "for", "in", "continue", "break",
        "return", "throw", "try", "catch", "import", "export", "as", "global", "private", "fn", "this", "true",
        "false", "Fn", "call", "curry", "is_shared", "is_def_fn", "is_def_var", "type_of", "print", "debug",
        "eval"}) {
    EXPECT_FALSE(is_valid_identifier(keyword)) << keyword;
    EXPECT_TRUE(is_valid_identifier(std::string(keyword) + "_")) << keyword;
  }
}

TEST(RenamePlan, EmptyAndInvalidNames) {
  auto empty = plan_at_cursor("let $0x = 1;\nlet y = x;\n", "");
  // A bad name belongs to no particular reference, so the issue points at the declaration, here
  // `x` at offset 4, even though `x` is also used on the second line.
  EXPECT_EQ(issues(empty), "new name must not be empty at 'x'@4\n");
  ASSERT_EQ(empty.plan.issues.size(), 1u);
  EXPECT_EQ(empty.plan.issues[0].kind, RenamePreflightIssueKind::EmptyName);

  // A name that would not read back as one identifier is refused alone,
  // even where it would also duplicate a declaration.
  for (std::string_view name :
       {"1x", "let", "fn", "print", "call", "Fn", "this", "true", "_", "a-b", "a b", "x.y",
        "caf\xc3\xa9", "a\n", "\"s\"", "a::b"}) {
    SCOPED_TRACE(name);
    auto p = plan_at_cursor("let $0x = 1;\nlet y = x;\n", std::string(name));
    EXPECT_EQ(issues(p), "new name must be a valid identifier at 'x'@4\n");
    ASSERT_EQ(p.plan.issues.size(), 1u);
    EXPECT_EQ(p.plan.issues[0].kind, RenamePreflightIssueKind::InvalidName);
    EXPECT_FALSE(p.plan.issues[0].conflicting);
  }
  // The list ends with `x`, the symbol's present name. Renaming a symbol to itself must raise no
  // issue, so the duplicate check may not count the symbol as its own conflict.
  for (std::string_view name : {"_x", "x1", "letter", "printer", "Fnx", "__", "A_b_9", "x"}) {
    SCOPED_TRACE(name);
    EXPECT_TRUE(is_valid_identifier(name));
    EXPECT_TRUE(plan_at_cursor("let $0x = 1;\n", std::string(name)).plan.issues.empty());
  }
}

// Two symbols of one scope collide when their conflict keys are equal. The cases show that a
// function's key includes its parameter count, so `f(a)` may become `g` beside `g(a, b)` but not
// beside `g(b)`. Functions and variables don't collide, while variables and constants do.
TEST(RenamePlan, DuplicateDefinitions) {
  struct Case {
    std::string_view name, fixture, new_name, expected;
  };
  const Case cases[] = {
      {"later declaration in the same block", "{ let $0x = 1; let y = 2; }", "y",
       "renaming `x` to `y` would duplicate a definition in the same scope at 'x'@6 vs y@17\n"},
      {"earlier declaration in the same block", "{ let y = 2; let $0x = 1; }", "y",
       "renaming `x` to `y` would duplicate a definition in the same scope at 'x'@17 vs y@6\n"},
      {"other scope is no duplicate", "let y = 2;\n{ let $0x = 1; }", "y", ""},
      {"functions of different arity", "fn $0f(a) {}\nfn g(a, b) {}\n", "g", ""},
      {"functions of the same arity", "fn $0f(a) {}\nfn g(b) {}\n", "g",
       "renaming `f` to `g` would duplicate a definition in the same scope at 'f'@3 vs g@14\n"},
      {"function and variable", "let g = 1;\nfn $0f(a) {}\n", "g", ""},
      {"variable and constant", "const C = 1;\nlet $0v = 2;\n", "C",
       "renaming `v` to `C` would duplicate a definition in the same scope at 'v'@17 vs C@6\n"},
      {"only the first duplicate is reported", "let $0x = 1;\nlet y = 2;\nlet y = 3;\n", "y",
       "renaming `x` to `y` would duplicate a definition in the same scope at 'x'@4 vs y@15\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = plan_at_cursor(c.fixture, std::string(c.new_name));
    // Compares the whole rendered text, so an extra issue fails as well. In the last case `y` is
    // declared at 15 and 26, and only the one at 15 may appear.
    EXPECT_EQ(issues(p), c.expected);
    for (const auto& issue : p.plan.issues) {
      EXPECT_EQ(issue.kind, RenamePreflightIssueKind::DuplicateDefinition);
    }
  }
}

// A reference is captured when a declaration with the new name is visible there and nearer than
// the renamed symbol. In the first case `y` at 17 precedes the use at 24 in the same block, so
// that use would switch to `y`. With the use placed before the inner `let`, nothing is captured.
TEST(RenamePlan, ChangedResolution) {
  struct Case {
    std::string_view name, fixture, new_name, expected;
  };
  const Case cases[] = {
      {"inner declaration before the reference", "let $0x = 1;\n{ let y = 2; x; }\n", "y",
       "renaming `x` to `y` would change resolution at one or more references at 'x'@24 vs "
       "y@17\n"},
      {"reference before the inner declaration", "let $0x = 1;\n{ x; let y = 2; }\n", "y", ""},
      {"one issue per captured reference",
       "let $0x = 1;\n{ let y = 2; x; x; }\nx;\n", "y",
       "renaming `x` to `y` would change resolution at one or more references at 'x'@24 vs "
       "y@17\n"
       "renaming `x` to `y` would change resolution at one or more references at 'x'@27 vs "
       "y@17\n"},
      {"a parameter captures", "const $0K = 1;\nlet c = |k| K + k;\n", "k",
       "renaming `K` to `k` would change resolution at one or more references at 'K'@25 vs "
       "k@22\n"},
      // The visible list at the iterable starts in the loop's own scope,
      // which declares y, though the iterable resolves outside it.
      {"iterable of a for loop", "let $0x = [1];\nfor y in x { y }\n", "y",
       "renaming `x` to `y` would change resolution at one or more references at 'x'@22 vs "
       "y@17\n"},
      {"duplicate comes before resolution issues",
       "let $0x = 1;\nlet y = 0;\n{ let y = 2; x; }\n", "y",
       "renaming `x` to `y` would duplicate a definition in the same scope at 'x'@4 vs y@15\n"
       "renaming `x` to `y` would change resolution at one or more references at 'x'@35 vs "
       "y@28\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto p = plan_at_cursor(c.fixture, std::string(c.new_name));
    // The order of lines matters here: a duplicate comes before the resolution issues, and those
    // follow in the text order of their references.
    EXPECT_EQ(issues(p), c.expected);
  }
}

TEST(RenamePlan, ResolutionIsCheckedAtTheGivenUses) {
  // The calls stay in the list of the overload their name resolved to; the
  // rename of the other overload names the uses it edits.
  auto p = plan_at_cursor("fn f(a, b) { 2 }\nfn $0f(a) { 1 }\nfn outer() {\n  fn g(x) { 0 }\n  f(1) + f(1, 2)\n}\n",
                          "g");
  // Searching for `f(a)` skips the first overload, whose text reads `f(a, b)`, and lands on the
  // one-parameter declaration. In the same way `f(1)` can't match `f(1, 2)`.
  const SymbolId renamed = *definition_at_offset(p.hir, static_cast<TextSize>(p.text.find("f(a)")));
  const auto one = reference_at_offset(p.hir, static_cast<TextSize>(p.text.find("f(1)")));
  ASSERT_TRUE(one);
  // Passes the uses explicitly instead of relying on the symbol's own reference list. The nested
  // `g(x)` takes one parameter, as the renamed `f(a)` does, so it has the same conflict key and
  // captures the call `f(1)`.
  auto at_one = rename_preflight_issues(p.hir, renamed, "g", std::vector<ReferenceId>{*one});
  ASSERT_EQ(at_one.size(), 1u);
  EXPECT_EQ(at_one[0].kind, RenamePreflightIssueKind::ChangedResolution);
  EXPECT_EQ(at_one[0].range, p.hir.references[*one].range);
  // An empty list means no use is checked. The only `g` sits inside `outer`, not in the scope of
  // `f`, so there is no duplicate to report either.
  EXPECT_TRUE(rename_preflight_issues(p.hir, renamed, "g", std::vector<ReferenceId>{}).empty());
}

/// The preflight issues as the plain definition gives them: one visible
/// list per reference, no shortcut.
std::vector<RenamePreflightIssue> plain_preflight(const FileHir& hir, SymbolId symbol,
                                                  std::string_view new_name) {
  std::vector<RenamePreflightIssue> out;
  const Symbol& sym = hir.symbols[symbol];
  auto key = renamed_symbol_conflict_key(hir, symbol, new_name);
  for (SymbolId other : hir.scopes[sym.scope].symbols) {
    // Skips the symbol itself, whose key equals the new one when it is renamed to its current
    // name.
    if (other != symbol && symbol_conflict_key(hir, other) == key) {
      out.push_back({"", file_backed_symbol_identity(hir, other), sym.range,
                     RenamePreflightIssueKind::DuplicateDefinition});
      // Stops at the first match in the scope's symbol order, so a scope yields at most one
      // duplicate issue.
      break;
    }
  }
  for (ReferenceId id : sym.references) {
    const Reference& ref = hir.references[id];
    auto visible = visible_symbols_with_scope_distance_at(hir, ref.range.start);
    for (const auto& [other, distance] : visible) {
      // The list is searched from the nearest declaration outwards. Meeting the renamed symbol
      // first means nothing nearer takes this reference, and later entries with the same key are
      // shadowed by it.
      if (other == symbol) break;
      if (symbol_conflict_key(hir, other) == key) {
        out.push_back({"", file_backed_symbol_identity(hir, other), ref.range,
                       RenamePreflightIssueKind::ChangedResolution});
        // Only the nearest capturing declaration counts, giving at most one issue per reference.
        break;
      }
    }
  }
  return out;
}

TEST(RenamePlan, PreflightMatchesThePlainDefinition) {
  // Every symbol renamed to every name of the file, over loops, closures,
  // blocks, conditions, switches and nested fns.
  constexpr std::string_view source = R"zarn(let x = [1];
for y in x { let k = y; x }
for (a, b) in x { a + b + x }
let z = x;
fn f(y) { let x = y; fn g(a) { a } g(x) }
fn g(a) { f(a) }
let q = |y| x + y;
let w = if x == 1 { let y = x; y } else { x };
switch x { y => x, _ => z }
while x { let z = x; z }
do { let y = 1; x } while x;
const C = x;
{ let a = C; { let C = 2; a + C + x } }
)zarn";
  auto parse = zarn_syntax::parse_text(source);
  FileHir hir = lowering::lower_file(parse);
  // Counts the issues over all renames, so the test can't pass just because both sides found
  // nothing.
  std::size_t issues = 0;
  for (std::size_t i = 0; i < hir.symbols.size(); ++i) {
    for (std::string_view name : {"x", "y", "z", "a", "b", "k", "f", "g", "q", "C"}) {
      SCOPED_TRACE(testing::Message() << hir.symbols[SymbolId::from_index(i)].name << " -> " << name);
      SymbolId id = SymbolId::from_index(i);
      auto expected = plain_preflight(hir, id, name);
      auto actual = rename_preflight_issues(hir, id, name);
      // Fatal, because the loop below indexes both lists with the same `k`.
      ASSERT_EQ(actual.size(), expected.size());
      for (std::size_t k = 0; k < actual.size(); ++k) {
        EXPECT_EQ(actual[k].kind, expected[k].kind);
        EXPECT_EQ(actual[k].range, expected[k].range);
        EXPECT_EQ(actual[k].conflicting, expected[k].conflicting);
      }
      issues += actual.size();
    }
  }
  EXPECT_GT(issues, 20u);
}

// Linked aliases are names bound to the renamed symbol through an import or export. `mm` and `em`
// both refer to `m`. `oo` imports a string literal, and the plain `export m` introduces no second
// name, so neither is listed.
TEST(RenamePlan, LinkedAliases) {
  auto p = plan_at_cursor(
      "let $0m = \"mod\";\nimport m as mm;\nimport \"other\" as oo;\nexport m as em;\nexport m;\n",
      "n");
  std::ostringstream os;
  for (const auto& alias : p.plan.linked_aliases) {
    os << (alias.kind == LinkedAliasKind::Import ? "import " : "export ") << alias.identity.name
       << '\n';
  }
  EXPECT_EQ(os.str(), "import mm\nexport em\n");
  EXPECT_EQ(linked_aliases_for(p.hir, p.plan.identity.symbol), p.plan.linked_aliases);

  // `export let` declares and exports in one statement under a single name, so no alias arises.
  auto declared = plan_at_cursor("export let $0v = 1;\n", "w");
  EXPECT_TRUE(declared.plan.linked_aliases.empty());
}

TEST(RenamePlan, ForeignIdsAndManyReferences) {
  auto parse = zarn_syntax::parse_text("let a = 1;");
  FileHir hir = lowering::lower_file(parse);
  // The file declares a single symbol, so id 50 is out of range. Both queries must answer with
  // empty results rather than index the symbol table.
  auto plan = rename_plan(hir, SymbolId(50), "b");
  EXPECT_TRUE(plan.edits.empty());
  EXPECT_TRUE(plan.issues.empty());
  EXPECT_TRUE(linked_aliases_for(hir, SymbolId(50)).empty());

  // Thousands of references, every hundredth captured by a nearer
  // declaration, others beside a y that comes too late or in a sibling.
  std::string source = "let x = 1;\n";
  constexpr int blocks = 3000;
  for (int i = 0; i < blocks; ++i) {
    // Each hundredth block has one `x` after a `y` in the same block, which captures it. The
    // others have two uses, one before the `y` and one in a sibling block, and neither is
    // captured.
    source += i % 100 == 0 ? "{ let y = 2; x; }\n" : "{ x; let y = 2; } { x; }\n";
  }
  auto big_parse = zarn_syntax::parse_text(source);
  FileHir big = lowering::lower_file(big_parse);
  auto big_plan = rename_plan(big, SymbolId(0), "y");
  // 3000 blocks with two uses give 6000, less 30 for the blocks with a single use, plus the
  // declaration: 5971 edits. The 30 single-use blocks are also the captured ones, hence 30 issues.
  // The file scope holds no `y`, so no duplicate adds to that count.
  EXPECT_EQ(big_plan.edits.size(), static_cast<std::size_t>(2 * blocks - blocks / 100 + 1));
  EXPECT_EQ(big_plan.issues.size(), static_cast<std::size_t>(blocks / 100));
}

}  // namespace
}  // namespace zarn_hir
