// The expression level: a binding-power loop for binary and assignment
// operators over prefix and postfix expressions, and one rule per primary
// form. Left-associative chains, postfix chains, unary prefixes and
// `else if` arms are built in loops; the remaining recursion goes through
// `parse_expr` and `parse_block_expr`, which enforce the nesting limit.
#include "zarn_syntax/parser/parser.h"

#include <algorithm>
#include <array>
#include <cstddef>
#include <vector>

namespace zarn_syntax::parser {

namespace {

// Both powers decide grouping: `left` is weighed against the caller's minimum, `right` becomes the
// minimum for the right operand. A `right` one above `left` groups to the left: in `a - b - c` the
// operand after the first `-` is parsed with minimum 151, the second `-` has 150, so `a - b`
// closes first. Equal powers, as for `=` and `**`, group to the right.
struct OperatorPower {
  std::uint8_t left = 0;  // 0: not a binary operator
  std::uint8_t right = 0;
  bool assign = false;
};

// Indexed by the token kind's number. Kinds that no `set` call lists keep `left` at 0, which ends
// the operator loop. The lookup there has no bounds check, so token kinds must stay below 128.
constexpr std::array<OperatorPower, 128> operator_table() {
  std::array<OperatorPower, 128> table{};
  auto set = [&table](std::initializer_list<TokenKind> kinds, std::uint8_t left,
                      std::uint8_t right, bool assign) {
    for (TokenKind k : kinds) table[static_cast<std::size_t>(k)] = {left, right, assign};
  };
  set({TokenKind::Eq, TokenKind::PlusEq, TokenKind::MinusEq, TokenKind::StarEq, TokenKind::SlashEq,
       TokenKind::PercentEq, TokenKind::StarStarEq, TokenKind::ShlEq, TokenKind::ShrEq,
       TokenKind::AmpEq, TokenKind::PipeEq, TokenKind::CaretEq, TokenKind::QuestionQuestionEq},
      10, 10, true);
  set({TokenKind::PipePipe, TokenKind::Pipe, TokenKind::Caret}, 30, 31, false);
  set({TokenKind::AmpAmp, TokenKind::Amp}, 60, 61, false);
  set({TokenKind::EqEq, TokenKind::BangEq}, 90, 91, false);
  set({TokenKind::InKw}, 110, 111, false);
  set({TokenKind::Gt, TokenKind::GtEq, TokenKind::Lt, TokenKind::LtEq}, 130, 131, false);
  set({TokenKind::QuestionQuestion}, 135, 136, false);
  set({TokenKind::DotDot, TokenKind::DotDotEq}, 140, 141, false);
  set({TokenKind::Plus, TokenKind::Minus}, 150, 151, false);
  set({TokenKind::Star, TokenKind::Slash, TokenKind::Percent}, 180, 181, false);
  set({TokenKind::StarStar}, 190, 190, false);
  set({TokenKind::Shl, TokenKind::Shr}, 210, 211, false);
  return table;
}

constexpr std::array<OperatorPower, 128> operators = operator_table();

}  // namespace

// Counts one nesting level around the operator loop. The counting sits in this wrapper so that the
// early returns of `parse_expr_unguarded` cannot skip the decrement. A `min_power` of 0 admits all
// binary operators, assignment included.
void Parser::parse_expr(std::uint8_t min_power) {
  if (nesting_ >= max_nesting_depth) {
    nesting_too_deep(false);
    return;
  }
  ++nesting_;
  parse_expr_unguarded(min_power);
  --nesting_;
}

// A switch pattern is an expression whose top-level `|` separates it from
// the next pattern: `1 | 2 => x` has two literal patterns, as a reader
// expects and as switch lowering and type_of narrowing assume. A `|` inside
// brackets, or one bound tighter by another operator, stays an operator.
void Parser::parse_switch_pattern_expr() {
  // Calls the operator loop directly, so it has to repeat the limit check and the level count of
  // `parse_expr`.
  if (nesting_ >= max_nesting_depth) {
    nesting_too_deep(false);
    return;
  }
  ++nesting_;
  // The flag covers this one loop: right operands go through `parse_expr`, which does not pass it
  // on. In `1 + 2 | 3` the operand after `+` has minimum 151 and leaves the `|` (30) to this loop,
  // which stops there.
  parse_expr_unguarded(0, true);
  --nesting_;
}

// The mark is set before the first operand, and each round wraps all that lies above it, so the
// result so far becomes the left child of the next operator. In `a + b * c` the operand after `+`
// is parsed with minimum 151, and `*` at 180 joins it there; in `a * b + c` the minimum is 181, so
// `+` at 150 returns and wraps the finished product.
void Parser::parse_expr_unguarded(std::uint8_t min_power, bool stop_at_pipe) {
  Mark m = mark();
  parse_prefix_expr();
  while (auto k = peek()) {
    OperatorPower op = operators[static_cast<std::size_t>(*k)];
    // The test for 0 is needed on its own: with a `min_power` of 0, a token that is no operator
    // would pass the second comparison.
    if (op.left == 0 || op.left < min_power) return;
    if (stop_at_pipe && *k == TokenKind::Pipe) return;
    bump();
    // Without this test, `parse_expr` would wrap a token such as the `)` of `(a +)` in an `Error`
    // node, and the enclosing rule would miss its closer. An empty `Error` node takes the
    // operand's place instead.
    if (at_expr_start()) {
      parse_expr(op.right);
    } else {
      TextSize offset = current_offset();
      add_error(SyntaxErrorCode::ExpectedExpressionAfterOperator, TextRange::empty_at(offset));
      push_empty_error(offset);
    }
    finish_node(op.assign ? SyntaxKind::AssignExpr : SyntaxKind::BinaryExpr, m);
  }
}

// Postfix forms are applied before the prefix operators are wrapped, so `-a.b` negates the field.
// Binary operators come later still, in the caller, so `-a ** b` raises `-a`.
void Parser::parse_prefix_expr() {
  // The operators of a unary chain are taken in a loop and wrapped around
  // the operand innermost first, so a long chain costs no stack.
  Mark ops = mark();
  while (at_any(unary_operator_tokens)) bump();
  Mark m = mark();
  // Most operands are a name or a literal: taken here, without the call.
  if (!bump_name_or_literal()) parse_primary_expr();
  // Each postfix form finishes its node at `m`, which makes the operand so far its first child:
  // `a.b(c)` becomes a `FieldExpr` inside a `CallExpr`.
  while (auto k = peek()) {
    if (*k == TokenKind::LParen) {
      parse_call_expr(m, false);
    } else if (*k == TokenKind::LBracket || *k == TokenKind::QuestionBracket) {
      bump();
      if (at(TokenKind::RBracket)) {
        missing_error(SyntaxErrorCode::ExpectedIndexExpression);
      } else {
        parse_expr(0);
      }
      expect_token(TokenKind::RBracket, SyntaxErrorCode::ExpectedClosingIndexExpression);
      finish_node(SyntaxKind::IndexExpr, m);
    } else if (*k == TokenKind::ColonColon) {
      // Takes all segments before the node is finished, so `a::b::c` is one flat `PathExpr` and
      // not a nest of them.
      while (at(TokenKind::ColonColon)) {
        bump();
        if (at_any(name_like_tokens)) {
          bump();
        } else {
          missing_error("expected path segment after `::`");
          break;
        }
      }
      finish_node(SyntaxKind::PathExpr, m);
    } else if (*k == TokenKind::Dot || *k == TokenKind::QuestionDot) {
      bump();
      if (at_any(name_like_tokens)) {
        bump();
      } else {
        missing_error(SyntaxErrorCode::ExpectedPropertyNameAfterFieldAccess);
      }
      finish_node(SyntaxKind::FieldExpr, m);
    } else if (*k == TokenKind::Bang && nth(1) == TokenKind::LParen) {
      parse_call_expr(m, true);
    } else {
      break;
    }
  }
  // Each prefix operator is one stack element, so the slots from `ops` to `m` are the operators in
  // order. For `-!x` with `ops` at 0, `m` is 2: the first round wraps `!x` from slot 1, the second
  // wraps `-` and that node from slot 0.
  for (Mark op = m; op > ops; --op) finish_node(SyntaxKind::UnaryExpr, op - 1);
}

// Expects the finished callee as the stack's top element, at `callee`, and the cursor on `(`, or
// on `!` followed by `(` when `caller_scope` is set. A callee of the wrong form is reported, but
// the call is still built.
void Parser::parse_call_expr(Mark callee, bool caller_scope) {
  if (caller_scope) {
    // This reference points into the stack's storage, which a push may move, so it must be done
    // with before the `bump` below.
    const BuildElement& target = stack_[callee];
    SyntaxKind kind = target.node_kind.value_or(SyntaxKind::Error);
    if (kind == SyntaxKind::PathExpr) {
      add_error(SyntaxErrorCode::CallerScopeNamespacePath, target.range);
    } else if (kind == SyntaxKind::FieldExpr) {
      add_error(SyntaxErrorCode::CallerScopeMethodStyle, target.range);
    } else if (kind != SyntaxKind::NameExpr) {
      add_error("caller-scope function calls require a bare function name", target.range);
    }
    bump();  // !
  }
  Mark args = mark();
  bump();  // (
  // A closing `)` is tested before each argument, so `f(a,)` is accepted. In `f(a b)` the missing
  // comma is reported and `b` is still parsed as an argument.
  while (auto k = peek()) {
    if (*k == TokenKind::RParen) break;
    parse_expr(0);
    if (at(TokenKind::Comma)) {
      bump();
    } else if (at_expr_start()) {
      missing_error(SyntaxErrorCode::ExpectedCommaBetweenArguments);
    } else {
      break;
    }
  }
  expect_token(TokenKind::RParen, SyntaxErrorCode::ExpectedClosingArgumentList);
  finish_node(SyntaxKind::ArgList, args);
  finish_node(SyntaxKind::CallExpr, callee);
}

void Parser::parse_primary_expr() {
  auto k = peek();
  if (!k) {
    missing_error(SyntaxErrorCode::ExpectedExpression);
    return;
  }
  if (bump_name_or_literal()) return;
  if (*k == TokenKind::Backtick) {
    parse_interpolated_string();
  } else if (*k == TokenKind::IfKw) {
    parse_if_expr();
  } else if (*k == TokenKind::SwitchKw) {
    parse_switch_expr();
  } else if (*k == TokenKind::DoKw) {
    parse_do_expr();
  } else if (*k == TokenKind::WhileKw) {
    parse_while_expr();
  } else if (*k == TokenKind::LoopKw) {
    parse_loop_expr();
  } else if (*k == TokenKind::ForKw) {
    parse_for_expr();
  } else if (*k == TokenKind::LParen) {
    parse_paren_expr();
  } else if (*k == TokenKind::LBrace) {
    parse_block_expr();
  } else if (*k == TokenKind::LBracket) {
    parse_array_expr();
  } else if (*k == TokenKind::HashBrace) {
    parse_object_expr();
  } else if (*k == TokenKind::Pipe || *k == TokenKind::PipePipe) {
    parse_closure_expr();
  } else {
    // Takes the token into the `Error` node, so list loops that call `parse_expr` move forward
    // even on a token that starts no expression.
    unexpected_token_error();
  }
}

void Parser::parse_interpolated_string() {
  Mark m = mark();
  bump();  // opening back-tick
  // Read while the opening tick is still the top of the stack. It places the part list of an empty
  // string directly after that tick.
  TextSize after_open = stack_.back().range.end;
  Mark parts = mark();
  while (auto k = peek()) {
    if (*k == TokenKind::Backtick) break;
    if (*k == TokenKind::StringText) {
      bump_wrapped(SyntaxKind::StringSegment);
    } else if (*k == TokenKind::InterpolationStart) {
      Mark s = mark();
      bump();
      Mark body = mark();
      parse_statement_list_with_range(SyntaxKind::InterpolationItemList, current_offset(),
                                      TokenKind::RBrace, false);
      finish_node(SyntaxKind::InterpolationBody, body);
      expect_token(TokenKind::RBrace, "expected `}` to close string interpolation");
      finish_node(SyntaxKind::StringInterpolation, s);
    } else {
      missing_error("expected string text, interpolation, or closing back-tick");
      // The token here is neither of the stop kinds, since those were handled above, so at least
      // one token is taken and the loop advances.
      recovery_skip({TokenKind::Backtick, TokenKind::InterpolationStart});
    }
  }
  finish_node(SyntaxKind::StringPartList, parts, after_open);
  expect_token(TokenKind::Backtick, "expected closing back-tick");
  finish_node(SyntaxKind::InterpolatedStringExpr, m);
}

void Parser::parse_closure_expr() {
  Mark m = mark();
  Mark params = mark();
  if (at(TokenKind::PipePipe)) {
    bump();
  } else {
    bump();  // |
    while (auto k = peek()) {
      if (*k == TokenKind::Pipe) break;
      if (param_tokens.contains(*k)) {
        bump();
      } else {
        missing_error(SyntaxErrorCode::ExpectedClosureParameter);
        // Stopping at `,` lets later parameters parse, and stopping at `{` keeps the closure's
        // body out of the skipped tokens.
        recovery_skip({TokenKind::Comma, TokenKind::Pipe, TokenKind::LBrace, TokenKind::Semicolon});
      }
      if (at(TokenKind::Comma)) {
        bump();
      } else if (at_any(param_tokens)) {
        missing_error(SyntaxErrorCode::ExpectedCommaBetweenClosureParameters);
      } else {
        break;
      }
    }
    expect_token(TokenKind::Pipe, SyntaxErrorCode::ExpectedClosingClosureParameters);
  }
  finish_node(SyntaxKind::ClosureParamList, params);
  // A block body ends at its `}`, so in `|x| { x } + 1` the `+` applies to the closure; in `|x| x
  // + 1` the sum is the body.
  if (at(TokenKind::LBrace)) {
    parse_block_expr();
  } else if (at_expr_start()) {
    parse_expr(0);
  } else {
    missing_error(SyntaxErrorCode::ExpectedClosureBody);
  }
  finish_node(SyntaxKind::ClosureExpr, m);
}

void Parser::parse_if_expr() {
  // An `else if` chain nests each `IfExpr` in the `ElseBranch` of the one
  // before; the arms are parsed in a loop and the nodes closed innermost
  // first, so a long chain costs no stack.
  struct OpenArm {
    Mark if_mark;
    Mark else_mark;
  };
  std::vector<OpenArm> open;
  while (true) {
    Mark m = mark();
    bump();  // if
    parse_expr(0);
    parse_required_block("expected block after `if` condition");
    if (!at(TokenKind::ElseKw)) {
      finish_node(SyntaxKind::IfExpr, m);
      break;
    }
    Mark e = mark();
    bump();  // else
    if (at(TokenKind::IfKw)) {
      open.push_back({m, e});
      continue;
    }
    parse_required_block("expected block or `if` after `else`");
    finish_node(SyntaxKind::ElseBranch, e);
    finish_node(SyntaxKind::IfExpr, m);
    break;
  }
  // A node takes all elements above its mark, so the last opened arm has to close first. For `if a
  // {} else if b {}` the inner `IfExpr` is already finished; then come the outer `ElseBranch` and
  // the outer `IfExpr`.
  for (auto it = open.rbegin(); it != open.rend(); ++it) {
    finish_node(SyntaxKind::ElseBranch, it->else_mark);
    finish_node(SyntaxKind::IfExpr, it->if_mark);
  }
}

void Parser::parse_switch_expr() {
  Mark m = mark();
  bump();  // switch
  parse_expr(0);
  if (!at(TokenKind::LBrace)) {
    missing_error("expected `{` after `switch` expression");
    finish_node(SyntaxKind::SwitchExpr, m);
    return;
  }
  bump();
  TextSize start = current_offset();
  Mark arms = mark();
  while (auto k = peek()) {
    if (*k == TokenKind::RBrace) break;
    Mark arm = mark();
    // The same stack position as `arm`: the pattern list is finished first and then becomes the
    // first child of the `SwitchArm`.
    Mark patterns = mark();
    auto pattern = [this] {
      if (at(TokenKind::Underscore)) {
        bump();
      } else {
        parse_switch_pattern_expr();
      }
    };
    pattern();
    while (at(TokenKind::Pipe)) {
      bump();
      pattern();
    }
    finish_node(SyntaxKind::SwitchPatternList, patterns);
    expect_token(TokenKind::FatArrow, SyntaxErrorCode::ExpectedSwitchArmArrow);
    // A block body is parsed without the operator loop, so anything after its `}` other than `,`
    // or the closing brace is reported as a missing comma.
    if (at(TokenKind::LBrace)) {
      parse_block_expr();
    } else {
      parse_expr(0);
    }
    finish_node(SyntaxKind::SwitchArm, arm);
    if (at(TokenKind::Comma)) {
      bump();
    } else if (!at(TokenKind::RBrace)) {
      missing_error("expected `,` between `switch` arms");
      recovery_skip({TokenKind::Comma, TokenKind::RBrace});
      if (at(TokenKind::Comma)) bump();
    }
  }
  // The explicit range gives the blanks and comments between the braces to the list, even without
  // arms: in `switch x { }` the list covers offsets 10 to 11, the single blank.
  finish_node_with_range(SyntaxKind::SwitchArmList, start,
                         std::max(start, next_significant_offset()), arms);
  expect_token(TokenKind::RBrace, "expected `}` to close `switch` expression");
  finish_node(SyntaxKind::SwitchExpr, m);
}

void Parser::parse_while_expr() {
  Mark m = mark();
  bump();  // while
  parse_expr(0);
  parse_required_block("expected block after `while` condition");
  finish_node(SyntaxKind::WhileExpr, m);
}

void Parser::parse_loop_expr() {
  Mark m = mark();
  bump();  // loop
  parse_required_block("expected block after `loop`");
  finish_node(SyntaxKind::LoopExpr, m);
}

void Parser::parse_do_expr() {
  Mark m = mark();
  bump();  // do
  parse_required_block("expected block after `do`");
  Mark c = mark();
  if (at_any({TokenKind::WhileKw, TokenKind::UntilKw})) {
    bump();
    parse_expr(0);
  } else {
    missing_error(SyntaxErrorCode::ExpectedWhileOrUntilAfterDoBlock);
  }
  // Finished on both paths, so a `DoExpr` has a `DoCondition` child even when the keyword is
  // missing; it then holds an empty `Error` node.
  finish_node(SyntaxKind::DoCondition, c);
  finish_node(SyntaxKind::DoExpr, m);
}

void Parser::parse_for_expr() {
  Mark m = mark();
  bump();  // for
  Mark b = mark();
  // The parenthesized form needs two bindings: `for (a) in b` reports both the missing comma and
  // the missing second binding.
  if (at(TokenKind::LParen)) {
    bump();
    if (at_any(binding_tokens)) {
      bump();
    } else {
      missing_error("expected first binding in `for`");
    }
    expect_token(TokenKind::Comma, "expected `,` in `for` bindings");
    if (at_any(binding_tokens)) {
      bump();
    } else {
      missing_error("expected second binding in `for`");
    }
    expect_token(TokenKind::RParen, "expected `)` after `for` bindings");
  } else if (at_any(binding_tokens)) {
    bump();
  } else {
    missing_error(SyntaxErrorCode::ExpectedBindingInForExpression);
  }
  finish_node(SyntaxKind::ForBindings, b);
  // `in` is also a binary operator; it is still available here because the bindings are taken
  // token by token and not through `parse_expr`.
  if (at(TokenKind::InKw)) {
    bump();
  } else {
    missing_error(SyntaxErrorCode::ExpectedInForExpression);
  }
  parse_expr(0);
  parse_required_block("expected block after `for` expression");
  finish_node(SyntaxKind::ForExpr, m);
}

// Has its own limit check because several rules call it without passing through `parse_expr`. The
// caller must be at `{`, since the first `bump` takes whatever comes next.
void Parser::parse_block_expr() {
  if (nesting_ >= max_nesting_depth) {
    nesting_too_deep(true);
    return;
  }
  ++nesting_;
  Mark m = mark();
  bump();  // {
  parse_statement_list_with_range(SyntaxKind::BlockItemList, current_offset(), TokenKind::RBrace,
                                  true);
  expect_token(TokenKind::RBrace, "expected `}` to close block");
  finish_node(SyntaxKind::BlockExpr, m);
  --nesting_;
}

void Parser::parse_paren_expr() {
  Mark m = mark();
  bump();  // (
  if (at(TokenKind::RParen)) {
    missing_error(SyntaxErrorCode::ExpectedExpressionInsideParentheses);
  } else {
    parse_expr(0);
  }
  expect_token(TokenKind::RParen, "expected `)` to close parenthesized expression");
  finish_node(SyntaxKind::ParenExpr, m);
}

void Parser::parse_array_expr() {
  Mark m = mark();
  bump();  // [
  while (auto k = peek()) {
    if (*k == TokenKind::RBracket) break;
    parse_expr(0);
    if (at(TokenKind::Comma)) {
      bump();
    } else if (at_expr_start()) {
      missing_error(SyntaxErrorCode::ExpectedCommaBetweenArrayItems);
    } else {
      break;
    }
  }
  expect_token(TokenKind::RBracket, "expected `]` to close array literal");
  // Both nodes start at the same mark, so the brackets and items go into the list and the list
  // becomes the one child of `ArrayExpr`.
  finish_node(SyntaxKind::ArrayItemList, m);
  finish_node(SyntaxKind::ArrayExpr, m);
}

void Parser::parse_object_expr() {
  Mark m = mark();
  bump();  // #{
  TextSize start = current_offset();
  Mark fields = mark();
  while (auto k = peek()) {
    if (*k == TokenKind::RBrace) break;
    Mark f = mark();
    if (field_name_tokens.contains(*k)) {
      bump();
    } else {
      missing_error("expected property name");
    }
    expect_token(TokenKind::Colon, "expected `:` after property name");
    // Leaves the `,` or `}` in place for the code below; `parse_expr` would take it into an
    // `Error` node, and `#{a: , b: 1}` would lose its separator.
    if (at_any({TokenKind::Comma, TokenKind::RBrace})) {
      missing_error(SyntaxErrorCode::ExpectedPropertyValue);
    } else {
      parse_expr(0);
    }
    finish_node(SyntaxKind::ObjectField, f);
    if (at(TokenKind::Comma)) {
      bump();
    } else if (at_any(field_name_tokens)) {
      missing_error(SyntaxErrorCode::ExpectedCommaBetweenObjectFields);
    } else {
      break;
    }
  }
  finish_node_with_range(SyntaxKind::ObjectFieldList, start,
                         std::max(start, next_significant_offset()), fields);
  expect_token(TokenKind::RBrace, "expected `}` to close object map literal");
  finish_node(SyntaxKind::ObjectExpr, m);
}

}  // namespace zarn_syntax::parser
