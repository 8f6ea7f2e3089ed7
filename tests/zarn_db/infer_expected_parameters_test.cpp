// The parameter an argument is expected to satisfy, read from where the
// call's expected signature is kept, against the parameter of the whole
// signature copied out, at every round of inference with and without
// remembered answers; and the expected signatures with remembered answers
// against those without, for calls of few arguments and of many.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"

namespace zarn_db::infer::testing {
namespace {

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

/// Every call's expected parameters at positions up to one past its
/// arguments, compared with the whole expected signature's.
void expect_parameters_match_signatures(const InferContext& ctx, const WorkingState& state,
                                        int round) {
  for (const zarn_hir::CallSite& call : ctx.hir.calls) {
    const std::optional<FunctionTypeRef> signature =
        calls::signatures::expected_call_signature(ctx, state, call);
    for (std::size_t position = 0; position <= call.args.size(); ++position) {
      std::optional<TypeRef> whole;
      if (signature && position < signature->params.size()) {
        whole = signature->params[position];
      }
      ASSERT_EQ(calls::signatures::expected_call_parameter(ctx, state, call, position), whole)
          << "round " << round << ", call at " << call.range.start << ", position " << position;
    }
  }
}

std::vector<std::string> sources() {
  std::vector<std::string> out = {
      // Overloads of one arity and of several, generic ones, `Fn` and
      // `call!` through a function pointer, and a call of no function.
      "fn f(a, b) { a }\nfn f(a, b) { [b] }\nfn g(x) { x }\nfn g(x, y) { y }\n"
      "let p = f(1, \"s\");\nlet q = g([]);\nlet r = g(1, #{a: 1});\n"
      "let h = Fn(\"g\");\nlet s = h.call(2);\nlet t = call!(h, 3);\nlet u = nothing(1, 2);\n",
      "fn id(v) { v }\nfn pair(a, b) { [a, b] }\nlet a = id(id(1));\n"
      "let b = pair(id(\"s\"), pair(1, 2));\nlet c = [1, 2].map(|x| id(x));\n",
  };
  for (std::uint64_t variant = 1; variant <= 4; ++variant) {
    out.push_back(zarn_bench::generate_source(3000, variant));
  }
  return out;
}

TEST(InferExpectedParameters, SameAsTheWholeSignaturesParameterAtEveryRound) {
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& source : sources()) {
    SCOPED_TRACE(source.substr(0, 200));
    const zarn_hir::FileHir hir = lower(source);
    ASSERT_FALSE(hir.calls.empty());
    MemoRounds rounds(hir, external);
    for (int round = 0; round < 12; ++round) {
      ASSERT_NO_FATAL_FAILURE(
          expect_parameters_match_signatures(rounds.ctx, rounds.with_memo, round));
      ASSERT_NO_FATAL_FAILURE(
          expect_parameters_match_signatures(rounds.ctx, rounds.without_memo, round));
      rounds.with_memo.begin_round();
      rounds.without_memo.begin_round();
      const bool changed = run_round(rounds.ctx, rounds.with_memo);
      (void)run_round(rounds.ctx, rounds.without_memo);
      if (!changed) break;
    }
  }
}

/// `f(a0, ..., a{n-1})` with `n` parameters, and calls of it with
/// arguments of mixed types (some of them still untyped names).
std::string many_argument_calls(std::size_t n, std::size_t calls) {
  std::string params;
  for (std::size_t i = 0; i < n; ++i) params += (i == 0 ? "a" : ", a") + std::to_string(i);
  std::string source = "fn wide(" + params + ") { a0 }\nfn wide(" + params + ") { [a1] }\n";
  for (std::size_t c = 0; c < calls; ++c) {
    std::string args;
    for (std::size_t i = 0; i < n; ++i) {
      const std::size_t kind = (c + i) % 4;
      const std::string arg = kind == 0 ? "1" : kind == 1 ? "\"s\"" : kind == 2 ? "[]" : "v" + std::to_string(c);
      args += (i == 0 ? "" : ", ") + arg;
    }
    source += "let v" + std::to_string(c + 1) + " = wide(" + args + ");\n";
  }
  return source;
}

TEST(InferExpectedParameters, SameWithAndWithoutRememberedAnswersAtEveryRound) {
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> inputs = sources();
  // Calls of few arguments take the merge kept beside their targets; calls
  // of many keep their expected signature apart.
  inputs.push_back(many_argument_calls(calls::targets::CallMemo::many_arguments + 4, 6));
  inputs.push_back(many_argument_calls(calls::targets::CallMemo::many_arguments, 6));
  for (const std::string& source : inputs) {
    SCOPED_TRACE(source.substr(0, 200));
    const zarn_hir::FileHir hir = lower(source);
    MemoRounds rounds(hir, external);
    for (int round = 0; round < 12; ++round) {
      for (const zarn_hir::CallSite& call : hir.calls) {
        // Asked twice: the second answer may come from what the first kept.
        for (int ask = 0; ask < 2; ++ask) {
          ASSERT_EQ(calls::signatures::expected_call_signature(rounds.ctx, rounds.with_memo, call),
                    calls::signatures::expected_call_signature(rounds.ctx, rounds.without_memo, call))
              << "round " << round << ", call at " << call.range.start;
        }
      }
      rounds.with_memo.begin_round();
      rounds.without_memo.begin_round();
      const bool changed = run_round(rounds.ctx, rounds.with_memo);
      ASSERT_EQ(run_round(rounds.ctx, rounds.without_memo), changed) << "round " << round;
      if (!changed) break;
    }
    const bool many = std::any_of(hir.calls.begin(), hir.calls.end(), [](const zarn_hir::CallSite& call) {
      return call.args.size() > calls::targets::CallMemo::many_arguments;
    });
    EXPECT_EQ(!rounds.with_memo.call_memo().expected.empty(), many);
  }
}

}  // namespace
}  // namespace zarn_db::infer::testing
