#include "zarn_hir/ty.h"

#include <gtest/gtest.h>

#include <string>
#include <unordered_set>
#include <vector>

namespace zarn_hir::ty {
namespace {

TypeRef fun(std::vector<TypeRef> params, TypeRef ret) {
  return TypeRef::function(FunctionTypeRef{std::move(params), std::move(ret)});
}

TypeRef named(std::string_view name) { return TypeRef::named(std::string(name)); }

// One value of every variant, with the text `format` gives it and whether
// that text parses back to the same value (objects and ambiguous types have
// a display form only).
struct VariantCase {
  TypeRef type;
  std::string_view text;
  bool round_trips;
};

std::vector<VariantCase> every_variant() {
  return {
      {TypeRef::Unknown, "unknown", true},
      {TypeRef::Any, "any", true},
      {TypeRef::Never, "never", true},
      {TypeRef::Dynamic, "Dynamic", true},
      {TypeRef::Bool, "bool", true},
      {TypeRef::Int, "int", true},
      {TypeRef::Float, "float", true},
      {TypeRef::Decimal, "decimal", true},
      {TypeRef::String, "string", true},
      {TypeRef::Char, "char", true},
      {TypeRef::Blob, "blob", true},
      {TypeRef::Timestamp, "timestamp", true},
      {TypeRef::FnPtr, "Fn", true},
      {TypeRef::Unit, "()", true},
      {TypeRef::Range, "range", true},
      {TypeRef::RangeInclusive, "range=", true},
      {named("a::Point"), "a::Point", true},
      {TypeRef::generic("Pair", {TypeRef::Int, TypeRef::array(TypeRef::String)}),
       "Pair<int, array<string>>", true},
      {TypeRef::object({{"b", TypeRef::String}, {"a", TypeRef::Int}}), "#{ a: int, b: string }",
       false},
      {TypeRef::array(TypeRef::Int), "array<int>", true},
      {TypeRef::map(TypeRef::String, TypeRef::array(TypeRef::Int)), "map<string, array<int>>",
       true},
      {TypeRef::nullable(TypeRef::Int), "int?", true},
      {TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::String)}), "int | string?",
       true},
      {TypeRef::ambiguous({TypeRef::Int, TypeRef::Float}), "ambiguous<int | float>", false},
      {fun({TypeRef::Int, TypeRef::String}, TypeRef::Bool), "fun(int, string) -> bool", true},
  };
}

TEST(TypeRef, FormatsAndRoundTripsEveryVariant) {
  const auto cases = every_variant();
  ASSERT_EQ(cases.size(), 25U);
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const VariantCase& c = cases[i];
    SCOPED_TRACE(c.text);
    EXPECT_EQ(static_cast<std::size_t>(c.type.kind()), i);
    EXPECT_EQ(format(c.type), c.text);
    const auto parsed = parse_type_ref(c.text);
    if (c.round_trips) {
      ASSERT_TRUE(parsed.has_value());
      EXPECT_EQ(*parsed, c.type);
    } else {
      EXPECT_TRUE(!parsed || *parsed != c.type);
    }
  }
}

}  // namespace
}  // namespace zarn_hir::ty
