// Calls of names declared many times: each call's share of the work on its
// overload group, counted at growing groups, and the answers against the
// rounds as written on generated programs whose overloads change type over
// the rounds, in nested scopes that shadow and hide them.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using testing::context;
using testing::lower;
using zarn_hir::FileHir;
using Random = zarn_test_support::Xorshift;

/// `k` overloads of `f` of four parameters, each documented with its own
/// known types, beside one taking a type parameter and one of three
/// parameters; the first `chain` of the `k` return the results of a chain
/// of functions that gets a type one link per round (so about one overload
/// changes type per round), the others a parameter. And `k` calls of `f`,
/// each with an object of a field of its own (argument types no other call
/// has), which the overload of a type parameter fits best.
std::string growing_group(std::size_t k, std::size_t chain = 8) {
  const char* types[] = {"int",        "string",        "bool", "float",
                         "array<int>", "array<string>", "int?", "string?"};
  std::string out;
  for (std::size_t i = 1; i <= chain; ++i) {
    out += "fn h" + std::to_string(i) + "() { " +
           (i < chain ? "h" + std::to_string(i + 1) + "()" : std::string("1")) + " }\n";
  }
  out += "/** @param a T */\nfn f(a, b, c, d) { a }\nfn f(a, b, c) { a }\n";
  for (std::size_t i = 0; i < k; ++i) {
    out += "/**\n";
    // Scattered over the 8^4 codes: every overload has types of its own.
    std::size_t code = (i * 2654435761u) % 4096;
    const char* returned = types[(code >> (3 * (i % 4))) % 8];
    for (std::size_t p = 0; p < 4; ++p, code /= 8) {
      out += " * @param a" + std::to_string(p) + " " + types[code % 8] + "\n";
    }
    // Documented in full, an overload has its type from the start.
    if (i >= chain) out += " * @return " + std::string(returned) + "\n";
    out += " */\nfn f(a0, a1, a2, a3) ";
    out += i < chain ? "{ h" + std::to_string(i + 1) + "() }\n"
                     : "{ a" + std::to_string(i % 4) + " }\n";
  }
  for (std::size_t i = 1; i <= k; ++i) {
    out += "let r" + std::to_string(i) + " = f(#{ k" + std::to_string(i) + ": 1 }, 1, 2, " +
           (i % 2 == 0 ? "3" : "\"s\"") + ");\n";
  }
  return out;
}

struct GroupCounts {
  std::uint64_t steps = 0;
  std::uint64_t resolutions = 0;
};

GroupCounts group_counts(const std::string& source) {
  const FileHir hir = lower(source);
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  const std::uint64_t steps = calls::targets::group_member_steps();
  const std::uint64_t resolutions = calls::targets::call_resolutions();
  (void)infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
  return {calls::targets::group_member_steps() - steps,
          calls::targets::call_resolutions() - resolutions};
}

TEST(InferOverloadGroups, StepsOverTheGroupPerCallDoNotGrowWithTheGroup) {
  // `k` same-name functions and `k` calls of the name, at growing `k`: what
  // a call resolution does over single overloads of its group to bring the
  // group's records for its argument types up to date and choose among
  // them comes from what changed since, not from how many overloads the
  // group has. (Setting the records up for new argument types looks at
  // every overload of the group once; that is not counted here.)
  GroupCounts previous = group_counts(growing_group(40));
  ASSERT_GT(previous.steps, 0u);
  for (std::size_t k = 160; k <= 640; k *= 4) {
    const GroupCounts counts = group_counts(growing_group(k));
    const double before = static_cast<double>(previous.steps) / previous.resolutions;
    const double now = static_cast<double>(counts.steps) / counts.resolutions;
    EXPECT_LE(now, before * 1.25 + 0.5)
        << "at " << k << " overloads: " << before << " then " << now;
    previous = counts;
  }
}

/// A program of overloads of a few names over nested scopes: functions
/// documented with known types, with type parameters or not at all, of one
/// to three parameters, returning a parameter, a call of another name or
/// the end of a chain that gets its type one link per round; declared
/// again inside functions, blocks and closures (some with the types of an
/// outer one, which they hide there, some with types of their own), with
/// calls before and after them; calls with literals, objects, arrays and
/// results of earlier calls (whose types change over the rounds), through
/// `Fn` and `call!` now and then. With `generic_end`, the chain ends in a
/// function documented to return a type parameter: the overloads returning
/// a link of it become generic as the type reaches them, round by round,
/// among overloads of their count that never do.
std::string group_program(std::uint64_t seed, std::size_t items, bool generic_end = false) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 13};
  const char* names[] = {"f", "g", "f"};
  const char* annotations[] = {"int", "string", "T", "float", "array<int>", "Player?", "int?"};
  const char* values[] = {"1", "\"s\"", "2.0", "[1]", "#{ a: 1 }", "#{ b: \"x\" }", "true"};
  const std::size_t chain = 4;
  std::string out = "let r0 = 0;\n";
  for (std::size_t i = 1; i <= chain; ++i) {
    if (i == chain && generic_end) out += "/** @return T */\n";
    out += "fn h" + std::to_string(i) + "() { " +
           (i < chain ? "h" + std::to_string(i + 1) + "()" : std::string("[1]")) + " }\n";
  }
  std::size_t results = 1;
  auto value = [&]() -> std::string {
    if (random.below(3) == 0) return "r" + std::to_string(random.below(results));
    return values[random.below(std::size(values))];
  };
  auto args = [&](std::size_t count) {
    std::string list;
    for (std::size_t p = 0; p < count; ++p) list += (p ? ", " : "") + value();
    return list;
  };
  int open = 0;
  for (std::size_t i = 0; i < items; ++i) {
    const std::string name = names[random.below(std::size(names))];
    const std::string other = name == "f" ? "g" : "f";
    switch (random.below(8)) {
      case 0:
      case 1:
      case 2: {
        const std::size_t arity = 1 + random.below(3);
        if (random.below(3) != 0) {
          out += "/**\n";
          for (std::size_t p = 0; p < arity; ++p) {
            out += " * @param a" + std::to_string(p) + " " +
                   annotations[random.below(std::size(annotations))] + "\n";
          }
          if (random.below(3) == 0) {
            out += " * @return " + std::string(annotations[random.below(std::size(annotations))]) +
                   "\n";
          }
          out += " */\n";
        }
        out += "fn " + name + "(";
        for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
        out += ") { ";
        switch (random.below(4)) {
          case 0:
            out += other + "(a0)";
            break;
          case 1:
            out += "h" + std::to_string(1 + random.below(chain)) + "()";
            break;
          default:
            out += "a" + std::to_string(random.below(arity));
            break;
        }
        out += " }\n";
        break;
      }
      case 3:
      case 4: {
        const std::string r = "r" + std::to_string(results++);
        out += "let " + r + " = " + name + "(" + args(1 + random.below(3)) + ");\n";
        break;
      }
      case 5:
        if (open < 3) {
          ++open;
          switch (random.below(3)) {
            case 0:
              out += "fn outer" + std::to_string(i) + "(y) {\n";
              break;
            case 1:
              out += "let c" + std::to_string(i) + " = || {\n";
              break;
            default:
              out += "if r0 == 0 {\n";
              break;
          }
        } else {
          out += name + "(" + args(1 + random.below(3)) + ");\n";
        }
        break;
      case 6:
        if (open > 0) {
          --open;
          out += "};\n";
        } else {
          out += "{ fn " + name + "(q) { [q] } " + name + "(" + value() + "); }\n";
        }
        break;
      default:
        if (random.below(2) == 0) {
          out += "let p" + std::to_string(i) + " = Fn(\"" + name + "\"); call!(p" +
                 std::to_string(i) + ", " + args(1 + random.below(2)) + ");\n";
        } else {
          const std::string r = "r" + std::to_string(results++);
          out += "let " + r + " = " + name + "(" + args(1 + random.below(3)) + ");\n";
        }
        break;
    }
  }
  while (open-- > 0) out += "}\n";
  return out;
}

TEST(InferOverloadGroups, SameAsLiteralRoundsOnOverloadsChangingOverTheRounds) {
  // The shared records of each group, brought up to date from what changed
  // and choosing again from the changed overloads, against the rounds as
  // written (the final state and the round count) and, round by round,
  // against the rounds without remembered answers; in the final state every
  // call resolves to the same targets both ways. Among them, groups whose
  // overloads of one count turn generic one after another.
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 24; ++seed) sources.push_back(group_program(seed, 70));
  for (std::uint64_t seed = 1; seed <= 12; ++seed) sources.push_back(group_program(seed, 70, true));
  sources.push_back(growing_group(24, 6));
  for (const std::string& source : sources) {
    SCOPED_TRACE(source);
    ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
  }
}

TEST(InferOverloadGroups, OverloadsOfACountFollowTheirCountsAsTheyChange) {
  // A list's record of changes names the overloads taking part in calls of
  // a count (those of the count, and those of none known) from the counts
  // it holds, kept between questions: against filtering the counts afresh,
  // over generated changes of counts (to another count, to none and back)
  // asked about between them.
  for (std::uint64_t seed = 1; seed <= 40; ++seed) {
    Random random{seed * 0x9E3779B97F4A7C15ull + 5};
    const std::size_t n = 1 + random.below(12);
    calls::targets::CallMemo::ListChanges log;
    log.stamp.assign(n, 0);
    log.arity.resize(n);
    log.older.assign(n, calls::targets::CallMemo::ListChanges::none);
    log.newer.assign(n, calls::targets::CallMemo::ListChanges::none);
    auto some_count = [&] { return static_cast<std::int32_t>(random.below(5)) - 1; };
    for (std::int32_t& count : log.arity) count = some_count();
    for (std::uint64_t step = 1; step <= 60; ++step) {
      if (random.below(2) == 0) {
        log.note(static_cast<std::uint32_t>(random.below(n)), step, some_count());
        continue;
      }
      const std::int32_t count = static_cast<std::int32_t>(random.below(4));
      std::vector<std::uint32_t> plain;
      for (std::uint32_t i = 0; i < n; ++i) {
        if (log.arity[i] == count || log.arity[i] < 0) plain.push_back(i);
      }
      ASSERT_EQ(log.of_count(count), plain) << "seed " << seed << " step " << step;
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
