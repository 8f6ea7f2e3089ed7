// Type text of wide and deep types.
#include "zarn_ide/types.h"

#include <benchmark/benchmark.h>

#include <string>
#include <vector>

namespace {

using zarn_hir::TypeRef;

// The union is built once outside the timed loop, from members numbered so that no two names are
// equal; the sizes run 16, 64, 256, 1024, 4096, and the complexity fit uses the member count as N.
void BM_IdeFormatWideUnion(benchmark::State& state) {
  std::vector<TypeRef> members;
  for (std::int64_t i = 0; i < state.range(0); ++i) {
    std::string name = "Member";
    name += std::to_string(i);
    members.push_back(TypeRef::named(std::move(name)));
  }
  const TypeRef type = TypeRef::union_of(std::move(members));
  for (auto _ : state) benchmark::DoNotOptimize(zarn_ide::format_type_ref(type));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_IdeFormatWideUnion)->RangeMultiplier(4)->Range(16, 4096)->Complexity();

void BM_IdeFormatDeepArray(benchmark::State& state) {
  TypeRef type = TypeRef::Int;
  // Counting starts at 1 because Int is the first level: 128 gives 127 nested arrays.
  for (std::int64_t i = 1; i < state.range(0); ++i) type = TypeRef::array(type);
  for (auto _ : state) benchmark::DoNotOptimize(zarn_ide::format_type_ref(type));
}
BENCHMARK(BM_IdeFormatDeepArray)->Arg(128);

}  // namespace
