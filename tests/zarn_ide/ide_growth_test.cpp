// The editor features' answers grow linearly with the source: for every
// nesting construct (k and 2k levels, closed and unclosed) and every long
// flat file (k and 4k repeats), the semantic tokens, folding ranges, inlay
// hints, document highlights, outline and diagnostics, and the work of the
// tables of enclosing functions behind the semantic tokens, grow at most in
// proportion.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "ide_fixture.h"
#include "zarn_hir/query.h"
#include "zarn_test_support/growth.h"

namespace zarn_ide {
namespace {

using zarn_test_support::GrowthCounts;

GrowthCounts ide_counts(const std::string& source) {
  const std::string header = "//- /w/main.zarn\n";
  testing::IdeWorkspace ws(header + source);
  const Analysis analysis = ws.analysis();
  const FileId file = ws.file();
  // Highlights of the last called name (the shared callee of most shapes),
  // else of the name in the middle of the file.
  std::size_t at = source.rfind("f(");
  if (at == std::string::npos) at = source.size() / 2;
  const auto offset = static_cast<std::uint32_t>(at);
  return {{"semantic tokens", analysis.semantic_tokens(file).size()},
          {"folding ranges", analysis.folding_ranges(file).size()},
          {"inlay hints", analysis.inlay_hints(file).size()},
          {"document highlights", analysis.document_highlights(file, offset).size()},
          {"document symbols", analysis.document_symbols(file).size()},
          {"diagnostics", analysis.diagnostics(file).size()}};
}

// Semantic tokens build the whole-file model tables a bounded number of
// times and scan no table once per name.
GrowthCounts semantic_tokens_work(const std::string& source) {
  testing::IdeWorkspace ws("//- /w/main.zarn\n" + source);
  const Analysis analysis = ws.analysis();
  const std::uint64_t before = zarn_hir::query_work().entries;
  (void)analysis.semantic_tokens(ws.file());
  const std::uint64_t work = zarn_hir::query_work().entries - before;
  return {{"model table entries read", static_cast<std::size_t>(work)}};
}

TEST(IdeGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(ide_counts, 8));
  zarn_test_support::expect_linear_growth(ide_counts, 128);
}

TEST(IdeGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(ide_counts, 64));
  zarn_test_support::expect_linear_flat_growth(ide_counts, 1000);
}

TEST(IdeGrowth, SemanticTokensEnclosingFunctionTablesOfNestingAtMostDoubleWithTheLevels) {
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(semantic_tokens_work, 8));
  zarn_test_support::expect_linear_growth(semantic_tokens_work, 128);
}

TEST(IdeGrowth, SemanticTokensEnclosingFunctionTablesOfFlatFilesAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(semantic_tokens_work, 64));
  zarn_test_support::expect_linear_flat_growth(semantic_tokens_work, 1000);
}

}  // namespace
}  // namespace zarn_ide
