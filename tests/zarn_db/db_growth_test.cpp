// Inference and the database grow linearly with the source: for every
// nesting construct (k and 2k levels, closed and unclosed) and every long
// flat file (k and 4k repeats), the inference rounds and the typed
// expression slots and symbols, and the database's
// project diagnostics and per-file tables grow at most in proportion; so
// does the work of the tables of enclosing functions behind diagnostics.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "infer_support.h"
#include "query_workspace.h"
#include "zarn_db/infer/driver.h"
#include "zarn_hir/query.h"
#include "zarn_db/db/snapshot.h"
#include "zarn_test_support/growth.h"

namespace zarn_db {
namespace {

using zarn_test_support::GrowthCounts;

GrowthCounts inference_counts(const std::string& source) {
  const infer::testing::Inferred inferred = infer::testing::infer_source(source);
  std::size_t typed_slots = 0;
  const auto& slots = inferred.types.expr_types;
  for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
    if (slots.get(slot) != nullptr) ++typed_slots;
  }
  return {{"rounds", inferred.types.rounds},
          {"typed expression slots", typed_slots},
          {"typed symbols", inferred.types.symbol_types.size()}};
}

GrowthCounts database_counts(const std::string& source) {
  db::testing::QueryWorkspace ws("//- /w/main.zarn\n" + source);
  const db::DatabaseSnapshot snapshot = ws.snapshot();
  const auto file = ws.id("/w/main.zarn");
  const auto hir = snapshot.hir(file);
  const auto types = snapshot.type_inference(file);
  return {{"project diagnostics", snapshot.project_diagnostics(file).size()},
          {"model exprs", hir ? hir->exprs.size() : 0},
          {"model symbols", hir ? hir->symbols.size() : 0},
          {"model references", hir ? hir->references.size() : 0},
          {"inference rounds", types ? types->rounds : 0},
          {"workspace symbols", snapshot.symbols().size()}};
}

// Analysis and project diagnostics together build the whole-file model
// tables a bounded number of times and scan no table once per symbol or
// call.
GrowthCounts enclosing_function_work(const std::string& source) {
  const std::uint64_t before = zarn_hir::query_work().entries;
  db::testing::QueryWorkspace ws("//- /w/main.zarn\n" + source);
  (void)ws.snapshot().project_diagnostics(ws.id("/w/main.zarn"));
  const std::uint64_t work = zarn_hir::query_work().entries - before;
  return {{"model table entries read", static_cast<std::size_t>(work)}};
}

TEST(InferenceGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(inference_counts, 8));
  zarn_test_support::expect_linear_growth(inference_counts, 128);
}

TEST(InferenceGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(inference_counts, 64));
  zarn_test_support::expect_linear_flat_growth(inference_counts, 1000);
}

TEST(DatabaseGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(database_counts, 8));
  zarn_test_support::expect_linear_growth(database_counts, 128);
}

TEST(DatabaseGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(database_counts, 64));
  zarn_test_support::expect_linear_flat_growth(database_counts, 1000);
}

TEST(DatabaseGrowth, EnclosingFunctionTablesOfNestingAtMostDoubleWithTheLevels) {
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(enclosing_function_work, 8));
  zarn_test_support::expect_linear_growth(enclosing_function_work, 128);
}

TEST(DatabaseGrowth, EnclosingFunctionTablesOfFlatFilesAtMostQuadrupleWithTheRepeats) {
  ASSERT_TRUE(zarn_test_support::expect_linear_flat_growth(enclosing_function_work, 64));
  zarn_test_support::expect_linear_flat_growth(enclosing_function_work, 1000);
}

}  // namespace
}  // namespace zarn_db
