// Member paths of fields below variables written once, read again over
// many rounds through objects of many shapes: the expression step finds a
// path's fields again by the object's node and the name, and stores the
// path's (or a plain name's) type straight away. Each program against the
// rounds as written.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "infer_support.h"

namespace zarn_db::infer {
namespace {

TEST(InferPlainPathFields, OneNameAtOtherPlacesInOtherShapes) {
  // A field of one name sits first, last or between others depending on
  // the object, whose types change over the rounds; names of one length
  // and other letters; more objects and names than a few: each read takes
  // the field of its own object and name.
  const std::vector<std::string> programs = {
      "let x = #{ next: @ }; let y = #{ a: %, next: @ }; let z = #{ a: @, b: %, next: x };\n"
      "let p = x.next; let q = y.next; let r = z.next.next; let s = y.a; let t = z.b;",
      "let x = #{ ab: @, ba: %, bb: #{ ab: %, ba: @ } }; let p = x.ab; let q = x.ba;\n"
      "let r = x.bb.ab; let s = x.bb.ba; let t = x.ab; let u = x.bb.ba;",
      "let a = #{ f0: @, f1: %, f2: @, f3: %, f4: @, f5: %, f6: @, f7: %, f8: @, f9: % };\n"
      "let b = #{ f9: @, f8: a, f7: % }; let r0 = a.f0; let r1 = a.f1; let r2 = a.f2;\n"
      "let r3 = a.f3; let r4 = a.f4; let r5 = a.f5; let r6 = a.f6; let r7 = a.f7; let r8 = a.f8;\n"
      "let r9 = a.f9; let s9 = b.f9; let s8 = b.f8.f8; let s7 = b.f7; let s0 = b.f8.f0;",
      "let x = #{ v: #{ v: #{ v: @ } } }; let y = #{ w: x, v: % }; let a = y.w.v.v.v;\n"
      "let b = y.v; let c = x.v.v; let d = y.w.v; let e = x.v.v.v;",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3}) testing::expect_same_as_literal_rounds(testing::typed_late(program, depth));
  }
}

TEST(InferPlainPathFields, ChainsOfWidthsReadAtEveryDepth) {
  // Links of two shapes in turn, so that the node below a path alternates
  // between them from read to read, each read through paths of several
  // lengths and fields other than the link.
  std::string program = "let n0 = #{ next: @, w: % };\n";
  for (int i = 1; i < 20; ++i) {
    const std::string link = "n" + std::to_string(i);
    const std::string previous = "n" + std::to_string(i - 1);
    program += i % 2 == 0 ? "let " + link + " = #{ a: @, next: " + previous + " };\n"
                          : "let " + link + " = #{ next: " + previous + ", w: %, z: @ };\n";
    std::string path = link;
    for (int step = 0; step <= i % 5; ++step) path += ".next";
    program += "let r" + std::to_string(i) + " = " + path + ";\n";
    program += "let s" + std::to_string(i) + " = " + link + ".next.w;\n";
    program += "let t" + std::to_string(i) + " = " + link + ".next.a;\n";
  }
  for (const int depth : {0, 2}) testing::expect_same_as_literal_rounds(testing::typed_late(program, depth));
}

TEST(InferPlainPathFields, NamesAndPathsOfTheirOwnVariable) {
  // Names and member paths that read the variable their own statement
  // writes, or one written after them, beside plain ones of the same
  // variable read after its write: only those read after the write are
  // plain, and none of them reads its own slot.
  const std::vector<std::string> programs = {
      "let x = x; let y = x; let z = #{ v: z }; let w = z.v; let u = z.v.v;",
      "let a = #{ n: a.n, m: @ }; let b = a.n; let c = a.m; let d = #{ n: d.n.n };",
      "let p = q.v; let q = #{ v: p, w: % }; let r = q.v; let s = q.w; let t = r;",
      "let a = #{ s: #{ s: a.s.s } }; let b = a.s.s; let c = b; let d = #{ s: c, t: d.t };",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3}) testing::expect_same_as_literal_rounds(testing::typed_late(program, depth));
  }
}

}  // namespace
}  // namespace zarn_db::infer
