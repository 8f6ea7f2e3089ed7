// Parser state, token access and the building of green nodes with the
// trivia put back between their children.
#include "zarn_syntax/parser/parser.h"

#include <algorithm>
#include <bit>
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

zarn_tree::GreenToken Parser::green_token(std::size_t index) {
  const LexToken& token = tokens_[index];
  std::string_view text = zarn_base::slice(text_, TextRange{token.start, token.end});
  std::uint16_t raw = to_raw(token.kind);
  if (std::string_view fixed = token_text(token.kind); !fixed.empty() && fixed == text) {
    zarn_tree::GreenTokenBatch& shared = fixed_tokens_[static_cast<std::size_t>(token.kind)];
    if (shared.token().identity() == nullptr) shared.reset(zarn_tree::GreenToken::make(raw, text));
    return shared.take();
  }
  if (text.size() > max_cached_token_len) return zarn_tree::GreenToken::make(raw, text);
  if (token_cache_.empty()) {
    // Sized to the text, so a small parse does not pay for a large table.
    token_cache_.resize(std::bit_ceil(std::clamp<std::size_t>(tokens_.size() / 4, 64,
                                                              max_token_cache_size)));
  }
  // FNV-1a over the kind and the text.
  std::uint32_t hash = 2166136261U ^ raw;
  hash *= 16777619U;
  for (char c : text) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 16777619U;
  }
  zarn_tree::GreenTokenBatch& slot = token_cache_[hash & (token_cache_.size() - 1)];
  const zarn_tree::GreenToken& cached = slot.token();
  if (cached.identity() == nullptr || cached.kind() != raw || cached.text() != text) {
    slot.reset(zarn_tree::GreenToken::make(raw, text));
  }
  return slot.take();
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
  stack_.push_back(BuildElement{green_token(index), TextRange{token.start, token.end}, index,
                                index + 1, std::nullopt});
  pos_ = index + 1;
}

void Parser::add_error(ErrorText error, TextRange range) {
  ZARN_DEBUG_ASSERT(!error.is_named_text(), "a named syntax error is passed by its enumerator");
  errors_.push_back(error.at(range));
}

void Parser::push_empty_error(TextSize offset) {
  stack_.push_back(BuildElement{zarn_tree::GreenNode::make(to_raw(SyntaxKind::Error),
                                                           std::span<const zarn_tree::GreenElement>{}),
                                TextRange::empty_at(offset), pos_, pos_, SyntaxKind::Error});
}

void Parser::finish_node(SyntaxKind kind, Mark m, TextSize fallback) {
  if (m >= stack_.size()) {
    finish_node_with_range(kind, fallback, fallback, m, pos_);
    return;
  }
  TextSize start = stack_[m].range.start;
  TextSize end = start;
  for (std::size_t i = m; i < stack_.size(); ++i) end = std::max(end, stack_[i].range.end);
  finish_node_with_range(kind, start, end, m, stack_[m].token_start);
}

std::uint32_t Parser::token_index_after(TextSize offset, std::uint32_t hint) const {
  const std::size_t n = tokens_.size();
  if (hint <= n && (hint == 0 || tokens_[hint - 1].end <= offset) &&
      (hint == n || tokens_[hint].end > offset)) {
    return hint;
  }
  return static_cast<std::uint32_t>(
      std::partition_point(tokens_.begin(), tokens_.end(),
                           [offset](const LexToken& t) { return t.end <= offset; }) -
      tokens_.begin());
}

void Parser::finish_node_with_range(SyntaxKind kind, TextSize start, TextSize end, Mark m,
                                    std::uint32_t start_hint) {
  ZARN_ASSERT(start <= end, "syntax node range starts after its end");
  ZARN_ASSERT(m <= stack_.size(), "node mark above the element stack");
  const std::size_t n = tokens_.size();
  auto trivia_at = [this](std::size_t i) { return zarn_tree::GreenElement(green_token(i)); };

  scratch_.clear();
  // The first token that ends after the node's start; trivia before it
  // belong to an enclosing node.
  const std::uint32_t first = token_index_after(start, start_hint);
  std::size_t i = first;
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
  // The children move straight from the scratch list into the node's own
  // allocation, so no reference counts change and no list is copied.
  zarn_tree::GreenNode node = zarn_tree::GreenNode::make_from(to_raw(kind), scratch_);
  scratch_.clear();
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(m), stack_.end());
  stack_.push_back(BuildElement{std::move(node), TextRange{start, end}, first,
                                static_cast<std::uint32_t>(i), kind});
}

}  // namespace zarn_syntax::parser
