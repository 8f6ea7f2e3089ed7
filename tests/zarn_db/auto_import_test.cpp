/*
 * Builds small workspaces from fixture texts and checks which imports are offered for the name
 * under the cursor. A "//-" line starts each fixture file, and $0 marks the cursor. Most tests
 * take a snapshot, ask it for candidates at the cursor and flatten them to one line each, so one
 * comparison covers content and order. The rules for module names, aliases and insertion are also
 * tested directly through free functions, without a workspace.
 */
#include "zarn_db/db/auto_import.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "query_workspace.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::QueryWorkspace;

/// "name module alias qualified depth" with the import text and where it
/// goes when there is one.
std::vector<std::string> render(const std::vector<AutoImportCandidate>& candidates) {
  std::vector<std::string> out;
  for (const AutoImportCandidate& c : candidates) {
    std::ostringstream line;
    line << c.name << " from " << c.module_name << " as " << c.alias << " -> " << c.qualified_text << " depth "
         << int(c.path_depth);
    // No "insert@" part means that an existing import is reused. PrintToString escapes newlines
    // and quotes, hence the doubled escapes in the expected lines.
    if (!c.import_text.empty()) line << " insert@" << c.insert_offset << " " << ::testing::PrintToString(c.import_text);
    out.push_back(line.str());
  }
  return out;
}

std::vector<std::string> at_cursor(const QueryWorkspace& ws) {
  return render(ws.snapshot().auto_import_candidates(ws.cursor_file(), ws.cursor()));
}

TEST(AutoImport, ATakenAliasGetsANumberAndTheImportGoesAfterTheLastOne) {
  // b/x would be called x, but x and x_1 are both in use, so the number goes up to 2. a/x exports
  // only bar and is not offered.
  QueryWorkspace ws(R"(//- /w/main.zarn
import "a/x" as x;
import "c/x_1" as x_1;
fo$0o();
//- /w/a/x.zarn
fn bar() { 1 }
//- /w/b/x.zarn
fn foo() { 2 }
)");
  const auto candidates = ws.snapshot().auto_import_candidates(ws.cursor_file(), ws.cursor());
  ASSERT_EQ(candidates.size(), 1u) << ::testing::PrintToString(render(candidates));
  const AutoImportCandidate& c = candidates[0];
  EXPECT_EQ(c.alias, "x_2");
  EXPECT_EQ(c.qualified_text, "x_2::foo");
  EXPECT_EQ(c.import_text, "\nimport \"b/x\" as x_2;");
  // The expected offset is the start of the last import plus its length, just behind the
  // semicolon. The inserted text therefore starts with a newline.
  EXPECT_EQ(c.insert_offset, ws.fixture.files[0].text.find("import \"c") + std::string("import \"c/x_1\" as x_1;").size());
  EXPECT_EQ(ws.text("/w/main.zarn", c.replace_range), "foo");
  EXPECT_EQ(c.file_id, ws.id("/w/main.zarn"));
  EXPECT_EQ(c.target_file_id, ws.id("/w/b/x.zarn"));
  EXPECT_EQ(c.target_path, "/w/b/x.zarn");
  EXPECT_EQ(c.kind, zarn_hir::SymbolKind::Function);
  EXPECT_EQ(c.path_depth, 1);
}

TEST(AutoImport, AnImportedModuleKeepsItsAliasAndSortsFirst) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "lib/deep/util" as u;
he$0lp;
//- /w/lib/deep/util.zarn
/// Helps.
fn help() { 1 }
//- /w/other.zarn
fn helper() { 2 }
)");
  // A reused import reports depth 0 although its path has two folders. Offset 28 is the length of
  // the import line in main.zarn.
  EXPECT_EQ(at_cursor(ws), (std::vector<std::string>{
                               "help from lib/deep/util as u -> u::help depth 0",
                               "helper from other as other -> other::helper depth 0 insert@28 \"\\nimport "
                               "\\\"other\\\" as other;\"",
                           }));
  const auto candidates = ws.snapshot().auto_import_candidates(ws.cursor_file(), ws.cursor());
  ASSERT_FALSE(candidates.empty());
  // Zero is also a real insertion point, so the empty import text, not this offset, tells that
  // there is nothing to insert.
  EXPECT_EQ(candidates[0].insert_offset, 0u);
  EXPECT_EQ(candidates[0].docs, std::optional<std::string>("Helps."));
}

TEST(AutoImport, InsertTextAndOffsetWithoutImports) {
  QueryWorkspace ws("//- /w/main.zarn\n\n\n// note\nfo$0o;\n//- /w/foo.zarn\nfn foo() { 1 }\n");
  // The file starts with two newlines, so offset 2 puts the import before the note, with a blank
  // line after it.
  EXPECT_EQ(at_cursor(ws), (std::vector<std::string>{
                               "foo from foo as foo -> foo::foo depth 0 insert@2 \"import \\\"foo\\\" as foo;\\n\\n\""}));
  // With 0 as first argument the import is followed by a blank line, unless the text is only white
  // space (the last three bytes are U+3000). With 2 it gets a newline in front and none behind.
  EXPECT_EQ(auto_import_insert_text(0, "", "m", "a"), "import \"m\" as a;");
  EXPECT_EQ(auto_import_insert_text(0, " \n\t\xE3\x80\x80", "m", "a"), "import \"m\" as a;");
  EXPECT_EQ(auto_import_insert_text(0, "x;", "m", "a"), "import \"m\" as a;\n\n");
  EXPECT_EQ(auto_import_insert_text(2, "x;", "m", "a"), "\nimport \"m\" as a;");
  // Leading Unicode white space counts; invalid UTF-8 stops the run.
  EXPECT_EQ(auto_import_insertion_offset({}, "\xC2\xA0 \xE2\x80\x83x"), 6u);
  // Offsets count bytes: the three spaces above take 2, 1 and 3 bytes, which makes 6. Here C2
  // lacks its continuation byte, so only the first space counts.
  EXPECT_EQ(auto_import_insertion_offset({}, " \xC2x"), 1u);
  EXPECT_EQ(auto_import_insertion_offset({}, ""), 0u);
}

TEST(AutoImport, NamesMatchAsAsciiCaseInsensitiveSubstrings) {
  QueryWorkspace ws(R"(//- /w/main.zarn
Fo$0o;
//- /w/a.zarn
fn foo() { 1 }
fn myfoo() { 2 }
fn FOOBAR() { 3 }
fn bar() { 4 }
)");
  std::vector<std::string> names;
  for (const auto& c : ws.snapshot().auto_import_candidates(ws.cursor_file(), ws.cursor())) names.push_back(c.name);
  // Sorting keeps candidate order out of this test; uppercase letters come first in byte order.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"FOOBAR", "foo", "myfoo"}));
  // An empty name matches every export of the other files.
  auto all = ws.snapshot().auto_import_candidates_for_name_at(ws.id("/w/main.zarn"), "", {0, 0});
  EXPECT_EQ(all.size(), 4u);
}

TEST(AutoImport, ModuleNames) {
  struct Case {
    const char* importer;
    const char* target;
    std::optional<std::string> expected;
  };
  // A target below the importer's folder gets a relative name, others keep their full path. /wx
  // shares the letters of /w but not the folder. Only a final .zarn is dropped, and not when it is
  // the whole file name.
  const std::vector<Case> cases = {
      {"/w/main.zarn", "/w/lib/util.zarn", "lib/util"},
      {"/w/main.zarn", "/other/util.zarn", "/other/util"},
      {"/w/main.zarn", "/wx/util.zarn", "/wx/util"},
      {"/w/main.zarn", "/w/data.json", "data.json"},
      {"/w/main.zarn", "/w/a.b.zarn", "a.b"},
      {"/w/main.zarn", "/w/.zarn", ".zarn"},
      {"/main.zarn", "/lib/util.zarn", "lib/util"},
      {"main.zarn", "lib/util.zarn", "lib/util"},
      {"/w/main.zarn", "", std::nullopt},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(auto_import_module_name(c.importer, c.target), c.expected) << c.importer << " " << c.target;
  }
}

TEST(AutoImport, AliasesAreIdentifiers) {
  // The last path segment is the base, and bytes that cannot stand in an identifier become
  // underscores, so the two-byte é gives two. A leading digit, a keyword and a lone underscore get
  // one in front.
  EXPECT_EQ(auto_import_alias_base("lib/my-lib"), "my_lib");
  EXPECT_EQ(auto_import_alias_base("1st"), "_1st");
  EXPECT_EQ(auto_import_alias_base("a/fn"), "_fn");
  EXPECT_EQ(auto_import_alias_base("x/_"), "__");
  EXPECT_EQ(auto_import_alias_base("data.json"), "data_json");
  EXPECT_EQ(auto_import_alias_base("a/"), "a_");
  EXPECT_EQ(auto_import_alias_base("caf\xC3\xA9"), "caf__");

  QueryWorkspace ws(R"(//- /w/main.zarn
import "z" as my_lib;
fo$0o;
//- /w/my-lib.zarn
fn foo() { 1 }
//- /w/z.zarn
fn z() { 1 }
)");
  // my_lib is already the alias of z, so the new one is numbered from 1.
  EXPECT_EQ(at_cursor(ws), (std::vector<std::string>{"foo from my-lib as my_lib_1 -> my_lib_1::foo depth 0 insert@21 "
                                                     "\"\\nimport \\\"my-lib\\\" as my_lib_1;\""}));
}

TEST(AutoImport, ModulesWhosePathCannotBeWrittenAreSkipped) {
  QueryWorkspace ws("//- /w/main.zarn\nfo$0o;\n//- /w/we\"ird.zarn\nfn foo() { 1 }\n//- /w/ok.zarn\nfn foo() { 2 }\n");
  EXPECT_EQ(at_cursor(ws), (std::vector<std::string>{
                               "foo from ok as ok -> ok::foo depth 0 insert@0 \"import \\\"ok\\\" as ok;\\n\\n\""}));
}

TEST(AutoImport, ImportsInsideFunctionsAreNeitherReusedNorInsertionPoints) {
  QueryWorkspace ws(R"(//- /w/main.zarn
import "z" as z;
fn f() {
  import "lib" as l;
  l::g();
}
g$0();
//- /w/lib.zarn
fn g() { 1 }
//- /w/z.zarn
fn zz() { 1 }
)");
  // The import inside f leaves l unused here: lib gets its own import, placed at 16, the end of
  // the top-level one.
  EXPECT_EQ(at_cursor(ws), (std::vector<std::string>{
                               "g from lib as lib -> lib::g depth 0 insert@16 \"\\nimport \\\"lib\\\" as lib;\""}));
}

TEST(AutoImport, QualifiedPaths) {
  const char* files = R"(
//- /w/util.zarn
fn foo() { 1 }
fn food() { 2 }
//- /w/lib/util.zarn
fn foo() { 3 }
//- /w/other.zarn
fn foo() { 4 }
)";
  // A qualifier names the modules whose alias it would be.
  QueryWorkspace named(std::string("//- /w/main.zarn\nutil::fo$0o;") + files);
  // Both util modules match the qualifier; other does not. The qualifier is already typed, so the
  // qualified text is the bare name.
  EXPECT_EQ(at_cursor(named),
            (std::vector<std::string>{
                "foo from util as util -> foo depth 0 insert@0 \"import \\\"util\\\" as util;\\n\\n\"",
                "food from util as util -> food depth 0 insert@0 \"import \\\"util\\\" as util;\\n\\n\"",
                "foo from lib/util as util -> foo depth 1 insert@0 \"import \\\"lib/util\\\" as util;\\n\\n\"",
            }));
  const auto candidates = named.snapshot().auto_import_candidates(named.cursor_file(), named.cursor());
  ASSERT_FALSE(candidates.empty());
  EXPECT_EQ(named.text("/w/main.zarn", candidates[0].replace_range), "foo");
  // `global` takes any module.
  QueryWorkspace global(std::string("//- /w/main.zarn\nglobal::fo$0o;") + files);
  EXPECT_EQ(at_cursor(global).size(), 4u) << ::testing::PrintToString(at_cursor(global));
  // A qualifier that is already an alias, or a longer path: nothing.
  QueryWorkspace taken(std::string("//- /w/main.zarn\nimport \"x\" as util;\nutil::fo$0o;") + files);
  EXPECT_TRUE(at_cursor(taken).empty());
  QueryWorkspace global_taken(std::string("//- /w/main.zarn\nimport \"x\" as global;\nglobal::fo$0o;") + files);
  EXPECT_TRUE(at_cursor(global_taken).empty());
  QueryWorkspace longer(std::string("//- /w/main.zarn\na::util::fo$0o;") + files);
  EXPECT_TRUE(at_cursor(longer).empty());
}

TEST(AutoImport, OnlyUnresolvedNames) {
  QueryWorkspace ws(R"(//- /w/main.zarn
let foo = 1;
fo$0o;
1 + 2;
//- /w/lib.zarn
fn foo() { 1 }
)");
  EXPECT_TRUE(at_cursor(ws).empty());
  auto snapshot = ws.snapshot();
  const auto text = ws.fixture.files[0].text;
  // A cursor on an operator and an unknown file id both give an empty list.
  EXPECT_TRUE(snapshot.auto_import_candidates(ws.id("/w/main.zarn"), static_cast<std::uint32_t>(text.find("+"))).empty());
  EXPECT_TRUE(snapshot.auto_import_candidates(FileId(99), 0).empty());
}

TEST(AutoImport, OneSymbolExportedTwiceIsOfferedOnce) {
  QueryWorkspace ws(R"(//- /w/main.zarn
val$0;
//- /w/lib.zarn
let value = 1;
export value;
export value as value2;
)");
  std::vector<std::string> names;
  for (const auto& c : ws.snapshot().auto_import_candidates(ws.cursor_file(), ws.cursor())) names.push_back(c.name);
  // Both exported names contain val, yet they lead to one symbol. The test leaves open which name
  // is offered.
  EXPECT_EQ(names.size(), 1u) << ::testing::PrintToString(names);
}

}  // namespace
}  // namespace zarn_db::db
