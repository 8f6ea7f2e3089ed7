// Member paths of fields below variables written once (`a.b.c` for
// `let a = #{ ... }`), read again over many rounds: the expression step
// takes such a path's type from within the write's value slot, without the
// access's lookups, only while its receiver has no type or is an object or
// map, the path runs through objects and narrowing would leave the type as
// it is. The driver against the rounds as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/driver.h"

namespace zarn_db::infer {
namespace {

TEST(InferPlainPaths, PathsWhoseRootOrReceiverTurnsAwayFromObjects) {
  // The value below the path changes over the rounds: into a type narrowing
  // could change, into a union or nullable type on the way down, into a map
  // or an array where an object was, or a field the path names goes away
  // from a later link; receivers read through a call, an index or a name
  // that is also a method of maps; a field named `tag`.
  const std::vector<std::string> programs = {
      "let x = #{ v: if true { @ } else { () } }; let a = x.v; let b = #{ w: x }; let c = b.w.v;",
      "let x = #{ v: #{ w: if true { @ } else { % } } }; let a = x.v.w; let b = x.v;",
      "let x = if true { #{ v: @ } } else { () }; let a = x.v; if x != () { let b = x.v; }",
      "let x = #{ v: if true { #{ w: @ } } else { #{ w: % } } }; let a = x.v.w;",
      "let m = #{}; m[\"k\"] = @; let x = #{ v: m }; let a = x.v.k; let b = x.v;",
      "let x = #{ v: [#{ w: @ }] }; let a = x.v.w; let b = x.v[0].w;",
      "let x = #{ get: @, values: %, tag: @ }; let a = x.get; let b = x.values; let c = x.tag;",
      "let x = #{ v: #{ get: @, len: % } }; let a = x.v.get; let b = x.v.len; let c = x.v.tag;",
      "let x = #{ values: #{ w: @ }, get: #{ w: % } }; let a = x.values.w; let b = x.get.w.v;",
      "let x = #{ v: @ }; let y = #{ v: x, w: % }; let a = y.v.v; let b = y.w; let c = y.v.w;",
      "fn f() { #{ v: @ } } let x = #{ w: f() }; let a = x.w.v; let b = f().v;",
      "let x = #{ v: @ }; if x.v == 1 { let a = x.v; } else { let b = x.v; }",
      "let x = #{ v: if true { @ } else { % } }; if type_of(x.v) == \"int\" { let a = x.v; }",
      "let x = #{ v: @ }; let g = || x.v; let h = |y| y.v; let a = h(x); let b = g();",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 4}) testing::expect_same_as_literal_rounds(testing::typed_late(program, depth, 3));
  }
}

TEST(InferPlainPaths, ChainsOfLinksReadThroughFields) {
  // Links typed one round after another, read through paths of every
  // length, some links and reads written in the other order, and a link
  // written twice (no plain path below it).
  std::string program = "let n0 = #{ next: @, v: % };\n";
  for (int i = 1; i < 12; ++i) {
    const std::string link = "n" + std::to_string(i);
    const std::string previous = "n" + std::to_string(i - 1);
    program += "let " + link + " = #{ next: " + previous + ", v: @ };\n";
    std::string path = link;
    for (int step = 0; step <= i % 4; ++step) path += ".next";
    program += "let r" + std::to_string(i) + " = " + path + ";\n";
    program += "let s" + std::to_string(i) + " = " + link + ".next.v;\n";
  }
  program += "n5 = #{ next: 1 }; let t = n5.next.next; let u = n6.next.next.v;\n";
  program += "fn late_read() { n9.next.next.next.v }\n";
  for (const int depth : {0, 3}) testing::expect_same_as_literal_rounds(testing::typed_late(program, depth, 3));
}

}  // namespace
}  // namespace zarn_db::infer
