// Every call, path, member, indexing and rename query over every prefix of
// a file that uses each construct once (so most prefixes are broken code),
// at every offset, expression and symbol: each answers, and what it answers
// refers back into the same model.
#include <gtest/gtest.h>

#include <string>
#include <string_view>

#include "zarn_hir/call_query.h"
#include "zarn_hir/indexing.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/module_path.h"
#include "zarn_hir/rename.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_hir {
namespace {

constexpr std::string_view source = R"zarn(import "m" as alias;
/// @field x int
/// @param a int
/// @return bool
fn int.f(a, b) { let o = #{ x: 1, y: (a) }; alias::g(o.x, call!(b, 1)); this }
export const C = ( alias)::h;
let v = |p| { f(p, `s${p}`) };
export v as w;
)zarn";

/// Runs every query; gives how many answers it got, so the caller can see
/// that the queries found something at all.
std::size_t check_all(const FileHir& hir, TextSize length) {
  std::size_t answers = 0;
  for (TextSize offset = 0; offset <= length + 1; ++offset) {
    if (auto call = call_at_cursor(hir, offset)) {
      EXPECT_LT(call->index(), hir.calls.size());
      ++answers;
    }
    (void)active_parameter_at_cursor(hir, offset);
    if (auto hint = parameter_hint_at_cursor(hir, offset)) {
      EXPECT_LT(hint->call.index(), hir.calls.size());
      EXPECT_LT(hint->function.symbol.index(), hir.symbols.size());
      ++answers;
    }
    if (auto function = enclosing_function_symbol_at(hir, offset)) {
      EXPECT_LT(function->index(), hir.symbols.size());
      EXPECT_TRUE(this_type_at(hir, offset));
      ++answers;
    }
  }
  for (CallId i : hir.calls.ids()) (void)call_signature(hir, i, nullptr);
  for (std::uint32_t i = 0; i < hir.exprs.size(); ++i) {
    ExprId expr(i);
    auto parts = expr_path_parts(hir, expr);
    if (parts) {
      EXPECT_FALSE(parts->empty());
      ++answers;
    }
    if (auto root = expr_root_symbol(hir, expr)) {
      EXPECT_LT(root->index(), hir.symbols.size());
    }
    (void)qualified_path_name(hir, expr);
    if (auto imported = imported_module_path(hir, expr)) {
      EXPECT_LT(imported->import.index(), hir.imports.size());
      ++answers;
    }
    answers += member_completions_for_expr(hir, expr).size();
  }
  auto index = file_symbol_index(hir);
  (void)document_symbols(hir);
  (void)module_graph_index(hir);
  for (const auto& entry : index.entries) {
    auto plan = rename_plan(hir, entry.symbol, "renamed");
    EXPECT_FALSE(plan.edits.empty());
    for (const auto& edit : plan.edits) EXPECT_LE(edit.range.end, length);
    answers += plan.edits.size();
  }
  return answers;
}

TEST(QueriesOnPrefixes, EveryQueryAnswersOnEveryPrefix) {
  for (std::size_t len = 0; len <= source.size(); ++len) {
    SCOPED_TRACE(len);
    auto parse = zarn_syntax::parse_text(source.substr(0, len));
    FileHir hir = lowering::lower_file(parse);
    std::size_t answers = check_all(hir, static_cast<TextSize>(len));
    if (len == source.size()) {
      EXPECT_GT(answers, 100u);
    }
  }
}

TEST(QueriesOnPrefixes, InvalidUtf8AndStrayBytes) {
  std::string text = "let \xff\xfe = 1;\nfn f(\xc3) { \x80 }\nf(\xe2\x82, 1);\n(\xf0)::x;\n";
  text += std::string("\0\0let a = 1;", 12);
  auto parse = zarn_syntax::parse_text(text);
  FileHir hir = lowering::lower_file(parse);
  EXPECT_GT(check_all(hir, static_cast<TextSize>(text.size())), 0u);
}

}  // namespace
}  // namespace zarn_hir
