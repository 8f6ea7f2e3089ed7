/*
 * Exercises renames that start from an import literal, an object field or a symbol, all through
 * `prepare_rename_at` with a snapshot, a file, an offset and an optional new name. No result means
 * nothing at that offset can be renamed. Otherwise there is a plan, and a source change comes with
 * it only when a name was given and the plan has no issues. The tests apply such a change to the
 * workspace texts and compare whole files, so a stray edit fails as well as a missing one. The
 * last test checks the path functions that module renames build on.
 */
#include "zarn_ide/navigation/rename.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>

#include "ide_fixture.h"
#include "workspace_fixture.h"
#include "zarn_ide/analysis.h"

namespace zarn_ide::navigation::rename {
namespace {

using testing::apply_edits;
using testing::WorkspaceFixture;

// Every file the change edits, as "path:\ntext" after the edits, then the
// moves as "move path -> new path", one per line.
std::string describe(const WorkspaceFixture& w, const SourceChange& change) {
  std::ostringstream out;
  for (const auto& file : change.file_edits) {
    std::string path = *w.snapshot.normalized_path(file.file_id);
    // The extra newline follows the text as it is, so a file that already ends in a newline is
    // followed by an empty line in the expected strings.
    out << path << ":\n" << apply_edits(w.text_of(path), file.edits) << "\n";
  }
  for (const auto& rename : change.file_renames) {
    // The snapshot is untouched by the change, so the file id still gives the old path here.
    out << "move " << *w.snapshot.normalized_path(rename.file_id) << " -> " << rename.new_path << "\n";
  }
  return out.str();
}

// Keeps the order and number of issues, so comparing the result also catches an unexpected extra
// one.
std::vector<std::string> issue_messages(const RenamePlan& plan) {
  std::vector<std::string> out;
  for (const auto& issue : plan.issues) out.push_back(issue.message);
  return out;
}

// Three literals in two files lead to /w/lib.zarn, each written differently: without an extension,
// with one, and relative in backquotes. Nothing imports /w/taken.zarn; it is there to be collided
// with.
constexpr std::string_view kModules = R"(//- /w/main.zarn
import "li$0b" as l;
import "lib.zarn" as again;
l::f();
//- /w/lib.zarn
export fn f() { 1 }
//- /w/sub/other.zarn
import `../lib` as lib;
//- /w/taken.zarn
let t = 1;
)";

TEST(ModuleRename, MovesTheFileAndRewritesEveryImport) {
  WorkspaceFixture w(kModules);
  auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), "util");
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->plan.new_name, "util");
  // A module rename names no symbol targets; its plan consists of the literals to rewrite.
  EXPECT_TRUE(prepared->plan.targets.empty());
  EXPECT_TRUE(prepared->plan.issues.empty());
  ASSERT_TRUE(prepared->source_change.has_value());
  // A literal written without an extension stays without one, one written
  // with keeps it; every literal keeps its own quotes and is relative to its
  // own importer.
  EXPECT_EQ(describe(w, *prepared->source_change),
            "/w/main.zarn:\n"
            "import \"util\" as l;\nimport \"util.zarn\" as again;\nl::f();\n\n"
            "/w/sub/other.zarn:\n"
            "import `../util` as lib;\n\n"
            "move /w/lib.zarn -> /w/util.zarn\n");
  // One edit per literal: two in main.zarn and one in sub/other.zarn. The moved file needs none,
  // so it appears only as a move.
  ASSERT_EQ(prepared->plan.edits.size(), 3u);
  for (const auto& edit : prepared->plan.edits) EXPECT_EQ(edit.kind, 1u);

  // Into a subdirectory, and with an extension of its own.
  prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), "deep/util.txt");
  ASSERT_TRUE(prepared && prepared->source_change);
  // The new extension has to be written into every literal, including the one that had none,
  // because a bare `deep/util` would be completed to `deep/util.zarn`. From /w/sub the same file
  // is `../deep/util.txt`.
  EXPECT_EQ(describe(w, *prepared->source_change),
            "/w/main.zarn:\n"
            "import \"deep/util.txt\" as l;\nimport \"deep/util.txt\" as again;\nl::f();\n\n"
            "/w/sub/other.zarn:\n"
            "import `../deep/util.txt` as lib;\n\n"
            "move /w/lib.zarn -> /w/deep/util.txt\n");
}

TEST(ModuleRename, Refusals) {
  WorkspaceFixture w(kModules);
  struct Case {
    std::string_view name;
    std::vector<std::string> issues;
  };
  // `taken` is completed to `taken.zarn` before the collision check, so both spellings meet the
  // same file. A name of nothing but white space counts as empty.
  const Case cases[] = {
      {"taken", {"renaming module `lib` would collide with existing file `/w/taken.zarn`"}},
      {"taken.zarn", {"renaming module `lib` would collide with existing file `/w/taken.zarn`"}},
      {"  \t", {"module name cannot be empty"}},
      {"", {"module name cannot be empty"}},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), c.name);
    ASSERT_TRUE(prepared.has_value()) << c.name;
    EXPECT_EQ(issue_messages(prepared->plan), c.issues) << c.name;
    EXPECT_FALSE(prepared->source_change.has_value()) << c.name;
    ASSERT_FALSE(prepared->plan.issues.empty());
    auto literal = w.fixture.text().find("\"lib\"");
    // The issue covers the whole literal with its quotes, five characters for `"lib"`, and not
    // just the cursor position. The search works because the fixture's text no longer contains the
    // `$0` marker.
    EXPECT_EQ(prepared->plan.issues[0].range, (zarn_base::TextRange{static_cast<zarn_base::TextSize>(literal),
                                                                    static_cast<zarn_base::TextSize>(literal + 5)}));
    EXPECT_EQ(prepared->plan.issues[0].file_id, w.file);
  }
  // Renaming onto its own path is no collision.
  auto same = prepare_rename_at(w.snapshot, w.file, w.cursor(), "lib");
  ASSERT_TRUE(same.has_value());
  EXPECT_TRUE(same->plan.issues.empty());
}

TEST(ModuleRename, PreparingListsTheLiteralsWithoutAChange) {
  WorkspaceFixture w(kModules);
  // Passing no name differs from passing an empty one: `new_name` is empty in the plan either way,
  // but only the explicit empty name is reported as an issue.
  auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), std::nullopt);
  ASSERT_TRUE(prepared.has_value());
  EXPECT_EQ(prepared->plan.new_name, "");
  EXPECT_TRUE(prepared->plan.issues.empty());
  EXPECT_FALSE(prepared->source_change.has_value());
  std::vector<std::string> literals;
  for (const auto& edit : prepared->plan.edits) {
    // The edit ranges include the quotes, so the slices show each literal as it is written.
    literals.push_back(std::string(zarn_base::slice(*w.snapshot.file_text(edit.file_id), edit.range)));
  }
  EXPECT_EQ(literals, (std::vector<std::string>{"\"lib\"", "\"lib.zarn\"", "`../lib`"}));

  // The editor's prepare step sees only the request's file.
  keep_only_file(*prepared, w.file);
  // The plan is narrowed in place: the literal in sub/other.zarn is gone and the two in main.zarn
  // remain.
  ASSERT_EQ(prepared->plan.edits.size(), 2u);
  for (const auto& edit : prepared->plan.edits) EXPECT_EQ(edit.file_id, w.file);
}

TEST(ModuleRename, TheFacadesPrepareStepKeepsOnlyTheRequestsFile) {
  testing::IdeWorkspace ws(kModules);
  Analysis analysis = ws.analysis();
  const FileId main = ws.cursor_file();
  // Asked through `Analysis`, the plan arrives already narrowed, without a separate
  // `keep_only_file` call.
  auto prepared = analysis.prepare_rename(main, ws.fixture.cursor);
  ASSERT_TRUE(prepared.has_value());
  ASSERT_EQ(prepared->plan.edits.size(), 2u);
  for (const auto& edit : prepared->plan.edits) EXPECT_EQ(edit.file_id, main);
  // The rename itself still reaches every importer.
  auto renamed = prepare_rename_impl(analysis, main, ws.fixture.cursor, "util");
  ASSERT_TRUE(renamed && renamed->source_change);
  EXPECT_EQ(renamed->plan.edits.size(), 3u);
  // Three edits fall into two file entries, because both literals of main.zarn share one.
  EXPECT_EQ(renamed->source_change->file_edits.size(), 2u);
}

TEST(ModuleRename, NotOnALinkedLiteral) {
  WorkspaceFixture w(R"(//- /w/main.zarn
import "missing" as m;
import "lib" as l;
let x = 1;
//- /w/lib.zarn
let y = 2;
)");
  const std::string& text = w.fixture.text();
  // Offset of the needle plus a step into it, so that a request can be placed on an exact
  // character.
  auto at = [&](std::string_view needle, std::size_t delta) {
    return static_cast<std::uint32_t>(text.find(needle) + delta);
  };
  EXPECT_FALSE(prepare_rename_at(w.snapshot, w.file, at("\"missing\"", 2), "x"));  // unlinked
  EXPECT_FALSE(prepare_rename_at(w.snapshot, w.file, at("import \"lib\"", 1), "x"));  // the keyword
  // The literal is five characters long with its quotes, so steps 0 to 4 lie on it and step 5 is
  // the first one outside. The range is half open: the opening quote counts and the position after
  // the closing quote does not.
  EXPECT_FALSE(prepare_rename_at(w.snapshot, w.file, at("\"lib\"", 5), "x"));  // just past the literal
  EXPECT_TRUE(prepare_rename_at(w.snapshot, w.file, at("\"lib\"", 0), "x"));  // its opening quote
  // A file id the workspace does not hold gives no result instead of failing.
  EXPECT_FALSE(prepare_rename_at(w.snapshot, zarn_vfs::FileId(77), 0, "x"));
}

TEST(ModuleRename, WorkspaceResolvedImportKeepsAWorkspacePath) {
  // "lib/x" does not resolve beside /w/app/main.zarn; it names the stored
  // path "lib/x.zarn" as written.
  WorkspaceFixture w(R"(//- /w/app/main.zarn
import "lib/$0x" as x;
//- lib/x.zarn
let y = 2;
)");
  // True means that the literal was not resolved relative to its importer, so the rewritten
  // literal must not be made relative to /w/app either.
  EXPECT_TRUE(module_resolution_mode("/w/app/main.zarn", "lib/x.zarn", "lib/x"));
  auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), "lib/./y");
  ASSERT_TRUE(prepared && prepared->source_change);
  // `lib/./y` is normalised to `lib/y` before it is used. The move adds the extension, while the
  // literal goes without it as before.
  EXPECT_EQ(describe(w, *prepared->source_change),
            "/w/app/main.zarn:\nimport \"lib/y\" as x;\n\nmove lib/x.zarn -> lib/y.zarn\n");
}

TEST(ModuleRename, WorkingDirectoryImportCollidesWhereTheMoveLands) {
  // "lib/x" resolves under the working directory, where the server stores
  // its files by absolute path; the move of a relative new name lands
  // there too, so a file already stored there is a collision.
  const std::string cwd = std::filesystem::current_path().string();
  WorkspaceFixture w("//- /w/app/main.zarn\nimport \"lib/$0x\" as x;\n//- " + cwd + "/lib/x.zarn\nlet y = 2;\n//- " +
                     cwd + "/lib/taken.zarn\nlet t = 1;\n");
  // The import has to be linked for the cases below to mean anything; without a link there would
  // be no module to rename.
  ASSERT_TRUE(w.snapshot.linked_import(w.file, 0).has_value());
  struct Case {
    std::string_view name;
    std::vector<std::string> issues;
  };
  const Case cases[] = {
      {"lib/taken", {"renaming module `lib/x` would collide with existing file `" + cwd + "/lib/taken.zarn`"}},
      {"lib/./taken.zarn", {"renaming module `lib/x` would collide with existing file `" + cwd + "/lib/taken.zarn`"}},
      {"lib/free", {}},
      // Its own place is no collision.
      {"lib/x", {}},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), c.name);
    ASSERT_TRUE(prepared.has_value()) << c.name;
    EXPECT_EQ(issue_messages(prepared->plan), c.issues) << c.name;
    // The change is present exactly when the case expects no issues, so `lib/free` and the
    // module's own path `lib/x` both go through.
    EXPECT_EQ(prepared->source_change.has_value(), c.issues.empty()) << c.name;
  }
}

TEST(FieldRename, RewritesTheFieldEverywhere) {
  WorkspaceFixture w("let o = #{ na$0me: 1, other: 2 };\nlet v = o.name + o.other;\no.name = 3;");
  auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), "title");
  ASSERT_TRUE(prepared && prepared->source_change);
  EXPECT_TRUE(prepared->plan.issues.empty());
  EXPECT_EQ(prepared->plan.new_name, "title");
  // The key in the literal, the read and the assignment all change, while `other` stays as it was.
  EXPECT_EQ(describe(w, *prepared->source_change),
            "/main.zarn:\nlet o = #{ title: 1, other: 2 };\nlet v = o.title + o.other;\no.title = 3;\n");
  ASSERT_FALSE(prepared->plan.targets.empty());
  EXPECT_EQ(prepared->plan.targets[0].focus_range, prepared->plan.targets[0].full_range);
  // From a use after `.` the same.
  auto from_use = prepare_rename_at(w.snapshot, w.file, static_cast<std::uint32_t>(w.fixture.text().find("name +")),
                                    "title");
  // `name +` matches only the read in the second line; the key is followed by a colon and the
  // assignment by an equals sign.
  ASSERT_TRUE(from_use.has_value());
  EXPECT_EQ(from_use->source_change, prepared->source_change);
}

TEST(FieldRename, Refusals) {
  WorkspaceFixture w("let o = #{ na$0me: 1 };\nlet v = o.name;");
  struct Case {
    std::optional<std::string_view> name;
    std::vector<std::string> issues;
  };
  // A name made only of white space is reported as empty, but ` a` is an invalid identifier, since
  // the leading space is not trimmed away. The accented letter is two bytes in UTF-8 and is
  // refused, while a leading underscore is fine when more follows, as in `_ok9`.
  const Case cases[] = {
      {"1st", {"field name must be a valid identifier"}},
      {"a-b", {"field name must be a valid identifier"}},
      {" a", {"field name must be a valid identifier"}},
      // A field literal names its field by an identifier or a string:
      // neither a keyword nor a lone `_` would read back.
      {"if", {"field name must be a valid identifier"}},
      {"print", {"field name must be a valid identifier"}},
      {"_", {"field name must be a valid identifier"}},
      {"caf\xc3\xa9", {"field name must be a valid identifier"}},
      {"   ", {"field name cannot be empty"}},
      {"", {"field name cannot be empty"}},
      // Preparing takes the empty name: the plan carries that issue.
      {std::nullopt, {"field name cannot be empty"}},
      {"_ok9", {}},
  };
  for (const auto& c : cases) {
    auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), c.name);
    ASSERT_TRUE(prepared.has_value());
    EXPECT_EQ(issue_messages(prepared->plan), c.issues) << c.name.value_or("<none>");
    // Two conditions have to hold for a change: no issues, and a name that was actually given.
    EXPECT_EQ(prepared->source_change.has_value(), c.issues.empty() && c.name.has_value());
    for (const auto& issue : prepared->plan.issues) {
      // Field issues sit at the cursor as an empty range, unlike module issues, which cover the
      // literal.
      EXPECT_EQ(issue.range, zarn_base::TextRange::empty_at(w.cursor()));
      EXPECT_EQ(issue.file_id, w.file);
    }
    // Both places, the key and the read, are listed even when the name is refused, so the plan can
    // still show what would be edited.
    EXPECT_EQ(prepared->plan.edits.size(), 2u);
  }
}

TEST(SymbolRename, EditsEveryFileThroughTheDatabasePlan) {
  WorkspaceFixture w(R"(//- /w/main.zarn
import "lib" as lib;
let v = lib::hel$0per(1) + lib::helper(2);
//- /w/lib.zarn
export fn helper(x) { x }
fn own() { helper(3) }
)");
  auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), "assist");
  ASSERT_TRUE(prepared && prepared->source_change);
  EXPECT_EQ(prepared->plan.new_name, "assist");
  EXPECT_TRUE(prepared->plan.issues.empty());
  // lib.zarn comes first although the request started in main.zarn. The call inside `own` changes
  // too, as it uses the same function by its plain name.
  EXPECT_EQ(describe(w, *prepared->source_change),
            "/w/lib.zarn:\nexport fn assist(x) { x }\nfn own() { assist(3) }\n\n"
            "/w/main.zarn:\nimport \"lib\" as lib;\nlet v = lib::assist(1) + lib::assist(2);\n\n");
  // The target is the declaration in lib.zarn, not the path under the cursor.
  ASSERT_EQ(prepared->plan.targets.size(), 1u);
  EXPECT_EQ(prepared->plan.targets[0].file_id, w.id("/w/lib.zarn"));
  EXPECT_EQ(prepared->plan.targets[0].full_range, prepared->plan.targets[0].focus_range);
  EXPECT_EQ(prepared->plan.targets[0].kind, static_cast<std::uint8_t>(zarn_hir::SymbolKind::Function));

  // Preparing: the plan without a change.
  auto preparing = prepare_rename_at(w.snapshot, w.file, w.cursor(), std::nullopt);
  ASSERT_TRUE(preparing.has_value());
  EXPECT_FALSE(preparing->source_change.has_value());
  // The new name has no influence on which places are edited, so preparing yields the same list as
  // the rename.
  EXPECT_EQ(preparing->plan.edits, prepared->plan.edits);
}

TEST(SymbolRename, PlanIssuesGiveNoChange) {
  WorkspaceFixture w("let $0a = 1;\nlet b = a;");
  for (std::string_view bad : {"1x", "a b"}) {
    auto prepared = prepare_rename_at(w.snapshot, w.file, w.cursor(), bad);
    ASSERT_TRUE(prepared.has_value()) << bad;
    EXPECT_FALSE(prepared->plan.issues.empty()) << bad;
    EXPECT_FALSE(prepared->source_change.has_value()) << bad;
    // The plan keeps the refused name exactly as it was passed in.
    EXPECT_EQ(prepared->plan.new_name, bad);
  }
  auto fine = prepare_rename_at(w.snapshot, w.file, w.cursor(), "c");
  ASSERT_TRUE(fine && fine->source_change);
  EXPECT_EQ(describe(w, *fine->source_change), "/main.zarn:\nlet c = 1;\nlet b = c;\n");
  // Nothing renameable: white space and keywords.
  EXPECT_FALSE(prepare_rename_at(w.snapshot, w.file, 0, "c"));
}

TEST(ModulePaths, ExtensionsResolutionAndRelativePaths) {
  // Only a dot inside the last path component, after its first character, marks an extension.
  // `.hidden` and `a.b/c` therefore still get one added, `a.txt` keeps its own, and `..` is left
  // alone.
  EXPECT_EQ(module_path_with_extension("a"), "a.zarn");
  EXPECT_EQ(module_path_with_extension("dir/a"), "dir/a.zarn");
  EXPECT_EQ(module_path_with_extension("a.txt"), "a.txt");
  EXPECT_EQ(module_path_with_extension(".hidden"), ".hidden.zarn");
  EXPECT_EQ(module_path_with_extension("a.b/c"), "a.b/c.zarn");
  EXPECT_EQ(module_path_with_extension(".."), "..");

  EXPECT_FALSE(module_resolution_mode("/w/main.zarn", "/w/lib.zarn", "lib"));
  EXPECT_FALSE(module_resolution_mode("/w/main.zarn", "/w/lib.zarn", "./lib.zarn"));
  EXPECT_FALSE(module_resolution_mode("/w/sub/main.zarn", "/w/lib.zarn", "../lib"));
  // Beside /w/sub/main.zarn, `lib` would mean /w/sub/lib.zarn. That is not the given path, so the
  // literal was not resolved relative to its importer. `../lib` above does lead to /w/lib.zarn.
  EXPECT_TRUE(module_resolution_mode("/w/sub/main.zarn", "/w/lib.zarn", "lib"));

  struct Case {
    std::string_view dir, path;
    std::optional<std::string> expected;
  };
  // The shared leading directories are dropped, and each one left in `dir` becomes a `..`: from
  // /w/x/y to /w/a/b.zarn only `w` is shared, so two steps up come before `a/b.zarn`. Different
  // drives, or an absolute path paired with a relative one, have no common base and give no
  // result.
  const Case cases[] = {
      {"/w", "/w/a.zarn", "a.zarn"},
      {"/w/x/y", "/w/a/b.zarn", "../../a/b.zarn"},
      {"/", "/a.zarn", "a.zarn"},
      {"", "a.zarn", "a.zarn"},
      {"src", "lib/a.zarn", "../lib/a.zarn"},
      {"C:/w", "C:/w/v/a.zarn", "v/a.zarn"},
      {"C:/w", "D:/w/a.zarn", std::nullopt},
      {"/w", "w/a.zarn", std::nullopt},
      {"src", "/w/a.zarn", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(relative_module_path(c.dir, c.path), c.expected) << c.dir << " " << c.path;
}

}  // namespace
}  // namespace zarn_ide::navigation::rename
