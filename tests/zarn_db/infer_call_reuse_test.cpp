// Calls resolved again from what the last resolution found: calls of host
// functions by name, remembered by name and argument types, and calls of
// overload lists whose argument types did not change, taken again from the
// list's records. Both against working every call out each time.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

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
using testing::context;

using zarn_hir::FileHir;
using Random = zarn_test_support::Xorshift;

using zarn_hir::FunctionTypeRef;
using zarn_hir::TypeRef;

/// External signatures whose targets depend on the argument types: generic
/// ones, specialised per call, and an ambiguous one.
zarn_hir::ExternalSignatureIndex generic_externals() {
  const TypeRef t = TypeRef::named("T");
  zarn_hir::ExternalSignatureIndex external;
  external.signatures["wrap"] = TypeRef::function(FunctionTypeRef{{t}, TypeRef::array(t)});
  external.signatures["first"] = TypeRef::function(FunctionTypeRef{{TypeRef::array(t)}, t});
  external.signatures["pick"] =
      TypeRef::ambiguous({TypeRef::function(FunctionTypeRef{{TypeRef::Int}, TypeRef::String}),
                          TypeRef::function(FunctionTypeRef{{t, TypeRef::Int}, t})});
  return external;
}

/// A program of host function calls and overloaded local functions whose
/// parameter types widen over the rounds: host and external names called with varied
/// argument types and counts, taken by `Fn` and called through `call!`,
/// some of them declared again in the file (a function or a variable of
/// that name) part way down; overloads of a few names of each arity,
/// called again and again with the same arguments while other calls widen
/// their parameters.
std::string host_and_overload_program(std::uint64_t seed, std::size_t items) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 7};
  const char* hosts[] = {"blob",  "parse_int", "type_of", "print", "debug",
                         "sleep", "wrap",      "first",   "pick"};
  const char* locals[] = {"f", "g", "h"};
  const char* values[] = {"1", "\"s\"", "2.0", "[1]", "x", "y", "r0", "#{a: 1}", "blob(2)"};
  auto args = [&](std::size_t count) {
    std::string out;
    for (std::size_t i = 0; i < count; ++i) {
      if (i != 0) out += ", ";
      out += values[random.below(std::size(values))];
    }
    return out;
  };
  std::string out = "let x = 1;\nlet y = x;\nlet r0 = 0;\n";
  for (std::size_t i = 1; i <= items; ++i) {
    const std::string n = std::to_string(i);
    const std::string host = hosts[random.below(std::size(hosts))];
    const std::string local = locals[random.below(std::size(locals))];
    switch (random.below(10)) {
      case 0:
      case 1:
        out += "let r" + n + " = " + host + "(" + args(random.below(3)) + ");\n";
        break;
      case 2:
        out += "let p" + n + " = Fn(\"" + host + "\");\nlet r" + n + " = call!(p" + n + ", " +
               args(1) + ");\n";
        break;
      case 3:
        if (random.below(4) == 0) {
          out += random.below(2) == 0 ? "fn " + host + "(a) { [a] }\n" : "let " + host + " = 3;\n";
        } else {
          out += "x = " + std::string(values[random.below(std::size(values))]) + ";\n";
        }
        break;
      case 4:
      case 5: {
        const std::size_t arity = random.below(3);
        std::string params;
        for (std::size_t p = 0; p < arity; ++p) params += (p ? ", a" : "a") + std::to_string(p);
        const std::string body = arity == 0             ? "r0"
                                 : random.below(2) == 0 ? "a0"
                                                        : "[a" + std::to_string(arity - 1) + "]";
        out += "fn " + local + "(" + params + ") { " + body + " }\n";
        break;
      }
      default:
        // The same arguments again and again; some widen a parameter.
        out += "let r" + n + " = " + local + "(" + args(random.below(3)) + ");\n";
        if (random.below(3) == 0) out += "y = r" + n + ";\n";
        break;
    }
  }
  return out;
}


TEST(InferCallReuse, SameAsWorkingEveryCallOut) {
  // Rounds with the remembered answers against rounds without, state by
  // state, and every call's targets at the end; then the driver against
  // the rounds as written.
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 24; ++seed) {
    sources.push_back(host_and_overload_program(seed, 20 + 8 * seed));
  }
  sources.push_back(zarn_bench::generate_source(12000, 3));
  const zarn_hir::ExternalSignatureIndex external = generic_externals();
  const std::uint64_t reresolved_before = calls::targets::list_reresolutions();
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 400));
    ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
  }
  // The programs do take calls again from their lists' records.
  EXPECT_GT(calls::targets::list_reresolutions(), reresolved_before);
}

/// `n` functions named `f` of one to three parameters, the first
/// documented with one of a few types (some of them type parameters) so
/// that calls choose among them by their first argument, the others left
/// to the calls; each returns one of its parameters. Some are declared
/// inside other functions or blocks beside calls there, where they hide
/// the outer ones or join them. The calls form chains `c3 = f(1, c4)` over
/// variables declared up front, each link taking the type of the next one
/// a round later: the overloads' types change a few at a time over the
/// rounds, while the other calls of their lists are resolved again. Two
/// functions `pick`, which has an external signature, are called before
/// their own types are known.
std::string changing_overloads_program(std::uint64_t seed, std::size_t n) {
  Random random{seed * 0x9E3779B97F4A7C15ull + 13};
  const char* firsts[] = {"int", "string", "float", "T", "array<int>", "U?"};
  const char* literals[] = {"1", "\"s\"", "2.0", "[1]", "#{a: 1}", "c0"};
  const char* starts[] = {"1", "\"s\"", "[2.0]", "#{b: \"t\"}", "[[1]]"};
  const std::size_t links = n / 2 + 2;
  std::string out;
  for (std::size_t i = 0; i < links; ++i) {
    out += "let c" + std::to_string(i) + " = " + starts[random.below(std::size(starts))] + ";\n";
  }
  auto variable = [&] { return "c" + std::to_string(random.below(links)); };
  out += "let q0 = pick(c1, 2);\nlet q1 = pick(c0);\nfn pick(a0) { a0 }\nfn pick(a0, a1) { a1 }\n";
  // A function `f` of `arity` parameters, and the arguments of a call of
  // that many: a literal, then variables of the chain.
  auto function = [&](std::size_t arity) {
    std::string text =
        "/** @param a0 " + std::string(firsts[random.below(std::size(firsts))]) + " */\nfn f(";
    for (std::size_t p = 0; p < arity; ++p) text += (p ? ", a" : "a") + std::to_string(p);
    const std::string returned = "a" + std::to_string(random.below(arity));
    text += ") { " + returned + " }\n";
    return text;
  };
  auto call_args = [&](std::size_t arity, std::size_t link) {
    std::string text = literals[random.below(std::size(literals))];
    for (std::size_t p = 1; p < arity; ++p) {
      text += ", " + (link + 1 < links && random.below(4) != 0 ? "c" + std::to_string(link + 1)
                                                               : variable());
    }
    return text;
  };
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t arity = 1 + random.below(3);
    switch (random.below(8)) {
      case 0: {
        // Seen only inside `h`, beside the outer ones.
        const std::string h = "h" + std::to_string(i);
        out += "fn " + h + "(b) {\n" + function(arity) + "  let q = f(" + call_args(arity, 0) +
               ");\n  q\n}\n" + variable() + " = " + h + "(" + variable() + ");\n";
        break;
      }
      case 1: {
        const std::size_t link = random.below(links);
        out += "{\n" + function(arity) + "  c" + std::to_string(link) + " = f(" +
               call_args(arity, link) + ");\n}\n";
        break;
      }
      default:
        out += function(arity);
        break;
    }
  }
  for (std::size_t i = 0; i < 2 * n; ++i) {
    const std::size_t arity = 1 + random.below(3);
    const std::size_t link = random.below(links);
    switch (random.below(10)) {
      case 0:
        out += "let w" + std::to_string(i) + " = f;\n";
        break;
      case 1:
        out += "let p" + std::to_string(i) + " = Fn(\"f\");\n";
        break;
      case 2:
        out += "f(" + call_args(arity, link) + ");\n";
        break;
      default:
        out += "c" + std::to_string(link) + " = f(" + call_args(arity, link) + ");\n";
        break;
    }
  }
  return out;
}

TEST(InferCallReuse, OverloadsChangingAFewAtATimeSameAsWorkingEveryCallOut) {
  // The lists' entries are brought up to date from the overloads that
  // changed since their last update, not by walking all of them: against
  // rounds without remembered answers, state by state, every call's
  // targets at the end, and the driver against the rounds as written.
  std::vector<std::string> sources;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    sources.push_back(changing_overloads_program(seed, 10 + 4 * seed));
  }
  const zarn_hir::ExternalSignatureIndex external = generic_externals();
  const std::uint64_t walks_before = calls::targets::shared_overload_walks();
  for (const std::string& source : sources) {
    SCOPED_TRACE(source.substr(0, 600));
    ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
  }
  EXPECT_GT(calls::targets::shared_overload_walks(), walks_before);
}

/// `n` functions `f` of `arity` parameters (or, with `arity_step`, of
/// `arity`, `arity + step` and `arity + 2 step` in turn), each with
/// documented parameter types of its own so that none hides another,
/// returning their second parameter.
std::string documented_overloads(std::size_t n, std::size_t arity, std::size_t arity_step) {
  const char* types[] = {
      "int",          "string",           "float", "bool",        "array<int>",
      "array<bool>",  "map<string, int>", "int?",  "string?",     "float?",
      "array<float>", "array<string>",    "bool?", "array<int>?", "map<string, bool>"};
  std::string out;
  for (std::size_t i = 0; i < n; ++i) {
    const std::size_t count = arity + arity_step * (i % 3);
    std::size_t code = arity_step == 0 ? i : i / 3;
    out += "/**\n";
    for (std::size_t p = 0; p < count; ++p, code /= std::size(types)) {
      out += " * @param a" + std::to_string(p) + " " + types[code % std::size(types)] + "\n";
    }
    out += " */\nfn f(";
    for (std::size_t p = 0; p < count; ++p) out += (p ? ", a" : "a") + std::to_string(p);
    out += ") { a1 }\n";
  }
  return out;
}

TEST(InferCallReuse, CallsOfManyArgumentTypesWalkTheOverloadsOfTheirCount) {
  // `n` overloads of `f` and `n` calls of it, each argument list of its own
  // object type. With a generic overload of the calls' count, the calls
  // keep an entry per argument types, and each walks the overloads of its
  // count, not all `n`; with a generic overload of another count only, the
  // calls share the targets of their count, chosen per argument types.
  struct Shape {
    const char* what;
    std::function<std::string(std::size_t)> program;
  };
  const Shape shapes[] = {
      {"generic overload of the calls' count",
       [](std::size_t n) {
         std::string out =
             "/** @param a0 T */\nfn f(a0) { a0 }\n/** @param a0 int */\nfn f(a0) { [a0] }\n"
             "/** @param a0 string */\nfn f(a0) { a0 }\nfn f(a0) { 1 }\n" +
             documented_overloads(n, 2, 1);
         for (std::size_t i = 0; i < n; ++i) {
           const std::string k = std::to_string(i);
           out += "let r" + k + " = f(#{k" + k + ": " + k + "});\n";
         }
         return out;
       }},
      {"generic overload of another count",
       [](std::size_t n) {
         std::string out =
             "/** @param a0 T */\nfn f(a0, a1, a2) { a0 }\n" + documented_overloads(n, 2, 0);
         for (std::size_t i = 0; i < n; ++i) {
           const std::string k = std::to_string(i);
           out += "let r" + k + " = f(#{k" + k + ": " + k + "}, 1);\n";
         }
         return out;
       }},
  };
  auto walks = [](const std::string& source) {
    const FileHir hir = lower(source);
    const auto& catalog = builtin::builtin_catalog();
    const zarn_hir::ExternalSignatureIndex external;
    const std::uint64_t before = calls::targets::shared_overload_walks();
    (void)infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
    return calls::targets::shared_overload_walks() - before;
  };
  for (const Shape& shape : shapes) {
    const std::uint64_t few = walks(shape.program(50));
    EXPECT_GT(few, 0u) << shape.what;
    const std::uint64_t many = walks(shape.program(200));
    EXPECT_LE(many * 10, few * 46 + 1000) << shape.what << ": " << few << " then " << many;
  }
}

TEST(InferCallReuse, HostCallsOfTheSameArgumentsAreWorkedOutOnce) {
  // Ever more calls of host functions by name with the same few argument
  // lists: their targets are worked out once per name and argument types,
  // however many calls there are.
  auto program = [](std::size_t n) {
    std::string out;
    for (std::size_t i = 0; i < n; ++i) {
      const std::string k = std::to_string(i);
      out += "let a" + k + " = blob(" + std::string(i % 2 ? "1" : "") + ");\nlet b" + k +
             " = parse_int(\"1\");\nprint(\"s\");\nlet c" + k + " = Fn(\"debug\");\n";
    }
    return out;
  };
  auto builds = [](const std::string& source) {
    const FileHir hir = lower(source);
    const auto& catalog = builtin::builtin_catalog();
    const zarn_hir::ExternalSignatureIndex external;
    const std::uint64_t before = calls::targets::host_named_builds();
    (void)infer_file_types(hir, external, catalog.globals, catalog.types, {}, {}, {});
    return calls::targets::host_named_builds() - before;
  };
  const std::uint64_t few = builds(program(50));
  EXPECT_GT(few, 0u);
  EXPECT_EQ(builds(program(800)), few);
}

}  // namespace
}  // namespace zarn_db::infer
