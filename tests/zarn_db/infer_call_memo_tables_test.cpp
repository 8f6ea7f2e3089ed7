// What the call memo keeps per call and per symbol instead of looking it up
// again: whether a call skips its first argument, taken from the model
// once, and the types
// found to merge quietly into a symbol, kept by their words. Each checked
// against a plain lookup on generated inputs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/context.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using calls::targets::CallMemo;
using Random = zarn_test_support::Xorshift;

TEST(InferCallMemoTables, SkippedFirstArgumentsAfterTheRoundsMatchTheModel) {
  std::vector<std::string> sources = {
      "fn f(a: int) -> int { return a; }\n"
      "let p = Fn(\"f\");\nlet r = call!(p, 1);\nlet q = call!(p);\nlet s = f(2);\n"
      "let g = Fn(\"print\");\ncall!(g, \"x\");\nlet t = p.call(3);\n",
  };
  for (std::uint64_t variant = 1; variant <= 3; ++variant) {
    sources.push_back(zarn_bench::generate_source(12000, variant));
  }
  // Outlives the rounds, which keep a reference to it.
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& source : sources) {
    const zarn_hir::FileHir hir = testing::lower(source);
    testing::MemoRounds rounds(hir, external);
    ASSERT_NO_FATAL_FAILURE(rounds.expect_same(60));
    std::size_t known = 0;
    std::size_t skipping = 0;
    for (const zarn_hir::CallSite& call : hir.calls) {
      CallMemo::Entry* entry = calls::targets::call_memo_entry(rounds.ctx, rounds.with_memo, call);
      ASSERT_NE(entry, nullptr);
      // The plain lookup in the model.
      const bool skips = calls::selection::skips_first_argument(hir, call);
      // What the rounds left, where they looked, then what a look now gives.
      const std::uint8_t facts = entry->facts;
      SCOPED_TRACE(source.substr(call.range.start, 40));
      if ((facts & CallMemo::Entry::skip_known) != 0) {
        ++known;
        EXPECT_EQ((facts & CallMemo::Entry::skips_first) != 0, skips);
      }
      EXPECT_EQ(calls::targets::call_skips_first(rounds.ctx, *entry, call), skips);
      skipping += skips ? 1 : 0;
    }
    EXPECT_GT(known, 0u);
    if (source == sources.front()) {
      EXPECT_GT(skipping, 0u);
    }
  }
}

/// Object types told apart by their one field's name: `make_type(k)` made
/// twice gives one type, other `k` another.
zarn_hir::TypeRef make_type(std::size_t k) {
  return zarn_hir::TypeRef::object({zarn_hir::ObjectField{"f" + std::to_string(k), TypeRef::Int}});
}

TEST(InferCallMemoTables, QuietTypesAnswerAsAPlainListOfTypesLetGoElsewhere) {
  constexpr std::size_t symbols = 4;
  constexpr std::size_t kinds = 24;
  for (std::uint64_t round = 1; round <= 10; ++round) {
    Random random{round * 0x9E3779B97F4A7C15ull};
    FileTypeInference out;
    WorkingState state(out);
    // The plain version: per symbol, the version and the last few types
    // noted at it, by their number (holding no type: a type the memo let
    // go could then come back at the same place as another).
    std::vector<std::uint64_t> version(symbols, 0);
    std::vector<std::deque<std::size_t>> noted(symbols);
    for (int step = 0; step < 600; ++step) {
      const std::size_t s = random.below(symbols);
      const SymbolId symbol(static_cast<std::uint32_t>(s * 3));
      const std::uint64_t at = 1 + random.below(3);
      const std::size_t k = random.below(kinds);
      // Made here and let go at the end of the step: only the memo can
      // hold it after.
      const TypeRef type = random.below(6) == 0 ? TypeRef::String : make_type(k);
      const std::size_t key = type == TypeRef::String ? kinds : k;
      const bool plain =
          version[s] == at && std::find(noted[s].begin(), noted[s].end(), key) != noted[s].end();
      SCOPED_TRACE(::testing::Message() << "round " << round << " step " << step);
      ASSERT_EQ(calls::targets::known_quiet_merge(state, symbol, at, type), plain);
      if (plain || random.below(2) == 0) continue;
      calls::targets::note_quiet_merge(state, symbol, at, type);
      if (version[s] != at) {
        version[s] = at;
        noted[s].clear();
      }
      noted[s].push_back(key);
      if (noted[s].size() > CallMemo::QuietTypes::kept) noted[s].pop_front();
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
