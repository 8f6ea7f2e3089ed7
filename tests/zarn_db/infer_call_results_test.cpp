// The result type of a call, the return types of its targets joined, worked
// out once per list of targets the calls share instead of once per call:
// against joining each call's targets itself, and its growth by counts.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/exprs/pass.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using zarn_hir::FileHir;

/// `n` overloads of `f` of one to three parameters with documented
/// parameter and return types (type parameters among them), each called
/// from a function of its own with arguments of a few kinds, and `n` calls
/// at the top level: the calls of one arity and kind of arguments share
/// one list of targets, which grows with `n`.
std::string overloaded_calls(std::size_t n) {
  const char* types[] = {"int", "string", "T", "array<int>", "float?", "T?"};
  const char* args[] = {"1", "x", "\"s\", 2", "b, [1]", "x, 2.0, b", "b"};
  std::string out = "let x = 1;\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arity = 1 + i % 3;
    std::size_t code = (i * 2654435761u) % 7919;
    out += "/**\n";
    for (std::size_t p = 0; p < arity; ++p, code /= 6) {
      out += " * @param a" + std::to_string(p) + " " + types[code % 6] + "\n";
    }
    out += " * @return " + std::string(types[(code / 6) % 6]) + "\n */\nfn f(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { a" + std::to_string(i % arity) + " }\n";
    out += "fn g" + std::to_string(i) + "(b) { f(" + args[i % 6] + ") }\n";
    out += "let r" + std::to_string(i) + " = f(" + args[(i * 5) % 6] + ");\n";
  }
  return out;
}

TEST(InferCallResults, KeptResultEqualsJoiningTheCallsTargets) {
  // After every round, each call's result taken from its list of targets
  // equals joining the targets it resolves to; and the driver's result
  // equals the rounds as written.
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> sources = {overloaded_calls(12), overloaded_calls(60)};
  for (std::uint64_t variant = 1; variant <= 3; ++variant) {
    sources.push_back(zarn_bench::generate_source(12000, variant));
  }
  std::size_t kept = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 300));
    const FileHir hir = lower(source);
    testing::MemoRounds rounds(hir, external);
    WorkingState& state = rounds.with_memo;
    for (int round = 0; round < 60; ++round) {
      const bool changed = run_round(rounds.ctx, state);
      std::vector<calls::targets::CallableTarget> storage;
      for (const zarn_hir::CallSite& call : hir.calls) {
        const auto targets =
            calls::targets::callable_targets_view(rounds.ctx, state, call, nullptr, storage);
        const TypeRef* result =
            calls::targets::shared_call_result(rounds.ctx, state, call, targets);
        if (result == nullptr) continue;
        ++kept;
        ASSERT_EQ(*result, exprs::call_result_type(targets)) << "round " << round;
      }
      if (!changed) break;
    }
    EXPECT_EQ(testing::first_difference(
                  infer_file_types_with_index(rounds.ctx, {}),
                  testing::infer_file_types_literally(hir, external)),
              "");
  }
  EXPECT_GT(kept, 1000u);
}

TEST(InferCallResults, ReturnTypesJoinedGrowWithTheFileNotCallsTimesTargets) {
  // Every call of an arity and kind of arguments reaches the same overloads;
  // their return types are joined once per list, not once per call.
  auto joined_at = [](std::size_t n) {
    const FileHir hir = lower(overloaded_calls(n));
    const auto& catalog = builtin::builtin_catalog();
    const zarn_hir::ExternalSignatureIndex external;
    const std::uint64_t before = calls::targets::call_result_members_joined();
    (void)infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
    return calls::targets::call_result_members_joined() - before;
  };
  std::uint64_t previous = joined_at(30);
  EXPECT_GT(previous, 0u);
  for (std::size_t n = 120; n <= 480; n *= 4) {
    const std::uint64_t count = joined_at(n);
    EXPECT_LE(count * 10, previous * 46 + 1000) << n << " overloads: " << previous << " then " << count;
    previous = count;
  }
}

}  // namespace
}  // namespace zarn_db::infer
