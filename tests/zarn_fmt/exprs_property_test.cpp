// Properties of the expression layouts over fixtures with a comment inserted
// into every gap between two tokens: no comment is lost or duplicated, the
// significant tokens stay (commas aside, which lists add and drop), the
// output parses without errors and formatting it again changes nothing.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "fmt_check.h"

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt {
namespace {

namespace ast = zarn_syntax::ast;

struct Formatted {
  bool ok = false;
  std::string text;
};

Formatted format_whole_expr(std::string_view source, const FormatOptions& options) {
  auto parse = zarn_syntax::parse_text(source);
  if (!parse.errors.empty()) return {};
  auto root = parse.root();
  auto list = root.first_child();
  if (!list) return {};
  std::vector<SyntaxNode> stmts = list->children().to_vector();
  if (stmts.size() != 1) return {};
  auto stmt = ast::ExprStmt::cast(stmts[0]);
  if (!stmt) return {};
  auto e = stmt->expr();
  if (!e || e->syntax().text_range() != zarn_syntax::structural_range(stmts[0])) return {};
  Formatter f{source, parse, {}, options};
  return {true, render_doc(format_expr_doc(f, *e, 0), options)};
}

std::vector<std::string> comments_of(std::string_view text) {
  auto parse = zarn_syntax::parse_text(text);
  std::vector<std::string> out;
  for (const auto& c : parse.trivia.comments()) {
    std::string_view t = text.substr(c.range.start, c.range.len());
    while (!t.empty() && (t.back() == '\n' || t.back() == ' ')) t.remove_suffix(1);
    out.emplace_back(t);
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> tokens_of(std::string_view text) {
  auto parse = zarn_syntax::parse_text(text);
  std::vector<std::string> out;
  for (const SyntaxToken& t : zarn_syntax::significant_tokens(parse.root())) {
    if (t.kind().token_kind() != TokenKind::Comma) out.emplace_back(t.text());
  }
  return out;
}

/// The offsets between two significant tokens of `source`.
std::vector<std::size_t> inner_gaps(std::string_view source) {
  auto parse = zarn_syntax::parse_text(source);
  std::vector<std::size_t> out;
  std::vector<SyntaxToken> tokens = zarn_syntax::significant_tokens(parse.root()).to_vector();
  for (std::size_t i = 0; i + 1 < tokens.size(); ++i) out.push_back(tokens[i].text_range().end);
  return out;
}

constexpr std::string_view fixtures[] = {
    "-a + b * (c - d) in e",
    "a.b?.c::d[e]?[f](g, h)!(i)",
    "x += f(a, [1, 2], #{k: 1, \"q\": 2})",
    "if a {} else if b {} else {}",
    "while a < b {}",
    "loop {}",
    "for (a, b) in c {}",
    "for a in b {}",
    "do {} until a",
    "do {} while a",
    "switch a { 1 | 2 => b, _ => c, _ | 3 => d }",
    "|a, b| a + b",
    "|| 1",
    "`a ${b} c ${d + e}`",
    "f(|x| x, `s ${t}`)",
};

TEST(ExprProperties, CommentInEveryGap) {
  FormatOptions narrow;
  narrow.max_line_length = 20;
  std::size_t checked = 0;
  for (std::string_view fixture : fixtures) {
    for (std::string_view comment :
         {std::string_view(" /* c */ "), std::string_view(" // c\n"), std::string_view("\n\n")}) {
      for (std::size_t gap : inner_gaps(fixture)) {
        std::string source =
            std::string(fixture.substr(0, gap)) + std::string(comment) + std::string(fixture.substr(gap));
        for (const FormatOptions& options : {FormatOptions{}, narrow}) {
          Formatted out = format_whole_expr(source, options);
          if (!out.ok) continue;  // the comment broke the syntax or left the expression
          SCOPED_TRACE(source);
          ++checked;
          EXPECT_EQ(comments_of(out.text), comments_of(source)) << out.text;
          EXPECT_EQ(tokens_of(out.text), tokens_of(source)) << out.text;
          Formatted again = format_whole_expr(out.text, options);
          ASSERT_TRUE(again.ok) << out.text;
          EXPECT_EQ(again.text, out.text);
        }
      }
    }
  }
  // Most insertions keep a valid expression; make sure they were checked.
  EXPECT_GT(checked, 400u);
}

// The same insertions in whole files, each fixture as the value of a `let`
// inside a function body, under every option set of the property tests.
TEST(ExprProperties, CommentInEveryGapOfAWholeFile) {
  for (std::string_view fixture : fixtures) {
    for (std::string_view comment :
         {std::string_view(" /* c */ "), std::string_view(" // c\n"), std::string_view("\n\n")}) {
      for (std::size_t gap : inner_gaps(fixture)) {
        std::string expr =
            std::string(fixture.substr(0, gap)) + std::string(comment) + std::string(fixture.substr(gap));
        std::string source = "fn f() {\n    let v = " + expr + ";\n}\n";
        if (!zarn_syntax::parse_text(source).errors.empty()) continue;
        SCOPED_TRACE(source);
        for (const FormatOptions& options : testing::property_option_sets()) testing::check_format(source, options);
      }
    }
  }
}

}  // namespace
}  // namespace zarn_fmt
