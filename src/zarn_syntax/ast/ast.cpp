#include "zarn_syntax/ast/ast.h"

namespace zarn_syntax::ast {

namespace {

constexpr std::uint16_t param_list_raw = to_raw(SyntaxKind::ParamList);

/// Calls `f(index, kind)` for each significant child token of a function
/// before its parameter list, until `f` returns true; gives that index or
/// none.
template <class F>
std::optional<std::size_t> scan_signature(const SyntaxNode& fn, F&& f) {
  auto children = fn.green().children();
  for (std::size_t i = 0; i < children.size(); ++i) {
    const auto& c = children[i];
    if (c.is_node()) {
      if (c.kind() == param_list_raw) break;
      continue;
    }
    if (is_trivia(c.kind())) continue;
    if (f(i, static_cast<TokenKind>(c.kind()))) return i;
  }
  return std::nullopt;
}

}  // namespace

std::optional<SyntaxToken> FnItem::name_token() const {
  std::optional<std::size_t> last;
  scan_signature(node_, [&](std::size_t i, TokenKind kind) {
    if (kind == TokenKind::Ident) last = i;
    return false;
  });
  if (!last) return std::nullopt;
  return detail::token_at(node_, *last);
}

std::optional<SyntaxToken> FnItem::this_type_token() const {
  if (!has_token(node_, TokenKind::Dot)) return std::nullopt;
  bool after_fn = false;
  auto found = scan_signature(node_, [&](std::size_t, TokenKind kind) {
    if (!after_fn) {
      after_fn = kind == TokenKind::FnKw;
      return false;
    }
    return kind == TokenKind::Ident || kind == TokenKind::String;
  });
  if (!found) return std::nullopt;
  return detail::token_at(node_, *found);
}

std::optional<std::string> FnItem::this_type_name() const {
  auto token = this_type_token();
  if (!token) return std::nullopt;
  std::string_view text = token->text();
  if (token->raw_kind() == to_raw(TokenKind::Ident)) return std::string(text);
  // A string receiver names the type between its quotes, as written. An
  // unterminated literal (a lone `"`, or no closing quote) names nothing.
  if (text.size() < 2 || text.front() != '"' || text.back() != '"') return std::nullopt;
  return std::string(text.substr(1, text.size() - 2));
}

namespace {

/// `block`, unless it is the node `head` already stands for.
std::optional<BlockExpr> unless_same(std::optional<BlockExpr> block, const std::optional<Expr>& head) {
  if (block && head && block->syntax() == head->syntax()) return std::nullopt;
  return block;
}

}  // namespace

std::optional<BlockExpr> distinct_then_branch(const IfExpr& node) {
  return unless_same(node.then_branch(), node.condition());
}

std::optional<BlockExpr> distinct_body(const WhileExpr& node) {
  return unless_same(node.body(), node.condition());
}

std::optional<BlockExpr> distinct_body(const ForExpr& node) {
  return unless_same(node.body(), node.iterable());
}

}  // namespace zarn_syntax::ast
