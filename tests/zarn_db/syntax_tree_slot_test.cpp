// Syntax trees of a workspace load are not kept; a read parses the text
// again and gives the tree a kept one would have been.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "zarn_db/db/database.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::db {
namespace {

std::string source_of(std::size_t i) {
  // Broken code too: the errors belong to the tree.
  return "/// doc " + std::to_string(i) + "\nfn f" + std::to_string(i) + "(a, b) {\n  let x = a + " +
         std::to_string(i) + ";\n  if x > b { return [x, #{ k: b }]; }\n  x.(\n}\n// tail\n";
}

ChangeReport report_of(std::size_t files, std::int32_t version) {
  ChangeReport report;
  for (std::size_t i = 0; i < files; ++i) {
    report.changes.push_back(FileChange{"/w/f" + std::to_string(i) + ".zarn", source_of(i), version});
  }
  return report;
}

TEST(SyntaxTreeSlot, LoadsDropTreesAndReadsGiveTheTreeOfTheText) {
  struct Case {
    std::size_t files;
    unsigned threads;
    bool trees_kept;
  };
  const Case cases[] = {
      {1, 1, true},
      {min_files_dropping_trees - 1, 1, true},
      {min_files_dropping_trees, 1, false},
      {min_files_dropping_trees + 5, 4, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.files);
    AnalyzerDatabase db;
    db.set_parallel_options(ParallelOptions{c.threads, 1, 2});
    (void)db.apply_change_report(report_of(c.files, 1));
    DatabaseSnapshot snap = db.snapshot();
    for (std::size_t i = 0; i < c.files; ++i) {
      FileId id = *snap.file_id("/w/f" + std::to_string(i) + ".zarn");
      const CachedFileAnalysis* analysis = snap.analysis(id);
      ASSERT_NE(analysis, nullptr);
      EXPECT_EQ(analysis->parse.holds_tree(), c.trees_kept);
      auto tree = snap.parse(id);
      ASSERT_NE(tree, nullptr);
      zarn_syntax::Parse fresh = zarn_syntax::parse_text(source_of(i));
      EXPECT_EQ(zarn_syntax::debug_dump(*tree), zarn_syntax::debug_dump(fresh));
      EXPECT_FALSE(tree->errors.empty());
      // The tree read is kept: a second read gives the same one.
      EXPECT_TRUE(analysis->parse.holds_tree());
      EXPECT_EQ(snap.parse(id), tree);
      // It shares the stored text instead of copying it.
      EXPECT_EQ(tree->text, snap.file_text(id));
    }
  }
}

TEST(SyntaxTreeSlot, EditsAfterALoadKeepTheirTreesAndCopiesCarryTheSlot) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(min_files_dropping_trees * 2, 1));
  ChangeReport edit;
  edit.changes.push_back(FileChange{"/w/f3.zarn", source_of(3) + "fn g() {}\n", 2});
  (void)db.apply_change_report(std::move(edit));
  DatabaseSnapshot snap = db.snapshot();
  FileId edited = *snap.file_id("/w/f3.zarn");
  FileId other = *snap.file_id("/w/f4.zarn");
  EXPECT_TRUE(snap.analysis(edited)->parse.holds_tree());
  EXPECT_FALSE(snap.analysis(other)->parse.holds_tree());
  EXPECT_EQ(zarn_syntax::debug_dump(*snap.parse(edited)),
            zarn_syntax::debug_dump(zarn_syntax::parse_text(source_of(3) + "fn g() {}\n")));

  // A copied record carries the text (and a tree once one was read).
  CachedFileAnalysis copy = *snap.analysis(other);
  EXPECT_FALSE(copy.parse.holds_tree());
  auto from_copy = copy.parse.get();
  ASSERT_NE(from_copy, nullptr);
  EXPECT_EQ(zarn_syntax::debug_dump(*from_copy), zarn_syntax::debug_dump(zarn_syntax::parse_text(source_of(4))));
  CachedFileAnalysis second = copy;
  EXPECT_EQ(second.parse.get(), from_copy);
  // An empty slot stays empty.
  EXPECT_EQ(SyntaxTreeSlot().get(), nullptr);
}

TEST(SyntaxTreeSlot, ConcurrentFirstReadsShareOneTree) {
  AnalyzerDatabase db;
  (void)db.apply_change_report(report_of(min_files_dropping_trees, 1));
  DatabaseSnapshot snap = db.snapshot();
  FileId id = *snap.file_id("/w/f0.zarn");
  std::vector<std::shared_ptr<const zarn_syntax::Parse>> seen(6);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < seen.size(); ++t) threads.emplace_back([&, t] { seen[t] = snap.parse(id); });
  for (auto& thread : threads) thread.join();
  for (const auto& tree : seen) EXPECT_EQ(tree, seen.front());
  ASSERT_NE(seen.front(), nullptr);
}

}  // namespace
}  // namespace zarn_db::db
