// Function definitions: the optional `private`, the name group (plain name
// or typed method) and the parameter list.
#include "zarn_syntax/parser/parser.h"

namespace zarn_syntax::parser {

// The cursor must be at `fn`, or at `private` followed by `fn`. A definition inside another
// function is reported but parsed in full, and a missing name does not stop the parameters and
// body from being parsed.
void Parser::parse_fn_item() {
  if (function_depth_ != 0) {
    add_error(SyntaxErrorCode::FunctionsMustBeDefinedAtGlobalLevel,
              TextRange::empty_at(current_offset()));
  }
  Mark m = mark();
  if (at(TokenKind::PrivateKw)) bump();
  bump();  // fn

  auto method_name = [this] {
    if (at(TokenKind::Ident)) {
      bump();
    } else {
      missing_error(SyntaxErrorCode::ExpectedMethodNameAfterTypedMethodDefinition);
    }
  };
  if (at(TokenKind::Ident)) {
    // Looked up before the `bump`, while the name is still token 0. With a dot next, the name is a
    // method's receiver type; without one it is the function's own name.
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
      missing_error(SyntaxErrorCode::ExpectedDotAfterTypedMethodReceiver);
    }
  } else {
    missing_error(SyntaxErrorCode::ExpectedFunctionNameAfterFn);
  }

  parse_param_list();
  parse_required_block("expected function body after parameter list");
  finish_node(SyntaxKind::FnItem, m);
}

void Parser::parse_param_list() {
  Mark m = mark();
  // Takes no token, so in `fn f { }` the caller still finds the body at `{`.
  if (!at(TokenKind::LParen)) {
    missing_error(SyntaxErrorCode::ExpectedOpenParenAfterFunctionName);
    finish_node(SyntaxKind::ParamList, m);
    return;
  }
  bump();
  while (auto k = peek()) {
    if (*k == TokenKind::RParen) break;
    if (param_tokens.contains(*k)) {
      bump();
    } else {
      missing_error(SyntaxErrorCode::ExpectedParameterName);
      // Stopping at `{` saves the body when the closing parenthesis is missing, and stopping at
      // `,` lets the next parameter parse.
      recovery_skip({TokenKind::Comma, TokenKind::RParen, TokenKind::LBrace, TokenKind::Semicolon});
    }
    if (at(TokenKind::Comma)) {
      bump();
    } else if (at_any(param_tokens)) {
      missing_error(SyntaxErrorCode::ExpectedCommaBetweenParameters);
    } else {
      break;
    }
  }
  expect_token(TokenKind::RParen, SyntaxErrorCode::ExpectedClosingParameters);
  finish_node(SyntaxKind::ParamList, m);
}

}  // namespace zarn_syntax::parser
