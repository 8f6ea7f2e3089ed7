#include "zarn_db/infer/body_returns.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "infer_support.h"
#include "zarn_db/infer/driver.h"
#include "zarn_hir/ty.h"

namespace zarn_db::infer {
namespace {

using testing::infer_source;

// The entries of a table as `offset type`, in table order.
std::vector<std::string> entries(const BodyReturnTable& table) {
  std::vector<std::string> out;
  for (std::size_t i = 0; i < table.starts.size(); ++i) {
    out.push_back(std::to_string(table.starts[i]) + " " + zarn_hir::ty::format(table.types[i]));
  }
  return out;
}

TEST(BodyReturnTable, ReturnsShownPerFunctionAndClosure) {
  // Each expected entry names the text its body starts with (its first
  // occurrence) and the type shown.
  struct Entry {
    std::string_view body;
    std::string_view type;
  };
  struct Case {
    std::string_view name;
    std::string_view source;
    std::vector<Entry> expected;
  };
  const std::vector<Case> cases = {
      {"function bodies, then closures",
       "let c = |x| \"s\"; fn f(a) { a * 2 } f(1);",
       {{"{ a * 2 }", "int"}, {"|x| \"s\"", "string"}}},
      {"a function whose return tells nothing shows none", "fn f() { let a = 1; }", {}},
      {"an annotated return", "/// @return string\nfn f(a) { a }", {{"{ a }", "string"}}},
      {"a closure's returns joined in first-seen order, repeats once",
       "let g = |x| { if x { return 1; } if !x { return \"s\"; } return 2; };",
       {{"|x| { if", "int | string"}}},
      {"the tail counts when control reaches it",
       "let g = |x| { if x { return 1; } 2.5 };",
       {{"|x| {", "int | float"}}},
      {"the tail does not count after a return",
       "let g = |x| { return \"s\"; 1 };",
       {{"|x| {", "string"}}},
      {"a closure returning nothing informative shows none",
       "let g = |x| { return nothing; };",
       {}},
      {"nested closures each, in the model's order (the inner one first)",
       "let h = |p| |q| [p];",
       {{"|q|", "array<unknown>"}, {"|p| |q|", "fun(unknown) -> array<unknown>"}}},
      {"overloads each",
       "fn o(a) { 1 } fn o(a, b) { \"s\" }",
       {{"{ 1 }", "int"}, {"{ \"s\" }", "string"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const testing::Inferred inferred = infer_source(c.source);
    const BodyReturnTable& table = inferred.types.body_returns;
    EXPECT_TRUE(table.fits(inferred.hir));
    std::vector<std::string> expected;
    for (const Entry& entry : c.expected) {
      const std::size_t at = c.source.find(entry.body);
      ASSERT_NE(at, std::string_view::npos) << entry.body;
      expected.push_back(std::to_string(at) + " " + std::string(entry.type));
    }
    EXPECT_EQ(entries(table), expected);
  }
}

TEST(BodyReturnTable, ScopesWhoseParametersAreShown) {
  // The scopes that functions' and closures' bodies open, and no other:
  // not the file's, a block's or a loop's.
  const std::string_view source =
      "fn f(a) { { let b = a; } } let c = |x| x; for i in [1] { i; } { 2 }";
  const testing::Inferred inferred = infer_source(source);
  const BodyReturnTable& table = inferred.types.body_returns;
  ASSERT_TRUE(table.fits(inferred.hir));
  std::vector<std::size_t> expected;
  for (const zarn_hir::Body& body : inferred.hir.bodies) {
    if (body.kind == zarn_hir::BodyKind::Function || body.kind == zarn_hir::BodyKind::Closure) {
      expected.push_back(body.scope.index());
    }
  }
  ASSERT_EQ(expected.size(), 2u);
  std::vector<std::size_t> shown;
  for (std::size_t scope = 0; scope < inferred.hir.scopes.size() + 70; ++scope) {
    if (table.shows_parameters(scope)) shown.push_back(scope);
  }
  EXPECT_EQ(shown, expected);
}

TEST(BodyReturnTable, KeptOutOfTheInferenceEquality) {
  // The table follows from the types: an inference made without it (the
  // literal rounds) equals the driver's, and fits no model.
  const testing::Inferred inferred = infer_source("fn f(a) { a + 1 } let g = |x| f(x);");
  const FileTypeInference literal = testing::infer_file_types_literally(inferred.hir);
  EXPECT_FALSE(literal.body_returns.fits(inferred.hir));
  EXPECT_TRUE(inferred.types.body_returns.fits(inferred.hir));
  EXPECT_EQ(inferred.types, literal);
  // A model with another count of bodies or scopes is not read with it.
  zarn_hir::FileHir other = inferred.hir;
  other.scopes.push_back(other.scopes.back());
  EXPECT_FALSE(inferred.types.body_returns.fits(other));
}

}  // namespace
}  // namespace zarn_db::infer
