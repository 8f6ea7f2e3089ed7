// Merges of argument types into the parameters of a call's function
// targets: a merge found to change nothing (by any call) is not worked out
// again while the parameter holds the same value. Against the rounds as
// written on generated programs, and the merges worked out growing with the
// input, not with calls times targets.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <string_view>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using testing::lower;

using zarn_hir::FileHir;

FileTypeInference infer(const FileHir& hir) {
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  return infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
}

using Random = zarn_test_support::Xorshift;

/// `n` functions named `f` of `arity` parameters (every `annotated`-th one
/// documented, so that it is an overload of its own), then `4 n` calls of
/// `f` whose arguments each take one of `kinds` values: most calls pass
/// another list of argument types, but each parameter sees few types.
std::string many_calls_few_types(std::size_t n, std::uint64_t seed, std::size_t arity = 6,
                                 std::size_t kinds = 3, std::size_t annotated = 0,
                                 bool only_parameters = false) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 3};
  const char* values[] = {"1", "\"s\"", "true", "2.0", "[1]", "#{ a: 1 }", "r0", "()"};
  // Known types and type parameters, or type parameters alone (then every
  // overload fits every call equally well).
  const char* mixed[] = {"int", "T?", "string", "array<T>", "U"};
  const char* parameters[] = {"T", "U", "V", "W"};
  std::string out = "let r0 = [\"x\"];\n";
  for (std::size_t i = 0; i < n; ++i) {
    if (annotated != 0 && i % annotated == 0) {
      out += "/**\n";
      for (std::size_t p = 0; p < arity; ++p) {
        out += " * @param a" + std::to_string(p) + " " +
               (only_parameters ? parameters[random.below(std::size(parameters))]
                                : mixed[random.below(std::size(mixed))]) +
               "\n";
      }
      out += " */\n";
    }
    out += "fn f(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { a" + std::to_string(random.below(arity)) + " }\n";
  }
  for (std::size_t i = 1; i <= 4 * n; ++i) {
    out += "let r" + std::to_string(i) + " = f(";
    for (std::size_t p = 0; p < arity; ++p) {
      if (p != 0) out += ", ";
      out += values[random.below(std::min(kinds, std::size(values)))];
    }
    out += ");\n";
  }
  return out;
}

TEST(InferParameterMerges, SameAsLiteralRoundsOnManyCallsOfFewTypes) {
  // Calls whose argument lists differ but share types per position, into
  // overloads documented with known types and type parameters or not at
  // all, beside generated files: every slot, symbol and the round count
  // equal the rounds as written.
  struct Case {
    std::size_t n;
    std::size_t arity;
    std::size_t kinds;
    std::size_t annotated;
    bool only_parameters;
  };
  const Case cases[] = {{12, 6, 3, 0, false}, {12, 6, 3, 2, false}, {20, 2, 8, 3, false},
                        {30, 3, 5, 1, false}, {8, 1, 8, 2, false},  {25, 4, 6, 4, false},
                        {20, 5, 3, 1, true},  {30, 3, 8, 2, true}};
  for (const Case& c : cases) {
    for (std::uint64_t seed = 1; seed <= 3; ++seed) {
      const std::string source =
          many_calls_few_types(c.n, seed, c.arity, c.kinds, c.annotated, c.only_parameters);
      const FileHir hir = lower(source);
      const std::string diff = testing::first_difference(infer(hir), testing::infer_file_types_literally(hir));
      EXPECT_EQ(diff, "") << source.substr(0, 400);
    }
  }
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    const FileHir hir = lower(zarn_bench::generate_source(12000, seed));
    EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
        << "generated file, seed " << seed;
  }
}

/// How many merges into parameters inferring the source worked out.
std::uint64_t merges_worked(const std::string& source) {
  const FileHir hir = lower(source);
  const std::uint64_t before = calls::targets::parameter_merge_visits();
  (void)infer(hir);
  return calls::targets::parameter_merge_visits() - before;
}

TEST(InferParameterMerges, MergesWorkedOutGrowWithTheInputNotWithCallsTimesTargets) {
  // Every call of `f` reaches all of its overloads (none scores better), so
  // calls x overloads merges are asked for; each parameter sees a few
  // types, and once a type changed nothing in it, the other calls' merges
  // of that type are answered without a join until the parameter changes.
  struct Shape {
    const char* what;
    std::size_t arity;
    std::size_t kinds;
    std::size_t annotated;
    bool only_parameters;
  };
  const Shape shapes[] = {{"type parameters", 5, 3, 1, true}, {"mixed", 4, 3, 1, false}};
  for (const Shape& shape : shapes) {
    auto merges_at = [&](std::size_t n) {
      return merges_worked(many_calls_few_types(n, 7, shape.arity, shape.kinds, shape.annotated,
                                                shape.only_parameters));
    };
    std::uint64_t previous = merges_at(20);
    EXPECT_GT(previous, 0u) << shape.what;
    for (std::size_t n = 80; n <= 320; n *= 4) {
      const std::uint64_t count = merges_at(n);
      EXPECT_LE(count * 10, previous * 46 + 1000)
          << shape.what << " at " << n << ": " << previous << " then " << count;
      previous = count;
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
