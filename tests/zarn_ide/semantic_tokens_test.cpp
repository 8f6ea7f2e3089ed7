/*
 * Checks how source text is classified into semantic tokens, in two ways. Small scripts are
 * rendered to one line of text by a shared helper and compared with a hand-written expectation.
 * Generated, broken and odd sources go through both the classifier and a reference built on exact
 * range queries, and the two lists must be equal, so no expected tokens have to be written down.
 * Two further tests measure query work, and there the order of calls matters: the counter is read
 * just before and just after the request being measured.
 */
#include "zarn_ide/syntax_highlighting.h"

#include "corpus.h"
#include "ide_fixture.h"
#include "workspace_corpus.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/flat_shapes.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_ide::navigation::semantic_tokens {
namespace {

using testing::IdeWorkspace;

// Every emitted token as `text:type` followed by `.modifier`s, one blank
// between tokens, for the fixture's first file.
std::string annotate(const IdeWorkspace& ws) {
  // Token ranges are offsets into this text, so it has to belong to the file whose tokens are
  // requested below; with another file's text the slices would show the wrong characters.
  const std::string& text = ws.fixture.files.front().text;
  std::ostringstream out;
  bool first = true;
  for (const SemanticToken& token : ws.analysis().semantic_tokens(ws.file())) {
    if (!first) out << ' ';
    first = false;
    // The range end is exclusive, hence the plain difference as length. The colon is a separator,
    // so a `::` token reads `:::operator` and a `.` token reads `.:operator` in the expected
    // strings.
    out << text.substr(token.range.start, token.range.end - token.range.start) << ':' << token.token_type;
    for (SemanticTokenModifier modifier : token.modifiers) out << '.' << modifier;
  }
  return out.str();
}

// Declares one receiver type, one module function and one module constant for the host. Types and
// functions hold lists of signatures, so a second push_back under the same name would add an
// overload instead of replacing the first.
zarn_project::ProjectConfig config_with_point_and_math() {
  zarn_project::ProjectConfig config;
  config.types["Point"].methods["norm"].push_back({"fun() -> float", std::nullopt, std::nullopt});
  config.modules["math"].functions["sqrt"].push_back({"fun(float) -> float", std::nullopt, std::nullopt});
  config.modules["math"].constants["PI"] = {"float", std::nullopt};
  return config;
}

// The same name can change type with its use: `v.len()` yields a method and `v.len` a property,
// both from the default library because `v` holds an array, while `v.push(2)` on an int stays a
// method but loses the modifier.
TEST(SemanticTokens, TokenKindsAndNamesByTheirDefinitions) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  // The expected strings follow text order and leave out brackets, commas and semicolons, but the
  // bars of a closure do appear, as `|:operator`. For the back-tick string with `${n}` only
  // `n:variable` is listed, since the literal parts of an interpolated string get no token.
  const Case cases[] = {
      {"keywords, literals, operators and comments; punctuation is not emitted",
       "// c\nlet x = [1, 2.5]; x += \"s\"; /* b */ let c = 'c'; let r = #\"raw\"#;",
       "// c:comment let:keyword x:variable.declaration =:operator 1:number 2.5:number x:variable "
       "+=:operator \"s\":string /* b */:comment let:keyword c:variable.declaration =:operator 'c':string "
       "let:keyword r:variable.declaration =:operator #\"raw\"#:string"},
      {"constants are read-only where declared and where used", "const K = 1; K;",
       "const:keyword K:variable.declaration.readonly =:operator 1:number K:variable.readonly"},
      {"functions and parameters", "fn add(a, b) { a + b } add(1, 2);",
       "fn:keyword add:function.declaration a:parameter.declaration b:parameter.declaration a:parameter "
       "+:operator b:parameter add:function 1:number 2:number"},
      {"typed method receivers; `this` is a variable", "fn Shape.area() { this } fn \"Shape\".perimeter() {}",
       "fn:keyword Shape:type.declaration .:operator area:function.declaration this:variable fn:keyword "
       "\"Shape\":type.declaration .:operator perimeter:function.declaration"},
      {"a builtin receiver type is from the default library", "fn int.double() {}",
       "fn:keyword int:type.declaration.defaultLibrary .:operator double:function.declaration"},
      {"builtin global functions are calls only; unknown calls are variables",
       "parse_int(\"1\"); parse_int; nothing(1);",
       "parse_int:function.defaultLibrary \"1\":string parse_int:variable nothing:variable 1:number"},
      {"fields and methods", "let v = [1]; v.len(); v.len; v?.tag;",
       "let:keyword v:variable.declaration =:operator 1:number v:variable .:operator len:method.defaultLibrary "
       "v:variable .:operator len:property.defaultLibrary v:variable ?.:operator tag:property"},
      {"a method the receiver's host type lacks is not from the library", "let v = 1; v.push(2);",
       "let:keyword v:variable.declaration =:operator 1:number v:variable .:operator push:method 2:number"},
      {"an interpolated string shows only its code; a plain back-tick string is a string",
       "let n = 1; `a ${n} b`; `plain`;",
       "let:keyword n:variable.declaration =:operator 1:number n:variable `plain`:string"},
      {"import aliases and paths through them", "import \"m\" as m; m::f(); m::g::h;",
       "import:keyword \"m\":string as:keyword m:namespace.declaration m:namespace :::operator f:namespace "
       "m:namespace :::operator g:namespace :::operator h:namespace"},
      {"an unresolved name before `::` is a namespace", "zz::y;", "zz:namespace :::operator y:namespace"},
      {"closures, loops and the rest of the keywords",
       "for i in 0..3 { if i == 1 { continue; } } let f = |p| p * 2; try { throw 1; } catch (e) { e }",
       "for:keyword i:variable.declaration in:keyword 0:number ..:operator 3:number if:keyword i:variable "
       "==:operator 1:number continue:keyword let:keyword f:variable.declaration =:operator |:operator "
       "p:parameter.declaration |:operator p:parameter *:operator 2:number try:keyword throw:keyword 1:number "
       "catch:keyword e:variable.declaration e:variable"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new workspace for each case keeps the declarations of one script from resolving names in
    // the next.
    const IdeWorkspace ws(c.source);
    EXPECT_EQ(annotate(ws), c.expected);
  }
}

TEST(SemanticTokens, HostTypesModulesAndExternalSignatures) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  // In `#{ Point: 1, Other: 2 }` only `Point` gets a token, because the configuration knows it as
  // a type; `Other` is a plain field name and is left out. The extern case needs no configuration
  // for its names: the directives declare them, and are themselves still emitted as comments.
  const Case cases[] = {
      {"a configured receiver type is from the default library", "fn Point.norm() {}",
       "fn:keyword Point:type.declaration.defaultLibrary .:operator norm:function.declaration"},
      {"a host type name that is neither declared nor used is a type", "#{ Point: 1, Other: 2 };",
       "Point:type.defaultLibrary 1:number 2:number"},
      {"host module paths: functions, constants, the module itself",
       "math::sqrt(2.0); math::PI;",
       "math:namespace.defaultLibrary :::operator sqrt:function.defaultLibrary 2.0:number "
       "math:namespace.defaultLibrary :::operator PI:variable.defaultLibrary"},
      {"extern directives declare callables and values",
       "// zarn: extern ext: fun(int) -> int\n// zarn: extern lib::val: int\next(1); lib::val;",
       "// zarn: extern ext: fun(int) -> int:comment // zarn: extern lib::val: int:comment "
       "ext:function.defaultLibrary "
       "1:number lib:namespace.defaultLibrary :::operator val:variable.defaultLibrary"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const IdeWorkspace ws(c.source, config_with_point_and_math());
    EXPECT_EQ(annotate(ws), c.expected);
  }
}

TEST(SemanticTokens, MembersOfLinkedModulesByTheirDefinitions) {
  // The `//-` headers split this into two files, and annotate shows only the first. Because `lib`
  // resolves to the second file, `helper` becomes a function and `LIMIT` a variable; in the first
  // test, where `m` has no file to link to, the same kind of path gives namespaces. Neither member
  // gets the defaultLibrary modifier, unlike those of the host module `math`.
  const IdeWorkspace ws(R"(//- /w/main.zarn
import "lib" as l;
l::helper();
l::LIMIT;
//- /w/lib.zarn
export const LIMIT = 3;
fn helper() {}
)");
  EXPECT_EQ(annotate(ws),
            "import:keyword \"lib\":string as:keyword l:namespace.declaration l:namespace :::operator "
            "helper:function l:namespace :::operator LIMIT:variable");
}

TEST(SemanticTokens, EveryTokenOnceInTextOrderOnBrokenCode) {
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    std::string source = zarn_bench::generate_source(8 << 10, seed);
    // The table has 13 characters, so `i % 13` stays inside it. As 53 is 4 * 13 + 1, each write
    // takes the next character of the table: seed 1 starts with `(` at offset 1, then puts `"` at
    // offset 54. Quotes, brackets and comment starts thus land all over the text.
    for (std::size_t i = seed; i < source.size(); i += 53) source[i] = "{(\"`/\n[]|#;:."[i % 13];
    std::replace(source.begin(), source.end(), '$', ' ');  // no fixture markers
    const IdeWorkspace ws(source);
    const auto tokens = ws.analysis().semantic_tokens(ws.file());
    // Without this the loop below would pass on an empty result.
    ASSERT_FALSE(tokens.empty());
    for (std::size_t i = 1; i < tokens.size(); ++i) {
      // Touching tokens are allowed, overlapping ones are not. Together with the next check this
      // also rules out duplicates: a token at 4 to 5 listed twice would need 5 <= 4.
      ASSERT_LE(tokens[i - 1].range.end, tokens[i].range.start);
      ASSERT_LT(tokens[i].range.start, tokens[i].range.end);
    }
  }
}

TEST(SemanticTokens, SortedTablesAnswerAsTheExactRangeQueries) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(12 << 10, seed);
    // Adds a constant, a typed method, a library method, a builtin call and an unresolved path to
    // every source, whatever the generator produced. It is appended before the damage below, so on
    // even seeds these lines can be hit too.
    source += "\nconst K = 1; fn Point.norm() { this.x } let v = [K]; v.len(); parse_int(\"1\"); m::f::g;\n";
    // Odd seeds stay whole and even seeds are broken, so both paths are compared. The step 71
    // leaves 6 when divided by 13, which still reaches all 13 characters: seed 2 writes `"` at
    // offset 2 and `|` at offset 73.
    if (seed % 2 == 0) {
      for (std::size_t i = seed; i < source.size(); i += 71) source[i] = "{(\"`/\n[]|#;:."[i % 13];
    }
    std::replace(source.begin(), source.end(), '$', ' ');  // no fixture markers
    const IdeWorkspace ws(source);
    const auto file = ws.file();
    const Analysis analysis = ws.analysis();
    const auto expected = semantic_tokens_by_exact_range_queries(analysis.snapshot(), file);
    // Two empty lists would be equal, so the reference has to find something first.
    EXPECT_FALSE(expected.empty());
    EXPECT_EQ(semantic_tokens(analysis.snapshot(), file), expected);
  }
}

TEST(SemanticTokens, FlatFilesAndLinkedModulesAnswerAsTheExactRangeQueries) {
  // The long flat shapes at a small size, and a generated workspace whose
  // files import each other.
  std::vector<std::string> fixtures;
  for (const zarn_test_support::FlatShape& shape : zarn_test_support::flat_shapes()) {
    // Each flat shape becomes a fixture of its own, while the generated workspace below is joined
    // into one fixture with several files.
    fixtures.push_back(shape.make(40).fixture());
  }
  zarn_bench::WorkspaceShape shape;
  shape.files = 8;
  shape.bytes_per_file = 5000;
  shape.hub_importers = 3;
  std::string workspace;
  // The header line in front of each text is what makes the fixture parser split the joined string
  // back into files.
  for (const auto& file : zarn_bench::generate_workspace(shape)) workspace += "//- " + file.path + "\n" + file.text;
  std::replace(workspace.begin(), workspace.end(), '$', ' ');
  fixtures.push_back(workspace);
  for (const std::string& fixture : fixtures) {
    const IdeWorkspace ws(fixture);
    const Analysis analysis = ws.analysis();
    // Goes through every file of the fixture, not just the first, so files that are imported by
    // others are compared as well as those that import.
    for (const auto& file : ws.fixture.files) {
      SCOPED_TRACE(file.path);
      const FileId id = ws.file(file.path);
      const auto expected = semantic_tokens_by_exact_range_queries(analysis.snapshot(), id);
      EXPECT_EQ(semantic_tokens(analysis.snapshot(), id), expected);
    }
  }
}

TEST(SemanticTokens, TokensOfTheTextAnswerAsTheTreeWalkOnOddTexts) {
  // The classification reads the tokens of the parse's text, the reference
  // reads them from the tree: texts where the parser gives up on nesting,
  // leaves constructs open or meets bytes no token starts with.
  std::string deep;
  // Gives 400 calls and 400 arrays nested in each other, with none of the 800 brackets closed.
  for (int i = 0; i < 400; ++i) deep += "f([";
  deep += "x";
  // The text with a zero byte passes its length, 10 + 1 + 10 = 21, because a string built from the
  // bare literal would end at that byte and lose `let m = n;`.
  const std::string odd[] = {
      "",
      "#!/usr/bin/env zarn\nlet a = 1;\r\nlet b = a;\r\n",
      deep,
      "let s = `a ${ `b ${ c + `d ${e}` }` } f`; s;",
      "let s = `open ${ x ",
      "/* never closed\nlet y = 1;",
      "let t = \"unterminated\nlet u = 'c",
      "let \xC3\xA9t\xC3\xA9 = 1; \x01\x7F @ ? ~ let v = #\"raw\"#; fn int.double() {}",
      std::string("let n = 1;\0let m = n;", 21),
      "fn f(a,, b) { a. } f(1,; let = ; } ) ] import as; m:: ::x;",
  };
  for (const std::string& text : odd) {
    // Cuts the label so the deeply nested text does not flood a failure message; taking a
    // substring from position 0 is also valid for the empty text.
    SCOPED_TRACE(text.substr(0, 40));
    const IdeWorkspace ws(text);
    const Analysis analysis = ws.analysis();
    EXPECT_EQ(semantic_tokens(analysis.snapshot(), ws.file()),
              semantic_tokens_by_exact_range_queries(analysis.snapshot(), ws.file()));
  }
}

// The hint may only affect where the search starts, not what it returns. The tables cover no
// bounds, one bound, repeated bounds and a longer even run.
TEST(SemanticTokens, SearchFromAHintFindsWhatABinarySearchFinds) {
  // Every offset around the bounds, searched from every starting place.
  const std::vector<std::vector<zarn_base::TextSize>> tables = {
      {}, {5}, {0, 0, 0}, {1, 3, 3, 3, 8, 20}, {0, 2, 4, 6, 8, 10, 12, 14, 16, 18, 20, 22, 24, 26, 28, 30, 32}};
  for (const auto& bounds : tables) {
    SCOPED_TRACE(::testing::PrintToString(bounds));
    // Goes past 32, the greatest bound in the tables, so the answer "after the last entry" is
    // reached too.
    for (zarn_base::TextSize offset = 0; offset <= 34; ++offset) {
      // The expected index is the number of bounds not greater than the offset. For {1, 3, 3, 3,
      // 8, 20}, offset 2 gives 1, offset 3 gives 4 since equal bounds are all passed, and offset
      // 34 gives 6.
      const auto expected = static_cast<std::size_t>(std::upper_bound(bounds.begin(), bounds.end(), offset) -
                                                     bounds.begin());
      // Hints run up to three places past the end, so a stale or oversized hint has to be
      // accepted.
      for (std::size_t hint = 0; hint <= bounds.size() + 3; ++hint) {
        ASSERT_EQ(upper_bound_near(bounds, offset, hint), expected) << "offset " << offset << " hint " << hint;
      }
    }
  }
}

TEST(SemanticTokens, FlatFilesGrowLinearly) {
  // Counted work of the model queries (whole-file tables built, entries
  // visited) while classifying the file, at k and 4k repeated lines.
  auto counts = [](const zarn_test_support::FlatSource& source) {
    // Each measurement needs its own workspace: tables are kept with a snapshot, so a reused one
    // would report fewer builds than a first request makes.
    const IdeWorkspace ws(source.fixture());
    const Analysis analysis = ws.analysis();
    const FileId file = ws.file("/w/main.zarn");
    // The counter keeps running across requests, so only the difference between the two readings
    // belongs to this one. Loading the workspace and looking up the file come before the first
    // reading and are not counted.
    const zarn_hir::QueryWork before = zarn_hir::query_work();
    const std::size_t tokens = semantic_tokens(analysis.snapshot(), file).size();
    const zarn_hir::QueryWork after = zarn_hir::query_work();
    return zarn_test_support::GrowthCounts{{"whole-file builds", after.whole_file_builds - before.whole_file_builds},
                                           {"entries visited", after.entries - before.entries},
                                           {"tokens", tokens}};
  };
  zarn_test_support::expect_linear_flat_growth(counts, 150);
}

TEST(SemanticTokens, ASecondRequestInOneSnapshotBuildsNoWholeFileTable) {
  // The tables a request needs (the order of symbols and references by
  // range, the member accesses by name, ...) are kept with the snapshot:
  // asking again builds none of them and answers the same.
  std::vector<std::string> fixtures;
  std::string generated = zarn_bench::generate_source(12 << 10, 3);
  generated += "\nconst K = 1; fn Point.norm() { this.x } let v = [K]; v.len(); m::f::g;\n";
  std::replace(generated.begin(), generated.end(), '$', ' ');  // no fixture markers
  fixtures.push_back(generated);
  for (const zarn_test_support::FlatShape& shape : zarn_test_support::flat_shapes()) {
    fixtures.push_back(shape.make(40).fixture());
  }
  for (const std::string& fixture : fixtures) {
    const IdeWorkspace ws(fixture);
    // Both requests must go through this one analysis, since the tables live with its snapshot.
    const Analysis analysis = ws.analysis();
    const FileId file = ws.file(ws.fixture.files.front().path);
    SCOPED_TRACE(ws.fixture.files.front().text.substr(0, 80));
    const auto first = semantic_tokens(analysis.snapshot(), file);
    // Read after the first request, which is the one allowed to build tables. Only whole-file
    // builds must stay at zero; visiting entries again is not checked.
    const zarn_hir::QueryWork before = zarn_hir::query_work();
    const auto second = semantic_tokens(analysis.snapshot(), file);
    EXPECT_EQ(zarn_hir::query_work().whole_file_builds - before.whole_file_builds, 0u);
    EXPECT_EQ(second, first);
  }
}

TEST(SemanticTokens, NothingWithoutAFile) {
  const IdeWorkspace ws("let x = 1;");
  // The id belongs to no file of the workspace; the request must answer with an empty list instead
  // of failing.
  EXPECT_TRUE(ws.analysis().semantic_tokens(zarn_vfs::FileId{99}).empty());
}

}  // namespace
}  // namespace zarn_ide::navigation::semantic_tokens
