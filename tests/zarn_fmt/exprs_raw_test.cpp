// Which expressions must be printed verbatim because a comment lies in a gap
// their layout does not re-emit, and the verbatim text itself.
#include "zarn_fmt/formatter/syntax/exprs_raw.h"

#include "zarn_fmt/formatter/support.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <optional>
#include <string_view>

namespace zarn_fmt {
namespace {

using zarn_syntax::SyntaxKind;
using zarn_syntax::SyntaxNode;
namespace ast = zarn_syntax::ast;

/// The first (outermost) node of `kind` in the parse of `source`.
std::optional<SyntaxNode> first_of_kind(const zarn_syntax::Parse& parse, SyntaxKind kind) {
  for (SyntaxNode n : parse.root().descendants()) {
    if (n.kind().syntax_kind() == kind) return n;
  }
  // No match gives an empty optional, which the callers assert on before they dereference the
  // node.
  return std::nullopt;
}

// One row of the table below. `kind` picks the node to ask about, since a source such as `let f =
// |a| a;` holds several nodes, and `verbatim` is the answer expected from
// `expr_requires_raw_fallback` for it.
struct Case {
  std::string_view name;
  std::string_view source;
  SyntaxKind kind;
  bool verbatim;
};

TEST(ExprRawFallback, CommentsInOwnedAndUnownedGaps) {
  const Case cases[] = {
      {"plain call", "f(a, b);", SyntaxKind::CallExpr, false},
      {"comment between callee and args", "f /* c */ (a);", SyntaxKind::CallExpr, false},
      {"comments around caller-scope bang", "f /* a */ ! /* b */ (a);", SyntaxKind::CallExpr, false},
      {"comment inside args belongs to the list", "f(/* c */ a);", SyntaxKind::CallExpr, false},
      {"while: comment after keyword", "while /* c */ x { }", SyntaxKind::WhileExpr, true},
      {"while: comment before body", "while x /* c */ { }", SyntaxKind::WhileExpr, false},
      {"loop: comment before body", "loop // c\n{ }", SyntaxKind::LoopExpr, false},
      {"for: comment after keyword", "for /* c */ x in xs { }", SyntaxKind::ForExpr, true},
      {"for: comment before in", "for x /* c */ in xs { }", SyntaxKind::ForExpr, true},
      {"for: comment before body", "for x in xs /* c */ { }", SyntaxKind::ForExpr, false},
      {"for: comment inside two bindings", "for (a /* c */, b) in xs { }", SyntaxKind::ForExpr, false},
      {"for: comment after two bindings", "for (a, b) /* c */ in xs { }", SyntaxKind::ForExpr, true},
      {"if: comment after keyword", "if /* c */ x { }", SyntaxKind::IfExpr, true},
      {"if: comment before block", "if x /* c */ { }", SyntaxKind::IfExpr, false},
      {"if: comment before else", "if x { } /* c */ else { }", SyntaxKind::IfExpr, false},
      {"if: comment after else", "if x { } else /* c */ { }", SyntaxKind::IfExpr, false},
      {"do: comment before condition", "do { } /* c */ while x;", SyntaxKind::DoExpr, false},
      {"do: comment after while", "do { } while /* c */ x;", SyntaxKind::DoExpr, false},
      {"closure: comment after first pipe", "let f = |/* c */ a| a;", SyntaxKind::ClosureExpr, false},
      {"closure: trailing comma with comment", "let f = |a, /* c */| a;", SyntaxKind::ClosureExpr, true},
      {"closure: trailing comma without comment", "let f = |a,| a;", SyntaxKind::ClosureExpr, false},
      {"closure: double pipe", "let f = || 1;", SyntaxKind::ClosureExpr, false},
      {"closure: comment before body", "let f = |a| /* c */ a;", SyntaxKind::ClosureExpr, false},
      {"paren: comments inside", "let v = ( /* a */ x /* b */ );", SyntaxKind::ParenExpr, false},
      {"unary: comment after operator", "let v = - /* c */ x;", SyntaxKind::UnaryExpr, false},
      {"binary: comment before operator", "let v = a /* c */ + b;", SyntaxKind::BinaryExpr, false},
      {"assign: comment after operator", "a = /* c */ b;", SyntaxKind::AssignExpr, false},
      {"field: comment before dot", "let v = a /* c */ .b;", SyntaxKind::FieldExpr, false},
      {"index: comments around index", "let v = a[ /* c */ 1 /* d */ ];", SyntaxKind::IndexExpr, false},
      {"path: comment around separator", "let v = a /* c */ :: b;", SyntaxKind::PathExpr, false},
      {"string: comment in interpolation body", "let v = `a ${ /* n */ x } b`;", SyntaxKind::InterpolatedStringExpr,
       true},
      {"string: comment after interpolation statement", "let v = `a ${ x // n\n} b`;",
       SyntaxKind::InterpolatedStringExpr, true},
      {"string: comment inside a nested call", "let v = `a ${ f(/* n */ x) } b`;", SyntaxKind::InterpolatedStringExpr,
       false},
      {"string: no comment", "let v = `a ${x} b`;", SyntaxKind::InterpolatedStringExpr, false},
      {"switch: comment after keyword", "switch /* c */ x { }", SyntaxKind::SwitchExpr, true},
      {"switch: comment before brace", "switch x // c\n{ }", SyntaxKind::SwitchExpr, true},
      {"switch: comments between the braces", "switch x { // c\n 1 => a, /* d */ }", SyntaxKind::SwitchExpr, false},
      {"else if: comment after nested if", "if a { } else if /* c */ b { }", SyntaxKind::IfExpr, false},
      {"array is never verbatim", "let v = [ /* c */ ];", SyntaxKind::ArrayExpr, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto parse = zarn_syntax::parse_text(c.source);
    // Each ASSERT here returns from the whole test, so one row with a syntax error or a wrong
    // `kind` also keeps the later rows from running. A mismatch at the final EXPECT only marks its
    // own row and the loop goes on.
    ASSERT_TRUE(parse.errors.empty()) << c.source;
    auto node = first_of_kind(parse, c.kind);
    ASSERT_TRUE(node.has_value());
    // `kind` must name an expression kind, because the cast from the untyped node yields nothing
    // for other nodes and the function under test takes an `ast::Expr`.
    auto expr = ast::Expr::cast(*node);
    ASSERT_TRUE(expr.has_value());
    EXPECT_EQ(expr_requires_raw_fallback(parse.trivia, *expr), c.verbatim);
  }
}

// The source has odd spacing on purpose: the line break and the six spaces inside the call must
// survive, while the three spaces before `;` lie outside the call and must not appear.
TEST(ExprRawFallback, RawTextIsTrimmedAndKeepsInnerLayout) {
  auto parse = zarn_syntax::parse_text("let v = f(a,\n      /* c */ b)   ;");
  auto call = first_of_kind(parse, SyntaxKind::CallExpr);
  ASSERT_TRUE(call.has_value());
  // The call starts at offset 8, after `let v = `, so the same node applied to the one-character
  // text `f` further down points past its end.
  EXPECT_EQ(raw(*parse.text, *call), "f(a,\n      /* c */ b)");
  // A range outside the text gives the empty text instead of a bad slice.
  EXPECT_EQ(raw("f", *call), "");
}

}  // namespace
}  // namespace zarn_fmt
