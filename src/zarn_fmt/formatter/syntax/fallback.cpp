// Verbatim tests of statements: each lists the boundaries its layout places
// comments in and reports a comment in any other slot.
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/trivia/comments.h"

#include <initializer_list>
#include <vector>

namespace zarn_fmt {

using zarn_syntax::TriviaStore;

namespace {

// Decides whether a statement or catch clause must be printed as written because of where its
// comments sit. stmt_requires_raw_fallback returns early when the range holds no comment and
// otherwise chooses a test by kind. The tests build boundaries from the tokens and child nodes
// that exist and pass them to outside; when a required part is absent they use any_comment, which
// accepts no gap. Alias and catch clauses are nodes with gaps of their own, so they are tested
// separately from the statement around them.
TriviaBoundary boundary(SyntaxElement left, SyntaxElement right) {
  return TriviaBoundary{std::move(left), std::move(right)};
}

bool any_comment(const TriviaStore& trivia, const SyntaxNode& node) { return trivia.node_has_unowned_comments(node); }

// An empty list means that no gap is accepted, so the plain test gives the answer. Callers may
// therefore leave the list empty when optional parts are absent.
bool outside(const TriviaStore& trivia, const SyntaxNode& node, const std::vector<TriviaBoundary>& placed) {
  if (placed.empty()) return trivia.node_has_unowned_comments(node);
  return trivia.node_has_unowned_comments_outside_boundaries(node, placed);
}

// Other kinds give nullopt, which value_stmt_requires_raw_fallback treats as a statement with no
// accepted gap.
std::optional<SyntaxToken> keyword_of(const ast::Stmt& stmt) {
  if (stmt.kind() == ast::Stmt::Break) return token(stmt.syntax(), TokenKind::BreakKw);
  if (stmt.kind() == ast::Stmt::Return) return token(stmt.syntax(), TokenKind::ReturnKw);
  if (stmt.kind() == ast::Stmt::Throw) return token(stmt.syntax(), TokenKind::ThrowKw);
  return std::nullopt;
}

}  // namespace

bool catch_clause_requires_raw_fallback(const TriviaStore& trivia, const ast::CatchClause& clause) {
  const SyntaxNode& node = clause.syntax();
  if (!range_has_comment(trivia, node.text_range())) return false;
  auto body = clause.body();
  if (!body) return any_comment(trivia, node);
  // With a parenthesised binding the accepted gap runs from `)` to the body; without one it starts
  // at `catch`. A comment inside the parentheses forces verbatim.
  if (auto rparen = token(node, TokenKind::RParen)) return outside(trivia, node, {boundary(*rparen, body->syntax())});
  if (auto kw = token(node, TokenKind::CatchKw)) return outside(trivia, node, {boundary(*kw, body->syntax())});
  return any_comment(trivia, node);
}

bool value_stmt_requires_raw_fallback(const TriviaStore& trivia, const SyntaxNode& stmt,
                                      const std::optional<SyntaxToken>& keyword, const ast::Expr* value) {
  if (!keyword || value == nullptr) return any_comment(trivia, stmt);
  std::vector<TriviaBoundary> placed{boundary(*keyword, value->syntax())};
  if (auto semi = token(stmt, TokenKind::Semicolon)) placed.push_back(boundary(value->syntax(), *semi));
  return outside(trivia, stmt, placed);
}

bool assignment_stmt_requires_raw_fallback(const TriviaStore& trivia, const SyntaxNode& stmt,
                                           const std::optional<SyntaxToken>& name, const ast::Expr* initializer) {
  auto eq = token(stmt, TokenKind::Eq);
  if (!eq || !name) return any_comment(trivia, stmt);
  std::vector<TriviaBoundary> placed{boundary(*name, *eq)};
  if (initializer != nullptr) {
    placed.push_back(boundary(*eq, initializer->syntax()));
    if (auto semi = token(stmt, TokenKind::Semicolon)) placed.push_back(boundary(initializer->syntax(), *semi));
  }
  return outside(trivia, stmt, placed);
}

bool alias_clause_requires_raw_fallback(const TriviaStore& trivia, const ast::AliasClause& clause) {
  const SyntaxNode& node = clause.syntax();
  auto as = token(node, TokenKind::AsKw);
  auto alias = clause.alias_token();
  if (!as || !alias) return any_comment(trivia, node);
  return outside(trivia, node, {boundary(*as, *alias)});
}

bool import_stmt_requires_raw_fallback(const TriviaStore& trivia, const ast::ImportStmt& stmt) {
  auto module = stmt.module();
  auto alias = stmt.alias();
  // The gap between module and alias is the sole one accepted. An import without an alias is
  // verbatim for any comment in its own gaps, and so is one with a comment before the semicolon.
  if (module && alias) {
    if (alias_clause_requires_raw_fallback(trivia, *alias)) return true;
    return outside(trivia, stmt.syntax(), {boundary(module->syntax(), alias->syntax())});
  }
  return any_comment(trivia, stmt.syntax());
}

bool export_stmt_requires_raw_fallback(const TriviaStore& trivia, const ast::ExportStmt& stmt) {
  std::vector<TriviaBoundary> placed;
  if (auto alias = stmt.alias()) {
    if (alias_clause_requires_raw_fallback(trivia, *alias)) return true;
    if (auto target = stmt.target()) placed.push_back(boundary(target->syntax(), alias->syntax()));
  }
  // Without an alias, or with an alias but no target, the list is still empty and any comment in
  // the statement's own gaps counts.
  return outside(trivia, stmt.syntax(), placed);
}

bool stmt_requires_raw_fallback(const TriviaStore& trivia, const ast::Stmt& stmt) {
  const SyntaxNode& node = stmt.syntax();
  if (!range_has_comment(trivia, node.text_range())) return false;
  switch (stmt.kind()) {
    case ast::Stmt::Let: {
      auto s = *stmt.as<ast::LetStmt>();
      auto init = s.initializer();
      // The pointer refers into the local optional, which outlives the call; null stands for a
      // declaration without an initializer.
      return assignment_stmt_requires_raw_fallback(trivia, node, s.name_token(), init ? &*init : nullptr);
    }
    case ast::Stmt::Const: {
      auto s = *stmt.as<ast::ConstStmt>();
      auto init = s.value();
      return assignment_stmt_requires_raw_fallback(trivia, node, s.name_token(), init ? &*init : nullptr);
    }
    case ast::Stmt::Break:
    case ast::Stmt::Return:
    case ast::Stmt::Throw: {
      auto value = ast::nth_child(node, 0);
      return value_stmt_requires_raw_fallback(trivia, node, keyword_of(stmt), value ? &*value : nullptr);
    }
    case ast::Stmt::Continue: {
      auto kw = token(node, TokenKind::ContinueKw);
      auto semi = token(node, TokenKind::Semicolon);
      // Both tokens are needed to bound the gap, so a `continue` without its semicolon accepts no
      // comment.
      if (!kw || !semi) return any_comment(trivia, node);
      return outside(trivia, node, {boundary(*kw, *semi)});
    }
    case ast::Stmt::Expr: {
      auto expr = ast::nth_child(node, 0);
      if (!expr) return any_comment(trivia, node);
      std::vector<TriviaBoundary> placed;
      // Without a semicolon the list stays empty, so a comment in the statement's own gaps forces
      // verbatim. Comments inside the expression belong to the expression's own test.
      if (auto semi = token(node, TokenKind::Semicolon)) placed.push_back(boundary(expr->syntax(), *semi));
      return outside(trivia, node, placed);
    }
    case ast::Stmt::Import:
      return import_stmt_requires_raw_fallback(trivia, *stmt.as<ast::ImportStmt>());
    case ast::Stmt::Export:
      return export_stmt_requires_raw_fallback(trivia, *stmt.as<ast::ExportStmt>());
    case ast::Stmt::Try: {
      auto s = *stmt.as<ast::TryStmt>();
      auto kw = token(node, TokenKind::TryKw);
      auto body = s.body();
      auto clause = s.catch_clause();
      bool own;
      if (!kw || !body) {
        own = any_comment(trivia, node);
      } else {
        std::vector<TriviaBoundary> placed{boundary(*kw, body->syntax())};
        if (clause) placed.push_back(boundary(body->syntax(), clause->syntax()));
        own = outside(trivia, node, placed);
      }
      // The catch clause is tested even when the `try` itself is incomplete, because a comment in
      // the clause's gaps is not seen by the test of the statement node.
      return own || (clause && catch_clause_requires_raw_fallback(trivia, *clause));
    }
  }
  // Reached by kinds without a case above, and by then a comment is known to lie in the range.
  // Verbatim printing keeps that comment where no boundaries are described.
  return true;
}

}  // namespace zarn_fmt
