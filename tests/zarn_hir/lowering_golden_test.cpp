// Golden dumps of lowered fixtures: every `testdata/lowering/<case>.zarn`
// beside `<case>.hir`, the dump of its unresolved model and pending lists,
// and `<case>.resolved.hir`, the dump of its model with names resolved
// (reference targets, symbol uses, shadowing, reads, writes, value flows
// and call targets). Regenerate with ZARN_UPDATE_GOLDEN=1 and review the
// diff.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "zarn_hir/lower.h"
#include "zarn_hir/lowering/ctx.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/golden.h"

namespace zarn_hir {
namespace {

/// Compares `dump(source)` of every fixture with the file beside it that has
/// the fixture's name and `extension`.
template <class Dump>
void expect_every_fixture_matches(const char* extension, Dump dump) {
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
    fs::path golden = source_path;
    golden.replace_extension(extension);
    zarn_test_support::expect_golden(golden.string(), dump(source));
  }
}

TEST(LoweringGolden, EveryFixtureMatchesItsDump) {
  expect_every_fixture_matches(".hir", [](const std::string& source) {
    auto parse = zarn_syntax::parse_text(source);
    return lowering::dump_lowering(lowering::lower_items(parse));
  });
}

TEST(LoweringGolden, EveryFixtureMatchesItsResolvedDump) {
  expect_every_fixture_matches(".resolved.hir", [](const std::string& source) {
    auto parse = zarn_syntax::parse_text(source);
    return dump_hir(lowering::lower_file(parse), source);
  });
}

}  // namespace
}  // namespace zarn_hir
