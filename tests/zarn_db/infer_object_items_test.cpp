// Object literals computed again over many rounds: the expression step
// computes a remembered object item again without recording its reads (the
// slots of its field values), and the object memo answers an object of the
// shape seen last without listing its fields. Each program against the
// rounds as written, and round by round with remembered answers and
// without.
#include <gtest/gtest.h>

#include <cstddef>
#include <random>
#include <string>
#include <vector>

#include "infer_support.h"

namespace zarn_db::infer {
namespace {

void expect_same_everywhere(const std::string& source) {
  const zarn_hir::ExternalSignatureIndex external;
  testing::expect_same_as_literal_rounds(source);
  ASSERT_NO_FATAL_FAILURE(testing::expect_memos_change_nothing(source, external));
}

TEST(InferObjectItems, ShapesWhoseValuesChangeOverTheRounds) {
  // Objects of one shape one after another whose first fields agree and
  // later ones do not (the memo answers part of the way, then lists the
  // fields), repeated names joined in one object, an empty object, objects
  // within objects, objects over the memo's read limit, objects written
  // again and read through loops, and an object holding its own variable.
  const std::vector<std::string> programs = {
      "let a = #{ x: 1, y: @ }; let b = #{ x: 1, y: % }; let c = #{ x: 1, y: @ };\n"
      "let d = #{ x: a, y: b }; let e = #{ x: a, y: c }; let f = #{ x: a, y: d };",
      "let o = #{ k: @, k: %, k: [@] }; let p = #{ k: o, k: o.k }; let q = #{};\n"
      "let r = #{ k: q, k: #{} }; let s = p.k;",
      "let a = #{ f0: @, f1: %, f2: @, f3: %, f4: @, f5: %, f6: @, f7: %, f8: @, f9: %,\n"
      "  g0: @, g1: %, g2: @, g3: %, g4: @, g5: %, g6: @, g7: %, g8: @, g9: %,\n"
      "  h0: @, h1: %, h2: @, h3: %, h4: @, h5: %, h6: @, h7: %, h8: @, h9: %,\n"
      "  i0: @, i1: %, i2: @, i3: %, i4: @, i5: % };\n"
      "let b = #{ f0: a.f0, f1: a, f2: a.i5 };",
      "let x = #{ v: @ }; x = #{ v: x }; x = #{ v: %, w: x.v };\n"
      "let y = loop { if true { break #{ v: x }; } x = #{ v: [x] }; };",
      "let a = #{ me: a, n: @ }; let b = #{ me: b.me, n: a.n }; let c = #{ me: #{ me: c } };",
      "fn f(p) { #{ p: p, q: f(p) } } let r = f(@); let s = #{ r: r, t: f(%) };",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3}) {
      ASSERT_NO_FATAL_FAILURE(expect_same_everywhere(testing::typed_late(program, depth)));
    }
  }
}

TEST(InferObjectItems, ObjectsRunAgainWithTheirFieldsUnchanged) {
  // An object literal computed again keeps no type of its own: its slot's
  // is the only one. Objects whose slots other steps change too (expected
  // types refine the vague ones passed to a function or stored beside
  // typed ones) run again while their fields stand, and links of a chain
  // of one shape, read through member paths, change every round.
  const std::vector<std::string> programs = {
      "fn f(p) { p } let a = f(#{ v: [] }); let b = f(#{ v: [@] }); let c = a.v;",
      "fn g(p, q) { [p, q] } let x = #{ w: [], n: @ }; let r = g(#{ w: [], n: @ }, #{ w: [%], n: 1 });\n"
      "let s = g(x, #{ w: [%], n: @ });",
      "let n0 = #{ next: @ }; let n1 = #{ next: n0 }; let n2 = #{ next: n1 }; let n3 = #{ next: n2 };\n"
      "let r2 = n2.next.next; let r3 = n3.next.next; let t = #{ next: [] }; t = #{ next: [n3] };",
  };
  for (const std::string& program : programs) {
    for (const int depth : {0, 1, 3}) {
      ASSERT_NO_FATAL_FAILURE(expect_same_everywhere(testing::typed_late(program, depth)));
    }
  }
}

TEST(InferObjectItems, GeneratedObjectsOverEarlierVariables) {
  // Random objects whose fields hold earlier variables, their fields, late
  // numbers and strings, with names drawn from a few so that objects of one
  // shape follow each other with values that agree in part; some variables
  // written again.
  std::mt19937 random(17);
  const std::vector<std::string> names = {"a", "b", "next", "b"};
  for (int program = 0; program < 12; ++program) {
    std::string source;
    const int lines = 6 + static_cast<int>(random() % 10);
    for (int i = 0; i < lines; ++i) {
      std::string object = "#{ ";
      const int fields = static_cast<int>(random() % 4);
      for (int f = 0; f < fields; ++f) {
        object += names[random() % names.size()] + ": ";
        const unsigned pick = i == 0 ? random() % 2 : random() % 5;
        const std::string earlier = "v" + std::to_string(random() % static_cast<unsigned>(i + 1));
        switch (pick) {
          case 0:
            object += "@";
            break;
          case 1:
            object += "%";
            break;
          case 2:
            object += earlier;
            break;
          case 3:
            object += earlier + ".next";
            break;
          default:
            object += "#{ next: " + earlier + " }";
            break;
        }
        object += ", ";
      }
      object += "}";
      const std::string name = "v" + std::to_string(i);
      source += random() % 5 == 0 && i > 0 ? "v" + std::to_string(random() % i) + " = " + object + ";\n"
                                           : "let " + name + " = " + object + ";\n";
    }
    for (const int depth : {0, 2}) ASSERT_NO_FATAL_FAILURE(expect_same_everywhere(testing::typed_late(source, depth)));
  }
}

}  // namespace
}  // namespace zarn_db::infer
