// Which neighbours a change re-examines: a rebuilt file's importers and
// imports are inferred again and listed as affected only when the change
// touches what they read of it, and a file whose links change is affected
// whether or not its targets export anything. The skipping database is
// compared with one that re-examines every neighbour on random edits of
// generated workspaces: an editor that shows the diagnostics of each
// report's rebuilt and affected files shows the same with both.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/dependent_reads.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

FileId id_of(const AnalyzerDatabase& db, std::string_view path) { return *db.vfs().file_id(path); }

const char* const module_text = R"(import "dep" as dep;

/// The largest batch.
/// @type int
const LIMIT = 60;

/// Doubles a value.
fn twice(x) { x * 2 }

fn total() { dep::base() }

let pair = [1, 2];
let first = pair.0;
// zarn: allow unresolved hidden
)";

const char* const user_text = R"(import "m" as m;
fn use_it() { m::twice(m::LIMIT) + m::total() }
print(use_it());
)";

const char* const dep_text = "fn base() { 1 }\n";

std::string replaced(std::string text, std::string_view from, std::string_view to) {
  auto at = text.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) text.replace(at, from.size(), to);
  return text;
}

TEST(UnreadChanges, NeighboursAreLeftAloneOnlyWhenNothingTheyReadChanged) {
  struct Case {
    const char* name;
    std::string edited;
    bool neighbours;
  };
  const std::string m = module_text;
  const Case cases[] = {
      {"a number under a type annotation", replaced(m, "LIMIT = 60", "LIMIT = 61"), false},
      {"a letter typed in a doc comment", replaced(m, "The largest", "The largests"), false},
      {"a letter deleted in a doc comment", replaced(m, "Doubles a", "Double a"), false},
      {"a new plain comment line", replaced(m, "let pair", "// note\nlet pair"), false},
      {"a number in an expression", replaced(m, "[1, 2]", "[1, 20]"), false},
      {"an integer becomes a float", replaced(m, "LIMIT = 60", "LIMIT = 6.0"), true},
      {"a number becomes a string", replaced(m, "LIMIT = 60", "LIMIT = \"60\""), true},
      {"another annotated type", replaced(m, "@type int", "@type string"), true},
      {"a tuple field index", replaced(m, "pair.0", "pair.1"), true},
      {"a renamed function", replaced(m, "fn twice", "fn thrice"), true},
      {"a new function", m + "fn more() { 2 }\n", true},
      {"a directive's name", replaced(m, "unresolved hidden", "unresolved shown"), true},
      {"an import path", replaced(m, "\"dep\"", "\"dep2\""), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyzerDatabase db;
    (void)db.apply_change_report({{{"/w/m.zarn", module_text, 1}, {"/w/u.zarn", user_text, 1}, {"/w/dep.zarn", dep_text, 1}},
                                  {},
                                  {}});
    const FileId user = id_of(db, "/w/u.zarn");
    const FileId dep = id_of(db, "/w/dep.zarn");
    const Shared<CachedFileAnalysis> user_before = db.analyses().at(user);
    ChangeImpact impact = db.apply_change_report({{{"/w/m.zarn", c.edited, 2}}, {}, {}});
    ASSERT_EQ(impact.rebuilt_files, FileIdList{id_of(db, "/w/m.zarn")});
    if (c.neighbours) {
      EXPECT_TRUE(std::binary_search(impact.affected_files.begin(), impact.affected_files.end(), user));
      EXPECT_TRUE(std::binary_search(impact.affected_files.begin(), impact.affected_files.end(), dep));
    } else {
      EXPECT_TRUE(impact.affected_files.empty());
      // The importer was not even inferred again.
      EXPECT_EQ(db.analyses().at(user), user_before);
      EXPECT_EQ(db.last_reinferred_count(), 0u);
    }
    // Re-examining every neighbour lists them all.
    AnalyzerDatabase every;
    every.set_skip_unread_changes(false);
    (void)every.apply_change_report({{{"/w/m.zarn", module_text, 1}, {"/w/u.zarn", user_text, 1}, {"/w/dep.zarn", dep_text, 1}},
                                     {},
                                     {}});
    ChangeImpact all = every.apply_change_report({{{"/w/m.zarn", c.edited, 2}}, {}, {}});
    EXPECT_EQ(all.affected_files, (FileIdList{std::min(user, dep), std::max(user, dep)}));
  }
}

TEST(UnreadChanges, MovedDeclarationsMatterWhereAnotherFileCanTellPositionsApart) {
  // `reads` reads a name of its caller's scope. Called with caller scope
  // everywhere, nothing points at its declaration from outside; called
  // plainly from the importer, the importer's diagnostic names it.
  const std::string m = "let outer = 0;\n/// Reads.\nfn reads() { outer }\nfn other() { 1 }\n";
  struct Case {
    const char* name;
    std::string user;
    std::string twin;  // empty: none
    bool neighbours;
  };
  const Case cases[] = {
      {"called with caller scope", "import \"m\" as m;\nlet outer = 1;\nm::reads!();\nm::other();\n", "", false},
      {"called plainly", "import \"m\" as m;\nlet outer = 1;\nm::reads();\n", "", true},
      {"an equal declaration at the same place elsewhere", "import \"m\" as m;\nm::other();\n", m, true},
      // Only a function's group reaches into another file's diagnostics:
      // an equal variable at the same place elsewhere does not.
      {"an equal variable at the same place elsewhere", "import \"m\" as m;\nm::other();\n",
       "let outer = 0;\nfn unrelated() { 2 }\n", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    AnalyzerDatabase db;
    ChangeReport load{{{"/w/m.zarn", m, 1}, {"/w/u.zarn", c.user, 1}}, {}, {}};
    if (!c.twin.empty()) load.changes.push_back({"/w/twin.zarn", c.twin, 1});
    (void)db.apply_change_report(load);
    ChangeImpact impact = db.apply_change_report({{{"/w/m.zarn", replaced(m, "Reads.", "Reads it."), 2}}, {}, {}});
    EXPECT_EQ(!impact.affected_files.empty(), c.neighbours) << ::testing::PrintToString(impact);
  }
}

TEST(UnreadChanges, SignificantTokensIgnoreCommentsAndNumberValuesOnly) {
  EXPECT_TRUE(same_significant_tokens("let a = 1; // x\n", "let  a = 2;\n/* y */"));
  EXPECT_TRUE(same_significant_tokens("let a = 1.5;", "let a = 2.25;"));
  EXPECT_FALSE(same_significant_tokens("let a = 1;", "let a = 1.0;"));
  EXPECT_FALSE(same_significant_tokens("let a = t.0;", "let a = t.1;"));
  EXPECT_FALSE(same_significant_tokens("let a = t?.0;", "let a = t?.1;"));
  EXPECT_FALSE(same_significant_tokens("let a = \"x\";", "let a = \"y\";"));
  EXPECT_FALSE(same_significant_tokens("let a = 1;", "let a = 1;;"));
  EXPECT_FALSE(same_significant_tokens("let a = 1", "let a = 1;"));
  EXPECT_TRUE(same_significant_tokens("", "// only a comment"));
}

TEST(ChangeImpact, ImportersOfATargetThatExportsNothingFollowItsLinks) {
  // The importer's link appears and vanishes with the target, whose empty
  // export list gives the dependency graph no edge.
  for (const char* target : {"let aa = 1;\n", ""}) {
    SCOPED_TRACE(target);
    AnalyzerDatabase db;
    (void)db.apply_change_report({{{"/w/imp.zarn", "import \"./a\" as a;\na;\n", 1}, {"/w/a.zarn", target, 1}}, {}, {}});
    const FileId importer = id_of(db, "/w/imp.zarn");
    ASSERT_EQ(db.snapshot().linked_imports(importer).size(), 1u);
    ChangeImpact removal = db.apply_change_report({{}, {"/w/a.zarn"}, {}});
    EXPECT_EQ(removal.affected_files, FileIdList{importer});
    std::vector<ProjectDiagnostic> broken = db.snapshot().project_diagnostics(importer);
    ASSERT_FALSE(broken.empty());
    EXPECT_EQ(broken[0].message, "import module `./a` does not resolve to an existing workspace file");
    ChangeImpact created = db.apply_change_report({{{"/w/a.zarn", target, 2}}, {}, {}});
    EXPECT_EQ(created.affected_files, FileIdList{importer});
    for (const ProjectDiagnostic& d : db.snapshot().project_diagnostics(importer)) {
      EXPECT_NE(d.code, ProjectDiagnosticCode::linked_import_broken());
    }
  }
}

// --- Random edits of generated workspaces -------------------------------------

/// What an editor shows per file: the diagnostics last published for it.
using Shown = std::map<FileId, std::vector<ProjectDiagnostic>>;

void show(const AnalyzerDatabase& db, const ChangeImpact& impact, Shown& shown) {
  for (const RemovedFileImpact& removed : impact.removed_files) shown.erase(removed.file_id);
  DatabaseSnapshot snap = db.snapshot();
  std::vector<FileId> files = impact.rebuilt_files;
  files.insert(files.end(), impact.affected_files.begin(), impact.affected_files.end());
  for (FileId file : files) {
    std::vector<ProjectDiagnostic> list = snap.project_diagnostics(file);
    // The editor is told no related range.
    for (ProjectDiagnostic& d : list) d.related_range.reset();
    shown[file] = std::move(list);
  }
}

/// One keystroke-like edit of `text`: a number's digits, a letter in a doc
/// or plain comment, caller scope added or dropped, a new comment line, a
/// letter of a name, a function renamed, an annotated type or a constant's
/// kind of value changed, a line removed.
std::string edited(const std::string& text, std::mt19937& rng) {
  auto positions = [&](auto&& accept) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (accept(i)) out.push_back(i);
    }
    return out;
  };
  auto pick = [&](const std::vector<std::size_t>& from) -> std::optional<std::size_t> {
    if (from.empty()) return std::nullopt;
    return from[rng() % from.size()];
  };
  std::string out = text;
  switch (rng() % 10) {
    case 0:
      if (auto at = pick(positions([&](std::size_t i) { return text[i] >= '0' && text[i] <= '9'; }))) {
        out[*at] = static_cast<char>('0' + rng() % 10);
        return out;
      }
      break;
    case 1:
      if (auto at = pick(positions([&](std::size_t i) { return text.compare(i, 4, "/// ") == 0; }))) {
        if (rng() % 2 == 0) {
          out.insert(*at + 4, "q");
        } else if (out[*at + 4] != '\n' && out[*at + 4] != '@') {
          out.erase(*at + 4, 1);
        }
        return out;
      }
      break;
    case 2:
      if (auto at = pick(positions([&](std::size_t i) { return text[i] == '!' && i + 1 < text.size() && text[i + 1] == '('; }))) {
        out.erase(*at, 1);
        return out;
      }
      break;
    case 3:
      if (auto at = pick(positions([&](std::size_t i) {
            return text[i] == '(' && i > 0 && (std::isalnum(static_cast<unsigned char>(text[i - 1])) || text[i - 1] == '_');
          }))) {
        out.insert(*at, "!");
        return out;
      }
      break;
    case 4:
      if (auto at = pick(positions([&](std::size_t i) { return i == 0 || text[i - 1] == '\n'; }))) {
        out.insert(*at, rng() % 2 == 0 ? "// note\n" : "/// Note.\n");
        return out;
      }
      break;
    case 5:
      if (auto at = pick(positions([&](std::size_t i) { return std::islower(static_cast<unsigned char>(text[i])) != 0; }))) {
        out[*at] = static_cast<char>('a' + rng() % 26);
        return out;
      }
      break;
    case 6:
      // A top-level function renamed: its importers' calls lose it.
      if (auto at = pick(positions([&](std::size_t i) { return text.compare(i, 4, "\nfn ") == 0; }))) {
        out[*at + 4] = out[*at + 4] == 'z' ? 'y' : 'z';
        return out;
      }
      break;
    case 7:
      if (auto at = pick(positions([&](std::size_t i) { return text.compare(i, 9, "@type int") == 0; }))) {
        out.replace(*at, 9, "@type string");
        return out;
      }
      if (auto at = pick(positions([&](std::size_t i) { return text.compare(i, 12, "@type string") == 0; }))) {
        out.replace(*at, 12, "@type int");
        return out;
      }
      break;
    case 8:
      if (auto at = pick(positions([&](std::size_t i) { return text.compare(i, 8, "LIMIT = ") == 0; }))) {
        out.insert(*at + 8, rng() % 2 == 0 ? "\"" : "0.");
        return out;
      }
      break;
    default:
      if (auto at = pick(positions([&](std::size_t i) { return i == 0 || text[i - 1] == '\n'; }))) {
        std::size_t end = text.find('\n', *at);
        out.erase(*at, end == std::string::npos ? std::string::npos : end - *at + 1);
        return out;
      }
      break;
  }
  out.insert(0, "// edit\n");
  return out;
}

TEST(UnreadChanges, RandomEditsShowWhatReExaminingEveryNeighbourShows) {
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    SCOPED_TRACE(seed);
    zarn_bench::WorkspaceShape shape;
    shape.files = 10;
    shape.bytes_per_file = 1200;
    shape.hub_importers = 3;
    shape.imports_per_file = 2;
    shape.seed = seed;
    std::vector<zarn_bench::WorkspaceFile> files = zarn_bench::generate_workspace(shape);
    // Annotated constants and doc comments to type in, and a twin of one
    // file (equal declarations at equal places).
    for (std::size_t i = 0; i < files.size(); ++i) {
      files[i].text += "/// The limit of file " + std::to_string(i) + ".\n/// @type int\nconst LIMIT = 60;\n";
    }
    files.push_back(zarn_bench::WorkspaceFile{"/w/src/twin.zarn", files[3].text});
    // And a file beside another one that repeats only its imports: their
    // aliases are equal declarations at equal places.
    {
      const std::string& model = files[4].text;
      const std::size_t header = model.find("\n\n");
      const std::string beside = files[4].path.substr(0, files[4].path.size() - 5) + "_imports.zarn";
      files.push_back(zarn_bench::WorkspaceFile{beside, model.substr(0, header == std::string::npos ? 0 : header + 1) +
                                                           "\nlet kept = 1;\n"});
    }
    ChangeReport load;
    for (const auto& file : files) load.changes.push_back(FileChange{file.path, file.text, 1});
    AnalyzerDatabase skipping;
    AnalyzerDatabase every;
    every.set_skip_unread_changes(false);
    Shown shown_skipping;
    Shown shown_every;
    show(skipping, skipping.apply_change_report(load), shown_skipping);
    show(every, every.apply_change_report(load), shown_every);
    std::mt19937 rng(static_cast<std::uint32_t>(seed));
    std::size_t skipped = 0;
    for (int step = 0; step < 60; ++step) {
      SCOPED_TRACE(step);
      ChangeReport report;
      std::size_t edits = rng() % 5 == 0 ? 2 : 1;
      for (std::size_t e = 0; e < edits; ++e) {
        auto& file = files[rng() % files.size()];
        file.text = edited(file.text, rng);
        report.changes.push_back(FileChange{file.path, file.text, 2 + step});
      }
      ChangeImpact a = skipping.apply_change_report(report);
      ChangeImpact b = every.apply_change_report(report);
      EXPECT_EQ(a.rebuilt_files, b.rebuilt_files);
      if (a.affected_files.size() < b.affected_files.size()) ++skipped;
      show(skipping, a, shown_skipping);
      show(every, b, shown_every);
      ASSERT_EQ(shown_skipping, shown_every);
      for (const auto& [id, analysis] : every.analyses()) {
        ASSERT_EQ(*skipping.analyses().at(id)->type_inference, *analysis->type_inference);
      }
    }
    // The comparison is not vacuous: some edits left neighbours alone.
    EXPECT_GT(skipped, 0u);
  }
}

}  // namespace
}  // namespace zarn_db::db
