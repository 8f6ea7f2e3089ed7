// Golden dumps of lowered fixtures: every `testdata/lowering/<case>.zarn`
// beside `<case>.hir`, the dump of its unresolved model and pending lists.
// Regenerate with ZARN_UPDATE_GOLDEN=1 and review the diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "hir_dump.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/golden.h"

namespace zarn_hir {
namespace {

TEST(LoweringGolden, EveryFixtureMatchesItsDump) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::path(ZARN_TEST_DATA_DIR) / "lowering";
  std::vector<fs::path> cases;
  for (const auto& entry : fs::directory_iterator(dir)) {
    if (entry.path().extension() == ".zarn") cases.push_back(entry.path());
  }
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty());
  for (const auto& source_path : cases) {
    SCOPED_TRACE(source_path.filename().string());
    std::string source = zarn_test_support::read_file(source_path.string());
    auto parse = zarn_syntax::parse_text(source);
    auto ctx = lowering::lower_items(parse);
    fs::path golden = source_path;
    golden.replace_extension(".hir");
    zarn_test_support::expect_golden(golden.string(), testing::dump_lowering(ctx));
  }
}

}  // namespace
}  // namespace zarn_hir
