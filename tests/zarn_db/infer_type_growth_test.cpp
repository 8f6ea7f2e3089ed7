// Types that feed back into themselves through calls: a parameter whose
// argument is built from the parameter itself several times over gains a
// type that multiplies in size every round. Inference bounds the size of
// every type it keeps, so it ends within its rounds and its results stay
// small, while the rest of the file is typed as usual.
#include <gtest/gtest.h>

#include <string>

#include "infer_support.h"
#include "zarn_db/infer/helpers.h"

namespace zarn_db::infer::testing {
namespace {

using helpers::max_inferred_type_nodes;
using helpers::type_exceeds_nodes;

bool any_kept_type_exceeds_bound(const Inferred& inferred) {
  for (const auto& [symbol, type] : inferred.types.symbol_types) {
    if (type_exceeds_nodes(type, max_inferred_type_nodes)) return true;
  }
  const auto& slots = inferred.types.expr_types;
  for (std::uint32_t slot = 0; slot < slots.size(); ++slot) {
    const auto* type = slots.get(slot);
    if (type != nullptr && type_exceeds_nodes(*type, max_inferred_type_nodes)) return true;
  }
  return false;
}

// `fn f(x) { f(#{p0: x, ..., p<fanout-1>: x}); x }`: x's type is copied
// `fanout` times per round.
std::string fanout_object_source(std::size_t fanout) {
  std::string s = "fn f(x) { f(#{";
  for (std::size_t i = 0; i < fanout; ++i) {
    s += (i ? ", p" : "p") + std::to_string(i) + ": x";
  }
  return s + "}); x }\nf(1);\nlet n = 1 + 2;\n";
}

// A cycle of `length` functions, each passing an array of two copies of its
// parameter to the next.
std::string cycle_source(std::size_t length) {
  std::string s;
  for (std::size_t i = 0; i < length; ++i) {
    s += "fn g" + std::to_string(i) + "(x) { g" + std::to_string((i + 1) % length) +
         "([x, [x]]); x }\n";
  }
  return s + "g0(\"s\");\nlet n = 1 + 2;\n";
}

TEST(InferTypeGrowth, SelfFeedingTypesStayBounded) {
  for (std::size_t k : {2u, 4u, 8u, 16u}) {
    for (const std::string& source : {fanout_object_source(k), cycle_source(k)}) {
      auto inferred = infer_source(source);
      EXPECT_FALSE(any_kept_type_exceeds_bound(inferred)) << source;
      EXPECT_LE(inferred.types.rounds, 200u) << source;
      EXPECT_EQ(symbol_type_text(inferred, "n"), "int") << source;
    }
  }
  // A call through the function pointer grows the same way.
  auto inferred = infer_source("fn f(x) { call!(Fn(\"f\"), #{a: x, b: x}); f(#{a: x, b: x}) }\nf(1);");
  EXPECT_FALSE(any_kept_type_exceeds_bound(inferred));
}

TEST(InferTypeGrowth, LargeTypesBelowTheBoundAreKept) {
  // An object of many fields is large but finite: it keeps its full type.
  std::string s = "let o = #{";
  for (std::size_t i = 0; i < 500; ++i) s += (i ? ", f" : "f") + std::to_string(i) + ": 1";
  s += "};\nlet p = o;\n";
  auto inferred = infer_source(s);
  const std::string text = symbol_type_text(inferred, "p");
  EXPECT_NE(text.find("f0: int"), std::string::npos) << text;
  EXPECT_NE(text.find("f499: int"), std::string::npos) << text;
}

TEST(InferTypeGrowth, NodeCountStopsAtTheLimit) {
  using zarn_hir::TypeRef;
  // A chain of maps whose key and value share one node: the tree doubles per
  // level while the stored type stays linear.
  TypeRef t = TypeRef::Int;
  for (int i = 0; i < 100; ++i) t = TypeRef::map(t, t);
  EXPECT_TRUE(type_exceeds_nodes(t, max_inferred_type_nodes));
  EXPECT_EQ(helpers::bounded_type(t), TypeRef::Unknown);
  const TypeRef small = TypeRef::map(TypeRef::map(TypeRef::Int, TypeRef::String), TypeRef::Int);
  EXPECT_FALSE(type_exceeds_nodes(small, 5));
  EXPECT_TRUE(type_exceeds_nodes(small, 4));
  EXPECT_EQ(helpers::bounded_type(small), small);
}

}  // namespace
}  // namespace zarn_db::infer::testing
