// Types that travel between files: an edit in an imported file retypes the
// member reads and calls of its importers, and the single re-inference sweep
// per report (ascending file id) lets a change that has to flow towards a
// smaller id arrive one report later per such step.
#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "zarn_db/db/database.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/fixture.h"

namespace zarn_db::db {
namespace {

FileId id_of(const AnalyzerDatabase& db, std::string_view path) { return *db.vfs().file_id(path); }

// The inferred type of the expression spelled `expr` (its first occurrence)
// in the file, "-" without a type.
std::string type_at(const AnalyzerDatabase& db, std::string_view path, std::string_view expr) {
  FileId file = id_of(db, path);
  const std::string& text = *db.vfs().file_text(file);
  std::size_t start = text.find(expr);
  if (start == std::string::npos) return "<no text " + std::string(expr) + ">";
  const CachedFileAnalysis& analysis = *db.analyses().at(file);
  zarn_hir::TextRange range{static_cast<std::uint32_t>(start), static_cast<std::uint32_t>(start + expr.size())};
  auto found = zarn_hir::expr_at(*analysis.hir, range);
  if (!found) return "<no expr " + std::string(expr) + ">";
  const zarn_hir::TypeRef* type = analysis.type_inference->expr_types.get(zarn_hir::type_slot_of(*found));
  return type ? zarn_hir::ty::format(*type) : "-";
}

const ParallelOptions sequential{1, 1, 2};
// Threads even for two stale files, so the levelled re-inference runs.
const ParallelOptions levelled{3, 1, 1};

TEST(Reinference, EditInAnImportedFileRetypesReadsAndCallsOfItsImporters) {
  // One importer before the edited file and one after it: both see the new
  // types after the report, since the edited file's own rebuild infers it
  // before the sweep.
  for (const ParallelOptions& options : {sequential, levelled}) {
    SCOPED_TRACE(options.threads);
    AnalyzerDatabase db;
    db.set_parallel_options(options);
    ChangeReport report;
    for (const auto& file : zarn_test_support::parse_fixture(R"(//- /w/a.zarn
import "lib" as m;
let call = m::f();
let read = m::K;
//- /w/lib.zarn
fn f() { 1 }
export const K = 1;
//- /w/z.zarn
import "lib" as m;
let call = m::f();
let read = m::K;
)")
                                .files) {
      report.changes.push_back(FileChange{file.path, file.text, 1});
    }
    (void)db.apply_change_report(std::move(report));
    ASSERT_LT(id_of(db, "/w/a.zarn"), id_of(db, "/w/lib.zarn"));
    ASSERT_LT(id_of(db, "/w/lib.zarn"), id_of(db, "/w/z.zarn"));
    for (std::string_view importer : {"/w/a.zarn", "/w/z.zarn"}) {
      SCOPED_TRACE(importer);
      EXPECT_EQ(type_at(db, importer, "m::f()"), "int");
      EXPECT_EQ(type_at(db, importer, "m::K"), "int");
    }
    auto impact = db.apply_change_report({{{"/w/lib.zarn", "fn f() { \"s\" }\nexport const K = true;\n", 2}}, {}, {}});
    EXPECT_EQ(impact.affected_files, (FileIdList{id_of(db, "/w/a.zarn"), id_of(db, "/w/z.zarn")}));
    for (std::string_view importer : {"/w/a.zarn", "/w/z.zarn"}) {
      SCOPED_TRACE(importer);
      EXPECT_EQ(type_at(db, importer, "m::f()"), "string");
      EXPECT_EQ(type_at(db, importer, "m::K"), "bool");
    }
    // Removing the member leaves the read without a type.
    (void)db.apply_change_report({{{"/w/lib.zarn", "fn f() { \"s\" }\n", 3}}, {}, {}});
    EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "-");
    EXPECT_EQ(type_at(db, "/w/z.zarn", "m::K"), "-");
  }
}

// A chain of files, each importing the next and re-exporting its constant
// `K`; the last one defines it. The last file is edited, then unrelated
// reports follow; `arrives[i]` is the report (1 = the edit) after which
// chain[i] reads the new type.
struct ChainCase {
  std::vector<std::string> chain;
  std::vector<int> arrives;
};

// Stores a new text for the unrelated file /w/z.zarn.
void touch_z(AnalyzerDatabase& db, int version) {
  (void)db.apply_change_report({{{"/w/z.zarn", "let n = " + std::to_string(version) + ";\n", version}}, {}, {}});
}

std::string module_name(const std::string& path) { return path.substr(3, path.size() - 3 - 5); }

TEST(Reinference, ChangesReachSmallerIdsOneReportPerStep) {
  // Paths sort as their ids: /w/a < /w/b < /w/c < /w/d < /w/z.
  const ChainCase cases[] = {
      // Every step towards a smaller id: one more report each.
      {{"/w/a.zarn", "/w/b.zarn", "/w/c.zarn", "/w/d.zarn"}, {3, 2, 1, 0}},
      // Every step towards a larger id: all in the edit's report.
      {{"/w/d.zarn", "/w/c.zarn", "/w/b.zarn", "/w/a.zarn"}, {1, 1, 1, 0}},
      // Mixed: b reads the rebuilt d, c reads the swept b, a was swept first.
      {{"/w/a.zarn", "/w/c.zarn", "/w/b.zarn", "/w/d.zarn"}, {2, 1, 1, 0}},
      // a reads the rebuilt c directly, b reads the swept a.
      {{"/w/b.zarn", "/w/a.zarn", "/w/c.zarn"}, {1, 1, 0}},
  };
  for (const ParallelOptions& options : {sequential, levelled}) {
    for (const ChainCase& c : cases) {
      SCOPED_TRACE(::testing::Message() << "threads " << options.threads << ", chain from " << c.chain.front()
                                        << " to " << c.chain.back());
      AnalyzerDatabase db;
      db.set_parallel_options(options);
      ChangeReport report;
      for (std::size_t i = 0; i + 1 < c.chain.size(); ++i) {
        report.changes.push_back(FileChange{
            c.chain[i], "import \"" + module_name(c.chain[i + 1]) + "\" as m;\nexport const K = m::K;\n", 1});
      }
      const std::string& leaf = c.chain.back();
      report.changes.push_back(FileChange{leaf, "export const K = 1;\n", 1});
      report.changes.push_back(FileChange{"/w/z.zarn", "let n = 0;\n", 1});
      (void)db.apply_change_report(std::move(report));
      // The first load reaches the smaller ids over the same lag; settle it.
      int z_version = 1;
      for (int settle = 0; settle < 3; ++settle) touch_z(db, ++z_version);
      for (std::size_t i = 0; i + 1 < c.chain.size(); ++i) {
        ASSERT_EQ(type_at(db, c.chain[i], "m::K"), "int") << c.chain[i];
      }

      auto edit = db.apply_change_report({{{leaf, "export const K = \"s\";\n", 2}}, {}, {}});
      // The impact names the edited file's direct importer only, though the
      // change reaches further.
      EXPECT_EQ(edit.affected_files, FileIdList{id_of(db, c.chain[c.chain.size() - 2])});

      auto check = [&](int report_number) {
        for (std::size_t i = 0; i + 1 < c.chain.size(); ++i) {
          EXPECT_EQ(type_at(db, c.chain[i], "m::K"), report_number >= c.arrives[i] ? "string" : "int")
              << c.chain[i] << " after report " << report_number;
        }
      };
      check(1);
      // Reports that rebuild and remove nothing run no sweep.
      (void)db.apply_change_report({});
      (void)db.apply_change_report({{{leaf, "export const K = \"s\";\n", 2}}, {}, {}});
      (void)db.apply_change_report({{{leaf, "export const K = 2;\n", 1}}, {}, {}});
      check(1);
      // Any rebuild elsewhere moves the change one step on.
      for (int next = 2; next <= 3; ++next) {
        touch_z(db, ++z_version);
        check(next);
      }
    }
  }
}

TEST(Reinference, RemovingAnUnrelatedFileAlsoSweeps) {
  AnalyzerDatabase db;
  (void)db.apply_change_report({{{"/w/a.zarn", "import \"b\" as m;\nexport const K = m::K;\n", 1},
                                 {"/w/b.zarn", "import \"c\" as m;\nexport const K = m::K;\n", 1},
                                 {"/w/c.zarn", "export const K = 1;\n", 1},
                                 {"/w/z.zarn", "let n = 0;\n", 1}},
                                {},
                                {}});
  touch_z(db, 2);
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "int");
  (void)db.apply_change_report({{{"/w/c.zarn", "export const K = \"s\";\n", 2}}, {}, {}});
  EXPECT_EQ(type_at(db, "/w/b.zarn", "m::K"), "string");
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "int");
  auto removal = db.apply_change_report({{}, {"/w/z.zarn"}, {}});
  EXPECT_TRUE(removal.rebuilt_files.empty());
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "string");
}

TEST(Reinference, AnEditedImportReachesASmallerImporterOneReportLater) {
  // The edited file's own rebuild still sees its old links, so it infers K
  // from c; the sweep, after relinking, infers it from d only after a, the
  // smaller importer, has already read the rebuilt value.
  AnalyzerDatabase db;
  (void)db.apply_change_report({{{"/w/a.zarn", "import \"b\" as m;\nlet read = m::K;\n", 1},
                                 {"/w/b.zarn", "import \"c\" as m;\nexport const K = m::K;\n", 1},
                                 {"/w/c.zarn", "export const K = 1;\n", 1},
                                 {"/w/d.zarn", "export const K = \"s\";\n", 1},
                                 {"/w/z.zarn", "let n = 0;\n", 1}},
                                {},
                                {}});
  // The first load types a one report late as well: b had no links when it
  // was first rebuilt.
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "-");
  touch_z(db, 2);
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "int");
  (void)db.apply_change_report({{{"/w/b.zarn", "import \"d\" as m;\nexport const K = m::K;\n", 2}}, {}, {}});
  EXPECT_EQ(type_at(db, "/w/b.zarn", "m::K"), "string");
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "int");
  touch_z(db, 3);
  EXPECT_EQ(type_at(db, "/w/a.zarn", "m::K"), "string");
}

TEST(Reinference, NewFilesAreReadWithTheirFirstInferenceBeforeTheirTurn) {
  // b (the smallest id) imports a, which arrives with an edit of b: b's own
  // rebuild already reads a through the new link, and the sweep reaches b
  // before a. Both read a's unlinked first inference, the same as the
  // sweep's, so neither runs again; c, new as well and read by nobody, gets
  // its types in the sweep alone.
  for (const ParallelOptions& options : {sequential, levelled}) {
    SCOPED_TRACE(options.threads);
    AnalyzerDatabase db;
    db.set_parallel_options(options);
    (void)db.apply_change_report({{{"/w/b.zarn", "import \"a\" as m;\nlet read = m::K;\n", 1}}, {}, {}});
    EXPECT_EQ(type_at(db, "/w/b.zarn", "m::K"), "-");
    (void)db.apply_change_report({{{"/w/a.zarn", "export const K = 1;\n", 1},
                                   {"/w/b.zarn", "import \"a\" as m;\nlet read = m::K;\n// edited\n", 2},
                                   {"/w/c.zarn", "import \"a\" as m;\nlet read = m::K;\n", 1}},
                                  {},
                                  {}});
    ASSERT_LT(id_of(db, "/w/b.zarn"), id_of(db, "/w/a.zarn"));
    EXPECT_EQ(type_at(db, "/w/b.zarn", "m::K"), "int");
    EXPECT_EQ(type_at(db, "/w/c.zarn", "m::K"), "int");
    EXPECT_EQ(db.last_reinferred_count(), 1u);
  }
}

}  // namespace
}  // namespace zarn_db::db
