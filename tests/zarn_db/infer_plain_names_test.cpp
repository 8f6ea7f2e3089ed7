// Names of variables written once, read again over many rounds: the
// expression step takes such a name's type from the write's value slot
// without the name's lookups only while narrowing would leave that type as
// it is, and only for a variable nothing else writes, mutates or annotates.
// The driver against the rounds as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/driver.h"

namespace zarn_db::infer {
namespace {

/// `value_form` with its `@` replaced by a number typed `depth` rounds late
/// (in nested parentheses, typed one level per round), and its `%`, if any,
/// by a string typed three rounds after that.
std::string late_value(const std::string& value_form, int depth) {
  std::string value = value_form;
  value.replace(value.find('@'), 1, std::string(depth, '(') + "1" + std::string(depth, ')'));
  if (const auto late = value.find('%'); late != std::string::npos) {
    value.replace(late, 1, std::string(depth + 3, '(') + "\"s\"" + std::string(depth + 3, ')'));
  }
  return value;
}

TEST(InferPlainNames, NarrowedOnceTheirTypeCanBeNarrowed) {
  // The value's type turns, over the rounds, from one no condition narrows
  // into one a condition does (a nullable type, a union), some after
  // changing more than once.
  const std::vector<std::string> forms = {
      "if true { @ } else { () }",     "if true { () } else { @ }",
      "switch 1 { 1 => @, _ => () }",  "loop { if true { break @; } break (); }",
      "if true { [@] } else { () }",   "if true { @ } else if false { \"s\" } else { () }",
      "if true { [@] } else { % }",    "if true { #{ v: [@] } } else { % }",
      "switch 2 { 1 => %, _ => [@] }", "if true { [[@]] } else if false { % } else { \"s\" }",
  };
  for (const std::string& form : forms) {
    for (const int depth : {0, 1, 2, 3, 6}) {
      testing::expect_same_as_literal_rounds(
          "let x = " + late_value(form, depth) + ";\n" +
          "if x != () { let a = x; } else { let b = x; }\n"
          "if x == () { let c = x; } else { let d = #{ v: x }; }\n"
          "let e = if x != () { x } else { 0 };\n"
          "if type_of(x) == \"int\" { let f = x; }\n"
          "if type_of(x) == \"string\" { let g = x; } else { let h = [x]; }\n");
    }
  }
}

TEST(InferPlainNames, OtherSourcesOfTheVariableCount) {
  // A variable whose value is typed late is read over many rounds, while
  // something besides its one write decides its type at the read: a later
  // write, a mutation, an annotation, a read that stands in its own write,
  // a function of the same name, links of a chain read through fields.
  const std::vector<std::string> programs = {
      "let x = @; let a = x; x = \"s\"; let b = x; let c = [x, a];",
      "let x = @; let a = x; if true { x = (); } let b = x; let c = #{ v: b };",
      "let x = #{ v: @ }; let a = x; x.v = \"s\"; let b = x; let c = x.v;",
      "let x = [@]; let a = x; x[0] = \"s\"; let b = x;",
      "/// @type int\nlet x = @; let a = x; let b = [x];",
      "let x = #{ v: @ }; let y = #{ w: x }; let a = y.w.v; let b = y.w;",
      "let x = @; let y = [x, x]; let z = #{ a: y, b: x }; let w = z.a;",
      "fn x() { @ } let a = x; let b = x();",
      "let n0 = #{ v: @ }; let n1 = #{ next: n0 }; let n2 = #{ next: n1 };\n"
      "let r2 = n2.next.next; let r1 = n1.next; let q = n2;",
      "let x = @; for i in [1, 2] { let a = x; let x = [x]; let b = x; }",
      "let f = |v| [v, @]; let a = f; let b = f(1);",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 2, 5}) testing::expect_same_as_literal_rounds(late_value(program, depth));
  }
}

}  // namespace
}  // namespace zarn_db::infer
