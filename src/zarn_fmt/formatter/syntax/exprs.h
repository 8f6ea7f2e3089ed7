// Expression formatting: the single entry through which statements, items
// and lists format the expressions they hold, the group builders the whole
// formatter shares, and the layouts of bracketed lists, back-tick strings,
// access expressions, operator chains and control-flow forms. Every rule is
// a free function taking the `Formatter` first; `depth` is the number of
// enclosing blocks, the base indentation of trial renders.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_fmt/formatter/syntax/node_ref.h"
#include "zarn_syntax/ast/ast.h"

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt {

// ---------------------------------------------------------------------------
// Dispatch and group builders.

/// The expression's document at `depth`. An expression holding a comment
/// its layout cannot place prints verbatim. Never fails. Chains of field
/// accesses, calls, indexes, paths, unary operators, binary operators and
/// `else if` arms are walked without recursion, so any length is safe.
Doc format_expr_doc(const Formatter& f, const zarn_syntax::ast::Expr& expr, std::size_t depth);
/// The same for the expression at `expr`.
Doc format_expr_doc(const Formatter& f, const NodeRef& expr, std::size_t depth);

/// Group(head, Indent(1, SoftLine, suffix)): the suffix sticks to the head
/// when it fits, else moves to the next line one level deeper.
Doc group_tight_suffix_doc(Doc head, Doc suffix);
/// Group(head, Indent(1, Line, Text(text), suffix)).
Doc group_spaced_suffix_doc(Doc head, std::string text, Doc suffix);
/// Group(Text(keyword), Indent(1, Line, body)).
Doc group_keyword_clause_doc(std::string_view keyword, Doc body);

/// True when the expression must print verbatim (a comment in a gap its
/// layout does not own).
bool expr_requires_raw_fallback(const Formatter& f, const zarn_syntax::ast::Expr& expr);

// ---------------------------------------------------------------------------
// Bracketed lists and back-tick strings.

/// What the caller of `format_delimited_node_doc` says about the brackets.
struct DelimitedNodeShape {
  DocLiteral open;
  DocLiteral close;
  /// The list node, or the expression node holding the brackets.
  const NodeRef& node;
  TokenKind open_kind = TokenKind::LParen;
  TokenKind close_kind = TokenKind::RParen;
};

/// One line when the list holds no comment or blank line, no item breaks
/// alone and its one-line text is short enough; else one item per line.
/// `items` are children of `shape.node`.
Doc format_delimited_node_doc(const Formatter& f, const DelimitedNodeShape& shape, ListItems items, bool is_object);
/// The parenthesised parameter list; `Doc::literal("()")` when `params` is
/// null (a function without one in broken text).
Doc format_params_doc(const Formatter& f, const zarn_syntax::ast::ParamList* params);
Doc format_params_doc(const Formatter& f, const NodeRef& params);
Doc format_array_item_list_doc(const Formatter& f, const NodeRef& list, std::size_t depth);
Doc format_object_field_doc(const Formatter& f, const zarn_syntax::ast::ObjectField& field, std::size_t depth);
Doc format_object_field_doc(const Formatter& f, const NodeRef& field, std::size_t depth);
/// The fields between the braces (range formatting of the bare list).
Doc format_object_field_list_body_doc(const Formatter& f, const zarn_syntax::ast::ObjectFieldList& list,
                                      std::size_t depth);
/// The body of a list whose brackets belong to the caller.
Doc format_comma_separated_body_doc(const Formatter& f, const NodeRef& list, ListItems items);
/// The parts of a back-tick string between its back-ticks.
Doc format_string_part_list_body_doc(const Formatter& f, const zarn_syntax::ast::StringPartList& list,
                                     std::size_t depth);
/// The statements of one interpolation between `${` and `}`.
Doc format_interpolation_item_list_body_doc(const Formatter& f, const zarn_syntax::ast::InterpolationItemList& list,
                                            std::size_t depth);
Doc format_interpolation_item_list_body_doc(const Formatter& f, const NodeRef& list, std::size_t depth);

// ---------------------------------------------------------------------------
// Access expressions.

Doc format_arg_list_doc(const Formatter& f, const NodeRef& args, std::size_t depth);

// ---------------------------------------------------------------------------
// Operator chains.

/// A binary expression: flattened into one chain of operands and operators,
/// on one line when it fits, else every operator starting a line one level
/// deeper. Iterative over nested binary expressions.
Doc format_binary_doc(const Formatter& f, const SyntaxNode& binary, std::size_t depth);
Doc format_binary_doc(const Formatter& f, const NodeRef& binary, std::size_t depth);

// ---------------------------------------------------------------------------
// Control-flow forms.

Doc format_if_expr_doc(const Formatter& f, const zarn_syntax::ast::IfExpr& expr, std::size_t depth);
Doc format_if_expr_doc(const Formatter& f, const NodeRef& expr, std::size_t depth);
Doc format_else_branch_doc(const Formatter& f, const zarn_syntax::ast::ElseBranch& branch, std::size_t depth);
Doc format_switch_arm_doc(const Formatter& f, const NodeRef& arm, std::size_t depth);
Doc format_switch_patterns_doc(const Formatter& f, const NodeRef& patterns, std::size_t depth);
/// The arms between the braces (range formatting of the bare list).
Doc format_switch_arm_list_body_doc(const Formatter& f, const zarn_syntax::ast::SwitchArmList& list, std::size_t depth);
Doc format_do_condition_doc(const Formatter& f, const zarn_syntax::ast::DoCondition& condition, std::size_t depth);
Doc format_do_condition_doc(const Formatter& f, const NodeRef& condition, std::size_t depth);
/// `_` when `bindings` is null.
Doc format_for_bindings_doc(const Formatter& f, const zarn_syntax::ast::ForBindings* bindings);
Doc format_for_bindings_doc(const Formatter& f, const NodeRef& bindings);
/// `||` when `params` is null.
Doc format_closure_params_doc(const Formatter& f, const zarn_syntax::ast::ClosureParamList* params);
Doc format_closure_params_doc(const Formatter& f, const NodeRef& params);

}  // namespace zarn_fmt
