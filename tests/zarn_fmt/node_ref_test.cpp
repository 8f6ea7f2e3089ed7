// Places in the syntax tree read from the green nodes: their kinds, ranges
// and child lookups equal what cursors give, and a cursor asked of a place
// is the cursor on the same node.
#include "zarn_fmt/formatter/syntax/node_ref.h"

#include "corpus.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace zarn_fmt {
namespace {

namespace ast = zarn_syntax::ast;

/// Every node below `root` as a place made from its parent's place (none
/// made from a cursor but the root's), in pre-order, each paired with the
/// cursor a plain walk over cursors gives for it.
void walk_places(const SyntaxNode& root, const std::function<void(const NodeRef&, const SyntaxNode&)>& visit) {
  std::deque<NodeRef> places;
  places.emplace_back(root);
  std::vector<std::pair<const NodeRef*, SyntaxNode>> stack{{&places.back(), root}};
  while (!stack.empty()) {
    auto [place, cursor] = std::move(stack.back());
    stack.pop_back();
    visit(*place, cursor);
    auto children = place->green().children();
    for (std::size_t i = children.size(); i > 0; --i) {
      if (!children[i - 1].is_node()) continue;
      places.push_back(place->child(i - 1));
      stack.emplace_back(&places.back(), cursor.child_node_at(i - 1));
    }
  }
}

TEST(FormatNodeRef, PlacesAgreeWithCursors) {
  const std::string source = zarn_bench::generate_source(16 * 1024, 3) + "let broken = (1 + ;\nfn f( { x.\n";
  zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  FormatOptions options;
  Formatter f{source, parse, {}, options};
  std::size_t nodes = 0;
  std::size_t asked = 0;
  walk_places(parse.root(), [&](const NodeRef& place, const SyntaxNode& cursor) {
    ++nodes;
    ASSERT_EQ(place.range(), cursor.text_range());
    ASSERT_EQ(place.kind(), cursor.kind().syntax_kind());
    EXPECT_EQ(raw_view(f, place), raw(source, cursor));
    // The child lookups against the typed accessors.
    auto first_expr = ast::child<ast::Expr>(cursor);
    const ChildAt expr_at = find_node<ast::Expr>(place);
    ASSERT_EQ(static_cast<bool>(expr_at), first_expr.has_value());
    if (first_expr) {
      EXPECT_EQ(expr_at.range(), first_expr->syntax().text_range());
    }
    auto second_expr = ast::nth_child(cursor, 1);
    const ChildAt second_at = nth_node<ast::Expr>(place, 1);
    ASSERT_EQ(static_cast<bool>(second_at), second_expr.has_value());
    if (second_expr) {
      EXPECT_EQ(second_at.range(), second_expr->syntax().text_range());
    }
    auto name = ast::first_token(cursor, zarn_syntax::name_like_tokens);
    const ChildAt name_at = find_token(place, zarn_syntax::name_like_tokens);
    ASSERT_EQ(static_cast<bool>(name_at), name.has_value());
    if (name) {
      EXPECT_EQ(name_at.range(), name->text_range());
      EXPECT_EQ(source_text(f, name_at), name->text());
      EXPECT_EQ(element_at(place, name_at.index), SyntaxElement(*name));
    }
    // Every few nodes, the cursor of the place (made through its parents'
    // places) is the cursor on the node.
    if (nodes % 7 == 0) {
      ++asked;
      EXPECT_EQ(place.red(), cursor);
      EXPECT_EQ(&place.red(), &place.red()) << "made once and kept";
    }
  });
  EXPECT_GT(nodes, 1000u);
  EXPECT_GT(asked, 100u);
}

// A cursor asked at the end of a long run of places (deeper than the few
// kept on the stack while it is made) is the one a walk down gives.
TEST(FormatNodeRef, CursorAtTheEndOfALongChain) {
  for (std::size_t terms : {2u, 17u, 40u, 2000u}) {
    std::string source = "let x = a";
    for (std::size_t i = 1; i < terms; ++i) source += " + a";
    source += ";\n";
    zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
    const SyntaxNode root = parse.root();
    std::deque<NodeRef> places;
    places.emplace_back(root);
    SyntaxNode cursor = root;
    while (true) {
      const ChildAt expr = find_node<ast::Expr>(places.back());
      const ChildAt child = expr ? expr : find_node<ast::Item>(places.back());
      if (!child) {
        // Descend through list nodes too.
        auto children = places.back().green().children();
        std::size_t i = 0;
        while (i < children.size() && !children[i].is_node()) ++i;
        if (i == children.size()) break;
        places.push_back(places.back().child(i));
        cursor = cursor.child_node_at(i);
        continue;
      }
      places.push_back(places.back().child(child.index));
      cursor = cursor.child_node_at(child.index);
    }
    ASSERT_GT(places.size(), terms) << terms;
    EXPECT_EQ(places.back().red(), cursor) << terms;
    // The places between got their cursors on the way.
    EXPECT_EQ(places[places.size() / 2].red().text_range(), places[places.size() / 2].range()) << terms;
  }
}

// The verbatim tests read from a place's green children answer as the
// tests through cursors, for every expression and statement of generated
// source with comments
// put in many of its gaps (between tokens, around operators, inside
// brackets, next to empty parts of broken text).
TEST(FormatNodeRef, VerbatimTestOnPlacesEqualsTheCursorTest) {
  const std::string base = zarn_bench::generate_source(12 * 1024, 7) +
                           "let a = f!(x) + -y * (z) - w[0] + v?.u - t?[1];\nx += 1;\nwhile c { }\nloop { }\n"
                           "let b = (1 + );\nlet c = g(;\nlet d = h.;\nlet e;\nconst k = 1;\nreturn;\n"
                           "throw x\nbreak 2;\nlet = 3;\nfor (k, v) in m { }\nfor (k) in m { }\ndo { } while c;\n"
                           "do { } until d\ndo { }\nlet e = a[1 /*c*/ 2];\nlet g = (x /*c*/ y);\n"
                           "let h = !1 /*c*/ 2;\nif c /*c*/ d { }\nwhile c /*c*/ d { }\nlet i = f!x /*c*/ (1);\n"
                           "let j = p + /*c*/ q r;\nx = 1 /*c*/ 2;\ntry { } catch (e) { }\ntry { } catch { }\n"
                           "try { }\ntry { } catch e { }\nlet p = a::b::c;\nlet q = x.y::z;\nlet r = |a, b| a;\n"
                           "let s = || 1;\nlet t = |a b| a;\nlet w = |a, b /*c*/| a;\nlet z = | /*c*/ | 0;\n"
                           "let u = |,| 0;\nlet v = |a| /*c*/ a;\nswitch x { 1 => 2 }\nswitch { }\n"
                           "switch /*c*/ x { }\nswitch x { /*c*/ }\nlet o = a:: /*c*/ b;\nlet n = x. /*c*/ y::z;\n"
                           "switch x { 1 | 2 | _ => 3, _ => 4, 5 | => 6, => 7, 8 9 => 10, 11 | 12 13 }\n"
                           "import a::b as c;\nimport a as /*c*/ c;\nimport as q;\nimport;\nexport x as y;\n"
                           "export let z = 1;\nexport as y;\nexport;\nexport x /*c*/ as y;\ncontinue /*c*/;\ncontinue\n"
                           // Sides of a named gap that are not neighbours (`)` missing, `,` between pipes).
                           "try { } catch /*c*/ (e { }\nlet l = |,| /*c*/ 0;\n"
                           "if {a} {b}\nwhile {a} {b}\nfor (k, v) in {a} {b}\n";
  std::size_t commented = 0;
  std::size_t verbatim = 0;
  // Every `every`-th space gets a comment (none at 0).
  for (std::size_t every : {0u, 2u, 3u, 5u, 11u}) {
    for (const char* comment : {"/*c*/", "// c\n"}) {
      std::string source;
      std::size_t spaces = 0;
      for (char c : base) {
        source += c;
        if (every != 0 && c == ' ' && ++spaces % every == 0) source += comment;
      }
      zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
      FormatOptions options;
      Formatter f{source, parse, {}, options};
      for (const SyntaxNode& node : parse.root().descendants()) {
        if (auto stmt = ast::Stmt::cast(node)) {
          ASSERT_EQ(stmt_requires_raw_at(f, NodeRef(node), stmt->kind()),
                    stmt_requires_raw_fallback(parse.trivia, *stmt))
              << "every " << every << " at " << node.text_range().start << ": " << raw(source, node);
        }
        if (auto arm = ast::SwitchArm::cast(node)) {
          ASSERT_EQ(exprs_detail::arm_requires_raw_at(f, NodeRef(node)), exprs_detail::arm_requires_raw(f, *arm))
              << "every " << every << " at " << node.text_range().start << ": " << raw(source, node);
        }
        auto expr = ast::Expr::cast(node);
        if (!expr) continue;
        const bool expected = expr_requires_raw_fallback(parse.trivia, *expr);
        ASSERT_EQ(exprs_detail::requires_raw_at(f, NodeRef(node), expr->kind()), expected)
            << "every " << every << " at " << node.text_range().start << ": " << raw(source, node);
        commented += has_comment_within(parse.trivia, node.text_range()) ? 1 : 0;
        verbatim += expected ? 1 : 0;
      }
    }
  }
  EXPECT_GT(commented, 1000u);
  EXPECT_GT(verbatim, 100u);
}

// A text read from the source where it reads the same, else joined: the
// printed text is the joined one wherever the pieces are looked for.
TEST(FormatNodeRef, SourceTextOrJoinedPiecesPrintTheSame) {
  const std::string source = "let x = a.b + c::d;\nx  =  1;\nlet  y = {k: 1, m :2};\n";
  zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
  FormatOptions options;
  Formatter f{source, parse, {}, options};
  const std::vector<std::vector<std::string_view>> pieces{
      {"let ", "x"}, {".", "b"}, {"::", "d"}, {" ", "=", " "}, {"k", ": "}, {"m", ": "}, {"x", "", ""}, {"", ""}};
  for (const auto& p : pieces) {
    for (std::size_t at = 0; at <= source.size() + 1; ++at) {
      const std::string_view third = p.size() > 2 ? p[2] : std::string_view();
      const std::string joined = render_doc(exprs_detail::joined_text(p[0], p[1], third), options);
      EXPECT_EQ(render_doc(exprs_detail::source_or_joined(f, TextSize(at), p[0], p[1], third), options), joined)
          << "at " << at << ": " << joined;
    }
  }
}

}  // namespace
}  // namespace zarn_fmt
