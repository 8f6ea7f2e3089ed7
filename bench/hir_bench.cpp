// Type annotation parsing, doc tag lines and TypeRef comparison.
#include <benchmark/benchmark.h>

#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/docs.h"
#include "zarn_hir/ty.h"

namespace {

using zarn_hir::ty::TypeRef;

// Measures how type parsing, tag-line parsing and type equality cost time as their input grows
// long or deeply nested. `repeat` builds the large inputs before timing starts, so the loops hold
// only the call under test. The parsing cases report bytes per second, and those run over a range
// of sizes also have a complexity curve fitted.
std::string repeat(std::string_view piece, std::int64_t times) {
  std::string out;
  for (std::int64_t i = 0; i < times; ++i) out += piece;
  return out;
}

void BM_ParseTypeRefTypical(benchmark::State& state) {
  const std::string_view annotations[] = {
      "int",
      "map<string, array<int>>",
      "fun(int, string) -> bool | ()",
      "Pair<int, string>?",
      "array<fun(map<string, int>) -> Point?> | Dynamic",
      "range=",
  };
  // One iteration parses the whole table, so the byte count per iteration is the sum over all
  // annotations.
  std::size_t bytes = 0;
  for (std::string_view a : annotations) bytes += a.size();
  for (auto _ : state) {
    for (std::string_view a : annotations) benchmark::DoNotOptimize(zarn_hir::ty::parse_type_ref(a));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * bytes));
}
BENCHMARK(BM_ParseTypeRefTypical);

void BM_ParseTypeRefLongUnion(benchmark::State& state) {
  const std::string text = "int" + repeat(" | string?", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(zarn_hir::ty::parse_type_ref(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseTypeRefLongUnion)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

void BM_ParseTypeRefTooDeep(benchmark::State& state) {
  // Openers and closers are equal in number, so the text is balanced and its depth is the only
  // unusual thing about it: 100,000 levels around one "int".
  const std::string text = repeat("array<", state.range(0)) + "int" + repeat(">", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(zarn_hir::ty::parse_type_ref(text));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_ParseTypeRefTooDeep)->Arg(100000);

// A `@field` line whose words all extend an unclosed group: the longest
// type prefix must still be found in one pass.
void BM_ParseFieldTagUnclosed(benchmark::State& state) {
  // An argument of 2 gives "@field f (int | int | int", where the parenthesis stays open to the
  // end of the line.
  const std::string line = "@field f (int" + repeat(" | int", state.range(0));
  for (auto _ : state) benchmark::DoNotOptimize(zarn_hir::docs::parse_doc_tag_line(line));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * line.size()));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_ParseFieldTagUnclosed)->RangeMultiplier(10)->Range(100, 100000)->Complexity();

// Equal types built separately share no nodes, so equality walks them.
void BM_TypeRefEqualityDeep(benchmark::State& state) {
  const auto build = [] {
    TypeRef t = TypeRef::Int;
    // Starting at 1 wraps `Int` one time fewer than `max_type_depth`. Odd steps add a map and even
    // steps an array, so the first two give map<string, int> and then an array of that.
    for (std::uint32_t i = 1; i < zarn_hir::ty::max_type_depth; ++i) {
      t = (i % 2 == 0) ? TypeRef::array(t) : TypeRef::map(TypeRef::String, t);
    }
    return t;
  };
  const TypeRef a = build();
  const TypeRef b = build();
  // Both values have the same shape, so no mismatch can end the comparison before the innermost
  // `Int`.
  for (auto _ : state) benchmark::DoNotOptimize(a == b);
}
BENCHMARK(BM_TypeRefEqualityDeep);

}  // namespace
