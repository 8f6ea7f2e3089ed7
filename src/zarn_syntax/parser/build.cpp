// Parser state, token access and the building of green nodes with the
// trivia put back between their children.
#include "zarn_syntax/parser/parser.h"

#include <algorithm>
#include <iterator>
#include <utility>

#include "zarn_base/assert.h"

namespace zarn_syntax::parser {

namespace {

TextSize saturate(std::size_t n) {
  return n > static_cast<std::size_t>(UINT32_MAX) ? UINT32_MAX : static_cast<TextSize>(n);
}

}  // namespace

Parser::Parser(std::string_view text, std::span<const LexToken> tokens)
    : text_(text), tokens_(tokens), text_len_(saturate(text.size())) {
  sig_.reserve(tokens.size() / 2 + 1);
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    if (!is_trivia(tokens[i].kind)) sig_.push_back(static_cast<std::uint32_t>(i));
  }
  stack_.reserve(64);
  scratch_.reserve(64);
}

TextSize Parser::current_offset() const {
  return pos_ < tokens_.size() ? tokens_[pos_].start : text_len_;
}

TextSize Parser::next_significant_offset() const {
  return sig_cursor_ < sig_.size() ? tokens_[sig_[sig_cursor_]].start : text_len_;
}

void Parser::bump() {
  ZARN_ASSERT(sig_cursor_ < sig_.size(), "bump past the last significant token");
  std::uint32_t index = sig_[sig_cursor_++];
  const LexToken& token = tokens_[index];
  TextRange range{token.start, token.end};
  stack_.push_back(BuildElement{
      zarn_tree::GreenToken::make(to_raw(token.kind), zarn_base::slice(text_, range)), range,
      index + 1, std::nullopt});
  pos_ = index + 1;
}

void Parser::add_error(std::string_view message, TextRange range) {
  errors_.push_back(SyntaxError::make(message, range));
}

void Parser::push_empty_error(TextSize offset) {
  stack_.push_back(BuildElement{zarn_tree::GreenNode::make(to_raw(SyntaxKind::Error),
                                                           std::span<const zarn_tree::GreenElement>{}),
                                TextRange::empty_at(offset), 0, SyntaxKind::Error});
}

void Parser::finish_node(SyntaxKind kind, Mark m, TextSize fallback) {
  if (m >= stack_.size()) {
    finish_node_with_range(kind, fallback, fallback, m);
    return;
  }
  TextSize start = stack_[m].range.start;
  TextSize end = start;
  for (std::size_t i = m; i < stack_.size(); ++i) end = std::max(end, stack_[i].range.end);
  finish_node_with_range(kind, start, end, m);
}

void Parser::finish_node_with_range(SyntaxKind kind, TextSize start, TextSize end, Mark m) {
  ZARN_ASSERT(start <= end, "syntax node range starts after its end");
  ZARN_ASSERT(m <= stack_.size(), "node mark above the element stack");
  const std::size_t n = tokens_.size();
  auto trivia_at = [&](std::size_t i) {
    const LexToken& t = tokens_[i];
    TextRange range{t.start, t.end};
    return zarn_tree::GreenElement(
        zarn_tree::GreenToken::make(to_raw(t.kind), zarn_base::slice(text_, range)));
  };

  scratch_.clear();
  // The first token that ends after the node's start; trivia before it
  // belong to an enclosing node.
  std::size_t i = static_cast<std::size_t>(
      std::partition_point(tokens_.begin(), tokens_.end(),
                           [start](const LexToken& t) { return t.end <= start; }) -
      tokens_.begin());
  for (std::size_t c = m; c < stack_.size(); ++c) {
    BuildElement& child = stack_[c];
    while (i < n && tokens_[i].start < child.range.start && tokens_[i].end <= end &&
           is_trivia(tokens_[i].kind)) {
      scratch_.push_back(trivia_at(i));
      ++i;
    }
    scratch_.push_back(std::move(child.green));
    // Skip the child's own tokens without visiting them; the loop only
    // moves further when the jump target fell short.
    i = std::max<std::size_t>(i, child.token_end);
    while (i < n && tokens_[i].end <= child.range.end && child.range.start < child.range.end) ++i;
  }
  while (i < n && tokens_[i].end <= end && is_trivia(tokens_[i].kind)) {
    scratch_.push_back(trivia_at(i));
    ++i;
  }
  // One exact allocation for the child list; the elements are moved, not
  // copied, so no reference counts change.
  std::vector<zarn_tree::GreenElement> children(std::make_move_iterator(scratch_.begin()),
                                                std::make_move_iterator(scratch_.end()));
  scratch_.clear();
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(m), stack_.end());
  stack_.push_back(BuildElement{zarn_tree::GreenNode::make(to_raw(kind), std::move(children)),
                                TextRange{start, end}, static_cast<std::uint32_t>(i), kind});
}

}  // namespace zarn_syntax::parser
