// The database against the plain implementation of change application, over
// random sequences of edits, additions and removals of a small workspace
// whose files import each other (cycles included): after every report both
// hold the same analyses, inferred types, links, graph and views, and every
// file's syntax and model equal those built from scratch on its text.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "literal_database.h"
#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

const char* const paths[] = {"/w/a.zarn", "/w/b.zarn", "/w/sub/c.zarn", "/w/sub/d.zarn", "lib.zarn", "/w/e.zarn"};
const char* const import_texts[] = {"\"a\"", "\"b\"", "\"sub/c\"", "\"../a\"", "\"c\"", "\"d\"",
                                    "\"lib\"", "\"e\"", "`b`", "#\"a\"#", "\"/w/e\"", "\"missing\""};

std::string random_text(std::mt19937& rng) {
  std::string text;
  int items = static_cast<int>(rng() % 7);
  for (int i = 0; i < items; ++i) {
    switch (rng() % 9) {
      case 0:
      case 1:
      {
        // One draw per statement: the order of draws within one expression is
        // the compiler's to choose, and the texts must not depend on it.
        const char* const target = import_texts[rng() % std::size(import_texts)];
        const auto alias = rng() % 4;
        text += "import " + std::string(target) + " as m" + std::to_string(alias) + ";\n";
        break;
      }
      case 2:
        text += "/// @return int\nfn f" + std::to_string(rng() % 3) + "() { 1 }\n";
        break;
      case 3:
      {
        const auto g = rng() % 3;
        const auto m = rng() % 4;
        const auto f = rng() % 3;
        text += "fn g" + std::to_string(g) + "(p) { m" + std::to_string(m) + "::f" + std::to_string(f) + "() }\n";
        break;
      }
      case 4:
      {
        const auto v = rng() % 3;
        const auto m = rng() % 4;
        const auto g = rng() % 3;
        text += "let v" + std::to_string(v) + " = m" + std::to_string(m) + "::g" + std::to_string(g) + "(1);\n";
        break;
      }
      case 5:
        text += "// zarn: module host\n// zarn: extern host::net::get: fun(string) -> string\nimport \"host\" as h;\n";
        break;
      case 6:
        text += "fn h() { \"s\" }\nexport const K = h();\n";
        break;
      case 7:
        text += "let w = m0::K + m1::v0;\n";
        break;
      default:
        text += "fn broken( { ) }\n";
        break;
    }
  }
  return text;
}

ChangeReport random_report(std::mt19937& rng, int& version) {
  ChangeReport report;
  int ops = 1 + static_cast<int>(rng() % 3);
  for (int i = 0; i < ops; ++i) {
    std::string path = paths[rng() % std::size(paths)];
    switch (rng() % 6) {
      case 0:
        report.removed_paths.push_back(path);
        break;
      case 1:
        // A stale version: skipped when the file is stored.
        report.changes.push_back(FileChange{path, random_text(rng), 0});
        break;
      default:
        report.changes.push_back(FileChange{path, random_text(rng), ++version});
        break;
    }
  }
  return report;
}

void expect_same(const AnalyzerDatabase& db, const testing::LiteralDatabase& literal) {
  const AnalysisMap& analyses = db.analyses();
  ASSERT_EQ(analyses.size(), literal.analyses.size());
  for (const auto& [id, expected] : literal.analyses) {
    SCOPED_TRACE(expected->dependencies->path);
    auto found = analyses.find(id);
    ASSERT_NE(found, analyses.end());
    const CachedFileAnalysis& got = *found->second;
    EXPECT_EQ(got.dependencies->path, expected->dependencies->path);
    EXPECT_EQ(*got.type_inference, *expected->type_inference);
    // Syntax and model equal those built from scratch on the stored text.
    CachedFileAnalysis fresh = build_file_products(got.dependencies->path, db.vfs().file_text(id));
    EXPECT_EQ(zarn_syntax::debug_dump(*got.parse.get()), zarn_syntax::debug_dump(*fresh.parse.get()));
    EXPECT_EQ(*got.diagnostics, *fresh.diagnostics);
    EXPECT_EQ(*got.workspace_symbols, *fresh.workspace_symbols);
    EXPECT_EQ(*got.module_graph, *fresh.module_graph);
    EXPECT_EQ(*got.comment_directives, *fresh.comment_directives);
    EXPECT_EQ(got.hir->exprs, fresh.hir->exprs);
    EXPECT_EQ(got.hir->symbols, fresh.hir->symbols);
  }
  DatabaseSnapshot snap = db.snapshot();
  ASSERT_EQ(snap.linked_import_map().size(), literal.linked_import_map.size());
  for (const auto& [id, list] : literal.linked_import_map) {
    auto found = snap.linked_import_map().find(id);
    ASSERT_NE(found, snap.linked_import_map().end());
    EXPECT_EQ(*found->second, *list);
  }
  std::vector<LocatedModuleGraph> graphs;
  for (const auto& [id, analysis] : literal.analyses) graphs.push_back(LocatedModuleGraph{id, analysis->module_graph});
  std::sort(graphs.begin(), graphs.end(),
            [](const LocatedModuleGraph& a, const LocatedModuleGraph& b) { return a.file_id < b.file_id; });
  EXPECT_EQ(snap.module_graphs(), graphs);
  EXPECT_EQ(snap.dependency_graph(), literal.graph);
  EXPECT_EQ(snap.symbols(), literal.symbols);
  EXPECT_EQ(snap.exports(), literal.exports);
}

TEST(Differential, RandomReportsMatchThePlainImplementation) {
  for (std::uint32_t seed = 1; seed <= 40; ++seed) {
    SCOPED_TRACE(seed);
    std::mt19937 rng(seed);
    AnalyzerDatabase db;
    // Parallel phases on, even for tiny reports, in every other run.
    db.set_parallel_options(ParallelOptions{seed % 2 == 0 ? 3u : 1u, 1, 2});
    // The same database re-examining every neighbour of a rebuilt file.
    AnalyzerDatabase every_neighbour;
    every_neighbour.set_skip_unread_changes(false);
    testing::LiteralDatabase literal;
    int version = 0;
    for (int step = 0; step < 25; ++step) {
      ChangeReport report = random_report(rng, version);
      // Every other report runs while a snapshot shares the views, so the
      // views are copied instead of updated in place; the snapshot must not
      // change.
      std::optional<DatabaseSnapshot> held;
      std::vector<LocatedWorkspaceSymbol> held_symbols;
      if (step % 2 == 1) {
        held = db.snapshot();
        held_symbols = held->symbols();
      }
      ChangeImpact got = db.apply_change_report(report);
      if (held) {
        EXPECT_EQ(held->symbols(), held_symbols);
      }
      ChangeImpact expected = literal.apply(report);
      ChangeImpact every = every_neighbour.apply_change_report(report);
      EXPECT_EQ(got.changed_files, expected.changed_files);
      EXPECT_EQ(got.rebuilt_files, expected.rebuilt_files);
      EXPECT_EQ(got.removed_files, expected.removed_files);
      EXPECT_EQ(every.affected_files, expected.affected_files);
      // Skipping unread changes only ever leaves files out.
      EXPECT_TRUE(std::includes(expected.affected_files.begin(), expected.affected_files.end(),
                                got.affected_files.begin(), got.affected_files.end()));
      EXPECT_EQ(got.revision, expected.revision);
      expect_same(db, literal);
      expect_same(every_neighbour, literal);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

TEST(Differential, ParallelPhasesMatchSequential) {
  std::mt19937 rng(7);
  ChangeReport report;
  for (int i = 0; i < 40; ++i) {
    std::string text = random_text(rng);
    text += random_text(rng);
    report.changes.push_back(FileChange{"/w/f" + std::to_string(i) + ".zarn", text, 1});
    report.changes.push_back(FileChange{"/w/sub/f" + std::to_string(i) + ".zarn", "import \"../f" +
                                                                                         std::to_string(i) + "\" as m0;\n" + text, 1});
  }
  AnalyzerDatabase sequential;
  sequential.set_parallel_options(ParallelOptions{1, 1, 2});
  AnalyzerDatabase parallel;
  parallel.set_parallel_options(ParallelOptions{4, 1, 2});
  ChangeImpact a = sequential.apply_change_report(report);
  ChangeImpact b = parallel.apply_change_report(report);
  EXPECT_EQ(a, b);
  ASSERT_EQ(sequential.analyses().size(), parallel.analyses().size());
  for (const auto& [id, analysis] : sequential.analyses()) {
    const CachedFileAnalysis& other = *parallel.analyses().at(id);
    EXPECT_EQ(analysis->dependencies->path, other.dependencies->path);
    EXPECT_EQ(*analysis->type_inference, *other.type_inference);
    EXPECT_EQ(zarn_syntax::debug_dump(*analysis->parse.get()), zarn_syntax::debug_dump(*other.parse.get()));
  }
  EXPECT_EQ(*sequential.workspace().symbols, *parallel.workspace().symbols);
  EXPECT_EQ(sequential.workspace().dependency_graph, parallel.workspace().dependency_graph);
}

// Both databases hold equal analyses: inferred types, the inputs they were
// computed from and the files those read.
void expect_same_inference(const AnalyzerDatabase& a, const AnalyzerDatabase& b) {
  ASSERT_EQ(a.analyses().size(), b.analyses().size());
  for (const auto& [id, analysis] : a.analyses()) {
    SCOPED_TRACE(analysis->dependencies->path);
    const CachedFileAnalysis& other = *b.analyses().at(id);
    ASSERT_TRUE(analysis->type_inference && other.type_inference);
    EXPECT_EQ(*analysis->type_inference, *other.type_inference);
    ASSERT_TRUE(analysis->inference_inputs && other.inference_inputs);
    EXPECT_EQ(analysis->inference_inputs->methods, other.inference_inputs->methods);
    EXPECT_EQ(analysis->inference_inputs->members, other.inference_inputs->members);
    EXPECT_EQ(analysis->inference_inputs->reads, other.inference_inputs->reads);
  }
}

TEST(Differential, GeneratedWorkspaceLoadsAndEditsMatchSequentialAndPlain) {
  // Files importing each other along chains and back edges, as in a real
  // workspace: the first load, then reports that edit a few files (the hub
  // among them), each with its own sweep. The database on one thread and on
  // several give the same inference, and the same as the plain
  // implementation.
  zarn_bench::WorkspaceShape shape;
  shape.files = 80;
  shape.bytes_per_file = 2000;
  shape.hub_importers = 10;
  const auto files = zarn_bench::generate_workspace(shape);
  ChangeReport first;
  for (const auto& file : files) first.changes.push_back(FileChange{file.path, file.text, 1});
  AnalyzerDatabase sequential;
  sequential.set_parallel_options(ParallelOptions{1, 1, 2});
  AnalyzerDatabase parallel;
  parallel.set_parallel_options(ParallelOptions{4, 1, 2});
  testing::LiteralDatabase literal;
  EXPECT_EQ(sequential.apply_change_report(first), parallel.apply_change_report(first));
  (void)literal.apply(first);
  EXPECT_EQ(sequential.last_reinferred_count(), parallel.last_reinferred_count());
  expect_same_inference(sequential, parallel);
  expect_same(parallel, literal);
  std::mt19937 rng(3);
  for (int step = 0; step < 4; ++step) {
    SCOPED_TRACE(step);
    ChangeReport report;
    for (std::size_t k : {std::size_t{0}, rng() % files.size(), rng() % files.size()}) {
      // A file keeps its imports and loses its last declarations.
      const std::string& text = files[k].text;
      report.changes.push_back(FileChange{files[k].path, text.substr(0, text.size() * (3 + step) / 8), 2 + step});
    }
    EXPECT_EQ(sequential.apply_change_report(report), parallel.apply_change_report(report));
    (void)literal.apply(report);
    EXPECT_EQ(sequential.last_reinferred_count(), parallel.last_reinferred_count());
    expect_same_inference(sequential, parallel);
    expect_same(parallel, literal);
  }
  // Keystrokes: a line typed ahead of everything moves every entry of the
  // file's views where it stands; a letter of a function's name may move it
  // among the others.
  std::vector<std::string> texts;
  for (const auto& file : files) texts.push_back(file.text);
  for (int step = 0; step < 6; ++step) {
    SCOPED_TRACE(step);
    const std::size_t k = step % 2 == 0 ? 0 : rng() % files.size();
    std::string& text = texts[k];
    if (step % 3 == 2) {
      const std::size_t at = text.find("\nfn ");
      if (at != std::string::npos) text[at + 4] = text[at + 4] == 'a' ? 'z' : 'a';
    } else {
      text.insert(0, "// typed " + std::to_string(step) + "\n");
    }
    ChangeReport report;
    report.changes.push_back(FileChange{files[k].path, text, 10 + step});
    EXPECT_EQ(sequential.apply_change_report(report), parallel.apply_change_report(report));
    (void)literal.apply(report);
    expect_same(parallel, literal);
  }
}

}  // namespace
}  // namespace zarn_db::db
