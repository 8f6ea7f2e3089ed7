// The binding step's passes over a call's merges into its targets'
// parameters: a call that runs again with the same targets and argument
// types merges only into the parameters changed since its last pass. And
// generic signatures specialised once per generic parts and arguments.
// Against the rounds as written on generated programs whose overloads
// change over the rounds; the merges looked at growing with the overloads,
// not with overloads times rounds, and the specialisations with the calls,
// not with calls times overloads.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_hir/lower.h"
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

/// A chain `h0 .. h{depth - 1}` whose return types arrive one round after
/// another, then `overloads` functions `f` of `arity` parameters; overload
/// i assigns `h{i % depth}()` (or, by `variant`, another value) to one of its
/// parameters, so its parameters widen in a later round than the others',
/// then `calls` calls of `f` with arguments of a few kinds.
std::string widening_overloads(std::size_t overloads, std::size_t calls, std::uint64_t variant,
                               std::size_t arity = 2, std::size_t depth = 0) {
  zarn_test_support::Xorshift random{variant * 0x9E3779B97F4A7C15ull + 11};
  if (depth == 0) depth = overloads;
  const char* values[] = {"\"s\"", "1", "true", "[1]", "2.0", "#{ a: 1 }"};
  std::string out = "fn h0() { 1 }\n";
  for (std::size_t i = 1; i < depth; ++i) {
    out += "fn h" + std::to_string(i) + "() { h" + std::to_string(i - 1) + "() }\n";
  }
  for (std::size_t i = 0; i < overloads; ++i) {
    // Documented with type parameters of its own, each function is an
    // overload of its own that fits every call as well as the others; by
    // the variant, some parameters have known types instead.
    const char* known[] = {"int", "string", "bool"};
    for (std::size_t p = 0; p < arity; ++p) {
      out += "/// @param a" + std::to_string(p) + " ";
      out += variant % 3 == 0 && random.below(3) == 0
                 ? std::string(known[random.below(std::size(known))])
                 : "T" + std::to_string(i) + "_" + std::to_string(p);
      out += "\n";
    }
    out += "fn f(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    const std::size_t widened = random.below(arity);
    out += ") { a" + std::to_string(widened) + " = ";
    out += random.below(4) == 0 ? values[random.below(std::size(values))]
                                : "h" + std::to_string(i % depth) + "()";
    out += "; a" + std::to_string(random.below(arity)) + " }\n";
  }
  // Now and then an argument is a call's result, or a variable holding
  // the last one: its type arrives in a later round, and changes.
  for (std::size_t c = 0; c < calls; ++c) {
    out += "let r" + std::to_string(c) + " = f(";
    for (std::size_t p = 0; p < arity; ++p) {
      if (p != 0) out += ", ";
      const std::size_t pick = random.below(8);
      if (pick == 0 && c > 0) {
        out += "r" + std::to_string(c - 1);
      } else if (pick == 1) {
        out += "h" + std::to_string(random.below(depth)) + "()";
      } else {
        out += values[random.below(variant % 2 == 0 ? 2 : std::size(values))];
      }
    }
    out += ");\n";
  }
  return out;
}

TEST(InferBindingPasses, SameAsLiteralRoundsWhileOverloadParametersWiden) {
  // Overloads whose parameters widen round after round, some documented
  // with a type parameter, called with few or many kinds of arguments:
  // every slot, symbol and the round count equal the rounds as written,
  // and the calls' later passes built on their earlier ones.
  struct Case {
    std::size_t overloads;
    std::size_t calls;
    std::size_t arity;
    std::size_t depth;
  };
  // Each call reaches every overload: a few dozen merges a pass or more.
  const Case cases[] = {
      {14, 12, 2, 0}, {30, 8, 1, 0}, {9, 20, 3, 4}, {16, 6, 2, 16}, {7, 30, 4, 3}};
  const std::uint64_t built_on = calls::targets::target_merge_passes_built_on();
  for (const Case& c : cases) {
    for (std::uint64_t variant = 1; variant <= 4; ++variant) {
      const std::string source = widening_overloads(c.overloads, c.calls, variant, c.arity, c.depth);
      const FileHir hir = lower(source);
      EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
          << source.substr(0, 600);
    }
  }
  EXPECT_GT(calls::targets::target_merge_passes_built_on(), built_on);
  for (std::uint64_t variant = 4; variant <= 5; ++variant) {
    const FileHir hir = lower(zarn_bench::generate_source(16000, variant));
    EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
        << "generated file, variant " << variant;
  }
}

/// `k` overloads of `g` alike but for the known type of their second
/// parameter (arrays of a few kinds, nested a few deep), and `k` calls of
/// `g`, each with an object of a field of its own (argument types no other
/// call has).
std::string alike_generic_overloads(std::size_t k) {
  const char* kinds[] = {"int", "string", "bool", "float", "char", "blob"};
  std::string out;
  for (std::size_t i = 0; i < k; ++i) {
    std::string known = kinds[i % std::size(kinds)];
    for (std::size_t depth = i / std::size(kinds); depth > 0; --depth) {
      known = "array<" + known + ">";
    }
    out += "/// @param a T\n/// @param b " + known + "\nfn g(a, b) { a }\n";
  }
  for (std::size_t i = 0; i < k; ++i) {
    out += "let r" + std::to_string(i) + " = g(#{ k" + std::to_string(i) + ": 1 }, 1);\n";
  }
  return out;
}

TEST(InferBindingPasses, SpecialisationsTakenAgainSameAsLiteralRounds) {
  // Overloads with type parameters whose other parameters or return type
  // change over the rounds: their specialised parts are taken from earlier
  // specialisations, and every slot, symbol and the round count equal the
  // rounds as written.
  const std::uint64_t reused = calls::targets::specialisations_reused();
  std::vector<std::string> sources;
  for (std::uint64_t variant = 3; variant <= 30; variant += 3) {
    sources.push_back(widening_overloads(8 + variant % 5, 12, variant, 2 + variant % 2, 3));
  }
  // A return type of a type parameter, kept while a plain parameter widens
  // a few rounds in (`b` gets the chain's string): the calls' results are
  // the specialised return type before and after.
  const std::string chain = "fn s0() { \"x\" }\nfn s1() { s0() }\nfn s2() { s1() }\n";
  const char* widened[] = {"b = s2(); a", "b = s1(); [a]", "c = s2(); b = 1; a"};
  for (const char* body : widened) {
    sources.push_back(
        chain + "/// @param a T\n/// @param b int\n/// @param c bool\nfn g(a, b, c) { " + body +
        " }\n/// @param a T\nfn g(a) { a }\nlet r1 = g(1, 2, true);\n" +
        "let r2 = g(\"s\", 3, false);\nlet r3 = g([1], 4, true);\nlet r4 = g(2.0);\n");
  }
  // Overloads whose generic parts are alike share specialisations.
  sources.push_back(alike_generic_overloads(9));
  sources.push_back(alike_generic_overloads(20));
  for (const std::string& source : sources) {
    const FileHir hir = lower(source);
    EXPECT_EQ(testing::first_difference(infer(hir), testing::infer_file_types_literally(hir)), "")
        << source.substr(0, 600);
  }
  EXPECT_GT(calls::targets::specialisations_reused(), reused);
}

TEST(InferBindingPasses, SpecialisationsGrowWithTheCallsNotWithCallsTimesOverloads) {
  // Every call's arguments are specialised into every overload's
  // signature before the best is chosen; the overloads' generic parts are
  // alike, so a call's arguments are specialised once for all of them.
  auto builds_at = [](std::size_t k) {
    const FileHir hir = lower(alike_generic_overloads(k));
    const std::uint64_t before = calls::targets::signature_builds();
    (void)infer(hir);
    return calls::targets::signature_builds() - before;
  };
  std::uint64_t previous = builds_at(8);
  EXPECT_GT(previous, 0u);
  for (std::size_t k = 32; k <= 128; k *= 4) {
    const std::uint64_t count = builds_at(k);
    EXPECT_LE(count * 10, previous * 46) << k << " overloads: " << previous << " then " << count;
    previous = count;
  }
}

TEST(InferBindingPasses, MergesLookedAtGrowWithTheOverloadsNotWithOverloadsTimesRounds) {
  // Each overload's parameter widens in a round of its own, and every call
  // reaches every overload, so the calls run again once per overload; each
  // such run merges into the one parameter that changed, not into all.
  auto merges_at = [](std::size_t overloads) {
    const FileHir hir = lower(widening_overloads(overloads, 10, 1, 1));
    const std::uint64_t before = calls::targets::binding_merge_visits();
    const FileTypeInference result = infer(hir);
    EXPECT_GT(result.rounds, overloads);
    return calls::targets::binding_merge_visits() - before;
  };
  std::uint64_t previous = merges_at(10);
  for (std::size_t n = 40; n <= 160; n *= 4) {
    const std::uint64_t count = merges_at(n);
    EXPECT_LE(count * 10, previous * 46) << n << " overloads: " << previous << " then " << count;
    previous = count;
  }
}

}  // namespace
}  // namespace zarn_db::infer
