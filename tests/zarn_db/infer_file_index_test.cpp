// Pieces of the per-file inference index checked against the model's own
// queries: the innermost scope by offset, answered from the scope steps
// one sweep lists, is the one the model's scope lookup finds, also for
// scopes that come out of order or overlap (where the index asks the model).
#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/query.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using zarn_hir::FileHir;
using zarn_hir::ScopeId;

/// Every offset of the text, one past its end and one further.
void expect_scopes_as_the_model(const FileHir& hir, const FileIndex& index, std::size_t size) {
  for (zarn_hir::TextSize offset = 0; offset <= size + 1; ++offset) {
    ASSERT_EQ(index.scope_at(hir, offset), zarn_hir::innermost_scope_at(hir, offset))
        << "at " << offset;
  }
}

TEST(InferFileIndex, ScopeStepsGiveTheModelsInnermostScope) {
  std::vector<std::string> sources = testing::lookup_snippets();
  sources.push_back("");
  sources.push_back("fn f() {}");
  // Scopes that end where the next begins, nested ones sharing a start or
  // an end, and unclosed ones running to the end of the text.
  sources.push_back("fn f(a) {{}}{|x| {x}}for i in [] {loop {while a {}}}");
  sources.push_back("fn f( { let g = || { [1, {");
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    sources.push_back(zarn_bench::generate_source(3000, seed));
  }
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FileIndex index = build_file_index(hir);
    EXPECT_TRUE(index.scope_steps_swept);
    expect_scopes_as_the_model(hir, index, source.size());
  }
}

TEST(InferFileIndex, ScopesOutOfOrderAreLookedUpInTheModel) {
  const std::string source = zarn_bench::generate_source(3000, 5);
  const FileHir lowered = lower(source);
  ASSERT_GT(lowered.scopes.size(), 8u);
  struct Case {
    const char* what;
    void (*change)(FileHir&);
  };
  const Case cases[] = {
      {"the last two swapped",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         std::swap(hir.scopes[ScopeId(n - 1)].range, hir.scopes[ScopeId(n - 2)].range);
       }},
      {"a scope running past its parent",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         hir.scopes[ScopeId(n - 1)].range.end = hir.range.end + 5;
       }},
      {"an inner scope starting before the outer",
       [](FileHir& hir) {
         const auto n = static_cast<std::uint32_t>(hir.scopes.size());
         hir.scopes[ScopeId(n / 2)].range.start = 0;
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    FileHir hir = lowered;
    c.change(hir);
    const FileIndex index = build_file_index(hir);
    EXPECT_FALSE(index.scope_steps_swept);
    expect_scopes_as_the_model(hir, index, source.size());
  }
}

/// The narrowest flow container holding `range`, other than `self`; the
/// lowest id on equal widths: a scan of the whole table.
std::uint32_t scan_container(const FileHir& hir, zarn_hir::TextRange range,
                             std::optional<zarn_hir::ExprId> self) {
  std::uint32_t best = FlowIndex::none;
  for (const zarn_hir::ExprId c : hir.exprs.ids()) {
    const zarn_hir::ExprInfo& info = hir.exprs[c];
    if ((self && c == *self) || !is_flow_container(info.kind) || info.range.is_empty() ||
        !info.range.contains_range(range)) {
      continue;
    }
    if (best == FlowIndex::none ||
        info.range.len() < hir.exprs[zarn_hir::ExprId(best)].range.len()) {
      best = c.value;
    }
  }
  return best;
}

TEST(InferFileIndex, WritesAndMutationsFindTheirContainers) {
  // Writes and nested mutations amid containers: a `let` of a closure is
  // recorded after the writes inside it, and mutations come in a table of
  // their own, both merged into the sweep over the expressions.
  std::string many;
  for (int i = 0; i < 60; ++i) {
    const std::string o = "o" + std::to_string(i % 7);
    many += "let " + o + " = #{}; if " + o + " { " + o + ".f = " + std::to_string(i) + "; switch " +
            o + " { 1 => { " + o + ".g.h = 1; }, _ => " + o + " = 2 } } " + o + ".k = || { " + o +
            ".m = 1; let q = || { " + o + ".n.p = q; }; };\n";
  }
  const std::string sources[] = {
      "let a = #{}; a.b = 1; if a { a.c = 2; let b = a; b.x.y = 3; }",
      "let a = #{}; while a { a.d = || { a.e = 1; a = 2; }; } a.f = 3;",
      "let f = || { let g = || { let h = 1; h = 2; }; g.x = 1; }; f.y = 2;",
      "let a = []; for x in a { a[0] = x; do { a.b.c = x; } while a; } a = 1;",
      many,
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 200));
    const FileHir hir = lower(source);
    const FlowIndex flow = build_flow_index(hir);
    std::vector<std::uint32_t> writes;
    std::vector<std::uint32_t> mutations;
    for (const zarn_hir::SymbolWrite& write : hir.writes) {
      writes.push_back(write.range.is_empty() ? FlowIndex::none
                                              : scan_container(hir, write.range, std::nullopt));
    }
    for (const zarn_hir::SymbolRead& mutation : hir.mutations) {
      mutations.push_back(mutation.range.is_empty()
                              ? FlowIndex::none
                              : scan_container(hir, mutation.range, std::nullopt));
    }
    EXPECT_FALSE(hir.mutations.empty());
    EXPECT_EQ(flow.write_container, writes);
    EXPECT_EQ(flow.mutation_container, mutations);
  }
}

}  // namespace
}  // namespace zarn_db::infer
