// Writes store into their symbols by replacing the type (the one write of a
// plain variable, of a value computed afresh each round) or by joining into
// it (any other write). How a write stores is told from the model once and
// kept for the later rounds; the rounds without remembered answers tell it
// at every run. Both against the rounds as written, on programs whose
// values are typed late, on chains of objects and on generated programs.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/driver.h"

namespace zarn_db::infer {
namespace {

/// `program` with each `@` replaced by a number typed `depth` rounds late
/// (in nested parentheses, typed one level per round).
std::string typed_late(const std::string& program, int depth) {
  std::string out = program;
  const std::string late = std::string(depth, '(') + "1" + std::string(depth, ')');
  for (auto at = out.find('@'); at != std::string::npos; at = out.find('@', at + late.size())) {
    out.replace(at, 1, late);
  }
  return out;
}

TEST(InferWriteStores, EachKindOfWriteAgainstTheRoundsAsWritten) {
  // The one write of a plain variable of a recomputed value (a name, a
  // field, a call, a parenthesis, an `if`) replaces; a second write, a
  // mutation, an annotation, a value that is joined (an object, an array),
  // a parameter or a function name make it join. Each value changes over
  // the rounds, some to a type the earlier one is not part of.
  const std::vector<std::string> programs = {
      "let a = @; let x = a; let y = x;",
      "let a = #{ v: @ }; let x = a.v; let y = [x];",
      "let a = @; let x = (a); x = \"s\"; let y = x;",
      "let a = @; let x = a; x.v = 2; let y = x;",
      "let a = @; let x = [a]; x[0] = \"s\"; let y = x;",
      "/// @type int\nlet a = @; let x = a; let y = x;",
      "const A = @; const B = A; let y = [B];",
      "let a = @; let x = if true { a } else { \"s\" }; let y = x;",
      "fn f(p) { let q = p; q } let x = f(@); let y = f(\"s\");",
      "fn g() { @ } let x = g; let y = g();",
      "let a = @; let x = #{ v: a }; x = #{ v: x }; let y = x.v;",
      "let a = @; let x = a; let x = [x]; let y = x;",
      "let x = [x]; let y = x; x = [@];",
      "let x = #{ next: x }; let y = x.next; x = #{ next: @ };",
      // Values first typed late in a run of writes a read walks back over.
      "let x = (@); x = (x); x = ((x)); let y = (x); x = [x]; let z = x;",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 4}) {
      const std::string source = typed_late(program, depth);
      testing::expect_same_as_literal_rounds(source);
      testing::expect_memos_change_nothing(source, {});
    }
  }
}

TEST(InferWriteStores, ChainsOfObjectsReadThroughTheirLinks) {
  // Each link holds the one before it and is read two fields down: every
  // link's write joins a type one level deeper each round, every read's
  // write replaces, until the depth bound stops the chain.
  for (const int links : {3, 40, 200}) {
    std::string source = "let n0 = #{ next: 0 };\n";
    for (int i = 1; i < links; ++i) {
      source += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) + " };\n";
    }
    for (int i = 2; i < links; ++i) {
      source += "let r" + std::to_string(i) + " = n" + std::to_string(i) + ".next.next;\n";
    }
    testing::expect_same_as_literal_rounds(source);
    if (links <= 40) testing::expect_memos_change_nothing(source, {});
  }
}

TEST(InferWriteStores, TypesPastTheSizeBoundAreStoredAsUnknown) {
  // Two objects of two shapes doubling in size up to the bound on a type's
  // nodes: each fits, but their join, which an `if`, a name or a parenthesis
  // recomputes each round, does not; the slots and the variables store
  // `Unknown` instead.
  std::string source = "let a0 = #{ l: @, r: @ };\nlet b0 = #{ p: @, q: @ };\n";
  for (int i = 1; i <= 9; ++i) {
    const std::string a = "a" + std::to_string(i - 1);
    const std::string b = "b" + std::to_string(i - 1);
    source += "let a" + std::to_string(i) + " = #{ l: " + a + ", r: " + a + " };\n";
    source += "let b" + std::to_string(i) + " = #{ p: " + b + ", q: " + b + " };\n";
  }
  source +=
      "let x = if true { a9 } else { b9 };\nlet y = (if false { a9 } else { b9 });\n"
      "let z = x; let w = [y];\n";
  for (const int depth : {0, 3}) {
    const std::string late = typed_late(source, depth);
    testing::expect_same_as_literal_rounds(late);
    const testing::Inferred inferred = testing::infer_source(late);
    EXPECT_EQ(testing::symbol_type_text(inferred, "x"), "unknown");
    EXPECT_EQ(testing::symbol_type_text(inferred, "z"), "unknown");
  }
}

/// A program of `statements` writes and reads over a few variables, some
/// written more than once, mutated or annotated, with values of every store.
std::string generated_program(std::mt19937& random, int statements) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto var = [&] { return std::string(1, static_cast<char>('a' + pick(5))); };
  auto value = [&]() -> std::string {
    switch (pick(9)) {
      case 0: return std::to_string(pick(5));
      case 1: return "(" + var() + ")";
      case 2: return var();
      case 3: return "#{ v: " + var() + " }";
      case 4: return var() + ".v";
      case 5: return "[" + var() + "]";
      case 6: return "if true { " + var() + " } else { \"s\" }";
      case 7: return "((((" + std::to_string(pick(3)) + "))))";
      default: return "#{ v: #{ v: " + var() + " } }.v";
    }
  };
  std::string source;
  for (const char name : std::string("abcde")) {
    if (pick(4) == 0) source += "/// @type int\n";
    source += "let " + std::string(1, name) + " = " + value() + ";\n";
  }
  for (int i = 0; i < statements; ++i) {
    switch (pick(5)) {
      case 0: source += var() + " = " + value() + ";\n"; break;
      case 1: source += var() + ".v = " + value() + ";\n"; break;
      case 2: source += var() + "[0] = " + value() + ";\n"; break;
      default: source += "let " + var() + " = " + value() + ";\n"; break;
    }
  }
  return source;
}

TEST(InferWriteStores, GeneratedProgramsAgainstTheRoundsAsWritten) {
  std::mt19937 random(41);
  for (int round = 0; round < 80; ++round) {
    const std::string source = generated_program(random, 2 + round % 7);
    testing::expect_same_as_literal_rounds(source);
    testing::expect_memos_change_nothing(source, {});
  }
}

}  // namespace
}  // namespace zarn_db::infer
