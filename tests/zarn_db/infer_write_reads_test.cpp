// The write step runs a write without recording its reads and notes them
// afterwards when it changed nothing: variables written many times, from
// values typed late, mutated, captured and passed to functions whose
// parameters change, against the rounds as written and round by round
// against the rounds without remembered answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"

namespace zarn_db::infer {
namespace {

TEST(InferWriteReads, WritesThatStopChangingWhileTheirSymbolsGoOn) {
  const std::vector<std::string> programs = {
      "let x = @; x = %; x = [x]; let y = x; x = #{ v: y };",
      "let x = []; x += @; x.push(%); let y = x; x = y; x[0] = @;",
      "fn f(a) { let b = a; b = [a]; b } let r = f(@); let s = f(%); let t = f([r]);",
      "let m = #{}; m.k = @; m.v = %; let n = m; m = n; m.k = [m.v];",
      "let x = (); let g = || { x = @; x }; x = %; let y = g(); x = y;",
      "const C = @; let x = C; x = [C]; if x != () { x = %; } let z = x;",
      "let a = @; let b = a; let c = b; a = c; b = %; c = [a, b];",
  };
  const zarn_hir::ExternalSignatureIndex external;
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3}) {
      const std::string source = testing::typed_late(program, depth);
      testing::expect_same_as_literal_rounds(source);
      // Round by round, with remembered answers and without.
      ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
