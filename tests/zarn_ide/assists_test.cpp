/*
 * Checks which edits are offered at a cursor, over a range or for one diagnostic: dropping an
 * unusable import, tidying an import block, and importing or qualifying an unknown name. The
 * workspace tests build files from text in which `$0` marks the cursor and a `//-` line starts a
 * file, then query the snapshot. Many of them flatten the answer into one string that holds the
 * text after the edits, so a wrong range or a stray newline shows as a string difference. The last
 * test builds its assists by hand, since ordering and duplicate removal need no workspace.
 */
#include "zarn_ide/assists.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <string_view>

#include "workspace_fixture.h"
#include "zarn_ide/imports.h"

namespace zarn_ide::assists {
namespace {

using testing::apply_edits;
using testing::WorkspaceFixture;
using zarn_db::db::ProjectDiagnosticKind;

// "id title target -> text after the edits" per assist, one per line.
std::string describe(const WorkspaceFixture& w, const std::vector<Assist>& assists) {
  std::ostringstream out;
  for (const auto& assist : assists) {
    out << assist.id << " \"" << assist.title << "\" " << assist.target << " kind=" << static_cast<int>(assist.kind);
    // These two expectations run for each assist passed in, so a test that prints through this
    // helper also checks the group and the absence of file renames. An assist of another group
    // cannot be printed here without failing.
    EXPECT_EQ(assist.group, std::optional<std::string>("Import"));
    EXPECT_TRUE(assist.source_change.file_renames.empty());
    for (const auto& file : assist.source_change.file_edits) {
      // Edits are applied to the text the snapshot holds for the edited file. The lookup is
      // dereferenced unchecked, so an edit has to name a file of the fixture.
      out << " -> " << apply_edits(*w.snapshot.file_text(file.file_id), file.edits);
    }
    // This newline belongs to the printout, not to the file. It is why the expected strings end
    // with one newline more than the edited text has.
    out << "\n";
  }
  return out.str();
}

// Requests the empty range at the `$0` marker. The marker is not part of the text, so expected
// offsets count without it: in the first case below the quoted module name is 7..16, nine bytes
// including its quotes. An empty result means that nothing was offered.
std::string at_cursor(std::string_view source) {
  WorkspaceFixture w(source);
  return describe(w, assists_for_range(w.snapshot, w.file, w.cursor(), w.cursor()));
}

// The printed target is the range of the diagnostic, while the edit removes the whole import
// statement. One line break goes with the statement: the one after it when the import comes first,
// the one before it when the import is the last line, as in the `42` case.
TEST(AssistsForRange, ImportCleanupOnlyForImportStatements) {
  struct Case {
    std::string_view name;
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"unresolved import module", "import \"mis$0sing\" as _m;\nlet y = 1;",
       "import.remove_broken \"Remove unresolved import\" 7..16 kind=0 -> let y = 1;\n"},
      {"through the statement (related range)", "import \"missing\" as$0 _m;\nlet y = 1;",
       "import.remove_broken \"Remove unresolved import\" 7..16 kind=0 -> let y = 1;\n"},
      {"invalid module type", "let y = 1;\nimport 4$02 as _m;",
       "import.remove_broken \"Remove unresolved import\" 18..20 kind=0 -> let y = 1;\n"},
      // The related range of these is a name or an export statement: the
      // literal cleanup would delete the earlier definition or the export.
      {"duplicate definition", "fn h() { 1 }\nfn $0h() { 2 }\nh();", ""},
      {"unresolved export target", "export z$0z;\nlet y = 1;", ""},
      {"nothing at the cursor", "let y = 1;$0\n", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(at_cursor(c.source), c.expected) << c.name;
}

// The three import lines are 16 bytes each with two newlines between them, so the block is 0..50.
// Only `c` goes unused, so removing unused imports keeps the other two in their written order,
// while organising sorts all three and drops none.
TEST(AssistsForRange, BlockAssistsWhenTheRequestTouchesTheBlock) {
  constexpr std::string_view kSource = R"(//- /w/main.zarn
import "b" as b;
import "a" as a;
import "c" as c;
b::f(); a::f();
//- /w/a.zarn
export fn f() { 1 }
//- /w/b.zarn
export fn f() { 1 }
//- /w/c.zarn
export fn f() { 1 }
)";
  WorkspaceFixture w(kSource);
  const std::string& text = w.fixture.text();
  // Searching with the leading newline gives the offset just after the last semicolon, 50, and not
  // the start of the next line.
  const auto block_end = static_cast<std::uint32_t>(text.find("\nb::f"));
  const std::string expected =
      "import.organize \"Organize imports\" 0..50 kind=2 -> "
      "import \"a\" as a;\nimport \"b\" as b;\nimport \"c\" as c;\nb::f(); a::f();\n\n"
      "import.remove_unused \"Remove unused imports\" 0..50 kind=2 -> "
      "import \"b\" as b;\nimport \"a\" as a;\nb::f(); a::f();\n\n";
  // An empty request counts as touching at both ends of the block, so offsets 0 and 50 give the
  // same assists and 51 gives none.
  EXPECT_EQ(describe(w, assists_for_range(w.snapshot, w.file, 0, 0)), expected);
  EXPECT_EQ(describe(w, assists_for_range(w.snapshot, w.file, block_end, block_end)), expected);
  EXPECT_EQ(describe(w, assists_for_range(w.snapshot, w.file, block_end + 1, block_end + 1)), "");
  // Non-empty requests overlap half-open: ending at the block's start or
  // starting at its end misses it.
  EXPECT_EQ(describe(w, assists_for_range(w.snapshot, w.file, block_end, block_end + 4)), "");
  // Starting one byte earlier, 49..54 covers the last semicolon and so overlaps the block, whereas
  // 50..54 above shares no byte with it.
  EXPECT_EQ(describe(w, assists_for_range(w.snapshot, w.file, block_end - 1, block_end + 4)), expected);
}

// Sorting could part a comment from the import it describes, so a comment inside a statement or
// between two statements blocks the assist. The aliases start with an underscore, which keeps
// unused import assists out of the result; otherwise the empty strings expected here would not
// hold.
TEST(AssistsForRange, CommentInTheBlockRefusesOrganizing) {
  const std::string modules = "//- /w/a.zarn\nlet x = 1;\n//- /w/b.zarn\nlet x = 1;\n";
  EXPECT_EQ(at_cursor("//- /w/main.zarn\nimport \"b\" /* keep */ as _b;\nimport \"a\" as _a;$0\n" + modules), "");
  EXPECT_EQ(at_cursor("//- /w/main.zarn\nimport \"b\" as _b;\n// keep\nimport \"a\" as _a;$0\n" + modules), "");
  // Without the comment the same block is organised.
  EXPECT_NE(at_cursor("//- /w/main.zarn\nimport \"b\" as _b;\nimport \"a\" as _a;$0\n" + modules), "");
}

// The removal needs a related range that is exactly an import statement, semicolon included. The
// kind then selects the title, and a syntax diagnostic gets nothing even with a good range.
TEST(ImportCleanupForDiagnostic, TitlesByKindAndRefusals) {
  WorkspaceFixture w("let y = 1;\nimport \"lib\" as l;\nl::f();");
  // `let y = 1;` and its newline take 11 bytes and the import takes 18, giving 11..29. The `l` of
  // `l::f()` follows the next newline at 30.
  const zarn_base::TextRange statement{11, 29};
  const zarn_base::TextRange use{30, 31};
  struct Case {
    ProjectDiagnosticKind kind;
    // The refused values are no range at all, 0..10, which is the `let` statement, and 11..28,
    // which is the import without its semicolon.
    std::optional<zarn_base::TextRange> related;
    std::string_view expected;
  };
  const Case cases[] = {
      {ProjectDiagnosticKind::Semantic, statement,
       "import.remove_broken \"Remove unresolved import\" 30..31 kind=0 -> let y = 1;\nl::f();\n"},
      {ProjectDiagnosticKind::BrokenLinkedImport, statement,
       "import.remove_broken \"Remove broken import\" 30..31 kind=0 -> let y = 1;\nl::f();\n"},
      {ProjectDiagnosticKind::AmbiguousLinkedImport, statement,
       "import.remove_broken \"Remove ambiguous import\" 30..31 kind=0 -> let y = 1;\nl::f();\n"},
      {ProjectDiagnosticKind::Syntax, statement, ""},
      {ProjectDiagnosticKind::Semantic, std::nullopt, ""},
      {ProjectDiagnosticKind::Semantic, zarn_base::TextRange{0, 10}, ""},
      {ProjectDiagnosticKind::BrokenLinkedImport, zarn_base::TextRange{11, 28}, ""},
  };
  for (const auto& c : cases) {
    auto assists = import_cleanup_assists_for_diagnostic(w.snapshot, w.file, c.kind, use.start, use.end, c.related);
    EXPECT_EQ(describe(w, assists), c.expected) << static_cast<int>(c.kind);
  }
  // A file id the snapshot does not know yields an empty list, even though kind and range would be
  // accepted for the fixture's file.
  EXPECT_TRUE(import_cleanup_assists_for_diagnostic(w.snapshot, zarn_vfs::FileId(99), ProjectDiagnosticKind::Semantic,
                                                    0, 1, statement)
                  .empty());
}

// Pairs each diagnostic of one file with its fixes. The `missing` import is reported twice, as
// unresolved at 7..16 and as unused at its alias 20..21, and both fixes delete the same statement.
// The alias `_g` has no unused report because of its underscore.
TEST(FixesForDiagnostic, PerKind) {
  WorkspaceFixture w("import \"missing\" as m;\nimport \"gone\" as _g;\nfn h() { 1 }\nfn h() { 2 }\nlet = ;");
  std::ostringstream out;
  for (const auto& diagnostic : w.snapshot.project_diagnostics(w.file)) {
    // The code is printed even when no fix follows, so the expected text also pins which
    // diagnostics have none: the duplicate definition and both syntax errors.
    out << zarn_db::db::project_diagnostic_code_string(diagnostic.code) << ":\n"
        << describe(w, fixes_for_diagnostic(w.snapshot, w.file, diagnostic));
  }
  EXPECT_EQ(out.str(),
            "semantic/unresolved-import-module:\n"
            "import.remove_broken \"Remove unresolved import\" 7..16 kind=0 -> "
            "import \"gone\" as _g;\nfn h() { 1 }\nfn h() { 2 }\nlet = ;\n"
            "semantic/unused-symbol:\n"
            "import.remove_unused \"Remove unused import\" 20..21 kind=0 -> "
            "import \"gone\" as _g;\nfn h() { 1 }\nfn h() { 2 }\nlet = ;\n"
            "semantic/unresolved-import-module:\n"
            "import.remove_broken \"Remove unresolved import\" 30..36 kind=0 -> "
            "import \"missing\" as m;\nfn h() { 1 }\nfn h() { 2 }\nlet = ;\n"
            "semantic/duplicate-definition:\n"
            "syntax/other:expected identifier after `let`:\n"
            "syntax/expected-expression:\n");
}

// Two modules export `helper`. `alpha` is already imported, so the name only needs a qualifier,
// which is one edit; `beta` also needs an import line, which makes two.
TEST(AutoImportAssists, ImportOrQualifyEachCandidate) {
  constexpr std::string_view kSource = R"(//- /w/main.zarn
import "alpha" as alpha;
alpha::x();
let v = help$0er(1);
//- /w/alpha.zarn
export fn helper(x) { x }
export fn x() { 1 }
//- /w/beta.zarn
export fn helper(x) { x }
)";
  WorkspaceFixture w(kSource);
  auto assists = auto_import_assists(w.snapshot, w.file, w.cursor(), w.cursor());
  // Sorting makes the printed order predictable: both assists share an id and a target, so the
  // title decides and `Import` comes before `Qualify`.
  sort_and_dedupe_assists(assists);
  std::ostringstream out;
  for (const auto& assist : assists) {
    out << assist.title << " kind=" << static_cast<int>(assist.kind) << " " << std::string_view(assist.id) << " "
        << zarn_base::slice(w.fixture.text(), assist.target) << " edits=" << assist.source_change.file_edits[0].edits.size()
        << "\n";
  }
  EXPECT_EQ(out.str(),
            "Import `beta` kind=0 import.auto helper edits=2\n"
            "Qualify with `alpha` kind=0 import.auto helper edits=1\n");
  for (const auto& assist : assists) {
    // In position order: the import text at its earlier insertion offset,
    // then the replacement.
    const auto& edits = assist.source_change.file_edits[0].edits;
    // Only the importing assist has two edits. The first inserts at an empty range, the second
    // replaces the name.
    if (edits.size() == 2) {
      EXPECT_TRUE(edits[0].range.is_empty());
      EXPECT_EQ(edits[1].new_text, "beta::helper");
    }
    std::string after = apply_edits(w.fixture.text(), edits);
    if (assist.title == "Qualify with `alpha`") {
      EXPECT_NE(after.find("let v = alpha::helper(1);"), std::string::npos) << after;
    } else {
      EXPECT_NE(after.find("import \"beta\""), std::string::npos) << after;
      EXPECT_NE(after.find("beta::helper(1)"), std::string::npos) << after;
    }
  }
  // The same through the range assists; nothing away from the name.
  auto ranged = assists_for_range(w.snapshot, w.file, w.cursor() - 4, w.cursor() + 2);
  // The cursor stands after `help`, so four bytes back to two bytes on is exactly the name
  // `helper`.
  EXPECT_EQ(ranged.size(), 2u);
  const auto call = static_cast<std::uint32_t>(w.fixture.text().find("(1)"));
  // This range covers only the argument `1` inside the parentheses, so it does not touch the name.
  EXPECT_TRUE(auto_import_assists(w.snapshot, w.file, call + 1, call + 2).empty());
  // An empty request at either end of the name still touches it.
  const auto name_start = static_cast<std::uint32_t>(w.fixture.text().find("helper(1)"));
  EXPECT_EQ(auto_import_assists(w.snapshot, w.file, name_start, name_start).size(), 2u);
  // The name is six bytes long, so this offset is its end.
  EXPECT_EQ(auto_import_assists(w.snapshot, w.file, name_start + 6, name_start + 6).size(), 2u);
}

TEST(AutoImportAssists, ANameAtTheFileStartGetsTheImportBeforeIt) {
  WorkspaceFixture w("//- /w/main.zarn\n$0helper(1);\n//- /w/lib.zarn\nexport fn helper(x) { x }\n");
  auto assists = auto_import_assists(w.snapshot, w.file, 0, 0);
  // Asserted rather than expected, because the lines below index into the lists.
  ASSERT_EQ(assists.size(), 1u);
  const auto& edits = assists[0].source_change.file_edits[0].edits;
  ASSERT_EQ(edits.size(), 2u);
  // Both edits start at 0; an editor applies them in list order there.
  std::string text = w.fixture.text();
  // The insertion is empty at 0 and the replacement covers `helper`, 0..6. Joining both texts and
  // then the rest from offset 6 imitates an editor that keeps list order; swapping the edits would
  // put the import after the qualified name.
  std::string applied = edits[0].new_text + edits[1].new_text + text.substr(edits[1].range.end);
  EXPECT_EQ(applied, "import \"lib\" as lib;\n\nlib::helper(1);\n");
}

// Six assists go in and five come out. The group is left out of the comparison, so the copy
// without a group is dropped, but an assist with a different change is kept even if id, title and
// target agree.
TEST(SortAndDedupeAssists, ByIdTitleTargetIgnoringGroup) {
  auto make = [](std::string_view id, std::string title, zarn_base::TextRange target, std::string new_text,
                 std::optional<std::string> group) {
    Assist assist;
    assist.id = id;
    assist.title = std::move(title);
    assist.target = target;
    assist.group = std::move(group);
    assist.source_change = SourceChange::from_text_edit(zarn_vfs::FileId(0), TextEdit{std::move(new_text), target});
    return assist;
  };
  std::vector<Assist> assists = {
      make("import.organize", "Organize imports", {0, 5}, "x", "Import"),
      make("import.auto", "Qualify with `m`", {3, 4}, "m::a", "Import"),
      make("import.auto", "Import `m`", {3, 4}, "m::a", "Import"),
      make("import.auto", "Import `m`", {3, 4}, "m::a", std::nullopt),  // same but the group
      make("import.auto", "Import `m`", {3, 4}, "other", "Import"),     // another change
      make("import.auto", "Import `m`", {1, 4}, "m::a", "Import"),
  };
  sort_and_dedupe_assists(assists);
  std::vector<std::string> order;
  for (const auto& a : assists) {
    std::ostringstream line;
    line << a.title << " " << a.target << " " << a.source_change.file_edits[0].edits[0].new_text;
    order.push_back(line.str());
  }
  // `import.auto` sorts before `import.organize`, so the assist given first ends up last. Within
  // one title the target decides, which puts 1..4 ahead of 3..4.
  EXPECT_EQ(order, (std::vector<std::string>{"Import `m` 1..4 m::a", "Import `m` 3..4 m::a", "Import `m` 3..4 other",
                                             "Qualify with `m` 3..4 m::a", "Organize imports 0..5 x"}));
}

}  // namespace
}  // namespace zarn_ide::assists
