// Writes whose variable's type settles late, and member paths below
// variables written once whose receivers change kind over the rounds: the
// expected-type step wakes a write's flow only when whether the variable's
// type is settled changes, and the expression step reads a plain member
// path straight from the write's value slot only while the receiver can
// have no method of the name. The driver against the rounds as written,
// and remembered answers against none.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/driver.h"

namespace zarn_db::infer {
namespace {

/// `form` with each `%` replaced by `value` typed `depth` rounds late (in
/// nested parentheses, typed one level per round).
std::string late(std::string form, const std::string& value, int depth) {
  const std::string wrapped = std::string(depth, '(') + value + std::string(depth, ')');
  for (auto at = form.find('%'); at != std::string::npos; at = form.find('%', at + wrapped.size())) {
    form.replace(at, 1, wrapped);
  }
  return form;
}

TEST(InferSettledWrites, FlowsRunOnceTheirVariableSettles) {
  // Each program writes a variable whose type stays vague for some rounds
  // and then settles (or settles and turns vague again through a later
  // join), while the written value has vague parts only the expectation
  // fills in: a flow that slept through the change would leave them.
  const std::vector<std::string> programs = {
      "let x = [[], [%]];\nlet y = x;",
      "let x = [[], %];\nlet z = #{ v: x };",
      "let x = #{ a: [], b: [%] };\nlet y = x.a;",
      "let x = if true { [] } else { [%] };\nlet y = x;",
      "let x = [[[]], [[%]]];\nlet y = x[0];",
      "let x = [];\nx = [%];\nlet y = x;",
      "let x = [[], [%]];\nx = [[\"s\"]];\nlet y = x;",
      "/// @type array<array<int>>\nlet x = [[], %];\nlet y = x;",
      "let x = [[], [%]];\nlet y = [x, [[]]];\nlet w = y;",
      "let x = [[], [%]];\nfn f(a) { a }\nlet y = f(x);\nlet z = [[], y];",
      "let x = #{ a: [], b: % };\nlet y = [x, #{ a: [1], b: 2 }];",
      "let x = [%, ()];\nlet y = x;",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3, 7}) {
      const std::string source = late(program, "1", depth);
      testing::expect_same_as_literal_rounds(source);
      testing::expect_memos_change_nothing(source, {});
    }
  }
}

TEST(InferSettledWrites, LongChainsSettleLinkByLink) {
  // Links of a chain settle one round after another (the first ones down to
  // `int`, the later ones only past the depth bound, if ever), each with
  // its own flows, with and without reads down the links.
  for (const std::size_t links : {std::size_t{5}, std::size_t{40}, std::size_t{140}}) {
    std::string source = "let n0 = #{ next: [], v: 0 };\n";
    for (std::size_t i = 1; i < links; ++i) {
      source += "let n" + std::to_string(i) + " = #{ next: n" + std::to_string(i - 1) +
                ", v: [] };\n";
    }
    testing::expect_same_as_literal_rounds(source);
    for (std::size_t i = 2; i < links; i += 3) {
      source += "let r" + std::to_string(i) + " = n" + std::to_string(i) + ".next.next;\n";
    }
    testing::expect_same_as_literal_rounds(source);
  }
}

TEST(InferSettledWrites, PlainMemberPathsFollowTheirReceivers) {
  // `x.<name>` and deeper paths below a variable written once, whose
  // receiver becomes an object, a map, a union, a nullable value or a
  // scalar over the rounds, with names an object or map has methods of,
  // `tag`, and fields that are missing.
  const std::vector<std::string> values = {
      "#{ get: %, values: [%], tag: %, len: %, f: #{ g: % } }",
      "if true { #{ get: %, f: #{ g: % } } } else { 1 }",
      "if true { #{ get: %, f: #{ g: % } } } else { () }",
      "if true { #{ get: %, f: #{ g: % } } } else { #{ get: \"s\", f: 2 } }",
      "#{ get: #{ f: [%] }, values: #{ g: % } }",
      "[#{ get: % }]",
      "%",
  };
  const std::vector<std::string> reads = {
      "x.get",   "x.values", "x.tag",   "x.len",       "x.f",      "x.f.g",
      "x.get.f", "x.missing", "x.f.missing", "x.values.g", "x[0].get", "x.get.f[0]",
  };
  for (const std::string& value : values) {
    std::string source = "let x = " + value + ";\n";
    for (std::size_t i = 0; i < reads.size(); ++i) {
      source += "let r" + std::to_string(i) + " = " + reads[i] + ";\n";
    }
    source += "let m = #{ get: 1 };\nlet q = m.get;\nlet p = #{ a: #{ get: x } };\n"
              "let s = p.a.get.f;\n";
    for (const int depth : {0, 2, 5}) {
      const std::string late_source = late(source, "1", depth);
      testing::expect_same_as_literal_rounds(late_source);
      testing::expect_memos_change_nothing(late_source, {});
    }
  }
}

TEST(InferSettledWrites, PlainMemberPathsNarrowedWhereTheirTypeCanBe) {
  // The path's type turns, over the rounds, into one a condition around the
  // read narrows (a union with unit, a union of kinds): read inside and
  // outside such conditions.
  const std::vector<std::string> fields = {
      "if true { % } else { () }",
      "if true { #{ g: % } } else { () }",
      "if true { % } else { \"s\" }",
      "switch 1 { 1 => [%], _ => () }",
  };
  for (const std::string& field : fields) {
    const std::string source =
        "let x = #{ f: " + field + ", h: #{ f: " + field + " } };\n"
        "if x.f != () { let a = x.f; } else { let b = x.f; }\n"
        "if x.h.f == () { let c = x.h.f; } else { let d = [x.h.f]; }\n"
        "if type_of(x.f) == \"int\" { let e = x.f; }\n"
        "let g = if x.h.f != () { x.h.f } else { 0 };\n"
        "switch x.f { () => { let k = x.f; }, _ => { let m = x.f; } }\n";
    for (const int depth : {0, 1, 4}) {
      const std::string late_source = late(source, "1", depth);
      testing::expect_same_as_literal_rounds(late_source);
      testing::expect_memos_change_nothing(late_source, {});
    }
  }
}

}  // namespace
}  // namespace zarn_db::infer
