// Expressions whose candidate reads their own slot: a field of a variable
// written from its own fields, in loops that write the variable back. Such
// an expression's store changes what it read, so a run that stored may
// store again when run with nothing else changed. Against the rounds as
// written, on a small program and on generated ones.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "infer_support.h"

namespace zarn_db::infer {
namespace {

TEST(InferSelfReads, FieldsReadingTheirOwnSlotAgainstTheRoundsAsWritten) {
  const std::vector<std::string> programs = {
      // `c.v` below reads `c`, whose writes include `c.v = c`.
      "let a = 1;\n"
      "let c = a.v;\n"
      "let d = d.v;\n"
      "d.v = d.v;\n"
      "c[0] = d;\n"
      "a.v = c.v;\n"
      "while d { d = a; c.v = c; }\n",
      "let d = d.v;\nloop { d.v = d.v; d = #{ v: d }; break; }\n",
      "let c = #{ v: 1 };\nfor x in c { c.v = x; c = c.v; }\n",
  };
  for (const std::string& program : programs) {
    testing::expect_same_as_literal_rounds(program);
    testing::expect_memos_change_nothing(program, {});
  }
}

/// A program over four variables whose values read fields of each other
/// (and of themselves), written back plainly, through fields and indexes,
/// and in loops. Each draw is its own statement: the texts do not depend on
/// the order in which a compiler evaluates the operands of one expression.
std::string generated_program(std::mt19937& random, int statements) {
  auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  auto var = [&] { return std::string(1, static_cast<char>('a' + pick(4))); };
  // Past depth 2 only the leaves are drawn.
  auto value = [&](auto&& self, int depth) -> std::string {
    const int kind = pick(depth > 2 ? 4 : 12);
    if (kind == 0) return std::to_string(pick(5));
    if (kind == 3) return "\"s\"";
    if (kind == 1 || kind == 2 || kind == 9 || kind == 10) {
      const std::string name = var();
      return name + (kind == 2 ? ".v" : kind == 9 ? "[0]" : kind == 10 ? ".v.v" : "");
    }
    const std::string first = self(self, depth + 1);
    switch (kind) {
      case 4: return "#{ v: " + first + " }";
      case 5: return "[" + first + "]";
      case 6: {
        const std::string condition = var();
        const std::string second = self(self, depth + 1);
        return "if " + condition + " { " + first + " } else { " + second + " }";
      }
      case 7: return "(" + first + ")";
      case 8: {
        const std::string second = self(self, depth + 1);
        return first + " + " + second;
      }
      default: return "#{ v: " + first + " }.v";
    }
  };
  auto any_value = [&] { return value(value, 0); };
  std::string source;
  for (const char name : std::string("abcd")) source += "let " + std::string(1, name) + " = " + any_value() + ";\n";
  for (int i = 0; i < statements; ++i) {
    const int kind = pick(7);
    const std::string target = var();
    const std::string other = var();
    const std::string first = any_value();
    const std::string second = any_value();
    switch (kind) {
      case 0: source += target + " = " + first + ";\n"; break;
      case 1: source += target + ".v = " + first + ";\n"; break;
      case 2: source += target + "[0] = " + first + ";\n"; break;
      case 3: source += "let " + target + " = " + first + ";\n"; break;
      case 4:
        source += "while " + target + " { " + other + " = " + first + "; " + target + ".v = " + second + "; }\n";
        break;
      case 5: source += "for x in " + target + " { " + other + ".v = x; " + target + " = " + first + "; }\n"; break;
      default: source += "loop { " + target + ".v = " + other + ".v; break; }\n"; break;
    }
  }
  return source;
}

TEST(InferSelfReads, GeneratedProgramsAgainstTheRoundsAsWritten) {
  std::mt19937 random(348);
  for (int round = 0; round < 1000; ++round) {
    testing::expect_same_as_literal_rounds(generated_program(random, 2 + round % 10));
    if (::testing::Test::HasFailure()) return;
  }
}

}  // namespace
}  // namespace zarn_db::infer
