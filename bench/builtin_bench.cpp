// Builtin catalog: assembling every record with its rendered documentation,
// and the per-request work of hover topics and semantic keys.
#include <benchmark/benchmark.h>

#include "zarn_db/builtin/semantic_keys.h"
#include "zarn_db/builtin/signatures/globals.h"
#include "zarn_db/builtin/signatures/methods.h"
#include "zarn_db/builtin/signatures/types.h"
#include "zarn_db/builtin/topics.h"
#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"

namespace {

using zarn_hir::TypeRef;

// The catalog is built anew in each iteration, and destroying the result is timed as well, since
// it lives inside the loop.
void BM_BuiltinHostTypes(benchmark::State& state) {
  for (auto _ : state) {
    auto types = zarn_db::builtin::signatures::types::builtin_host_types();
    benchmark::DoNotOptimize(types);
  }
}
BENCHMARK(BM_BuiltinHostTypes);

void BM_BuiltinGlobalFunctions(benchmark::State& state) {
  for (auto _ : state) {
    auto globals = zarn_db::builtin::signatures::globals::builtin_global_functions();
    benchmark::DoNotOptimize(globals);
  }
}
BENCHMARK(BM_BuiltinGlobalFunctions);

void BM_BuiltinUniversalMethodDocs(benchmark::State& state) {
  for (auto _ : state) {
    auto docs = zarn_db::builtin::signatures::methods::builtin_universal_method_docs("is_shared");
    benchmark::DoNotOptimize(docs);
  }
}
BENCHMARK(BM_BuiltinUniversalMethodDocs);

// The operand types are built before the loop, so only the topic itself is timed. The left one is
// a union with a nullable member, which gives the operator more than a plain type to look at.
void BM_BuiltinBinaryTopic(benchmark::State& state) {
  const TypeRef left = TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::Float)});
  const TypeRef right = TypeRef::Float;
  for (auto _ : state) {
    auto topic = zarn_db::builtin::topics::builtin_binary_operator_topic(
        zarn_hir::BinaryOperator::Mul, &left, &right);
    benchmark::DoNotOptimize(topic);
  }
}
BENCHMARK(BM_BuiltinBinaryTopic);

// Passes union_of n Bool members followed by one array, so the member that differs comes last. The
// same type serves as both operands.
void BM_BuiltinBinarySemanticKey(benchmark::State& state) {
  std::vector<TypeRef> members(static_cast<std::size_t>(state.range(0)), TypeRef::Bool);
  members.push_back(TypeRef::array(TypeRef::Int));
  const TypeRef wide = TypeRef::union_of(std::move(members));
  for (auto _ : state) {
    auto key = zarn_db::builtin::semantic_keys::builtin_binary_semantic_key(
        zarn_hir::BinaryOperator::Add, &wide, &wide);
    benchmark::DoNotOptimize(key);
  }
  // The n given to the fit is the number of Bool members, without the extra array.
  state.SetComplexityN(state.range(0));
}
// Runs n = 8, 64, 512, 4096 and 32768; Complexity without an argument lets the library choose the
// curve that fits best.
BENCHMARK(BM_BuiltinBinarySemanticKey)->RangeMultiplier(8)->Range(8, 8 << 12)->Complexity();

}  // namespace
