// Function definitions: the optional `private`, the name group (plain name
// or typed method) and the parameter list.
#include "zarn_syntax/parser/parser.h"

namespace zarn_syntax::parser {

namespace {

constexpr TokenSet param_tokens = {TokenKind::Ident, TokenKind::Underscore, TokenKind::ThisKw};

}  // namespace

void Parser::parse_fn_item() {
  if (function_depth_ != 0) {
    add_error("functions can only be defined at global level",
              TextRange::empty_at(current_offset()));
  }
  Mark m = mark();
  if (at(TokenKind::PrivateKw)) bump();
  bump();  // fn

  auto method_name = [this] {
    if (at(TokenKind::Ident)) {
      bump();
    } else {
      missing_error("expected method name after `.` in typed method definition");
    }
  };
  if (at(TokenKind::Ident)) {
    bool typed = nth(1) == TokenKind::Dot;
    bump();
    if (typed) {
      bump();  // .
      method_name();
    }
  } else if (at(TokenKind::String)) {
    bump();
    if (at(TokenKind::Dot)) {
      bump();
      method_name();
    } else {
      missing_error("expected `.` after typed method receiver");
    }
  } else {
    missing_error("expected function name after `fn`");
  }

  parse_param_list();
  parse_required_block("expected function body after parameter list");
  finish_node(SyntaxKind::FnItem, m);
}

void Parser::parse_param_list() {
  Mark m = mark();
  if (!at(TokenKind::LParen)) {
    missing_error("expected `(` after function name");
    finish_node(SyntaxKind::ParamList, m);
    return;
  }
  bump();
  while (auto k = peek()) {
    if (*k == TokenKind::RParen) break;
    if (param_tokens.contains(*k)) {
      bump();
    } else {
      missing_error("expected parameter name");
      recovery_skip({TokenKind::Comma, TokenKind::RParen, TokenKind::LBrace, TokenKind::Semicolon});
    }
    if (at(TokenKind::Comma)) {
      bump();
    } else if (at_any(param_tokens)) {
      missing_error("expected `,` between parameters");
    } else {
      break;
    }
  }
  expect_token(TokenKind::RParen, "expected `)` after parameters");
  finish_node(SyntaxKind::ParamList, m);
}

}  // namespace zarn_syntax::parser
