/*
 * Checks how a file's import statements are found as one block, rendered, sorted, stripped of
 * repeats and deleted when unused. Most tests run a table of sources: each row gets its own
 * WorkspaceFixture, the feature is called on that fixture's snapshot and file, and applied() turns
 * the returned change into text to compare. The edit helpers are also tested alone on plain
 * strings and ranges, because the whole-file features need edits that neither overlap nor touch.
 */
#include "zarn_ide/imports.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "workspace_fixture.h"

namespace zarn_ide::imports {
namespace {

using testing::apply_edits;
using testing::WorkspaceFixture;

// The text after applying a change's edits to the one file.
std::string applied(const WorkspaceFixture& w, const SourceChange& change) {
  // These expectations do not stop the test, so the empty case returns the unchanged text below
  // instead of calling front() on nothing.
  EXPECT_EQ(change.file_edits.size(), 1u);
  EXPECT_TRUE(change.file_renames.empty());
  if (change.file_edits.empty()) return w.fixture.text();
  return apply_edits(w.fixture.text(), change.file_edits.front().edits);
}

TEST(ImportBlock, ContiguousStatementsOnly) {
  struct Case {
    std::string_view source;
    bool has_block;
    std::string_view block_text;
  };
  // Only white space may stand between the statements. A comment or other code between two imports
  // gives no block at all, not a shorter one that stops at the obstacle.
  const Case cases[] = {
      {"let x = 1;", false, ""},
      {"import \"a\" as a;", true, "import \"a\" as a;"},
      {"import \"b\" as b;\n\n  \t import \"a\" as a;\nlet x = 1;", true,
       "import \"b\" as b;\n\n  \t import \"a\" as a;"},
      // Unicode white space (U+00A0, U+3000) between statements still joins them.
      {"import \"b\" as b;\xC2\xA0\xE3\x80\x80import \"a\" as a;", true,
       "import \"b\" as b;\xC2\xA0\xE3\x80\x80import \"a\" as a;"},
      {"import \"b\" as b;\n// note\nimport \"a\" as a;", false, ""},
      {"import \"b\" as b;\n/* note */ import \"a\" as a;", false, ""},
      {"import \"b\" as b;\nlet x = 1;\nimport \"a\" as a;", false, ""},
  };
  for (const auto& c : cases) {
    WorkspaceFixture w(c.source);
    auto hir = w.snapshot.hir(w.file);
    ASSERT_TRUE(hir) << c.source;
    auto block = import_block(hir->imports, w.fixture.text());
    // Must stop the test on a mismatch: the lines after the continue read the block, so a row that
    // expects one has to have it.
    ASSERT_EQ(block.has_value(), c.has_block) << c.source;
    if (!block) continue;
    EXPECT_EQ(zarn_base::slice(w.fixture.text(), block->range), c.block_text) << c.source;
    // A block covers every import of the file, so code that replaces its range can leave none
    // behind.
    EXPECT_EQ(block->statements.size(), hir->imports.size()) << c.source;
  }
}

TEST(RenderImport, ModuleTextAndAlias) {
  // Rendering normalises the spacing but keeps the way the module is written: plain quotes,
  // backticks, the raw form with its backslash untouched, or a bare name. The second statement has
  // no alias, so no "as" part may appear.
  WorkspaceFixture w("import   \"a\"   as   x ;\nimport `b`;\nimport  #\"c\\d\"# as y;\nimport foo as z;\n");
  auto hir = w.snapshot.hir(w.file);
  ASSERT_TRUE(hir);
  ASSERT_EQ(hir->imports.size(), 4u);
  EXPECT_EQ(render_import(*hir, hir->imports[zarn_hir::ImportId(0)]), "import \"a\" as x;");
  EXPECT_EQ(render_import(*hir, hir->imports[zarn_hir::ImportId(1)]), "import `b`;");
  EXPECT_EQ(render_import(*hir, hir->imports[zarn_hir::ImportId(2)]), "import #\"c\\d\"# as y;");
  EXPECT_EQ(render_import(*hir, hir->imports[zarn_hir::ImportId(3)]), "import foo as z;");
}

TEST(RemoveImportEdit, TakesOneLineBreakOrTheOnesBeforeAtTheEnd) {
  struct Case {
    std::string_view text;
    // The statement is the first occurrence of "import a;".
    std::string_view expected;
  };
  // A line break right after the statement goes with it, and \r\n counts as one, so "import
  // a;\n\nlet x;" keeps its second break. When the statement ends the text, all the breaks before
  // it go instead: "let x;\r\n\n\rimport a;" leaves "let x;". In the last row a break follows the
  // statement, so the one before it stays.
  const Case cases[] = {
      {"import a;\nlet x;", "let x;"},
      {"import a;\r\nlet x;", "let x;"},
      {"import a;\rlet x;", "let x;"},
      {"import a;\n\nlet x;", "\nlet x;"},
      {"import a; let x;", " let x;"},
      {"let x;\r\n\n\rimport a;", "let x;"},
      {"import a;", ""},
      {"\n\nimport a;", ""},
      {"let x;\nimport a;\n", "let x;\n"},
  };
  for (const auto& c : cases) {
    std::string text(c.text);
    auto start = static_cast<zarn_base::TextSize>(text.find("import a;"));
    // "import a;" is nine bytes long, so start + 9 is the exclusive end, just past the semicolon.
    TextEdit edit = remove_import_edit(start, start + 9, text);
    EXPECT_TRUE(edit.new_text.empty());
    text.replace(edit.range.start, edit.range.len(), edit.new_text);
    EXPECT_EQ(text, c.expected) << c.text;
  }
}

TEST(MergeEdits, JoinsOverlappingAndTouchingEditsInOrder) {
  // By start, 0-10 overlaps 9-12, which touches 12-14, giving 0-14. The range 20-22 lies inside
  // 20-25, and 30-31 stands apart because 25 is below 30.
  std::vector<TextEdit> edits = {
      {"", {20, 25}}, {"", {0, 10}}, {"", {9, 12}}, {"", {12, 14}}, {"", {30, 31}}, {"", {20, 22}}};
  merge_edits(edits);
  EXPECT_EQ(edits, (std::vector<TextEdit>{{"", {0, 14}}, {"", {20, 25}}, {"", {30, 31}}}));
}

TEST(OrganizeImports, SortsAndDropsRepeats) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;  // empty: no change
  };
  // The whole block is rewritten with one statement per line, which is why blank lines and odd
  // spacing vanish. Order is by byte value, so "B" (0x42) comes before "a" (0x61). Rows with a
  // comment within the block expect no change even though their imports are out of order.
  const Case cases[] = {
      {"repeats across a blank line", "import \"a\" as a;\n\nimport \"a\" as a;\nlet x = a;",
       "import \"a\" as a;\nlet x = a;"},
      {"descending order is swapped", "import \"b\" as b;\nimport \"a\" as a;\n",
       "import \"a\" as a;\nimport \"b\" as b;\n"},
      {"statements are rebuilt from their parts", "import   \"b\"  as  b ;  import \"a\";",
       "import \"a\";\nimport \"b\" as b;"},
      {"bytewise order", "import \"a\" as z;\nimport \"B\" as b;", "import \"B\" as b;\nimport \"a\" as z;"},
      {"already sorted", "import \"a\" as a;\nimport \"b\" as b;\n", ""},
      {"single import", "import \"a\" as a;", ""},
      {"no imports", "let x = 1;", ""},
      {"comment between statements", "import \"b\" as b;\n// keep\nimport \"a\" as a;", ""},
      // A comment inside a statement would be lost by the rebuild.
      {"comment inside a statement", "import \"b\" /* why */ as b;\nimport \"a\" as a;", ""},
      {"trailing comment inside the block", "import \"b\" as b; // why\nimport \"a\" as a;", ""},
  };
  for (const auto& c : cases) {
    WorkspaceFixture w(c.source);
    auto change = organize_imports(w.snapshot, w.file);
    // No change means no value at all: a block already in order must not come back as an edit that
    // writes the same text.
    if (c.expected.empty()) {
      EXPECT_FALSE(change.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(change.has_value()) << c.name;
    EXPECT_EQ(applied(w, *change), c.expected) << c.name;
  }
}

TEST(OrganizeImports, CommentAfterTheBlockStillOrganises) {
  // The comment follows the last statement, so it lies outside the replaced range and survives,
  // unlike a comment between two imports, which blocks the change.
  WorkspaceFixture w("import \"b\" as b;\nimport \"a\" as a;\n// after\nlet x = 1;");
  auto change = organize_imports(w.snapshot, w.file);
  ASSERT_TRUE(change.has_value());
  EXPECT_EQ(applied(w, *change), "import \"a\" as a;\nimport \"b\" as b;\n// after\nlet x = 1;");
}

TEST(RemoveUnusedImports, RemovesUnusedAliasesOnly) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;  // empty: no change
  };
  // Only an import whose alias is unused is deleted. One without an alias stays, and so does one
  // whose alias starts with an underscore.
  const Case cases[] = {
      {"used through a path", "import \"a\" as a;\na::f();", ""},
      {"used as a value", "import \"a\" as a;\nlet x = a;", ""},
      {"no alias", "import \"a\";\nlet x = 1;", ""},
      {"underscore alias is kept", "import \"a\" as _a;\nlet x = 1;", ""},
      {"unused with a line break after", "import \"a\" as a;\nlet x = 1;", "let x = 1;"},
      {"unused with crlf after", "import \"a\" as a;\r\nlet x = 1;", "let x = 1;"},
      {"unused last line without final line break", "let x = 1;\nimport \"a\" as a;", "let x = 1;"},
      {"one of two", "import \"a\" as a;\nimport \"b\" as b;\nb::f();", "import \"b\" as b;\nb::f();"},
      // The two deletions touch or overlap (the last also reaches back over
      // the line break before it): they must come out as one edit.
      {"two neighbours at the end", "let x = 1;\nimport \"a\" as a;\nimport \"b\" as b;", "let x = 1;\n"},
      {"the whole file", "import \"a\" as a;\nimport \"b\" as b;", ""},
  };
  for (const auto& c : cases) {
    WorkspaceFixture w(c.source);
    auto change = remove_unused_imports(w.snapshot, w.file);
    // In this row the empty expected text is the real result, not the mark for no change. It is
    // recognised by its name, so renaming the row means changing this string too.
    bool removes_everything = std::string_view(c.name) == "the whole file";
    if (c.expected.empty() && !removes_everything) {
      EXPECT_FALSE(change.has_value()) << c.name;
      continue;
    }
    ASSERT_TRUE(change.has_value()) << c.name;
    const auto& edits = change->file_edits.front().edits;
    for (std::size_t i = 1; i < edits.size(); ++i) {
      // Strictly less: an edit that ends at 17 followed by one that starts at 17 fails, since
      // touching edits should have been merged.
      EXPECT_LT(edits[i - 1].range.end, edits[i].range.start) << c.name << ": edits overlap or touch";
    }
    EXPECT_EQ(applied(w, *change), c.expected) << c.name;
  }
}

TEST(RemoveUnusedImports, NeighboursBecomeOneEdit) {
  WorkspaceFixture w("import \"a\" as a;\nimport \"b\" as b;");
  auto change = remove_unused_imports(w.snapshot, w.file);
  ASSERT_TRUE(change.has_value());
  ASSERT_EQ(change->file_edits.size(), 1u);
  // Each statement is 16 bytes. The first deletion takes its line break too, 0-17, and the second
  // reaches back over that same break, 16-33. They share byte 16, so they merge into 0-33.
  EXPECT_EQ(change->file_edits[0].edits, (std::vector<TextEdit>{{"", {0, 33}}}));
}

TEST(UnusedImportAssists, MatchTheAliasRangeExactly) {
  WorkspaceFixture w("import \"a\" as $[a$];\nimport \"b\" as _b;\nimport \"c\" as c;\nc::f();\nlet x = 1;");
  // The markers around the first alias supply its range, so the test needs no hand-counted offsets
  // for it.
  const auto alias = w.fixture.ranges_named("").front();
  auto assists = unused_import_assists_for_diagnostic(w.snapshot, w.file, alias.start, alias.end);
  ASSERT_EQ(assists.size(), 1u);
  EXPECT_EQ(assists[0].title, "Remove unused import");
  EXPECT_EQ(assists[0].id, "import.remove_unused");
  EXPECT_EQ(assists[0].group, std::optional<std::string>("Import"));
  EXPECT_EQ(assists[0].kind, assists::AssistKind::QuickFix);
  EXPECT_EQ(assists[0].target, (zarn_base::TextRange{alias.start, alias.end}));
  EXPECT_EQ(applied(w, assists[0].source_change),
            "import \"b\" as _b;\nimport \"c\" as c;\nc::f();\nlet x = 1;");

  // Not exactly the alias: nothing.
  EXPECT_TRUE(unused_import_assists_for_diagnostic(w.snapshot, w.file, alias.start, alias.end + 1).empty());
  // 0-16 is the whole first statement. It contains the alias, but containing it is not enough.
  EXPECT_TRUE(unused_import_assists_for_diagnostic(w.snapshot, w.file, 0, 16).empty());
  // The underscore alias and the used alias are never offered.
  auto text = w.fixture.text();
  auto under = static_cast<zarn_base::TextSize>(text.find("_b"));
  EXPECT_TRUE(unused_import_assists_for_diagnostic(w.snapshot, w.file, under, under + 2).empty());
  // The first "c;" is the alias in the import statement: the quoted module name is followed by a
  // quote, and the later use by a colon.
  auto used = static_cast<zarn_base::TextSize>(text.find("c;"));
  EXPECT_TRUE(unused_import_assists_for_diagnostic(w.snapshot, w.file, used, used + 1).empty());
}

TEST(ImportFeatures, UnknownFileGivesNothing) {
  // These imports are out of order and unused, so a fallback to the real file would produce
  // changes and fail the first two checks.
  WorkspaceFixture w("import \"b\" as b;\nimport \"a\" as a;");
  zarn_vfs::FileId unknown(999);
  EXPECT_FALSE(organize_imports(w.snapshot, unknown));
  EXPECT_FALSE(remove_unused_imports(w.snapshot, unknown));
  EXPECT_TRUE(unused_import_assists_for_diagnostic(w.snapshot, unknown, 0, 1).empty());
}

}  // namespace
}  // namespace zarn_ide::imports
