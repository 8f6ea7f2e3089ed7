// Token walks over syntax nodes that tell significant tokens from trivia
// (whitespace, comments, shebang), and the structural range of a node: its
// range cut after its last significant token.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_syntax/syntax/language.h"
#include "zarn_tree/red.h"

#include <optional>

namespace zarn_syntax {

namespace ext_walk {

/// Every token of a subtree whose kind is 6 or more, in text order.
struct SignificantTokens {
  using Item = zarn_tree::RawSyntaxToken;
  zarn_tree::walk::DescendantTokens inner;
  std::optional<Item> next();
};

/// The direct child tokens of a node, optionally only significant ones.
struct DirectTokens {
  using Item = zarn_tree::RawSyntaxToken;
  zarn_tree::walk::ChildrenWithTokens inner;
  bool significant_only = false;
  std::optional<Item> next();
};

}  // namespace ext_walk

/// Lazy, single-pass token sequences in text order. Each holds its own
/// handle on the node it walks.
using RawTokens = zarn_tree::CursorRange<zarn_tree::walk::DescendantTokens, SyntaxToken>;
using SignificantTokens = zarn_tree::CursorRange<ext_walk::SignificantTokens, SyntaxToken>;
using DirectTokens = zarn_tree::CursorRange<ext_walk::DirectTokens, SyntaxToken>;
using ChildNodes = zarn_tree::CursorRange<zarn_tree::walk::Children, SyntaxNode>;

/// True when the token's kind is 6 or more (not whitespace, a comment or
/// the shebang).
bool is_significant_token(const SyntaxToken& token);

/// Every token of the node's subtree, trivia included.
RawTokens raw_tokens(const SyntaxNode& node);
/// `raw_tokens` without trivia.
SignificantTokens significant_tokens(const SyntaxNode& node);
/// The node's direct child tokens, trivia included; child nodes are
/// stepped over, not entered.
DirectTokens direct_raw_tokens(const SyntaxNode& node);
/// `direct_raw_tokens` without trivia.
DirectTokens direct_significant_tokens(const SyntaxNode& node);
/// The node's direct child nodes.
ChildNodes child_nodes(const SyntaxNode& node);

/// The last significant token of the subtree; none when it has none.
std::optional<SyntaxToken> last_significant_token(const SyntaxNode& node);

/// From the node's start to the end of its last significant token (the
/// node's own end when it has none), never ending before it starts.
/// Trivia at the start stay inside; trivia after the last significant
/// token are cut off.
zarn_base::TextRange structural_range(const SyntaxNode& node);

}  // namespace zarn_syntax
