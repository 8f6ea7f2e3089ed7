/*
 * Builds, for each cursor position, the nested ranges an editor steps through when widening a
 * selection. selection_ranges_json parses the text once, turns each position into a byte offset,
 * asks selection_chain for the byte ranges around it and links them into nested JSON.
 * selection_chain and selection_chain_by_scan differ only in how they find the token at the
 * offset; both rank candidates by TokenKey and hand the winner to chain_from, which climbs the
 * parents.
 */
#include "zarn_lsp/handlers/selection.h"

#include "zarn_syntax/syntax/ext.h"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <optional>

namespace zarn_lsp::handlers::queries {
namespace {

using zarn_base::TextRange;
using zarn_syntax::SyntaxNode;
using zarn_syntax::SyntaxToken;

// Rank of a token that touches the offset; the smaller key wins. Length only decides between two
// significant tokens or two trivia tokens, so a significant token of 9 bytes still beats trivia of
// 1 byte.
struct TokenKey {
  bool trivia = false;
  std::uint32_t length = 0;
  bool operator<(const TokenKey& other) const {
    if (trivia != other.trivia) return !trivia;
    return length < other.length;
  }
};

TokenKey key_of(const SyntaxToken& token) {
  return {!zarn_syntax::is_significant_token(token), token.text_range().len()};
}

std::vector<TextRange> chain_from(const SyntaxNode& root, const std::optional<SyntaxToken>& token,
                                  std::uint32_t offset) {
  std::vector<TextRange> ranges;
  auto add = [&](TextRange range) {
    // A node can span the same bytes as its only child; dropping the repeat makes every step of
    // the chain change the selection.
    if (ranges.empty() || ranges.back() != range) ranges.push_back(range);
  };
  // With no token to start from, the chain begins at the root.
  std::optional<SyntaxNode> node = root;
  if (token) {
    if (zarn_syntax::is_significant_token(*token)) add(token->text_range());
    node = token->parent();
  }
  // Parent links only: one step per level, however deep the tree.
  while (node) {
    TextRange structural = zarn_syntax::structural_range(*node);
    add(structural.contains_inclusive(offset) ? structural : node->text_range());
    node = node->parent();
  }
  return ranges;
}

}  // namespace

std::vector<TextRange> selection_chain(const zarn_syntax::Parse& parse, std::uint32_t offset) {
  SyntaxNode root = parse.root();
  auto at = root.token_at_offset(offset);
  std::optional<SyntaxToken> chosen = at.left;
  // The strict comparison keeps the left token on a tie, as the scan keeps the first. When
  // significant tokens of 3 and 1 bytes meet at the offset, the shorter right one is taken.
  if (at.right && chosen && key_of(*at.right) < key_of(*chosen)) chosen = at.right;
  return chain_from(root, chosen, offset);
}

std::vector<TextRange> selection_chain_by_scan(const zarn_syntax::Parse& parse, std::uint32_t offset) {
  SyntaxNode root = parse.root();
  std::optional<SyntaxToken> chosen;
  for (const SyntaxToken& token : zarn_syntax::raw_tokens(root)) {
    TextRange range = token.text_range();
    // Stopping here relies on tokens coming in text order. A token starting exactly at the offset
    // still counts.
    if (range.start > offset) break;
    if (!range.contains_inclusive(offset)) continue;
    if (!chosen || key_of(token) < key_of(*chosen)) chosen = token;
  }
  return chain_from(root, chosen, offset);
}

zarn_base::Result<Json> selection_ranges_json(std::string_view uri, std::string_view text,
                                              const std::vector<protocol::text::Position>& positions) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  const auto line_starts = protocol::text::line_start_offsets(text);
  const protocol::text::PositionIndex index(text, line_starts);
  Json answer = Json::array();
  for (const auto& position : positions) {
    auto offset = protocol::text::position_to_offset(text, line_starts, position.line, position.character);
    // The upper limit keeps the cast to 32 bits below from cutting off high bits.
    if (!offset || *offset > UINT32_MAX) {
      return zarn_base::Error{fmt::format("position is outside document `{}`", uri)};
    }
    auto ranges = selection_chain(parse, static_cast<std::uint32_t>(*offset));
    if (ranges.empty()) return zarn_base::Error{fmt::format("unable to build selection range for `{}`", uri)};
    // Outermost first, so each inner range can take the built chain as its
    // parent.
    Json chain;
    for (auto it = ranges.rbegin(); it != ranges.rend(); ++it) {
      auto start = index.position(it->start);
      auto end = index.position(it->end);
      if (!start || !end) return zarn_base::Error{fmt::format("unable to build selection range for `{}`", uri)};
      Json range = {{"start", {{"line", start->line}, {"character", start->character}}},
                    {"end", {{"line", end->line}, {"character", end->character}}}};
      Json link = {{"range", std::move(range)}};
      // The chain is null only on the first pass, so the outermost range gets no parent key.
      if (!chain.is_null()) link["parent"] = std::move(chain);
      chain = std::move(link);
    }
    answer.push_back(std::move(chain));
  }
  return answer;
}

}  // namespace zarn_lsp::handlers::queries
