// The statement level: statement lists, `let`, `const`, jumps, `try`,
// `import`, `export`, expression statements and the terminating `;`.
#include "zarn_syntax/parser/parser.h"

#include "zarn_base/assert.h"

#include <algorithm>

namespace zarn_syntax::parser {

// Builds the whole tree: the item list becomes the child of a root node that spans 0 to
// `text_len_`, whatever range the items cover. The parser's stack is emptied afterwards, so the
// returned node is the only result left to the caller.
zarn_tree::GreenNode Parser::parse_root() {
  Mark m = mark();
  // With no terminator the list runs to the end of the tokens, so a stray `}` is handed to
  // `parse_item` instead of ending the parse. Passing false leaves `function_depth_` alone, which
  // lets top-level exports through.
  parse_statement_list_with_range(SyntaxKind::RootItemList, 0, std::nullopt, false);
  finish_node_with_range(SyntaxKind::Root, 0, text_len_, m);
  ZARN_DEBUG_ASSERT(trivia_pos_ == tokens_.size(), "every trivia token lands in the tree");
  // The node must be shared before the stack that holds it is cleared.
  zarn_tree::GreenNode root = builder_.share(stack_.back().green);
  stack_.clear();
  stack_children_ = 0;
  return root;
}

// Parses items until the terminator or the end of the text. The terminator itself is not consumed;
// that is left to the caller.
void Parser::parse_statement_list_with_range(SyntaxKind kind, TextSize start,
                                             std::optional<TokenKind> terminator,
                                             bool is_block) {
  // `parse_export_stmt` reads this depth to reject exports inside blocks.
  if (is_block) ++function_depth_;
  Mark m = mark();
  while (auto k = peek()) {
    if (terminator && *k == *terminator) break;
    const std::uint32_t before = next_sig_;
    parse_item();
    // Every item takes at least one token; should one ever take none, the
    // token is wrapped here so the list still moves on.
    if (next_sig_ == before && peek()) unexpected_token_error();
  }
  if (is_block && function_depth_ > 0) --function_depth_;
  TextSize end = next_significant_offset();
  // The `max` stops the range from inverting: a start of 10 with an end of 8 gives the empty range
  // 10..10.
  finish_node_with_range(kind, start, std::max(start, end), m);
}

// Chooses the rule from one token, except that `private` counts only when `fn` follows. Anything
// unmatched falls through to an expression statement.
void Parser::parse_item() {
  auto k = peek();
  if (k == TokenKind::FnKw || (k == TokenKind::PrivateKw && nth(1) == TokenKind::FnKw)) {
    parse_fn_item();
  } else if (k == TokenKind::LetKw) {
    parse_let_stmt();
  } else if (k == TokenKind::ConstKw) {
    parse_const_stmt();
  } else if (k == TokenKind::ContinueKw) {
    // `continue` takes no value, so `continue 1;` reports a missing `;` and `1;` is parsed as the
    // next item.
    parse_jump_stmt(SyntaxKind::ContinueStmt, false);
  } else if (k == TokenKind::BreakKw) {
    parse_jump_stmt(SyntaxKind::BreakStmt, true);
  } else if (k == TokenKind::ReturnKw) {
    parse_jump_stmt(SyntaxKind::ReturnStmt, true);
  } else if (k == TokenKind::ThrowKw) {
    parse_jump_stmt(SyntaxKind::ThrowStmt, true);
  } else if (k == TokenKind::TryKw) {
    parse_try_stmt();
  } else if (k == TokenKind::ImportKw) {
    parse_import_stmt();
  } else if (k == TokenKind::ExportKw) {
    parse_export_stmt();
  } else {
    parse_expr_stmt();
  }
}

// Ends a statement without ever skipping a foreign token. In `let a let b` the error is recorded
// before the second `let`, which then starts its own item. A `}` stays in place for the enclosing
// list to stop at.
void Parser::finish_statement(bool semicolon_optional) {
  auto k = peek();
  if (k == TokenKind::Semicolon) {
    bump();
  } else if (!k || *k == TokenKind::RBrace || semicolon_optional) {
    // Nothing to take: the end of the text or of a block ends the statement.
  } else {
    missing_error(SyntaxErrorCode::ExpectedSemicolonToTerminateStatement);
  }
}

void Parser::parse_let_stmt() {
  Mark m = mark();
  bump();  // let
  if (at(TokenKind::Ident)) {
    bump();
  } else {
    missing_error("expected identifier after `let`");
  }
  if (at(TokenKind::Eq)) {
    bump();
    parse_expr(0);
  }
  finish_statement(false);
  finish_node(SyntaxKind::LetStmt, m);
}

void Parser::parse_const_stmt() {
  Mark m = mark();
  bump();  // const
  if (at(TokenKind::Ident)) {
    bump();
  } else {
    missing_error("expected constant name after `const`");
  }
  if (at(TokenKind::Eq)) {
    bump();
  } else {
    missing_error(SyntaxErrorCode::ExpectedEqInConstStatement);
  }
  // Checked before `parse_expr` to give a specific error. A missing `=` takes no token, so `const
  // A;` reports both the `=` and the value.
  if (!peek() || at_any({TokenKind::Semicolon, TokenKind::RBrace})) {
    missing_error(SyntaxErrorCode::ExpectedConstantValue);
  } else {
    parse_expr(0);
  }
  finish_statement(false);
  finish_node(SyntaxKind::ConstStmt, m);
}

void Parser::parse_jump_stmt(SyntaxKind kind, bool takes_value) {
  Mark m = mark();
  bump();  // the keyword
  if (takes_value && peek() && !at_any({TokenKind::Semicolon, TokenKind::RBrace})) parse_expr(0);
  finish_statement(false);
  finish_node(kind, m);
}

void Parser::parse_try_stmt() {
  Mark m = mark();
  bump();  // try
  parse_required_block("expected block after `try`");
  if (at(TokenKind::CatchKw)) {
    Mark c = mark();
    bump();
    // The binding is optional as a whole, but once `(` is seen a name or `_` and the `)` are
    // expected.
    if (at(TokenKind::LParen)) {
      bump();
      if (at_any({TokenKind::Ident, TokenKind::Underscore})) {
        bump();
      } else {
        missing_error("expected binding in `catch` clause");
      }
      expect_token(TokenKind::RParen, "expected `)` after `catch` binding");
    }
    parse_required_block("expected block after `catch`");
    finish_node(SyntaxKind::CatchClause, c);
  } else {
    missing_error(SyntaxErrorCode::ExpectedCatchClauseAfterTry);
  }
  finish_node(SyntaxKind::TryStmt, m);
}

void Parser::parse_import_stmt() {
  Mark m = mark();
  bump();  // import
  if (!peek() || at_any({TokenKind::Semicolon, TokenKind::RBrace})) {
    missing_error(SyntaxErrorCode::ExpectedModulePathAfterImport);
  } else {
    parse_expr(0);
  }
  if (at(TokenKind::AsKw)) parse_alias_clause();
  finish_statement(false);
  finish_node(SyntaxKind::ImportStmt, m);
}

void Parser::parse_alias_clause() {
  Mark m = mark();
  bump();  // as
  if (at_any({TokenKind::Ident, TokenKind::GlobalKw})) {
    bump();
  } else {
    missing_error(SyntaxErrorCode::ExpectedAliasAfterAs);
  }
  finish_node(SyntaxKind::AliasClause, m);
}

void Parser::parse_export_stmt() {
  // Read before `export` is consumed, so the placement error points at the start of the statement.
  TextSize began = current_offset();
  Mark m = mark();
  bump();  // export
  if (function_depth_ != 0) {
    add_error(SyntaxErrorCode::InvalidExportPlacement,
              TextRange::empty_at(began));
  }
  // Must precede the `at_expr_start` test, which also accepts identifiers. Only the name is taken,
  // so `export a + b` reports a missing `;` at the `+`.
  if (at(TokenKind::Ident)) {
    bump_wrapped(SyntaxKind::NameExpr);
    if (at(TokenKind::AsKw)) parse_alias_clause();
    finish_statement(false);
  } else if (at_any({TokenKind::LetKw, TokenKind::ConstKw})) {
    if (at(TokenKind::LetKw)) {
      parse_let_stmt();
    } else {
      parse_const_stmt();
    }
    // The nested statement has already run `finish_statement`. The alias is still parsed, which
    // keeps its tokens inside the export node and gives the error a range.
    if (at(TokenKind::AsKw)) {
      parse_alias_clause();
      add_error("exported `let`/`const` declarations cannot be renamed with `as`",
                stack_.back().range);
    }
  } else if (at_expr_start()) {
    parse_expr(0);
    // The top of the stack is still the expression here; `finish_statement` may push further
    // entries, so the range is read first.
    add_error(SyntaxErrorCode::InvalidExportTargetShape,
              stack_.back().range);
    finish_statement(false);
  } else {
    missing_error(SyntaxErrorCode::ExpectedExportTargetAfterExport);
    finish_statement(false);
  }
  finish_node(SyntaxKind::ExportStmt, m);
}

void Parser::parse_expr_stmt() {
  Mark m = mark();
  parse_expr(0);
  bool optional = false;
  // Looks at the node `parse_expr` just left on top of the stack. Expressions that normally end in
  // a block need no `;`, so `if a {} b` passes while `a b` is an error.
  if (auto kind = stack_.back().node_kind) {
    optional = *kind == SyntaxKind::IfExpr || *kind == SyntaxKind::SwitchExpr ||
               *kind == SyntaxKind::WhileExpr || *kind == SyntaxKind::LoopExpr ||
               *kind == SyntaxKind::ForExpr || *kind == SyntaxKind::BlockExpr;
  }
  finish_statement(optional);
  finish_node(SyntaxKind::ExprStmt, m);
}

}  // namespace zarn_syntax::parser
