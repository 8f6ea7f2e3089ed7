// Rename plans across the workspace and their refusals.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "workspace_fixture.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

using testing::offset_of;
using testing::WorkspaceFixture;
using zarn_hir::RenamePreflightIssueKind;
using zarn_hir::TextRange;

// Keeps the order of the issues, which the tests below compare as well.
std::vector<std::string> messages(const ProjectRenamePlan& plan) {
  std::vector<std::string> out;
  for (const auto& issue : plan.issues) out.push_back(issue.message);
  return out;
}

// The `d` range marks the definition and the `u` ranges its uses, one called directly and one
// through the alias. The marked range in main.zarn leaves out `lib::`, so only the name after the
// qualifier is replaced.
TEST(RenamePlan, EditsAcrossFilesThroughAnImportAlias) {
  WorkspaceFixture ws(R"(//- /w/lib.zarn
fn $d[sh$0are$](a) { a }
fn other() { $u[share$](1) }
//- /w/main.zarn
import "lib" as lib;
let x = lib::$u[share$](1);
)");
  DatabaseSnapshot snap = ws.snapshot();
  std::optional<ProjectRenamePlan> plan = snap.rename_plan(ws.cursor_file(), ws.cursor(), "spread");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->issues.empty()) << ::testing::PrintToString(messages(*plan));
  EXPECT_EQ(plan->new_name, "spread");
  ASSERT_EQ(plan->identities.size(), 1u);
  std::vector<LocatedReference> expected;
  // The last field is 0 for the definition and 1 for a use. The plan lists the definition first,
  // then the uses in file order.
  for (const auto& r : ws.ranges("d")) expected.push_back(LocatedReference{ws.file(r.path), TextRange{r.start, r.end}, 0});
  for (const auto& r : ws.ranges("u")) expected.push_back(LocatedReference{ws.file(r.path), TextRange{r.start, r.end}, 1});
  EXPECT_EQ(plan->edits, expected);
}

// The cursor sits between two spaces, and the second offset falls inside a string literal. Both
// yield no plan at all, unlike a refused name, which yields a plan with issues.
TEST(RenamePlan, NothingRenameableGivesNoPlan) {
  WorkspaceFixture ws("let x = 1;\nlet y = $0 \"text\";\n");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId f = ws.cursor_file();
  EXPECT_FALSE(snap.rename_plan(f, ws.cursor(), "z"));
  EXPECT_FALSE(snap.rename_plan(f, offset_of(snap, f, "text"), "z"));
}

// Each case renames `value`, which is defined once and read once beside a definition of `taken`. A
// bad name gives a single message, and a valid one is refused only when it clashes in the scope.
TEST(RenamePlan, NameRefusals) {
  struct Case {
    const char* name;
    const char* new_name;
    std::vector<std::string> messages;
  };
  const std::string invalid = "new name must be a valid identifier";
  const std::vector<Case> cases = {
      {"empty", "", {"new name must not be empty"}},
      {"keyword", "let", {invalid}},
      {"lone underscore", "_", {invalid}},
      {"dash", "my-name", {invalid}},
      {"leading digit", "1abc", {invalid}},
      {"space inside", "a b", {invalid}},
      {"line break", "a\nb", {invalid}},
      {"non-ASCII", "caf\xc3\xa9", {invalid}},
      {"clash in the scope", "taken",
       {"renaming `value` to `taken` would duplicate a definition in the same scope"}},
      {"fine", "fresh", {}},
      {"underscore prefix is fine", "_x1", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WorkspaceFixture ws("let taken = 1;\nlet val$0ue = 2;\nlet r = value;\n");
    DatabaseSnapshot snap = ws.snapshot();
    std::optional<ProjectRenamePlan> plan = snap.rename_plan(ws.cursor_file(), ws.cursor(), c.new_name);
    // A refused name still has a plan, so callers must look at the issues before applying the
    // edits.
    ASSERT_TRUE(plan);
    EXPECT_EQ(messages(*plan), c.messages);
    // Edits are planned either way; the issues refuse them.
    EXPECT_EQ(plan->edits.size(), 2u);
  }
}

// Both files hold the same text, so their `f` has the same key and range and counts as one
// identity with two targets.
TEST(RenamePlan, InvalidNameIsRefusedOnceForSeveralTargetsAndByThePreflight) {
  const char* body = "fn f() { 1 }\n";
  WorkspaceFixture ws(std::string("//- /w/a.zarn\n") + body + "//- /w/b.zarn\n" + body);
  DatabaseSnapshot snap = ws.snapshot();
  const FileId a = ws.file("/w/a.zarn");
  auto plan = snap.rename_plan(a, offset_of(snap, a, "f()"), "not-ok");
  ASSERT_TRUE(plan);
  ASSERT_EQ(plan->identities.size(), 2u);
  // An invalid name is a fault of the name, not of a target, so two targets give one issue, placed
  // at the first identity.
  ASSERT_EQ(plan->issues.size(), 1u);
  EXPECT_EQ(plan->issues[0].message, "new name must be a valid identifier");
  EXPECT_EQ(plan->issues[0].kind, RenamePreflightIssueKind::InvalidName);
  EXPECT_EQ(plan->issues[0].file_id, plan->identities[0].file_id);
  EXPECT_EQ(plan->issues[0].range, plan->identities[0].identity.range);
  // Asking for the preflight directly must give the same single issue as the plan.
  auto preflight = snap.project_rename_preflight_issues(plan->identities, "not-ok");
  ASSERT_EQ(preflight.size(), 1u);
  EXPECT_EQ(preflight[0], plan->issues[0]);

  // An empty name is reported per analysed target, with no export issue.
  auto empty = snap.rename_plan(a, offset_of(snap, a, "f()"), "");
  ASSERT_TRUE(empty);
  EXPECT_EQ(messages(*empty), (std::vector<std::string>{"new name must not be empty", "new name must not be empty"}));
}

// Functions of different files count as workspace exports, so a new name can collide with a file
// that the rename does not touch.
TEST(RenamePlan, ExportCollisionsComeAfterPerFileIssues) {
  WorkspaceFixture ws(R"(//- /w/a.zarn
fn g() { 1 }
//- /w/b.zarn
fn g() { 2 }
fn unrelated() { 3 }
//- /w/c.zarn
fn $f[f$0$]() { 3 }
fn h() { 4 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  const FileId c = ws.file("/w/c.zarn");
  // The cursor marker stands just behind `f`; one less puts the offset on the name itself.
  auto plan = snap.rename_plan(c, ws.cursor() - 1, "g");
  ASSERT_TRUE(plan);
  // Both a and b export `g`, yet the target gets one issue, not one for each export it collides
  // with.
  ASSERT_EQ(plan->issues.size(), 1u);
  const auto& issue = plan->issues[0];
  EXPECT_EQ(issue.message, "renaming exported symbol `f` to `g` would collide with another workspace export");
  EXPECT_EQ(issue.kind, RenamePreflightIssueKind::DuplicateDefinition);
  EXPECT_EQ(issue.file_id, c);
  // The issue points at the definition being renamed; the other export is given in `conflicting`.
  EXPECT_EQ(issue.range, (TextRange{ws.ranges("f")[0].start, ws.ranges("f")[0].end}));
  ASSERT_TRUE(issue.conflicting);
  EXPECT_EQ(issue.conflicting->name, "g");

  // A clash inside the file comes first, then the export issue (c's own
  // export of h is another export).
  auto both = snap.rename_plan(c, ws.cursor() - 1, "h");
  ASSERT_TRUE(both);
  EXPECT_EQ(messages(*both),
            (std::vector<std::string>{"renaming `f` to `h` would duplicate a definition in the same scope",
                                      "renaming exported symbol `f` to `h` would collide with another workspace export"}));
  // The g of a and of b are one identity (same key and range): one export
  // issue per target, each in its own file.
  auto with_export = snap.rename_plan(ws.file("/w/b.zarn"), 3, "h");
  // Offset 3 is the `g` after `fn ` in b.zarn. The `h` it collides with is the one exported by
  // c.zarn.
  ASSERT_TRUE(with_export);
  ASSERT_EQ(with_export->identities.size(), 2u);
  ASSERT_EQ(with_export->issues.size(), 2u);
  EXPECT_EQ(with_export->issues[0].file_id, ws.file("/w/a.zarn"));
  EXPECT_EQ(with_export->issues[1].file_id, ws.file("/w/b.zarn"));
  EXPECT_EQ(with_export->issues[1].message,
            "renaming exported symbol `g` to `h` would collide with another workspace export");
}

// With the name unchanged, neither the definition itself nor the `g` of the other file counts as a
// clash, although both files export it.
TEST(RenamePlan, RenamingToTheNameAlreadyExportedIsNoCollision) {
  WorkspaceFixture ws(R"(//- /w/a.zarn
fn $0g() { 1 }
//- /w/b.zarn
fn g() { 2 }
)");
  DatabaseSnapshot snap = ws.snapshot();
  auto plan = snap.rename_plan(ws.cursor_file(), ws.cursor(), "g");
  ASSERT_TRUE(plan);
  EXPECT_TRUE(plan->issues.empty()) << ::testing::PrintToString(messages(*plan));
}

}  // namespace
}  // namespace zarn_db::db
