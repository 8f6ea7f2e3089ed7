// Error recovery shared by the grammar rules: missing parts, unexpected
// tokens, skipping to a stop token, and the nesting limit.
#include "zarn_syntax/parser/parser.h"

#include "zarn_base/assert.h"

namespace zarn_syntax::parser {

namespace {

constexpr TokenSet openers = {TokenKind::LParen,   TokenKind::LBracket,  TokenKind::QuestionBracket,
                              TokenKind::LBrace,   TokenKind::HashBrace, TokenKind::InterpolationStart};
constexpr TokenSet closers = {TokenKind::RParen, TokenKind::RBracket, TokenKind::RBrace};

constexpr TokenSet expr_start = {
    TokenKind::Ident,      TokenKind::Int,       TokenKind::Float,      TokenKind::String,
    TokenKind::RawString,  TokenKind::BacktickString, TokenKind::Backtick, TokenKind::Char,
    TokenKind::IfKw,       TokenKind::SwitchKw,  TokenKind::DoKw,       TokenKind::WhileKw,
    TokenKind::LoopKw,     TokenKind::ForKw,     TokenKind::GlobalKw,   TokenKind::ThisKw,
    TokenKind::TrueKw,     TokenKind::FalseKw,   TokenKind::FnPtrKw,    TokenKind::CallKw,
    TokenKind::CurryKw,    TokenKind::IsSharedKw, TokenKind::IsDefFnKw, TokenKind::IsDefVarKw,
    TokenKind::TypeOfKw,   TokenKind::PrintKw,   TokenKind::DebugKw,    TokenKind::EvalKw,
    TokenKind::LParen,     TokenKind::LBrace,    TokenKind::LBracket,   TokenKind::HashBrace,
    TokenKind::Plus,       TokenKind::Minus,     TokenKind::Pipe,       TokenKind::PipePipe,
    TokenKind::Bang};

}  // namespace

bool Parser::at_expr_start() const { return expr_start.contains(peek()); }

void Parser::expect_token(TokenKind kind, ErrorText error) {
  if (at(kind)) {
    bump();
  } else {
    missing_error(error);
  }
}

void Parser::missing_error(ErrorText error) {
  TextSize offset = current_offset();
  add_error(error, TextRange::empty_at(offset));
  push_empty_error(offset);
}

void Parser::unexpected_token_error() {
  ZARN_ASSERT(peek().has_value(), "unexpected token should be present");
  Mark m = mark();
  bump();
  add_error(SyntaxErrorCode::ExpectedExpression, stack_.back().range);
  finish_node(SyntaxKind::Error, m);
}

void Parser::recovery_skip(TokenSet stop) {
  while (auto k = peek()) {
    if (stop.contains(*k)) break;
    bump_wrapped(SyntaxKind::Error);
  }
}

void Parser::parse_required_block(ErrorText error) {
  if (at(TokenKind::LBrace)) {
    parse_block_expr();
  } else {
    missing_error(error);
  }
}

void Parser::nesting_too_deep(bool block_only) {
  if (!peek()) {
    missing_error(nesting_too_deep_message);
    return;
  }
  // Take the construct ahead without descending into it: a balanced
  // bracket group (a block alone when `block_only`), or for an expression
  // everything up to a `;`, `,` or closer that is not inside brackets. At
  // least one token is always taken, so every caller's loop progresses.
  Mark m = mark();
  std::size_t depth = 0;
  while (auto k = peek()) {
    bool stop_kind = *k == TokenKind::Semicolon || *k == TokenKind::Comma || closers.contains(*k);
    if (mark() > m && depth == 0 && stop_kind) break;
    bump();
    if (openers.contains(*k)) {
      ++depth;
    } else if (closers.contains(*k) && depth > 0) {
      --depth;
    }
    if (depth == 0 && (block_only || stop_kind)) break;
  }
  add_error(nesting_too_deep_message,
            TextRange{stack_[m].range.start, stack_.back().range.end});
  finish_node(SyntaxKind::Error, m);
}

}  // namespace zarn_syntax::parser
