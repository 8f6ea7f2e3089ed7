// Expected types pushed into call arguments: an argument whose type no
// expectation can refine takes nothing from the call's targets, so their
// merged signature is not worked out for it (again) while its type stays. Against the rounds as
// written, and the expectations worked out counted on growing inputs.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/propagation.h"

namespace zarn_db::infer::testing {
namespace {

/// `n` overloads of `f(a, b)`, then `4 n` calls of `f` whose arguments are
/// taken in turn from `arguments` (each a `|`-free expression text).
std::string overload_calls(std::size_t n, const std::vector<std::string>& arguments) {
  std::string out = "let s = \"s\";\nlet e = [];\n";
  for (std::size_t i = 0; i < n; ++i) {
    out += "fn f(a, b) { " + std::string(i % 2 == 0 ? "a" : "b") + " }\n";
  }
  for (std::size_t i = 0; i < 4 * n; ++i) {
    const std::string& first = arguments[i % arguments.size()];
    const std::string& second = arguments[(i / arguments.size() + i) % arguments.size()];
    out += "let r" + std::to_string(i) + " = f(" + first + ", " + second + ");\n";
  }
  return out;
}

/// How many argument expectations inferring the source worked out; the
/// result must be that of the rounds as written.
std::uint64_t expectations_for(const std::string& source) {
  const zarn_hir::FileHir hir = lower(source);
  const std::uint64_t before = propagation::argument_expectations();
  const FileTypeInference types = infer_file_types_literally(hir, {});
  const std::uint64_t literal = propagation::argument_expectations() - before;
  const std::uint64_t start = propagation::argument_expectations();
  const Inferred inferred = infer_source(source);
  const std::uint64_t count = propagation::argument_expectations() - start;
  EXPECT_TRUE(inferred.types == types) << source.substr(0, 300);
  EXPECT_GT(literal, 0u);
  return count;
}

TEST(InferExpectations, ArgumentsNoExpectationRefinesWorkNoneOut) {
  // Literals, names of typed variables and operators on them: once typed,
  // no expected type refines them, whatever the overloads expect, and the
  // overloads' changes (each call merges into all of them) work out none:
  // at most one for each argument, before it has its type.
  const std::vector<std::string> settled = {"1", "\"t\"", "true", "2.5", "s", "1 + 2", "s + s"};
  for (std::size_t n : {4u, 16u}) {
    EXPECT_LE(expectations_for(overload_calls(n, settled)), 2 * 4 * n) << n;
  }
  // An empty array or object literal, a closure and a name of a variable
  // holding `array<unknown>` may be refined: their expectations are worked
  // out, as often for 4 n calls as the calls grow.
  const std::vector<std::string> open = {"1", "[]", "|x| x", "e", "#{}", "s"};
  const std::uint64_t small = expectations_for(overload_calls(8, open));
  const std::uint64_t large = expectations_for(overload_calls(32, open));
  EXPECT_GT(small, 0u);
  EXPECT_LE(large * 10, small * 46 + 100) << small << " then " << large;
}

}  // namespace
}  // namespace zarn_db::infer::testing
