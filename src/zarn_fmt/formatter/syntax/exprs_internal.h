// Helpers shared by the expression layouts (dispatch, lists, access
// expressions, operator chains, control flow); not used outside them.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_syntax/ast/ast.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt::exprs_detail {

namespace ast = zarn_syntax::ast;

/// The comments of the node's slot named by (left, right); an empty gap
/// when the boundary names no slot. Its blank-line count is only right when
/// the gap holds a comment (use `slot_gap_of` where blank lines matter).
GapTrivia gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left, const SyntaxElement& right);
/// The node's slot gap named by (left, right), blank lines included.
GapTrivia slot_gap_of(const Formatter& f, const SyntaxNode& node, const SyntaxElement& left,
                      const SyntaxElement& right);

/// The gap of the slot between the neighbouring children `left` and
/// `right` of the place `node`; an empty gap when they name no slot.
inline GapTrivia place_gap(const Formatter& f, const NodeRef& node, const ChildAt& left, const ChildAt& right) {
  auto gap = PlaceSlots{f, node}.gap(left, right);
  return gap ? std::move(*gap) : GapTrivia{};
}

/// The tight separator of a gap (nothing without comments).
inline Doc tight(const Formatter& f, const GapTrivia& gap, bool space_if_inline) {
  return tight_comment_gap_from_gap(f.source, gap, space_if_inline);
}

/// A gap is empty when it holds no comment and no blank line.
inline bool gap_is_empty(const GapTrivia& gap) { return !gap.has_comments() && gap.blank_lines_after == 0; }

/// The verbatim text of a node as a document.
Doc raw_doc(const Formatter& f, const SyntaxNode& node);

/// The child expression's document, or an empty text when it is absent.
Doc expr_or_empty(const Formatter& f, const std::optional<ast::Expr>& expr, std::size_t depth);

/// One list item per expression child of `list`, each formatted at
/// `depth`.
ListItems expr_items(const Formatter& f, const NodeRef& list, std::size_t depth);
/// One list item per field of `list`, each formatted at `depth`.
ListItems object_field_items(const Formatter& f, const NodeRef& list, std::size_t depth);

/// `doc_renders_single_line`, answered without a render for a lone text
/// (which renders as itself) or nothing.
bool renders_single_line(const Formatter& f, const Doc& doc, std::size_t depth);

/// Characters (Unicode scalar values) of a UTF-8 text.
std::size_t char_count(std::string_view text);

/// The first direct significant token of `node` whose kind is `a` or `b`.
std::optional<SyntaxToken> token_of_either(const SyntaxNode& node, TokenKind a, TokenKind b);

/// A block (with braces) and a statement or function, formatted by the
/// statement half of the formatter.
Doc block_doc(const Formatter& f, const ast::BlockExpr& block, std::size_t depth);
Doc block_doc(const Formatter& f, const NodeRef& block, std::size_t depth);
Doc item_doc(const Formatter& f, const ast::Item& item, std::size_t depth);
Doc item_doc(const Formatter& f, const NodeRef& item, std::size_t depth);

/// The option set of the separators between a block and what follows it
/// on the same line (`} else`, `} while`): one space, or the comments with
/// at least one line break and the blank lines kept.
inline GapSeparatorOptions block_follow_separator() {
  return GapSeparatorOptions{
      .inline_text = " ", .min_newlines = 1, .line_breaks = true, .attach_to_next = true, .newline_after = true};
}

/// The doc of a call, index, field or path whose receiver (callee, base)
/// is already formatted as `inner`.
Doc finish_call_doc(const Formatter& f, const NodeRef& call, Doc inner, std::size_t depth);
Doc finish_index_doc(const Formatter& f, const NodeRef& index, Doc inner, std::size_t depth);
Doc finish_field_doc(const Formatter& f, const NodeRef& field, Doc inner);
/// The text of a field expression's `name_token()` (empty without one),
/// read from its green children as a view of the text being formatted.
std::string_view field_name_text(const Formatter& f, const NodeRef& field);
Doc finish_path_doc(const Formatter& f, const NodeRef& path, Doc inner);

/// The texts one after another as one text, joined without the heap when
/// they are short (a name behind its `.`, an operator between its spaces).
Doc joined_text(std::string_view first, std::string_view second, std::string_view third = {},
                std::string_view fourth = {});
/// `joined_text` of the pieces, handed as a view of the text being
/// formatted when it reads the same from offset `at` (code written as the
/// formatter prints it).
Doc source_or_joined(const Formatter& f, TextSize at, std::string_view first, std::string_view second,
                     std::string_view third = {});

/// The green child indices of the parts of a binary expression as its
/// accessors give them (`lhs`, `operator_token`, `rhs`; the child count for
/// a part that is absent), found in one pass over its green children:
/// every binary expression of a chain asks for all three.
struct BinaryPartIndices {
  std::size_t lhs;
  std::size_t rhs;
  std::size_t op;
};
BinaryPartIndices binary_part_indices(const SyntaxNode& node);
BinaryPartIndices binary_part_indices(const zarn_tree::GreenNode& node);

/// The text of the token a name (`name`) or literal expression's green
/// node holds (what `NameExpr::token` or `LiteralExpr::token` gives); none
/// without one.
std::optional<std::string_view> leaf_token_text(const zarn_tree::GreenNode& green, bool name);
/// For a child that is a name or literal expression, the text whose
/// `Doc::text` is what `format_expr_doc` gives it at the current nesting,
/// read without a cursor; none for any other child, a leaf without its
/// token, or past the nesting bound (then it prints verbatim).
std::optional<std::string_view> leaf_operand_text(const zarn_tree::GreenElement& child);

/// `expr_requires_raw_fallback` for the expression of kind `kind` at
/// `node`: a cursor is only made for the expressions that can need the
/// test's full answer (those with a comment inside, and the few with two
/// blocks).
bool requires_raw_at(const Formatter& f, const NodeRef& node, ast::Expr::Kind kind);
/// `closure_params_require_raw` over the slots of a parameter list's place.
bool closure_params_require_raw_at(const PlaceSlots& slots);
/// The expression kind of a child or place; none for any other.
std::optional<ast::Expr::Kind> expr_kind(const zarn_tree::GreenElement& element);
std::optional<ast::Expr::Kind> expr_kind(const NodeRef& node);

/// `leaf_operand_text` for the child `child`, as a view of the text being
/// formatted.
std::optional<std::string_view> leaf_operand_source(const Formatter& f, const ChildAt& child);

/// The two ways `format_binary_doc` lays out a binary expression: a chain
/// collected in one walk, for an expression with no comment inside (where
/// the other way gives the same document), and the walk with a frame per
/// expression whose operator has comments, for any expression.
/// Operands printed as one text with the operator before them at most this
/// long (names and literals, for the most part); a chain's text is the
/// same for every limit.
constexpr std::size_t max_joined_operand = 40;
Doc comment_free_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth,
                            std::size_t max_joined = max_joined_operand);
Doc comment_free_binary_doc(const Formatter& f, const NodeRef& binary, std::size_t depth,
                            std::size_t max_joined = max_joined_operand);
Doc framed_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth);

/// Whether a binary expression holds a comment next to its operator.
bool binary_has_operator_comments(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& binary);

/// The text `x` of an interpolation `${x}` whose only statement is a name
/// or literal, laid out as it stands; none for any other (or one with a
/// comment, or under skip directives). `start` is its offset.
std::optional<std::string_view> leaf_interpolation_text(const Formatter& f, const zarn_tree::GreenNode& interpolation,
                                                        TextSize start);
/// `format_string_part_list_body_doc`; with `leaf_shortcut`, such an
/// interpolation prints as the one text `${x}`, which renders as its
/// general layout does, and texts next to each other print as one text.
/// A `quote` stands before and after the parts.
Doc string_parts_doc(const Formatter& f, const NodeRef& list, std::size_t depth, bool leaf_shortcut,
                     DocLiteral quote = DocLiteral(""));


/// The elements of a switch pattern list in order: the pattern expressions
/// and the `_` tokens (a `_` can stand among other patterns, `_ | 3`).
PoolList<SyntaxElement> switch_pattern_elements(const ast::SwitchPatternList& list);
/// The list is `_` alone.
bool is_lone_wildcard(const PoolList<SyntaxElement>& elements);
/// The pattern list holds comments its layout cannot place.
bool patterns_require_raw(const Formatter& f, const ast::SwitchPatternList& list);
bool patterns_require_raw_at(const Formatter& f, const NodeRef& list);
/// Whether a switch arm prints as written: a comment lies in a gap its
/// layout does not re-emit (through cursors, and over the arm's place).
bool arm_requires_raw(const Formatter& f, const ast::SwitchArm& arm);
bool arm_requires_raw_at(const Formatter& f, const NodeRef& arm);

}  // namespace zarn_fmt::exprs_detail
