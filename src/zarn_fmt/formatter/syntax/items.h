// Statements, blocks, the alias and catch clauses, function definitions,
// and the verbatim tests that decide when a statement keeps its source
// text because its layout could not place one of its comments.
#pragma once

#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/syntax/node_ref.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/trivia.h"

#include <cstddef>
#include <optional>
#include <string_view>

namespace zarn_fmt {

namespace ast = zarn_syntax::ast;

/// Blocks nested deeper than this print verbatim (their text is kept as
/// written), so formatting never recurses without bound.
inline constexpr std::size_t max_block_depth = 200;

/// One item of a statement list at `depth` (the number of enclosing
/// blocks): verbatim when skipped or when the verbatim test holds, else the
/// statement or function layout. Never begins or ends with a line break.
Doc format_item(const Formatter& f, const ast::Item& item, std::size_t depth);
Doc format_item(const Formatter& f, const NodeRef& item, std::size_t depth);

/// One statement at `depth`.
Doc format_stmt(const Formatter& f, const ast::Stmt& stmt, std::size_t depth);
Doc format_stmt(const Formatter& f, const NodeRef& stmt, std::size_t depth);

/// The `;` part of the statement at `stmt`: `Nil` without a `;` token;
/// with a value (its child `value`, empty without one) and a comment in
/// the statement (`commented`), the comments between the value and `;`
/// before it.
Doc statement_semicolon_doc(const Formatter& f, const NodeRef& stmt, const ChildAt& value, bool commented);

/// Head, then the tail after `separator`, breaking before the tail (one
/// level deeper) when it does not fit and renders on one line by itself.
Doc format_statement_tail_doc(const FormatOptions& options, Doc head, DocLiteral separator, Doc tail,
                              std::size_t depth);


/// A block with its braces at `depth` (its items stand at depth + 1).
Doc format_block_doc(const Formatter& f, const ast::BlockExpr& block, std::size_t depth);
Doc format_block_doc(const Formatter& f, const NodeRef& block, std::size_t depth);
/// The items of a block's list without braces, at the items' own depth.
Doc format_block_item_list_body_doc(const Formatter& f, const ast::BlockItemList& list, std::size_t depth);

/// `as` and the alias name.
Doc format_alias_clause_doc(const Formatter& f, const ast::AliasClause& clause);
/// `catch (binding)` and the block, at the `try` statement's depth.
Doc format_catch_clause_doc(const Formatter& f, const ast::CatchClause& clause, std::size_t depth);
Doc format_catch_clause_doc(const Formatter& f, const NodeRef& clause, std::size_t depth);

// Verbatim tests: true when the statement holds a comment outside the
// boundaries its layout places.
bool stmt_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const ast::Stmt& stmt);
/// The same for the statement of kind `kind` at `stmt`, read from the
/// place's children for the statements with a value.
bool stmt_requires_raw_at(const Formatter& f, const NodeRef& stmt, ast::Stmt::Kind kind);
bool value_stmt_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& stmt,
                                      const std::optional<SyntaxToken>& keyword, const ast::Expr* value);
bool assignment_stmt_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const SyntaxNode& stmt,
                                           const std::optional<SyntaxToken>& name, const ast::Expr* initializer);
bool import_stmt_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const ast::ImportStmt& stmt);
bool export_stmt_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const ast::ExportStmt& stmt);
bool alias_clause_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const ast::AliasClause& clause);
bool catch_clause_requires_raw_fallback(const zarn_syntax::TriviaStore& trivia, const ast::CatchClause& clause);

}  // namespace zarn_fmt
