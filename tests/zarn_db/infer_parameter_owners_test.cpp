// The file index lists parameters for functions of the file alone: the
// binding step merges into `parameters_of` a target's symbol without
// looking the symbol up, so a parameter listed for a variable, a
// parameter or a closure's symbol would bind arguments it does not take.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"

namespace zarn_db::infer::testing {
namespace {

TEST(InferParameterOwners, OnlyFunctionsOfTheFileHaveParameters) {
  std::vector<std::string> sources = lookup_snippets();
  sources.push_back(
      "fn f(a, b) { let c = |x, y| x; c }\nlet g = f;\nlet h = |p| p;\n"
      "fn int.m(q) { this + q }\nconst K = 1;\nfor (i, v) in [1] { }\n");
  for (std::uint64_t variant = 1; variant <= 4; ++variant) {
    sources.push_back(zarn_bench::generate_source(3000, variant));
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const zarn_hir::FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    std::size_t listed = 0;
    for (const zarn_hir::SymbolId symbol : hir.symbols.ids()) {
      const auto params = index.parameters_of(symbol);
      listed += params.size();
      if (hir.symbols[symbol].kind != zarn_hir::SymbolKind::Function) {
        EXPECT_TRUE(params.empty()) << hir.symbols[symbol].name;
      }
      for (const zarn_hir::SymbolId param : params) {
        EXPECT_EQ(hir.symbols[param].kind, zarn_hir::SymbolKind::Parameter);
      }
    }
    // Past the model's symbols too.
    EXPECT_TRUE(
        index.parameters_of(zarn_hir::SymbolId(static_cast<std::uint32_t>(hir.symbols.size())))
            .empty());
    if (source.find("fn f(a, b)") != std::string::npos) {
      EXPECT_GT(listed, 0u);
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer::testing
