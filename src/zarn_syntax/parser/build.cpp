// Parser state, token access and the building of green nodes with the
// trivia put back between their children.
#include "zarn_syntax/parser/parser.h"

#include <algorithm>
#include <bit>
#include <cstring>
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
  trivia_.reserve(tokens.size() - sig_.size());
  stack_.reserve(64);
  scratch_.reserve(64);
}

namespace {

/// Up to eight bytes of `text` from `start`, zero-padded, read without
/// passing the end of `text`.
std::uint64_t load_word(std::string_view text, std::size_t start, std::size_t len) {
  std::uint64_t word = 0;
  if (text.size() - start >= 8) {
    std::memcpy(&word, text.data() + start, 8);
    if (len < 8) word &= (std::uint64_t{1} << (len * 8)) - 1;  // only the token's own bytes
  } else {
    std::memcpy(&word, text.data() + start, len);
  }
  return word;
}

}  // namespace

zarn_tree::GreenToken Parser::green_token(std::size_t index) {
  const LexToken& token = tokens_[index];
  const std::size_t len = token.end - token.start;
  std::string_view text(text_.data() + token.start, len);
  const auto kind_index = static_cast<std::size_t>(token.kind);
  std::uint16_t raw = to_raw(token.kind);
  if (token.kind == TokenKind::Whitespace) return whitespace_token(text);
  if (is_trivia(token.kind)) return zarn_tree::GreenToken::make(raw, text);
  if (std::string_view fixed = token_text(token.kind); !fixed.empty() && fixed == text) {
    zarn_tree::GreenTokenBatch& shared = fixed_tokens_[kind_index];
    if (shared.token().identity() == nullptr) shared.reset(zarn_tree::GreenToken::make(raw, text));
    return shared.take();
  }
  if (len > max_cached_token_len || len == 0) return zarn_tree::GreenToken::make(raw, text);
  if (token_cache_.empty()) {
    // Sized to the text, so a small parse does not pay for a large table.
    token_cache_.resize(std::bit_ceil(std::clamp<std::size_t>(tokens_.size() / 4, 64,
                                                              max_token_cache_size)));
  }
  // The first and last eight bytes, the length and the kind: enough to
  // tell apart the names and literals of one file, and a slot that holds
  // another token is simply replaced.
  std::uint64_t head = load_word(text_, token.start, len);
  std::uint64_t tail = len > 8 ? load_word(text_, token.end - 8, 8) : 0;
  std::uint64_t mixed = (head * 0x9E3779B97F4A7C15ULL) ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^
                        (static_cast<std::uint64_t>(len) << 16 | raw);
  mixed *= 0xFF51AFD7ED558CCDULL;
  auto hash = static_cast<std::size_t>(mixed >> 40);
  zarn_tree::GreenTokenBatch& slot = token_cache_[hash & (token_cache_.size() - 1)];
  const zarn_tree::GreenToken& cached = slot.token();
  if (cached.identity() == nullptr || cached.kind() != raw || cached.text() != text) {
    slot.reset(zarn_tree::GreenToken::make(raw, text));
  }
  return slot.take();
}

zarn_tree::GreenToken Parser::whitespace_token(std::string_view text) {
  // Blank runs are line breaks then an indentation, almost always: those
  // share one token per shape; any other run gets its own.
  std::size_t breaks = 0;
  while (breaks < text.size() && text[breaks] == '\n') ++breaks;
  std::size_t spaces = 0;
  while (breaks + spaces < text.size() && text[breaks + spaces] == ' ') ++spaces;
  const std::uint16_t raw = to_raw(TokenKind::Whitespace);
  if (breaks + spaces != text.size() || breaks >= max_shared_breaks || spaces >= max_shared_spaces) {
    return zarn_tree::GreenToken::make(raw, text);
  }
  zarn_tree::GreenTokenBatch& slot = whitespace_tokens_[breaks * max_shared_spaces + spaces];
  if (slot.token().identity() == nullptr) slot.reset(zarn_tree::GreenToken::make(raw, text));
  return slot.take();
}

TextSize Parser::current_offset() const {
  return pos_ < tokens_.size() ? tokens_[pos_].start : text_len_;
}

TextSize Parser::next_significant_offset() const {
  return sig_cursor_ < sig_.size() ? tokens_[sig_[sig_cursor_]].start : text_len_;
}

void Parser::take_trivia(std::uint32_t stop) {
  for (std::uint32_t i = trivia_pos_; i < stop; ++i) {
    const LexToken& token = tokens_[i];
    ZARN_DEBUG_ASSERT(is_trivia(token.kind), "only trivia are placed apart from their tokens");
    TriviaToken record{token.range(), token.kind};
    trivia_.push_back(record);
    if (token.kind != TokenKind::Whitespace) comments_.push_back(record);
  }
  trivia_pos_ = std::max(trivia_pos_, stop);
}

void Parser::push_trivia(std::uint32_t begin, std::uint32_t end) {
  for (std::uint32_t i = begin; i < end; ++i) scratch_.emplace_back(green_token(i));
}

void Parser::bump() {
  ZARN_ASSERT(sig_cursor_ < sig_.size(), "bump past the last significant token");
  std::uint32_t index = sig_[sig_cursor_++];
  const LexToken& token = tokens_[index];
  // Every token before this one is already placed or trivia waiting for a
  // node: they lead this token.
  const std::uint32_t lead_begin = std::min(trivia_pos_, index);
  take_trivia(index);
  trivia_pos_ = index + 1;
  stack_.push_back(BuildElement{green_token(index), TextRange{token.start, token.end}, lead_begin, index,
                                std::nullopt});
  pos_ = index + 1;
}

void Parser::add_error(ErrorText error, TextRange range) {
  ZARN_DEBUG_ASSERT(!error.is_named_text(), "a named syntax error is passed by its enumerator");
  errors_.push_back(error.at(range));
}

void Parser::push_empty_error(TextSize offset) {
  const std::uint32_t lead_begin = trivia_pos_;
  const std::uint32_t lead_end = trivia_run_end([offset](const LexToken& t) { return t.start < offset; });
  take_trivia(lead_end);
  stack_.push_back(BuildElement{zarn_tree::GreenNode::make(to_raw(SyntaxKind::Error),
                                                           std::span<const zarn_tree::GreenElement>{}),
                                TextRange::empty_at(offset), lead_begin, lead_end, SyntaxKind::Error});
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
  auto before_start = [start](const LexToken& t) { return t.start < start; };
  // The node's own lead: the trivia before its start that wait in front of
  // its first child, or, without children, those still unplaced.
  std::uint32_t lead_begin = 0;
  std::uint32_t lead_end = 0;
  std::uint32_t first_inner = 0;  // where the first child's lead turns inner
  if (m < stack_.size()) {
    lead_begin = stack_[m].lead_begin;
    lead_end = lead_begin;
    while (lead_end < stack_[m].lead_end && before_start(tokens_[lead_end])) ++lead_end;
    first_inner = lead_end;
  } else {
    lead_begin = trivia_pos_;
    lead_end = trivia_run_end(before_start);
    take_trivia(lead_end);
  }
  // Trivia after the last child up to the node's end belong to the node.
  const std::uint32_t tail_begin = trivia_pos_;
  const std::uint32_t tail_end = trivia_run_end([end](const LexToken& t) { return t.end <= end; });

  scratch_.clear();
  if (placement_ == TriviaPlacement::Rewalk) {
    take_trivia(tail_end);
    rewalk_children(start, end, m);
  } else {
    for (std::size_t c = m; c < stack_.size(); ++c) {
      BuildElement& child = stack_[c];
      push_trivia(c == m ? first_inner : child.lead_begin, child.lead_end);
      scratch_.push_back(std::move(child.green));
    }
    push_trivia(tail_begin, tail_end);
    take_trivia(tail_end);
  }
  // The children move straight from the scratch list into the node's own
  // allocation, so no reference counts change and no list is copied.
  zarn_tree::GreenNode node = zarn_tree::GreenNode::make_from(to_raw(kind), scratch_);
  scratch_.clear();
  stack_.erase(stack_.begin() + static_cast<std::ptrdiff_t>(m), stack_.end());
  stack_.push_back(BuildElement{std::move(node), TextRange{start, end}, lead_begin, lead_end, kind});
}

void Parser::rewalk_children(TextSize start, TextSize end, Mark m) {
  const std::size_t n = tokens_.size();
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
      scratch_.emplace_back(green_token(i));
      ++i;
    }
    scratch_.push_back(std::move(child.green));
    // A child holds every token of its range.
    while (i < n && tokens_[i].end <= child.range.end && child.range.start < child.range.end) ++i;
  }
  while (i < n && tokens_[i].end <= end && is_trivia(tokens_[i].kind)) {
    scratch_.emplace_back(green_token(i));
    ++i;
  }
}

}  // namespace zarn_syntax::parser
