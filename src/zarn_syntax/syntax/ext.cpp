/*
 * Walks the tokens of a syntax node with or without trivia, and finds where its significant text
 * ends. The forward walks wrap tree cursors and filter inside `next()`, so tokens are examined
 * only as the caller asks for them. The backward search in `last_significant_token` supplies the
 * end that `structural_range` cuts to.
 */
#include "zarn_syntax/syntax/ext.h"

#include <algorithm>

namespace zarn_syntax {

namespace ext_walk {

std::optional<zarn_tree::RawSyntaxToken> SignificantTokens::next() {
  while (auto token = inner.next()) {
    if (!is_trivia(token->raw_kind())) return token;
  }
  return std::nullopt;
}

std::optional<zarn_tree::RawSyntaxToken> DirectTokens::next() {
  while (auto element = inner.next()) {
    const zarn_tree::RawSyntaxToken* token = element->token_ptr();
    // A null pointer means the element is a child node, which is skipped without ending the walk.
    if (token == nullptr) continue;
    if (significant_only && is_trivia(token->raw_kind())) continue;
    return *token;
  }
  return std::nullopt;
}

}  // namespace ext_walk

bool is_significant_token(const SyntaxToken& token) { return !is_trivia(token.raw_kind()); }

RawTokens raw_tokens(const SyntaxNode& node) { return node.descendant_tokens(); }

SignificantTokens significant_tokens(const SyntaxNode& node) {
  const zarn_tree::RawSyntaxNode& raw = node.raw();
  return SignificantTokens(ext_walk::SignificantTokens{
      zarn_tree::walk::DescendantTokens{zarn_tree::walk::DescendantsWithTokens{raw, zarn_tree::RawSyntaxElement(raw)}}});
}

DirectTokens direct_raw_tokens(const SyntaxNode& node) {
  return DirectTokens(ext_walk::DirectTokens{zarn_tree::walk::ChildrenWithTokens{node.raw(), 0}, false});
}

DirectTokens direct_significant_tokens(const SyntaxNode& node) {
  return DirectTokens(ext_walk::DirectTokens{zarn_tree::walk::ChildrenWithTokens{node.raw(), 0}, true});
}

ChildNodes child_nodes(const SyntaxNode& node) { return node.children(); }

std::optional<SyntaxToken> last_significant_token(const SyntaxNode& node) {
  // Walk backwards from the end of the subtree, so the search stops at the
  // last significant token instead of visiting every token before it.
  std::optional<SyntaxElement> cur = node.last_child_or_token();
  while (cur) {
    if (auto token = cur->as_token()) {
      if (is_significant_token(*token)) return token;
    } else if (auto child = cur->as_node()) {
      // A child node with elements is searched from its last one; an empty child falls through to
      // the step backwards.
      if (auto last = child->last_child_or_token()) {
        cur = std::move(last);
        continue;
      }
    }
    // Step to the previous element, climbing out of finished nodes but
    // never out of `node`.
    while (true) {
      if (auto prev = cur->prev_sibling_or_token()) {
        cur = std::move(prev);
        break;
      }
      auto parent = cur->parent();
      // Reaching `node` here means its first child is finished too, so the subtree holds no
      // significant token.
      if (!parent || *parent == node) return std::nullopt;
      // The climbed-to parent is already searched, so the loop goes on to its previous sibling
      // instead of entering it again.
      cur = SyntaxElement(std::move(*parent));
    }
  }
  return std::nullopt;
}

zarn_base::TextRange structural_range(const SyntaxNode& node) {
  zarn_base::TextRange range = node.text_range();
  auto last = last_significant_token(node);
  // A node at 10..20 whose last significant token ends at 17 yields 10..17.
  zarn_base::TextSize end = last ? last->text_range().end : range.end;
  return {range.start, std::max(range.start, end)};
}

}  // namespace zarn_syntax
