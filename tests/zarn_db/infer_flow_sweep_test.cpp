// The containers the flow sweep gives the writes and mutations against a
// plain scan, for stores that open at the same offset as a container and
// reach past it: such a store is placed before the container opens, or the
// container is closed too early for what lies inside it.

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/model.h"

namespace zarn_db::infer {
namespace {

using zarn_hir::ExprId;
using zarn_hir::FileHir;
using zarn_hir::TextRange;

/// The narrowest container whose range holds `range`, other than `self`;
/// the lowest id on equal widths.
std::uint32_t plain_container(const FileHir& hir, TextRange range, std::optional<ExprId> self) {
  std::uint32_t best = FlowIndex::none;
  for (const ExprId c : hir.exprs.ids()) {
    const zarn_hir::ExprInfo& info = hir.exprs[c];
    if ((self && c == *self) || !is_flow_container(info.kind) || info.range.is_empty() ||
        !info.range.contains_range(range)) {
      continue;
    }
    if (best == FlowIndex::none || info.range.len() < hir.exprs[ExprId(best)].range.len()) {
      best = c.value;
    }
  }
  return best;
}

void expect_plain_containers(const FileHir& hir) {
  const FlowIndex flow = build_flow_index(hir);
  for (const ExprId e : hir.exprs.ids()) {
    const TextRange range = hir.exprs[e].range;
    EXPECT_EQ(flow.enclosing_container[e.index()],
              range.is_empty() ? FlowIndex::none : plain_container(hir, range, e))
        << "expression " << e.value;
  }
  for (std::size_t w = 0; w < hir.writes.size(); ++w) {
    const TextRange range = hir.writes[w].range;
    EXPECT_EQ(flow.write_container[w],
              range.is_empty() ? FlowIndex::none : plain_container(hir, range, std::nullopt))
        << "write " << w;
  }
  for (std::size_t m = 0; m < hir.mutations.size(); ++m) {
    const TextRange range = hir.mutations[m].range;
    EXPECT_EQ(flow.mutation_container[m],
              range.is_empty() ? FlowIndex::none : plain_container(hir, range, std::nullopt))
        << "mutation " << m;
  }
}

// Lowering gives no store that starts where a container does and ends past
// it, but the sweep takes any nesting ranges: each model here has one write
// or mutation moved onto an expression that begins with a container (an
// `if`, a `switch`, a loop, a closure) and is wider, as a hand-built model
// might have it.
TEST(InferFlowSweep, StoreOpeningWithAContainerGetsThePlainContainers) {
  const std::vector<std::string> sources = {
      "let c = true;\nlet x = 0;\nx = if c { 1 } else { 2 } + 3;\n",
      "let c = 1;\nlet x = [0];\nx[0] = switch c { 1 => 2, _ => 3 } * 2;\n",
      "let f = 0;\nf = |a| { a } == |b| { b };\n",
      "let x = 0;\nx = loop { break 1 } + 2;\n",
  };
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    std::size_t moved = 0;
    const FileHir base = testing::lower(source);
    if (base.writes.empty() && base.mutations.empty()) continue;
    for (const ExprId c : base.exprs.ids()) {
      const TextRange inner = base.exprs[c].range;
      if (!is_flow_container(base.exprs[c].kind) || inner.is_empty()) continue;
      for (const ExprId e : base.exprs.ids()) {
        const TextRange outer = base.exprs[e].range;
        if (outer.start != inner.start || outer.end <= inner.end) continue;
        // The last store, so that the first stores of the table stay in
        // front, and the first, so that it is placed before any other.
        for (const bool last : {true, false}) {
          FileHir hir = base;
          if (!hir.writes.empty()) {
            (last ? hir.writes.back() : hir.writes.front()).range = outer;
          } else {
            (last ? hir.mutations.back() : hir.mutations.front()).range = outer;
          }
          ++moved;
          expect_plain_containers(hir);
        }
      }
    }
    EXPECT_GE(moved, 2u) << "no expression opens with a container and reaches past it";
  }
}

// The models lowering gives, stores and all, with and without stores.
TEST(InferFlowSweep, LoweredModelsGetThePlainContainers) {
  for (std::uint64_t variant = 1; variant <= 3; ++variant) {
    FileHir hir = testing::lower(zarn_bench::generate_source(3000, variant));
    SCOPED_TRACE(variant);
    expect_plain_containers(hir);
    hir.writes.clear();
    hir.mutations.clear();
    expect_plain_containers(hir);
  }
}

}  // namespace
}  // namespace zarn_db::infer
