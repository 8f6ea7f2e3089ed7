// The comment and blank-line separators on gaps read from real source: the
// gap between two marked offsets of a fixture is asked of the trivia store
// and each separator is rendered on its own (line breaks shown as "⏎").
#include "corpus.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_fmt/formatter/syntax/exprs_internal.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/commented_source.h"
#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

#include <functional>

namespace zarn_fmt {
namespace {

using zarn_syntax::GapOptions;

std::string shown(const Doc& d) {
  std::string out = render_doc(d, FormatOptions{});
  std::string s;
  for (char c : out) {
    if (c == '\n') {
      s += "\u23ce";
    } else {
      s += c;
    }
  }
  return s;
}

/// The gap of the fixture's `$[ $]` range, asked with `options`.
std::pair<std::string, GapTrivia> gap_of(std::string_view fixture, GapOptions options) {
  auto fx = zarn_test_support::parse_fixture(fixture);
  zarn_syntax::Parse parse = zarn_syntax::parse_text(fx.text());
  return {fx.text(), parse.trivia.comment_gap(fx.ranges[0].start, fx.ranges[0].end, options)};
}

struct Case {
  std::string_view name;
  std::string_view fixture;
  GapOptions ask;
  std::function<Doc(std::string_view, const GapTrivia&)> separator;
  std::string_view expected;
};

TEST(FormatSeparators, GapsToDocuments) {
  auto gap_sep = [](std::size_t min, bool breaks, bool after) {
    return [=](std::string_view src, const GapTrivia& g) { return gap_separator_doc(src, g, min, breaks, after); };
  };
  auto tight = [](bool space) {
    return [=](std::string_view src, const GapTrivia& g) { return tight_comment_gap_from_gap(src, g, space); };
  };
  auto head_body = [](std::string_view src, const GapTrivia& g) { return head_body_separator_from_gap(src, g); };
  const GapOptions same{true, true};
  const Case cases[] = {
      {"line comment trimmed of trailing spaces", "a;$[ // note   \n$]b;", same, gap_sep(1, true, true),
       " // note\u23ce"},
      {"block comment keeps its spaces", "a;$[ /* x  */ $]b;", same, tight(true), " /* x  */ "},
      {"min 2 without comments and no blank line", "a;$[\n$]b;", same, gap_sep(2, true, true), "\u23ce\u23ce"},
      {"five blank lines kept", "a;$[\n\n\n\n\n\n$]b;", same, gap_sep(2, true, true),
       "\u23ce\u23ce\u23ce\u23ce\u23ce\u23ce"},
      {"no line breaks allowed drops blank lines", "a;$[\n\n\n$]b;", same, gap_sep(1, false, true), ""},
      {"three blank lines between own-line comments", "a;$[\n// one\n\n\n\n// two\n$]b;", same, gap_sep(1, true, true),
       "\u23ce// one\u23ce\u23ce\u23ce\u23ce// two\u23ce"},
      {"tight line comment breaks after", "f$[ // c\n$](x);", same, tight(false), " // c\u23ce"},
      {"tight block comment without space", "f$[ /* c */ $](x);", same, tight(false), " /* c */"},
      {"tight gap without comments drops blank lines", "f$[\n\n$](x);", same, tight(true), ""},
      {"head and body: one space", "try$[ $]{}", same, head_body, " "},
      {"head and body: a blank line puts the body on its own line", "try$[\n\n$]{}", same, head_body, "\u23ce\u23ce"},
      {"head and body: a line comment", "try$[ // c\n$]{}", same, head_body, " // c\u23ce"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto [src, gap] = gap_of(c.fixture, c.ask);
    EXPECT_EQ(shown(c.separator(src, gap)), c.expected);
  }
}

TEST(FormatSeparators, SequenceEndsAndEmptyBodies) {
  {
    auto [src, gap] = gap_of("a;$[ // same\n\n// own\n\n\n$]", GapOptions{true, false});
    DocList parts;
    append_sequence_trailing_doc(src, parts, gap, true);
    EXPECT_EQ(shown(Doc::concat(std::move(parts))), " // same\u23ce\u23ce// own\u23ce\u23ce");
  }
  {
    auto [src, gap] = gap_of("a;$[\n\n\n$]", GapOptions{true, false});
    DocList parts;
    append_sequence_trailing_doc(src, parts, gap, true);
    EXPECT_TRUE(parts.empty());
  }
  {
    auto [src, gap] = gap_of("{$[\n// c\n\n$]}", GapOptions{false, false});
    EXPECT_EQ(shown(format_empty_sequence_body_doc(src, gap)), "// c\u23ce");
  }
}

TEST(FormatSeparators, MergeAndTokens) {
  auto [src, before] = gap_of("f(a$[ /* x */ $], b)", GapOptions{true, true});
  auto [src2, after] = gap_of("f(a,$[ // y\n\n$]b)", GapOptions{true, true});
  GapTrivia merged = merge_boundary_gaps(before, after);
  ASSERT_EQ(merged.same_line_comments.size(), 2u);
  EXPECT_EQ(merged.same_line_comments[0].range, before.same_line_comments[0].range);
  EXPECT_EQ(merged.blank_lines_after, std::max(before.blank_lines_after, after.blank_lines_after));

  zarn_syntax::Parse parse = zarn_syntax::parse_text("let x = f(y);");
  auto stmt = *parse.root().first_child()->first_child();
  EXPECT_TRUE(token(stmt, TokenKind::LetKw));
  // Only the statement's own tokens: the call's parenthesis is not one.
  EXPECT_FALSE(token(stmt, TokenKind::LParen));
  EXPECT_EQ(tokens(stmt, TokenKind::Semicolon).size(), 1u);
}

// A binary expression's operands and operator, at the green children one
// pass over them finds, are what its accessors give, for every binary
// expression of generated source and of chains with comments and every
// operator form.
TEST(FormatSeparators, BinaryPartsEqualTheAccessors) {
  std::string text = zarn_bench::generate_source(24 * 1024, 11) +
                     "let a = x in y;\nlet b = p ?? q ?? r;\nlet c = 1 + /* c */ 2 * 3 - -4;\nlet d = a..b;\n";
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  std::size_t found = 0;
  for (const SyntaxNode& node : parse.root().descendants()) {
    auto b = zarn_syntax::ast::BinaryExpr::cast(node);
    if (!b) continue;
    ++found;
    const exprs_detail::BinaryPartIndices at = exprs_detail::binary_part_indices(node);
    auto children = node.green().children();
    struct {
      std::optional<zarn_syntax::ast::Expr> lhs;
      std::optional<zarn_syntax::ast::Expr> rhs;
      std::optional<std::string_view> op;
    } parts;
    if (at.lhs < children.size()) parts.lhs = zarn_syntax::ast::Expr::cast(node.child_node_at(at.lhs));
    if (at.rhs < children.size()) parts.rhs = zarn_syntax::ast::Expr::cast(node.child_node_at(at.rhs));
    if (at.op < children.size()) parts.op = children[at.op].as_token()->text();
    auto lhs = b->lhs();
    auto rhs = b->rhs();
    auto op = b->operator_token();
    ASSERT_EQ(parts.lhs.has_value(), lhs.has_value()) << node.text_range().start;
    if (lhs) {
      EXPECT_EQ(parts.lhs->syntax(), lhs->syntax());
    }
    ASSERT_EQ(parts.rhs.has_value(), rhs.has_value()) << node.text_range().start;
    if (rhs) {
      EXPECT_EQ(parts.rhs->syntax(), rhs->syntax());
    }
    ASSERT_EQ(parts.op.has_value(), op.has_value()) << node.text_range().start;
    if (op) {
      EXPECT_EQ(*parts.op, op->text());
    }
  }
  EXPECT_GT(found, 100u);
}

// A field's name read from the green children is the text of its name
// token, for every field expression of generated source, of garbled source
// and of odd accesses (keyword, string and missing names, `?.`).
TEST(FormatSeparators, FieldNamesEqualTheNameToken) {
  const std::string source = zarn_bench::generate_source(24 * 1024, 5) +
                             "let a = x.y?.z;\nlet b = x.if;\nlet c = x.;\nlet d = x.\"s\";\nlet e = x . /* c */ y;\n";
  std::string garbled;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i % 13 != 6) garbled += source[i];
  }
  std::size_t found = 0;
  FormatOptions options;
  for (const std::string& text : {source, garbled}) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    Formatter f{text, parse, {}, options};
    for (const SyntaxNode& node : parse.root().descendants()) {
      auto field = zarn_syntax::ast::FieldExpr::cast(node);
      if (!field) continue;
      ++found;
      auto name = field->name_token();
      EXPECT_EQ(exprs_detail::field_name_text(f, NodeRef(node)), name ? name->text() : std::string_view())
          << node.text_range().start;
    }
  }
  EXPECT_GT(found, 100u);
}

// A name or literal operand read from the green tree gives the document
// `format_expr_doc` gives its expression, for every child of every node of
// generated source and of leaves of every literal form (broken ones too);
// and no other child is taken for a leaf.
TEST(FormatSeparators, LeafOperandTextEqualsTheExpressionDoc) {
  std::string text = zarn_bench::generate_source(24 * 1024, 13) +
                     "let a = 0x1F + 1.5e3 - 'c' + \"s\" + #\"raw\"# + true + false + null + x_1;\n"
                     "let b = f(a) + -c + (d) + [e] + g.h + i[0] + j::k;\nlet c = 1 +;\nlet d = (;\n";
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  FormatOptions options;
  Formatter f{text, parse, {}, options};
  std::size_t leaves = 0;
  std::size_t others = 0;
  for (const SyntaxNode& node : parse.root().descendants()) {
    auto children = node.green().children();
    for (std::size_t i = 0; i < children.size(); ++i) {
      if (!children[i].is_node()) continue;
      std::optional<std::string_view> leaf = exprs_detail::leaf_operand_text(children[i]);
      // The same text read as a view of the source at the child's offset.
      const TextSize start = node.text_range().start + node.green().child_offset(i);
      EXPECT_EQ(exprs_detail::leaf_operand_source(f, ChildAt{&children[i], i, start}), leaf) << start;
      auto expr = zarn_syntax::ast::Expr::cast(node.child_node_at(i));
      const bool is_leaf_kind = expr && (expr->kind() == zarn_syntax::ast::Expr::Name ||
                                         expr->kind() == zarn_syntax::ast::Expr::Literal);
      if (!leaf) {
        ++others;
        // A leaf kind refused only for want of its token.
        if (is_leaf_kind) {
          EXPECT_EQ(render_doc(format_expr_doc(f, *expr, 0), options), raw(text, expr->syntax()));
        }
        continue;
      }
      ++leaves;
      ASSERT_TRUE(is_leaf_kind) << node.text_range().start << " child " << i;
      EXPECT_EQ(Doc::text(*leaf), format_expr_doc(f, *expr, 0)) << expr->syntax().text_range().start;
    }
  }
  EXPECT_GT(leaves, 1000u);
  EXPECT_GT(others, 1000u);
}

// A binary expression with no comment inside is collected in one walk
// without frames: the document equals the framed walk's for every such
// binary expression (nested ones too) of generated and commented source,
// long mixed chains, multi-line and missing operands, under a wide and a
// narrow line length.
TEST(FormatSeparators, CommentFreeChainsEqualTheFramedWalk) {
  const std::string texts[] = {
      zarn_bench::generate_source(24 * 1024, 15),
      zarn_test_support::commented_source(12000, 4, false),
      "let a = 1 + 2 * 3 - x.y(z + w) ?? (p || q) && !r << s[t + u] == #{ k: v + 1 }.k;\n"
      "let b = `x\ny` + \"s\" + f(`p\nq` * 2) - [1 + 2, 3 * 4];\n"
      "let c = a + (b + /* c */ d) + e;\nlet d = 1 +;\nlet e = + 2;\n"};
  std::size_t compared = 0;
  for (const std::string& text : texts) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    for (std::size_t width : {std::size_t{100}, std::size_t{20}}) {
      FormatOptions options;
      options.max_line_length = width;
      Formatter f{text, parse, {}, options};
      for (const SyntaxNode& node : parse.root().descendants()) {
        if (!zarn_syntax::ast::BinaryExpr::cast(node)) continue;
        if (parse.trivia.has_comment_within(node.text_range().start, node.text_range().end)) continue;
        ++compared;
        ASSERT_EQ(exprs_detail::comment_free_binary_doc(f, node, 1), exprs_detail::framed_binary_doc(f, node, 1))
            << node.text_range().start;
      }
    }
  }
  EXPECT_GT(compared, 500u);
}

// An operand printed as one text with the operator before it prints what
// the operator's text and the operand's document print one after the
// other: every comment-free binary expression of generated source and of
// chains with long, multi-line, tabbed and wide-character operands renders
// the same with no operand joined, under wide, narrow and tab options and
// at several depths.
TEST(FormatSeparators, JoinedChainOperandsRenderAsTheParts) {
  const std::string texts[] = {
      zarn_bench::generate_source(24 * 1024, 21),
      "let a = alpha_beta_gamma_delta_epsilon_zeta_eta_theta_iota + \"\u00e9\u00e9\u00e9\u00e9\" - 'x' * "
      "`t\tu` / `p\nq`;\n"
      "let b = f(x) + [1, 2] + \"a string literal that is longer than forty bytes\" ?? y.z + `m\nn` + 1;\n"};
  std::size_t compared = 0;
  for (const std::string& text : texts) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    for (std::size_t width : {std::size_t{100}, std::size_t{24}, std::size_t{8}}) {
      for (bool tabs : {false, true}) {
        FormatOptions options;
        options.max_line_length = width;
        options.use_tabs = tabs;
        Formatter f{text, parse, {}, options};
        for (const SyntaxNode& node : parse.root().descendants()) {
          if (!zarn_syntax::ast::BinaryExpr::cast(node)) continue;
          for (std::size_t depth : {std::size_t{0}, std::size_t{3}}) {
            ++compared;
            ASSERT_EQ(render_doc_with_indent(exprs_detail::comment_free_binary_doc(f, node, depth), options, depth),
                      render_doc_with_indent(exprs_detail::comment_free_binary_doc(f, node, depth, 0), options, depth))
                << node.text_range().start << " width " << width;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 1000u);
}

// An interpolation `${x}` of a lone name or literal printed as one text
// renders as its general layout: every interpolated string of generated
// source and of interpolations with semicolons, several statements,
// comments, spaces, empty bodies, line feeds, tabs, wide characters and
// names longer than the line, under wide, narrow and tab options, with
// and without skip directives in the file; and the shortcut is taken.
// Texts next to each other (back-ticks, segments, such interpolations)
// print as one text, which renders and measures as the parts: alone, and
// with the back-ticks in a group at every column up to past the line.
TEST(FormatSeparators, LeafInterpolationsRenderAsTheGeneralLayout) {
  const std::string tail =
      "let a = `v ${x} ${x;} ${ x } ${1.5} ${\"s\"} ${a b} ${} ${x /* c */} ${// c\nx} ${'\t'} ${f(x)} "
      "${\"\u00e9\u00e9\"}`;\n"
      "let b = `${a_name_that_is_longer_than_a_narrow_line} and ${`in ${y}`}`;\n"
      "let c = `\t${x}\tab\u00e9${y}\n  ${z} w\n\t${f(x)}${q}${`${r}\t${s}`}tail`;\nlet d = ``;\nlet e = `${x}`;\n";
  const std::string texts[] = {zarn_bench::generate_source(24 * 1024, 23) + tail,
                               "// zarn-fmt: skip\nlet z = `${q}`;\n" + tail};
  std::size_t compared = 0;
  std::size_t taken = 0;
  for (const std::string& text : texts) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    for (std::size_t width : {std::size_t{100}, std::size_t{12}, std::size_t{4}}) {
      for (bool tabs : {false, true}) {
        FormatOptions options;
        options.max_line_length = width;
        options.use_tabs = tabs;
        Formatter f{text, parse, collect_skip_ranges(parse.root(), text), options};
        for (const SyntaxNode& node : parse.root().descendants()) {
          if (node.kind() == zarn_syntax::SyntaxKind::StringInterpolation &&
              exprs_detail::leaf_interpolation_text(f, node.green(), node.text_range().start)) {
            ++taken;
          }
          auto list = zarn_syntax::ast::StringPartList::cast(node);
          if (!list) continue;
          ++compared;
          const NodeRef place(list->syntax());
          ASSERT_EQ(render_doc_with_indent(exprs_detail::string_parts_doc(f, place, 2, true), options, 2),
                    render_doc_with_indent(exprs_detail::string_parts_doc(f, place, 2, false), options, 2))
              << node.text_range().start << " width " << width;
          // With the back-ticks, in a group after a text of each width up
          // to past the line: the joined texts measure as the parts do.
          for (std::size_t lead = 0; lead <= width + 2; ++lead) {
            auto in_group = [&](bool shortcut) {
              Doc parts = exprs_detail::string_parts_doc(f, NodeRef(list->syntax()), 2, shortcut, "`");
              return render_doc_with_indent(
                  Doc::concat_of(Doc::owned_text(std::string(lead, 'p')),
                                 Doc::group(Doc::concat_of(Doc::text("q"),
                                                           Doc::indent_of(1, Doc::line(), std::move(parts))))),
                  options, 2);
            };
            ASSERT_EQ(in_group(true), in_group(false))
                << node.text_range().start << " width " << width << " lead " << lead;
          }
        }
      }
    }
  }
  EXPECT_GT(compared, 100u);
  EXPECT_GT(taken, 100u);
}

// The token lookups read the green children; the plain walk over the
// direct significant tokens finds the same tokens for every node of
// generated source (comments included) and every token kind.
TEST(FormatSeparators, TokenLookupsEqualTheDirectTokenWalk) {
  std::string text = zarn_bench::generate_source(24 * 1024, 9) + "let a = [1, /* c */ 2,]; // end\nf(x,,);\n";
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  std::size_t found = 0;
  for (const SyntaxNode& node : parse.root().descendants()) {
    for (std::size_t k = 0; k < zarn_syntax::token_kind_count; ++k) {
      auto kind = static_cast<TokenKind>(k);
      PoolList<SyntaxToken> plain;
      for (const SyntaxToken& t : zarn_syntax::direct_significant_tokens(node)) {
        if (t.kind().token_kind() == kind) plain.push_back(t);
      }
      std::optional<SyntaxToken> first = plain.empty() ? std::nullopt : std::optional<SyntaxToken>(plain.front());
      ASSERT_EQ(token(node, kind), first) << zarn_syntax::kind_name(kind) << " in " << node.text_range().start;
      ASSERT_EQ(tokens(node, kind), plain);
      found += plain.size();
    }
  }
  EXPECT_GT(found, 1000u);
}

// The slot ranges of a sequence are lent from one list per thread: a
// sequence gathered while another one's ranges are held gets a list of its
// own, and a list grown past what is kept is not kept.
TEST(FormatSeparators, SlotRangesLentOnePerSequence) {
  {
    SlotRanges outer;
    outer.list().push_back(TextRange{1, 2});
    {
      SlotRanges inner;
      EXPECT_TRUE(inner.list().empty());
      inner.list().push_back(TextRange{3, 4});
    }
    ASSERT_EQ(outer.list().size(), 1u);
    EXPECT_EQ(outer.list()[0], (TextRange{1, 2}));
  }
  {
    SlotRanges kept;
    EXPECT_TRUE(kept.list().empty());
    EXPECT_GT(kept.list().capacity(), 0u);  // the list given back is lent again
    kept.list().resize(SlotRanges::kept_ranges + 1);
  }
  SlotRanges after;
  EXPECT_TRUE(after.list().empty());
  EXPECT_EQ(after.list().capacity(), 0u);
}

}  // namespace
}  // namespace zarn_fmt
