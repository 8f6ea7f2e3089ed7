// The generated benchmark workspace reads like code a developer writes: its
// names are declared where they are used and its imports resolve, so the
// analysis reports only a few problems per file.
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>

#include "workspace_corpus.h"
#include "zarn_db/db/database.h"
#include "zarn_db/db/project_diagnostics.h"
#include "zarn_db/db/snapshot.h"

namespace zarn_db::db {
namespace {

TEST(WorkspaceCorpus, GeneratedFilesHaveFewDiagnosticsAndResolvingImports) {
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    zarn_bench::WorkspaceShape shape;
    shape.files = 50;
    shape.hub_importers = 10;
    shape.seed = seed;
    AnalyzerDatabase db;
    ChangeReport report;
    for (const auto& file : zarn_bench::generate_workspace(shape)) {
      report.changes.push_back(FileChange{file.path, file.text, 1});
    }
    (void)db.apply_change_report(std::move(report));
    const DatabaseSnapshot snapshot = db.snapshot();

    std::size_t total = 0;
    std::size_t files = 0;
    std::map<std::string, std::size_t> by_code;
    std::ostringstream samples;
    for (const auto& [file, analysis] : snapshot.analyses()) {
      ++files;
      EXPECT_TRUE(analysis->syntax_errors->empty()) << "syntax errors in file " << file.value;
      for (const ProjectDiagnostic& d : snapshot.project_diagnostics(file)) {
        ++total;
        std::string code = project_diagnostic_code_string(d.code);
        if (by_code[code]++ < 3) samples << code << ": " << d.message << "\n";
        // Every import names a workspace file, and every member used through
        // an alias exists there.
        EXPECT_FALSE(d.kind == ProjectDiagnosticKind::BrokenLinkedImport) << d.message;
        EXPECT_NE(code, "import-member/unresolved") << d.message;
        EXPECT_NE(code, "semantic/unresolved-import-module") << d.message;
      }
    }
    EXPECT_EQ(files, shape.files);
    std::ostringstream histogram;
    for (const auto& [code, count] : by_code) histogram << code << " " << count << "\n";
    EXPECT_LE(total, 10 * files) << "seed " << seed << "\n" << histogram.str() << samples.str();
    // Few names stay undeclared: a generator that forgets a scope shows here
    // long before the average above.
    EXPECT_LE(by_code["semantic/unresolved-name"], files) << histogram.str() << samples.str();
  }
}

}  // namespace
}  // namespace zarn_db::db
