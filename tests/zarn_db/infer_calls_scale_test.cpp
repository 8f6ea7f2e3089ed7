// Calls of names declared many times, calls of many arguments and many
// field reads of one object: the shared and indexed lookups against working
// everything out per call, and their growth by counts.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "infer_support.h"
#include "zarn_db/builtin/catalog.h"
#include "zarn_db/infer/calls/selection.h"
#include "zarn_db/infer/calls/signatures.h"
#include "zarn_db/infer/calls/targets.h"
#include "zarn_db/infer/driver.h"
#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/helpers.h"
#include "zarn_db/infer/objects.h"
#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/xorshift.h"

namespace zarn_db::infer {
namespace {

using testing::lower;
using testing::context;

using calls::targets::CallableTarget;
using zarn_hir::FileHir;
using zarn_hir::FunctionTypeRef;

using Random = zarn_test_support::Xorshift;

// --- removing repeated targets --------------------------------------------------

/// The plain removal: each target against every one kept before it.
std::vector<CallableTarget> dedup_pairwise(const std::vector<CallableTarget>& targets) {
  std::vector<CallableTarget> kept;
  for (const CallableTarget& target : targets) {
    if (std::find(kept.begin(), kept.end(), target) == kept.end()) kept.push_back(target);
  }
  return kept;
}

TEST(InferCallsScale, DedupByHashKeepsTheFirstOfEachGroup) {
  // Lists drawn from a small pool of signatures and symbols, so that
  // repeats are common, across the length where the hashed removal starts.
  const TypeRef types[] = {TypeRef::Int,
                           TypeRef::String,
                           TypeRef::Unknown,
                           TypeRef::array(TypeRef::Int),
                           TypeRef::named("T"),
                           TypeRef::ambiguous({TypeRef::Int, TypeRef::Float}),
                           TypeRef::function(FunctionTypeRef{{TypeRef::Int}, TypeRef::Int})};
  Random random{0x2545F4914F6CDD1Dull};
  for (int round = 0; round < 3000; ++round) {
    std::vector<CallableTarget> targets(random.below(40));
    for (CallableTarget& target : targets) {
      const std::size_t params = random.below(3);
      for (std::size_t p = 0; p < params; ++p) {
        target.signature.params.push_back(types[random.below(std::size(types))]);
      }
      target.signature.ret = types[random.below(std::size(types))];
      if (random.below(3) != 0) target.symbol = zarn_hir::SymbolId(random.below(3));
    }
    ASSERT_EQ(calls::selection::dedup_callable_targets(targets), dedup_pairwise(targets))
        << "round " << round;
  }
}

TEST(InferCallsScale, RememberedMergesEqualMergingEachTime) {
  // Lists of targets drawn from a small pool, merged with and without an
  // argument count through one state's remembered merges, again and again
  // (repeats hit the remembered entries, and enough distinct lists pass
  // the point where they are dropped): each answer equals the plain merge.
  const TypeRef types[] = {TypeRef::Int, TypeRef::String, TypeRef::Unknown,
                           TypeRef::array(TypeRef::Int), TypeRef::named("T"),
                           TypeRef::ambiguous({TypeRef::Int, TypeRef::Float})};
  FileTypeInference result;
  WorkingState state(result);
  Random random{0x9E3779B97F4A7C15ull};
  for (int round = 0; round < 6000; ++round) {
    std::vector<CallableTarget> targets(random.below(5));
    for (CallableTarget& target : targets) {
      const std::size_t params = 1 + random.below(2);
      for (std::size_t p = 0; p < params; ++p) {
        target.signature.params.push_back(types[random.below(std::size(types))]);
      }
      target.signature.ret = types[random.below(std::size(types))];
    }
    const std::optional<std::size_t> count =
        random.below(2) ? std::optional<std::size_t>(1 + random.below(2)) : std::nullopt;
    std::vector<FunctionTypeRef> signatures;
    for (const CallableTarget& target : targets) signatures.push_back(target.signature);
    ASSERT_EQ(calls::signatures::merge_target_signatures(state, targets, count),
              calls::signatures::merge_function_candidate_signatures(signatures, count))
        << "round " << round;
  }
  EXPECT_GT(state.call_memo().merges.size(), 100u);
}

// --- sharing the targets of overload lists ---------------------------------------

/// A program where a few names are declared many times: overloads of each
/// arity, documented parameter types (each its own overload), declarations
/// again inside function bodies, blocks and closures, functions assigned
/// to, and calls above and below the declarations, through pointers and
/// with `call!`.
std::string overload_program(std::uint64_t seed, std::size_t items) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 1};
  const char* names[] = {"f", "g", "h"};
  const char* annotations[] = {"int", "string", "T", "array<int>", "float?"};
  const char* args[] = {"1", "\"s\"", "2.0", "[1]", "x", "f", "#{a: 1}", "g(1)"};
  std::string out = "let x = 1;\n";
  int open = 0;
  for (std::size_t i = 0; i < items; ++i) {
    const std::string name = names[random.below(std::size(names))];
    switch (random.below(9)) {
      case 0:
      case 1:
      case 2: {
        const std::size_t arity = random.below(3);
        if (random.below(2) == 0) {
          out += "/**\n";
          for (std::size_t p = 0; p < arity; ++p) {
            out += " * @param a" + std::to_string(p) + " " +
                   annotations[random.below(std::size(annotations))] + "\n";
          }
          out += " */\n";
        }
        out += "fn " + name + "(";
        for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
        out += ") { " + std::string(arity ? "a0" : "1") + " }\n";
        break;
      }
      case 3:
      case 4:
      case 5: {
        const std::size_t arity = random.below(3);
        out += "let v" + std::to_string(i) + " = " + name + "(";
        for (std::size_t p = 0; p < arity; ++p) {
          out += (p ? ", " : "") + std::string(args[random.below(std::size(args))]);
        }
        out += ");\n";
        break;
      }
      case 6:
        if (open < 3) {
          ++open;
          out += random.below(2) ? "fn outer" + std::to_string(i) + "(y) {\n" : "let c" +
                                   std::to_string(i) + " = || {\n";
        } else {
          out += name + "(x);\n";
        }
        break;
      case 7:
        if (open > 0) {
          --open;
          out += "};\n";
        } else {
          out += "{ fn " + name + "(q) { [q] } " + name + "(1); }\n";
        }
        break;
      default:
        switch (random.below(3)) {
          case 0: out += "let p" + std::to_string(i) + " = Fn(\"" + name + "\"); call!(p" +
                         std::to_string(i) + ", 1);\n"; break;
          case 1: out += name + " = " + names[random.below(std::size(names))] + ";\n"; break;
          default: out += "let w" + std::to_string(i) + " = " + name + ";\n"; break;
        }
        break;
    }
  }
  while (open-- > 0) out += "}\n";
  return out;
}

std::string equal_name_functions(std::size_t n);

TEST(InferCallsScale, SharedOverloadTargetsMatchEachCallWorkedOut) {
  // Every round with remembered answers (call targets shared by the calls
  // of one overload list among them) ends in the state of working out every
  // call on its own; in the final state every call resolves to the same
  // targets both ways.
  const zarn_hir::ExternalSignatureIndex external;
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 20; ++seed) sources.push_back(overload_program(seed, 60));
  sources.push_back(equal_name_functions(40));
  sources.push_back(equal_name_functions(160));
  for (std::uint64_t seed = 1; seed <= 2; ++seed) {
    sources.push_back(zarn_bench::generate_source(10000, seed));
  }
  std::size_t shared_calls = 0;
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 300));
    const FileHir hir = lower(source);
    testing::MemoRounds rounds(hir, external);
    ASSERT_NO_FATAL_FAILURE(rounds.expect_same(60));
    ASSERT_NO_FATAL_FAILURE(rounds.expect_same_call_targets());
    shared_calls += rounds.with_memo.call_memo().shared.size();
  }
  EXPECT_GT(shared_calls, 100u);
}

// --- growth by counts -------------------------------------------------------------

/// How much `counter` grew while inferring the source.
std::uint64_t counted(const std::function<std::uint64_t()>& counter, const std::string& source) {
  const FileHir hir = lower(source);
  const auto& catalog = builtin::builtin_catalog();
  const zarn_hir::ExternalSignatureIndex external;
  const std::uint64_t before = counter();
  (void)infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
  return counter() - before;
}

/// Fails when a count more than 4.6 times its count at a quarter of the
/// input (plus a small constant for fixed costs).
void expect_linear(const std::function<std::uint64_t()>& counter,
                   const std::function<std::string(std::size_t)>& source, std::size_t small,
                   const char* what, std::size_t large_factor = 16) {
  std::uint64_t previous = counted(counter, source(small));
  EXPECT_GT(previous, 0u) << what;
  for (std::size_t n = small * 4; n <= small * large_factor; n *= 4) {
    const std::uint64_t count = counted(counter, source(n));
    EXPECT_LE(count * 10, previous * 46 + 1000)
        << what << " at " << n << ": " << previous << " then " << count;
    previous = count;
  }
}

std::string repeated(std::string_view head, std::string_view item, std::string_view separator,
                     std::size_t n, std::string_view tail) {
  std::string out(head);
  for (std::size_t i = 0; i < n; ++i) {
    if (i != 0) out += separator;
    out += item;
  }
  out += tail;
  return out;
}

TEST(InferCallsScale, OneCallsArgumentsAreVisitedLinearly) {
  // Each argument's expected type comes from the call's signature: the
  // call is resolved once while nothing changes, not once per argument.
  const std::function<std::uint64_t()> args = calls::selection::argument_visits;
  struct Shape {
    const char* what;
    std::function<std::string(std::size_t)> source;
  };
  const Shape shapes[] = {
      {"unknown callee", [](std::size_t n) { return repeated("let r = g(", "1", ", ", n, ");\n"); }},
      {"host function", [](std::size_t n) { return repeated("print(", "1", ", ", n, ");\n"); }},
      {"local function of another arity",
       [](std::size_t n) { return repeated("fn g(a) { a }\ng(", "\"s\"", ", ", n, ");\n"); }},
      {"call!", [](std::size_t n) { return repeated("let p = Fn(\"g\");\ncall!(p, ", "1", ", ", n, ");\n"); }},
      {"empty arguments", [](std::size_t n) { return "f(" + std::string(n, ',') + ");\n"; }},
  };
  for (const Shape& shape : shapes) expect_linear(args, shape.source, 1000, shape.what);
}

TEST(InferCallsScale, FieldReadsOfOneObjectAreLinear) {
  // `o.fI` finds the fields named fI of the literal by name, not by going
  // through all of them. (Objects of this many fields are too large for a
  // type, so the reads go to the literal's fields.)
  const std::function<std::uint64_t()> fields = objects::field_visits;
  expect_linear(
      fields,
      [](std::size_t n) {
        std::string source = "let o = #{";
        for (std::size_t i = 0; i < n; ++i) {
          source += (i ? ", f" : "f") + std::to_string(i) + ": " + std::to_string(i);
        }
        source += "};\n";
        for (std::size_t i = 0; i < n; ++i) source += "o.f" + std::to_string(i) + ";\n";
        return source;
      },
      2500, "fields x reads", 4);
}

TEST(InferCallsScale, CallsOfOneOverloadListShareTheirTargets) {
  // `n` overloads of one name, each with its own documented parameter
  // types (some of them type parameters), and `n` calls of that name with a
  // few kinds of arguments: the overloads are expanded per kind of
  // arguments, not per call.
  const auto source = [](std::size_t n) {
    const char* types[] = {"int", "string", "float", "bool", "array<int>", "T", "int?", "U"};
    std::string out = "let x = 1; let s = \"s\";\n";
    for (std::size_t i = 0; i < n; ++i) {
      out += "/**\n";
      // Scattered over the 8^4 codes, so that the type parameters sit at
      // every position in the same share at every size.
      std::size_t code = (i * 2654435761u) % 4096;
      for (int p = 0; p < 4; ++p, code /= 8) {
        out += " * @param a" + std::to_string(p) + " " + types[code % 8] + "\n";
      }
      out += " */\nfn f(a0, a1, a2, a3) { a0 }\n";
    }
    const char* calls[] = {"f(1, \"s\", 2.0, x);", "f(x, s, x, s);", "f([1], 1, 1, 1);",
                           "f(s, s, s, s);"};
    for (std::size_t i = 0; i < n; ++i) out += std::string("let r = ") + calls[i % 4] + "\n";
    return out;
  };
  expect_linear(calls::targets::overload_visits, source, 40, "overload expansions");
}

/// `n` functions named f of one to four documented parameters (each its own
/// overload), some calling each other, and `n` calls and uses of f in
/// functions and at the top.
std::string equal_name_functions(std::size_t n) {
  const char* types[] = {"int", "string", "float", "bool", "array<int>", "T", "int?", "map"};
  const char* args[] = {"1", "\"s\", 2", "x, [1], 2.0", "b, b, b, b", "b"};
  std::string out = "let x = 1;\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arity = 1 + i % 4;
    std::size_t code = (i * 2654435761u) % 4096;
    out += "/**\n";
    for (std::size_t p = 0; p < arity; ++p, code /= 8) {
      out += " * @param a" + std::to_string(p) + " " + types[code % 8] + "\n";
    }
    out += " */\nfn f(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { a" + std::to_string(i % arity) + " }\n";
    out += "fn g" + std::to_string(i) + "(b) { f(" + args[i % 5] + ") }\n";
  }
  for (std::size_t i = 0; i < n; ++i) {
    out += "let r" + std::to_string(i) + " = f(" + args[(i * 7) % 4] + ");\n";
    if (i % 4 == 0) out += "let w" + std::to_string(i) + " = f;\n";
  }
  return out;
}

TEST(InferCallsScale, CallsOfManyEqualNameFunctionsReadTheListOnce) {
  // Each remembered answer for the whole list is taken with one read
  // standing for all the overloads, not one per overload per call; and the
  // merges of argument types into the targets' parameters, which change
  // nothing again while neither the overloads nor their parameters change,
  // are made once per list and argument types, not once per call.
  expect_linear(calls::targets::overload_read_visits, equal_name_functions, 40, "overload reads");
  expect_linear(calls::targets::target_binding_visits, equal_name_functions, 40,
                "targets bound");
}

}  // namespace
}  // namespace zarn_db::infer

// --- function names and field chains against the rounds as written --------------

namespace zarn_db::infer {
namespace {

/// `n` overloads of `f`, each with its own documented parameter types (type
/// parameters among them), `n` plain uses of the name and a call now and
/// then.
std::string name_uses(std::size_t n) {
  const char* types[] = {"int", "string", "float", "bool", "array<int>", "T", "int?", "U"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    out += "/**\n";
    std::size_t code = (i * 2654435761u) % 4096;
    for (int p = 0; p < 4; ++p, code /= 8) {
      out += " * @param a" + std::to_string(p) + " " + types[code % 8] + "\n";
    }
    out += " */\nfn f(a0, a1, a2, a3) { a" + std::to_string(i % 4) + " }\n";
  }
  for (std::size_t i = 0; i < n; ++i) {
    out += "let w" + std::to_string(i) + " = f;\n";
    if (i % 8 == 0) out += "let r" + std::to_string(i) + " = f(" + std::to_string(i) + ", 1, 2, 3);\n";
  }
  return out;
}

/// `n` overloads of `f` of one to three parameters, documented with
/// optional types (of type parameters and of known types) or not at all,
/// and calls of `f` with arguments of many types: literals, arrays,
/// objects of varying fields, other calls' results, through `Fn("f")` and
/// `call!`. The arguments are drawn from the first `kinds` of ten values.
std::string optional_overloads(std::size_t n, std::uint64_t seed, std::size_t kinds = 10) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 7};
  const char* annotations[] = {"Player?", "T?", "int?", "array<T>?", "string", "U"};
  const char* values[] = {"1", "\"s\"", "2.0", "[1, 2]", "#{ a: 1 }", "#{ a: \"x\", b: [1] }",
                          "()", "true", "[#{ a: 1 }]", "r0"};
  std::string out = "let r0 = 0;\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arity = 1 + random.below(3);
    if (random.below(4) != 0) {
      out += "/**\n";
      for (std::size_t p = 0; p < arity; ++p) {
        out += " * @param a" + std::to_string(p) + " " +
               annotations[random.below(std::size(annotations))] + "\n";
      }
      out += " */\n";
    }
    out += "fn f(";
    for (std::size_t p = 0; p < arity; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { a" + std::to_string(random.below(arity)) + " }\n";
  }
  for (std::size_t i = 1; i <= 3 * n; ++i) {
    const std::size_t arity = 1 + random.below(3);
    std::string args;
    for (std::size_t p = 0; p < arity; ++p) {
      args += (p ? ", " : "") + std::string(values[random.below(std::min(kinds, std::size(values)))]);
    }
    switch (random.below(5)) {
      case 0: out += "let r" + std::to_string(i) + " = Fn(\"f\");\n"; break;
      case 1: out += "let r" + std::to_string(i) + " = call!(Fn(\"f\"), " + args + ");\n"; break;
      default: out += "let r" + std::to_string(i) + " = f(" + args + ");\n"; break;
    }
  }
  return out;
}

/// `let n0 = #{ next: 0 }; let n1 = #{ next: n0 }; ...` with `steps` links,
/// then `n{k}.next.next` for every k.
std::string field_chain(std::size_t steps) {
  std::string out = "let n0 = #{ next: 0 };\n";
  for (std::size_t i = 1; i < steps; ++i) {
    out += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
  }
  for (std::size_t i = 2; i < steps; ++i) {
    out += "let r" + std::to_string(i) + " = n" + std::to_string(i) + ".next.next;\n";
  }
  return out;
}

/// `n` functions named `f` of one to three parameters (some documented
/// with type parameters), some declared inside other functions beside uses
/// there, a variable `g` assigned now and then, and uses of both names by
/// themselves: `Fn("f")`, `call!(Fn("f"), ...)` with arguments of a few
/// kinds, and calls of `g`, a name that is not a local function. With
/// `nested`, one function in eight is declared inside another one, where
/// the uses see it beside the others.
std::string named_uses(std::size_t n, std::uint64_t seed, bool nested = true) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 11};
  const char* annotations[] = {"int", "T", "string", "array<T>", "U?"};
  const char* values[] = {"1", "\"s\"", "[1, 2]", "r0"};
  std::string out = "let r0 = 0;\nlet g = Fn(\"f\");\n";
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arity = 1 + random.below(3);
    std::string params;
    for (std::size_t p = 0; p < arity; ++p) params += (p ? ", a" : "a") + std::to_string(p);
    if (random.below(3) != 0) {
      out += "/**\n";
      for (std::size_t p = 0; p < arity; ++p) {
        out += " * @param a" + std::to_string(p) + " " +
               annotations[random.below(std::size(annotations))] + "\n";
      }
      out += " */\n";
    }
    if (random.below(8) == 0 && nested) {
      // A function of that name seen only inside another one.
      out += "fn h" + std::to_string(i) + "(b) {\n  fn f(" + params + ") { a0 }\n  let q = Fn(\"f\");\n" +
             "  call!(q, b)\n}\n";
      continue;
    }
    out += "fn f(" + params + ") { a" + std::to_string(random.below(arity)) + " }\n";
  }
  for (std::size_t i = 1; i <= 2 * n; ++i) {
    std::string args;
    const std::size_t arity = 1 + random.below(3);
    for (std::size_t p = 0; p < arity; ++p) {
      args += (p ? ", " : "") + std::string(values[random.below(std::size(values))]);
    }
    const std::string r = "let r" + std::to_string(i) + " = ";
    switch (random.below(6)) {
      case 0: out += r + "Fn(\"f\");\n"; break;
      case 1: out += r + "call!(Fn(\"f\"), " + args + ");\n"; break;
      case 2: out += r + "g(" + args + ");\n"; break;
      case 3: out += "g = Fn(\"f\");\n"; break;
      default: out += r + "f(" + args + ");\n"; break;
    }
  }
  return out;
}

TEST(InferCallsScale, UsesOfANameByItselfShareTheirTargets) {
  // `Fn("f")` and `call!(Fn("f"), ...)` take the targets of every visible
  // function named f: worked out once per change of their types for all
  // uses seeing the same functions with the same argument types, not once
  // per use. (Each function declared inside another makes the uses there
  // see a set of their own, left out here.)
  expect_linear(calls::targets::named_symbol_visits,
                [](std::size_t n) { return named_uses(n, 5, false); }, 80,
                "symbols expanded by name");
}

TEST(InferCallsScale, FunctionPointersOfOneNameShareTheirType) {
  // `Fn("f")` has the merged signature of every visible function named f:
  // merged once per change of their targets for all uses seeing the same
  // functions, not copied and merged again per use.
  expect_linear(calls::signatures::merged_target_visits,
                [](std::size_t n) { return named_uses(n, 5, false); }, 80, "targets merged", 4);
}

TEST(InferCallsScale, UsesOfOneFunctionNameShareTheOverloadsType) {
  // `let w = f;` has the type of all of f's overloads: gathered once per
  // change of their types for all uses, not once per use.
  expect_linear(calls::targets::overload_set_visits, name_uses, 40, "overload types gathered");
}

TEST(InferCallsScale, CallsOfOneOverloadListShareOneTargetList) {
  // The calls of one overload list with equal argument types take the one
  // list of targets the list has for those types, not a copy each: the
  // targets put into lists grow with the overloads and the kinds of
  // arguments, not with calls x overloads.
  expect_linear(calls::targets::listed_targets, equal_name_functions, 40, "targets listed");
  expect_linear(calls::targets::listed_targets,
                [](std::size_t n) { return optional_overloads(n, 3, 3); }, 40, "targets listed");
}

TEST(InferCallsScale, CallsWithVariedArgumentsOfOptionalOverloadsGrowLinearly) {
  // Overloads documented with optional types, called with arguments of a
  // few kinds: the overloads are specialised per kind of arguments at the
  // positions that mention type parameters, not per call.
  expect_linear(calls::targets::overload_visits,
                [](std::size_t n) { return optional_overloads(n, 3, 3); }, 80,
                "overload expansions");
}

TEST(InferCallsScale, FunctionNamesAndFieldChainsSameAsLiteralRounds) {
  // The driver (remembered overload types and targets, shared by symbol)
  // against the rounds as written, on every slot, symbol and the round
  // count; the chains cross the type depth bound.
  struct Case {
    std::string name;
    std::string source;
  };
  std::vector<Case> cases = {
      {"name uses", name_uses(30)},
      {"field chain", field_chain(12)},
      {"field chain past the depth bound", field_chain(140)},
      {"field chain links written again",
       field_chain(20) + "n3 = #{ next: n9, prev: 1 };\nn9.next = \"s\";\nlet z = n19.next.next;\n"},
  };
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    cases.push_back({"overloads " + std::to_string(seed), overload_program(seed, 50)});
    cases.push_back({"optional overloads " + std::to_string(seed), optional_overloads(12, seed)});
    cases.push_back({"uses by name " + std::to_string(seed), named_uses(24, seed)});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const FileHir hir = lower(c.source);
    const FileTypeInference literal = testing::infer_file_types_literally(hir);
    const FileIndex index = build_file_index(hir);
    const zarn_hir::ExternalSignatureIndex external;
    const FileTypeInference fast = infer_file_types_with_index(context(hir, index, external), {});
    EXPECT_EQ(fast.rounds, literal.rounds);
    EXPECT_TRUE(fast.symbol_types == literal.symbol_types);
    EXPECT_TRUE(fast.expr_types == literal.expr_types);
  }
}

}  // namespace
}  // namespace zarn_db::infer

// --- field chains ------------------------------------------------------------------

namespace zarn_db::infer {
namespace {

TEST(InferCallsScale, JoinKeepsTheSideThatHoldsEverything) {
  // A join whose result is one side's type gives that side's node itself
  // (its fields are where they were), not a copy built level by level.
  const TypeRef i = TypeRef::Int;
  const TypeRef s = TypeRef::String;
  const TypeRef deep = TypeRef::object({{"next", TypeRef::object({{"next", i}})}});
  const TypeRef shallow = TypeRef::object({{"next", TypeRef::object({{"next", TypeRef::Unknown}})}});
  struct Case {
    const char* name;
    TypeRef left;
    TypeRef right;
    const TypeRef* kept;  // the side whose node comes back, or null
    TypeRef joined;
  };
  const TypeRef wide = TypeRef::object({{"a", i}, {"b", s}});
  const TypeRef narrow = TypeRef::object({{"a", TypeRef::Unknown}});
  const TypeRef array_left = TypeRef::array(shallow);
  const TypeRef array_right = TypeRef::array(deep);
  const Case cases[] = {
      {"right informs a leaf", shallow, deep, &deep, deep},
      {"left informs a leaf", deep, shallow, &deep, deep},
      {"left has every field", wide, narrow, &wide, wide},
      {"right has every field", narrow, wide, &wide, wide},
      {"array elements", array_left, array_right, &array_right, array_right},
      {"both sides give something", TypeRef::object({{"a", i}}), TypeRef::object({{"b", s}}), nullptr,
       TypeRef::object({{"a", i}, {"b", s}})},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const TypeRef joined = helpers::join_types(c.left, c.right);
    EXPECT_EQ(joined, c.joined);
    if (c.kept == nullptr) continue;
    if (joined.kind() == zarn_hir::TypeKind::Array) {
      EXPECT_EQ(&joined.element(), &c.kept->element());
    } else {
      EXPECT_EQ(joined.fields().data(), c.kept->fields().data());
    }
  }
}

TEST(InferCallsScale, FieldChainItemsRunGrowLinearly) {
  // `let nK = #{ next: n(K-1) };` links, with and without reads two steps
  // down each: the items re-run grow with the chain, not with chain x depth.
  const auto links = [](std::size_t n) {
    std::string out = "let n0 = #{ next: 0 };\n";
    for (std::size_t i = 1; i < n; ++i) {
      out += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
    }
    return out;
  };
  const std::function<std::string(std::size_t)> shapes[] = {links, field_chain};
  for (const auto& shape : shapes) {
    std::uint64_t small = 0;
    std::uint64_t large = 0;
    for (std::uint64_t* count : {&small, &large}) {
      const FileHir hir = lower(shape(count == &small ? 2500 : 10000));
      const FileIndex index = build_file_index(hir);
      const zarn_hir::ExternalSignatureIndex external;
      InferCounts counts;
      (void)infer_file_types_with_index(context(hir, index, external), {}, &counts);
      *count = counts.evaluations;
    }
    EXPECT_GT(small, 0u);
    EXPECT_LE(large * 10, small * 46 + 1000) << small << " then " << large;
  }
}

}  // namespace
}  // namespace zarn_db::infer

