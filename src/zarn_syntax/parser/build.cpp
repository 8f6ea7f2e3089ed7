// Parser state, token access and the building of green nodes with the
// trivia put back between their children.
#include "zarn_syntax/parser/parser.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cmath>
#include <cstddef>
#include <cstring>
#include <iterator>
#include <new>
#include <utility>

#include "zarn_base/assert.h"
#include "zarn_base/memory.h"
#include "zarn_syntax/parser/kind_marks.h"

namespace zarn_syntax::parser {

namespace {

TextSize saturate(std::size_t n) {
  return n > static_cast<std::size_t>(UINT32_MAX) ? UINT32_MAX : static_cast<TextSize>(n);
}

// Token texts are compared as machine words, loaded and masked in memory
// order.
static_assert(std::endian::native == std::endian::little, "token words are read little-endian");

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

/// The words `load_word` gives for the bytes of `text` at `start`.
constexpr std::uint64_t pack_word(std::string_view text, std::size_t start, std::size_t len) {
  std::uint64_t word = 0;
  for (std::size_t i = 0; i < len; ++i) word |= std::uint64_t{static_cast<unsigned char>(text[start + i])} << (8 * i);
  return word;
}

/// The first and last eight bytes of a text of up to 16 bytes (the last
/// word is 0 up to eight bytes): together, the whole text.
struct TextWords {
  std::uint64_t head = 0;
  std::uint64_t tail = 0;
  std::uint32_t len = 0;

  /// A hash whose top bits depend on every bit of the key: a product's
  /// bit depends only on the factor's bits at and below it, so the slots
  /// are picked by the top bits (the low ones would not see the last bytes
  /// of a word, where names of one stem differ).
  std::uint64_t mix(std::uint16_t raw) const {
    const std::uint64_t mixed = head ^ (tail * 0xC2B2AE3D27D4EB4FULL) ^ (static_cast<std::uint64_t>(len) << 16 | raw);
    return mixed * 0x9E3779B97F4A7C15ULL;
  }
};

constexpr std::size_t max_word_text = 16;

/// The mask of the first `n` bytes of a word, for n up to 8.
constexpr std::array<std::uint64_t, 9> low_bytes = [] {
  std::array<std::uint64_t, 9> masks{};
  for (std::size_t n = 1; n < 8; ++n) masks[n] = (std::uint64_t{1} << (8 * n)) - 1;
  masks[8] = ~std::uint64_t{0};
  return masks;
}();

/// The words of the token [start, start + len) of `text`, for 0 < len: the
/// first eight bytes, and the last eight past eight. Two plain loads where
/// the text goes on for sixteen bytes more.
inline TextWords token_words(std::string_view text, std::size_t start, std::size_t len) {
  TextWords words;
  words.len = static_cast<std::uint32_t>(len);
  if (text.size() - start >= 16) {
    std::memcpy(&words.head, text.data() + start, 8);
    if (len >= 8) {
      if (len > 8) std::memcpy(&words.tail, text.data() + start + len - 8, 8);
    } else {
      words.head &= low_bytes[len];
    }
    return words;
  }
  words.head = load_word(text, start, std::min<std::size_t>(len, 8));
  words.tail = len > 8 ? load_word(text, start + len - 8, 8) : 0;
  return words;
}

/// The words of the text each keyword and punctuation kind fixes; length 0
/// for the kinds with no fixed text (or a longer one, compared as text).
constexpr std::array<TextWords, token_kind_count> fixed_words = [] {
  std::array<TextWords, token_kind_count> table{};
  for (std::size_t k = 0; k < token_kind_count; ++k) {
    std::string_view text = detail::token_kind_texts[k];
    if (text.empty() || text.size() > max_word_text) continue;
    table[k].len = static_cast<std::uint32_t>(text.size());
    table[k].head = pack_word(text, 0, std::min<std::size_t>(text.size(), 8));
    table[k].tail = text.size() > 8 ? pack_word(text, text.size() - 8, 8) : 0;
  }
  return table;
}();

/// Marks and counts the `len` (up to 64) tokens of `tokens` from `base`;
/// returns their trivia mask. The start past them must be written.
inline std::uint64_t count_block(TokenSpan tokens, std::size_t base, std::size_t len, TokenCounts& counts) {
  const KindMarks marks = kind_marks(tokens.kinds() + base, len);
  std::uint64_t comment = marks.comment;
  counts.trivia += marks.trivia_count;
  counts.comments += marks.comment_count;
  const TextSize* const starts = tokens.starts();
  for (; comment != 0; comment &= comment - 1) {
    const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(comment));
    counts.comment_bytes += starts[i + 1] - starts[i];
  }
  return marks.trivia;
}

}  // namespace

TokenCounts count_tokens(TokenSpan tokens, TriviaMasks& trivia_masks) {
  TokenCounts counts;
  const std::size_t n = tokens.size();
  // Every word is written over below.
  trivia_masks.resize((n + 63) / 64);
  for (std::size_t block = 0; block < trivia_masks.size(); ++block) {
    const std::size_t base = block * 64;
    trivia_masks[block] = count_block(tokens, base, std::min<std::size_t>(64, n - base), counts);
  }
  return counts;
}

TokenCounter::TokenCounter(std::string_view text)
    : text_(text), masks_(std::move(Parser::thread_scratch().trivia_masks)) {
  masks_.clear();
  // One word per 64 tokens, and a text takes some 3 to 4 bytes per token:
  // room for a token every two bytes spares a large text's list the
  // copies (and fresh pages) of growing it step by step; the list is kept
  // for the next parse on the thread, so its pages are mapped in at once.
  const std::size_t words = text.size() / 128 + 1;
  if (masks_.capacity() < words) {
    masks_.reserve(words);
    zarn_base::map_in_huge_room(masks_.data(), words * sizeof(std::uint64_t));
  }
  lists_trivia_ = text.size() >= listed_trivia_bytes;
  if (lists_trivia_) {
    // The counts are not known yet: room for a trivia token every four
    // bytes (ordinary code has one every eight or more) and a comment every
    // 32, which grows past that if a text needs more. Only the pages
    // written are ever mapped, each 2 MiB at once.
    trivia_.reserve(text.size() / 4 + 64);
    comments_.reserve(text.size() / 32 + 64);
    zarn_base::prepare_for_filling(trivia_.data(), trivia_.capacity() * sizeof(TriviaToken));
    zarn_base::prepare_for_filling(comments_.data(), comments_.capacity() * sizeof(TriviaToken));
    // The line starts, the same way: room for a line every 16 bytes (with
    // a stretch's worth to spare, as each stretch asks for a slot per byte
    // before its list is cut back).
    line_starts_.reserve(text.size() / 16 + 2 * lex_progress_stretch + 64);
    zarn_base::prepare_for_filling(line_starts_.data(), line_starts_.capacity() * sizeof(TextSize));
    line_starts_.push_back(0);
  }
}

void TokenCounter::take_block(TokenSpan tokens, std::size_t base, std::size_t len) {
  const std::uint64_t trivia = count_block(tokens, base, len, counts_);
  marks_->push_back(trivia);
  if (!lists_trivia_) return;
  const TextSize* const starts = tokens.starts();
  const TokenKind* const kinds = tokens.kinds();
  for (std::uint64_t mask = trivia; mask != 0; mask &= mask - 1) {
    const std::size_t i = base + static_cast<std::size_t>(std::countr_zero(mask));
    const TriviaToken token{TextRange{starts[i], starts[i + 1]}, kinds[i]};
    trivia_.push_back(token);
    if (token.kind != TokenKind::Whitespace) [[unlikely]] comments_.push_back(token);
  }
}

void TokenCounter::tokens_done(TokenSpan done, std::size_t lexed_bytes) {
  done_ = done;
  for (std::size_t base = marks_->size() * 64; base + 64 <= done.size(); base += 64) take_block(done, base, 64);
  lexed_bytes = std::min(lexed_bytes, text_.size());
  if (lexed_bytes > counted_bytes_) {
    if (lists_trivia_) {
      append_line_starts(text_, counted_bytes_, lexed_bytes, line_starts_);
      line_feeds_ = line_starts_.size() - 1;
    } else {
      line_feeds_ += count_line_feeds(text_.substr(counted_bytes_, lexed_bytes - counted_bytes_));
    }
    counted_bytes_ = lexed_bytes;
  }
}

TokenCounts TokenCounter::finish(TokenSpan tokens, TriviaMasks& masks) {
  const std::size_t n = tokens.size();
  for (std::size_t base = marks_->size() * 64; base < n; base += 64) {
    take_block(tokens, base, std::min<std::size_t>(64, n - base));
  }
  if (marks_ != &masks) {
    masks = std::move(*marks_);
    marks_->clear();
  }
  marks_ = &masks_;
  const TokenCounts counts = counts_;
  counts_ = TokenCounts{};
  return counts;
}

std::size_t Parser::expected_tree_bytes(std::size_t token_count, const TokenCounts& counts) {
  // Every token is a child (8 bytes; 12 in the few nodes wide enough to
  // keep offsets). Ordinary code makes about 0.9 nodes per significant
  // token, each a 16-byte head and a child of its parent, some 22 bytes
  // per token; but a name or literal wrapped in a node of its own shares
  // that node with the other uses of its text, which in a large file
  // spares a fifth of a node per significant token, in a small one less.
  // So each counts 21 bytes, and past the first 16384 20 bytes, which
  // still leaves a little margin for a file whose names repeat less: an
  // estimate a little high is cheap (the large blocks of a large tree are
  // whole huge pages), one short grows in chunks of small pages. Comments
  // are never shared,
  // so each stores its text; the other tokens share one element per
  // distinct text, and a file's distinct texts grow more slowly than the
  // file. The arena grows past this in small steps, so a short estimate
  // costs little.
  const std::size_t significant = token_count - counts.trivia;
  constexpr std::size_t few_significant = 16384;
  const std::size_t shared_from = significant > few_significant ? significant - few_significant : 0;
  return 8 * token_count + 21 * significant - shared_from + counts.comment_bytes + 16 * counts.comments +
         64 * static_cast<std::size_t>(std::sqrt(static_cast<double>(significant))) + 256;
}

Parser::Counted Parser::counted_by(TokenSpan tokens, TokenCounter* counter) {
  Counted counted;
  counted.token_count = tokens.size();
  if (counter != nullptr) {
    counted.counts = counter->finish(tokens, counted.masks);
  } else {
    counted.masks = std::move(thread_scratch().trivia_masks);
    counted.counts = count_tokens(tokens, counted.masks);
  }
  return counted;
}

Parser::Parser(std::string_view text, TokenSpan tokens) : Parser(text, tokens, counted_by(tokens, nullptr)) {}

Parser::Parser(std::string_view text, TokenSpan tokens, TokenCounter& counter)
    : Parser(text, tokens, counted_by(tokens, &counter)) {}

namespace {

/// What a text is taken to hold before it is lexed, to plan the arena of
/// its tree: ordinary code has some 3.5 bytes per token, about two fifths of
/// them trivia. A little short, as an arena grows past its plan at little
/// cost, where a plan too long holds memory the tree never fills.
struct ExpectedTokens {
  std::size_t tokens;
  TokenCounts counts;
};
ExpectedTokens expected_tokens(std::size_t text_bytes) {
  ExpectedTokens expected{};
  expected.tokens = text_bytes / 4;
  expected.counts.trivia = expected.tokens * 2 / 5;
  return expected;
}

}  // namespace

Parser::Parser(std::string_view text, const Lexed& lexed, TokenCounter& counter, LexStream& stream)
    : Parser(text, TokenSpan(), [&] {
        Counted counted;
        counted.stream = &stream;
        counted.lexed = &lexed;
        counted.counter = &counter;
        const ExpectedTokens expected = expected_tokens(text.size());
        counted.token_count = expected.tokens;
        counted.counts = expected.counts;
        return counted;
      }()) {}

bool Parser::lex_more_tokens() {
  if (stream_ == nullptr || !stream_->lex_more()) return false;
  if (stream_->done()) {
    tokens_ = lexed_->tokens.span();
    counts_ = counter_->finish(tokens_, trivia_masks_);
    stream_ = nullptr;
  } else if (!trivia_masks_.empty()) {
    // Every block marked has its tokens done and the record after them
    // written.
    tokens_ = TokenSpan(counter_->done().starts(), counter_->done().kinds(), trivia_masks_.size() * 64);
  }
  return true;
}

std::uint32_t Parser::significant_after_lexing(std::uint32_t index) {
  for (;;) {
    // The marked tokens from `index` on are all trivia: only the ones
    // marked next need a look.
    index = std::max(index, static_cast<std::uint32_t>(tokens_.size()));
    if (!lex_more_tokens()) return static_cast<std::uint32_t>(tokens_.size());
    // A look at the marks alone, which does not lex on.
    LexStream* const stream = std::exchange(stream_, nullptr);
    const std::uint32_t found = significant_from(index);
    stream_ = stream;
    if (found < tokens_.size()) return found;
  }
}

Parser::Parser(std::string_view text, TokenSpan tokens, Counted counted)
    : text_(text),
      tokens_(tokens),
      trivia_masks_(std::move(counted.masks)),
      counts_(counted.counts),
      builder_(expected_tree_bytes(counted.token_count, counts_)),
      text_len_(saturate(text.size())) {
  // Tokens lexed as the parse goes are not counted yet: their caches are
  // sized for the tokens the text is expected to hold.
  const std::size_t token_count = counted.token_count;
  if (counted.stream != nullptr) {
    stream_ = counted.stream;
    lexed_ = counted.lexed;
    counter_ = counted.counter;
    counter_->mark_into(trivia_masks_);
  }
  Scratch& scratch = thread_scratch();
  // The cache holds no token of an earlier parse.
  token_cache_ = std::move(scratch.token_cache);
  const std::size_t hashed_slots = std::bit_ceil(std::clamp<std::size_t>(token_count / 4, 64, max_token_cache_size));
  token_cache_mask_ = hashed_slots - 1;
  token_cache_shift_ = 64 - static_cast<unsigned>(std::countr_zero(hashed_slots));
  // Both caches are written whole: a fresh one's pages are mapped in one
  // call. They are never so large as to take huge pages.
  static_assert(max_token_cache_size * sizeof(CachedToken) < zarn_base::whole_huge_page_bytes &&
                max_wrapped_cache_size * sizeof(WrappedNode) < zarn_base::whole_huge_page_bytes);
  static_assert(sizeof(WrappedNode) == 32, "a cached node of one token takes half a cache line");
  if (token_cache_.capacity() < hashed_slots) {
    token_cache_.reserve(hashed_slots);
    zarn_base::map_in_huge_room(token_cache_.data(), hashed_slots * sizeof(CachedToken));
  }
  token_cache_.assign(hashed_slots, CachedToken{});
  wrapped_cache_ = std::move(scratch.wrapped_cache);
  const std::size_t wrapped_slots =
      std::bit_ceil(std::clamp<std::size_t>(token_count / 16, 64, max_wrapped_cache_size));
  wrapped_cache_shift_ = 64 - static_cast<unsigned>(std::countr_zero(wrapped_slots));
  if (wrapped_cache_.capacity() < wrapped_slots) {
    wrapped_cache_.reserve(wrapped_slots);
    zarn_base::map_in_huge_room(wrapped_cache_.data(), wrapped_slots * sizeof(WrappedNode));
  }
  wrapped_cache_.assign(wrapped_slots, WrappedNode{});
  // The counts size the lists exactly (they stay with the parse's store);
  // the marks the count left take the trivia
  // out of the lexer's tokens, in order, with no pass over the others. The
  // grammar reads the significant tokens in place, skipping the trivia as
  // it goes.
  next_sig_ = significant_from(0);
  if (next_sig_ < tokens_.size()) next_kind_ = tokens_[next_sig_].kind;
  // Of tokens lexed as the parse goes, the counter lists the trivia (when
  // it lists any).
  if (counted.stream != nullptr) return;
  const TextSize* const starts = tokens.starts();
  const TokenKind* const kinds = tokens.kinds();
  // Each trivia token, in order, handed to `take`.
  const auto each_trivia = [&](auto take) {
    for (std::size_t block = 0; block < trivia_masks_.size(); ++block) {
      for (std::uint64_t mask = trivia_masks_[block]; mask != 0; mask &= mask - 1) {
        const std::size_t i = block * 64 + static_cast<std::size_t>(std::countr_zero(mask));
        take(TriviaToken{TextRange{starts[i], starts[i + 1]}, kinds[i]});
      }
    }
  };
  // Sized exactly, so every page of them is written: all are mapped in one
  // call each.
  trivia_.reserve(counts_.trivia);
  comments_.reserve(counts_.comments);
  zarn_base::map_in_huge_room(trivia_.data(), counts_.trivia * sizeof(TriviaToken));
  zarn_base::map_in_huge_room(comments_.data(), counts_.comments * sizeof(TriviaToken));
  if (counts_.trivia <= max_cleared_trivia) {
    // Both lists are sized first and written through plain pointers: a
    // `push_back` per token reloads and checks the vector's ends each time.
    trivia_.resize(counts_.trivia);
    comments_.resize(counts_.comments);
    TriviaToken* trivia_out = trivia_.data();
    TriviaToken* comments_out = comments_.data();
    each_trivia([&](const TriviaToken& record) {
      *trivia_out++ = record;
      if (record.kind != TokenKind::Whitespace) [[unlikely]] *comments_out++ = record;
    });
    ZARN_ASSERT(trivia_out == trivia_.data() + trivia_.size() && comments_out == comments_.data() + comments_.size(),
                "the token counts match the trivia marks");
  } else {
    // A list this long does not stay in cache between its clearing and its
    // filling, which would then cost a second pass over memory: it is
    // written once, token by token.
    each_trivia([&](const TriviaToken& record) {
      trivia_.push_back(record);
      if (record.kind != TokenKind::Whitespace) comments_.push_back(record);
    });
  }
}

void ElementStack::grow() {
  // Deep nesting keeps many elements open at once; the stack doubles.
  const std::size_t size = this->size();
  const std::size_t capacity = std::max<std::size_t>(64, 2 * static_cast<std::size_t>(cap_ - begin_));
  auto* grown = static_cast<BuildElement*>(std::malloc(capacity * sizeof(BuildElement)));
  if (grown == nullptr) throw std::bad_alloc();
  // The old elements fill the first half; the rest is filled as the stack
  // grows, so a large stack's pages are mapped in one call.
  // GCC takes the uncleared storage handed to the call for a read of it.
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#endif
  zarn_base::map_in_fresh_table(grown, capacity * sizeof(BuildElement));
#if defined(__GNUC__) && !defined(__clang__)
#pragma GCC diagnostic pop
#endif
  if (size != 0) std::memcpy(static_cast<void*>(grown), begin_, size * sizeof(BuildElement));
  std::free(begin_);
  begin_ = grown;
  end_ = grown + size;
  cap_ = grown + capacity;
}

Parser::~Parser() {
  Scratch& scratch = thread_scratch();
  token_cache_.clear();
  scratch.token_cache = std::move(token_cache_);
  wrapped_cache_.clear();
  scratch.wrapped_cache = std::move(wrapped_cache_);
  scratch.trivia_masks = std::move(trivia_masks_);
}

Parser::Scratch& Parser::thread_scratch() {
  thread_local Scratch scratch;
  return scratch;
}

[[gnu::always_inline]] inline zarn_tree::GreenRef Parser::whitespace_token(TextSize start, TextSize len) {
  if (len > max_word_text || len == 0) return long_whitespace_token(start, len);
  // One space, between the tokens of a line, is most of them: it shares
  // one token through the whole parse, told by its length and byte alone.
  if (len == 1 && text_[start] == ' ') [[likely]] {
    if (!single_space_) [[unlikely]] {
      single_space_ = builder_.token(to_raw(TokenKind::Whitespace), text_.substr(start, 1));
    }
    return single_space_;
  }
  // Other blank runs of a file come in a few shapes: each shares one token,
  // found by its words.
  const TextWords words = token_words(text_, start, len);
  // One product spreads the few shapes well enough; the length goes in
  // because runs of one shape past eight bytes share both words.
  CachedToken& slot = whitespace_cache_[((words.head ^ (words.tail + words.len)) * 0x9E3779B97F4A7C15ULL) >> 56];
  static_assert(whitespace_cache_size == 256);
  // An empty slot has length 0, which no run here has.
  if ((slot.head != words.head) | (slot.tail != words.tail) | (slot.len != words.len)) [[unlikely]] {
    return refill_whitespace(slot, words.head, words.tail, start, len);
  }
  return slot.token;
}

zarn_tree::GreenRef Parser::refill_whitespace(CachedToken& slot, std::uint64_t head, std::uint64_t tail,
                                              TextSize start, TextSize len) {
  const std::uint16_t raw = to_raw(TokenKind::Whitespace);
  slot = CachedToken{head, tail, len, raw, builder_.token(raw, text_.substr(start, len))};
  return slot.token;
}

zarn_tree::GreenRef Parser::comment_token(TokenKind kind, TextSize start, TextSize len) {
  return builder_.token(to_raw(kind), text_.substr(start, len));
}

[[gnu::always_inline]] inline Parser::PlacedTrivia Parser::placed_trivia(std::size_t index) {
  const TextSize* const at = tokens_.starts() + index;
  const TextSize start = at[0];
  const TextSize len = at[1] - start;
  const TokenKind kind = tokens_.kinds()[index];
  if (kind == TokenKind::Whitespace) [[likely]] return {whitespace_token(start, len), len};
  return {comment_token(kind, start, len), len};
}

/// Whether a kind's tokens all have one text, which the kind fixes.
constexpr std::array<bool, token_kind_count> fixed_text_kind = [] {
  std::array<bool, token_kind_count> table{};
  for (std::size_t k = 0; k < token_kind_count; ++k) table[k] = fixed_words[k].len != 0;
  return table;
}();

[[gnu::always_inline]] inline Parser::CachedToken& Parser::token_slot(TokenKind kind, std::uint64_t mixed) {
  // A kind of one text has a slot of its own, so it is shared through the
  // whole parse; every other token is hashed.
  const auto kind_index = static_cast<std::size_t>(kind);
  return fixed_text_kind[kind_index] ? fixed_tokens_[kind_index]
                                     : token_cache_[static_cast<std::size_t>(mixed >> token_cache_shift_)];
}

[[gnu::always_inline]] inline zarn_tree::GreenRef Parser::green_token(std::size_t index) {
  const LexToken& token = tokens_[index];
  if (is_trivia(token.kind)) return trivia_token(index);
  return significant_token(token);
}

[[gnu::always_inline]] inline zarn_tree::GreenRef Parser::significant_token(const LexToken& token) {
  if (const zarn_tree::GreenRef fixed = fixed_text_token(token)) return fixed;
  return hashed_token(token);
}

[[gnu::always_inline]] inline zarn_tree::GreenRef Parser::fixed_text_token(const LexToken& token) const {
  // A keyword or punctuation token: the lexer gives a token of such a kind
  // only for exactly its kind's text, so once the kind's slot holds a token
  // it is this one, and its text needs no compare. The grammar has just
  // branched on the token's kind, so this branch follows it; it needs no
  // room in the arena, so it comes before that check.
  const auto kind_index = static_cast<std::size_t>(token.kind);
  if (fixed_text_kind[kind_index]) return fixed_tokens_[kind_index].token;
  return {};
}

[[gnu::always_inline]] inline zarn_tree::GreenRef Parser::hashed_token(const LexToken& token) {
  const std::size_t len = token.end - token.start;
  if (len - 1 >= zarn_tree::GreenArenaBuilder::max_draft_text || !builder_.can_draft()) {
    return uncommon_token(token);
  }
  // Whether the cache holds the token is close to a coin toss for names:
  // the token is written into the arena either way, and kept on a miss.
  const std::uint16_t raw = to_raw(token.kind);
  const TextWords key = token_words(text_, token.start, len);
  CachedToken& slot = token_slot(token.kind, key.mix(raw));
  const zarn_tree::GreenArenaBuilder::TokenDraft draft = builder_.draft_token(raw, key.len, key.head, key.tail);
  // An empty slot has length 0, which no token here has.
  const bool hit = (slot.head == key.head) & (slot.tail == key.tail) & (slot.len == key.len) & (slot.raw == raw);
  builder_.keep_draft(draft, !hit);
  const zarn_tree::GreenRef shared = slot.token;
  const zarn_tree::GreenRef made = draft.ref();
  const zarn_tree::GreenRef result = hit ? shared : made;
  slot = CachedToken{key.head, key.tail, key.len, raw, result};
  return result;
}

zarn_tree::GreenRef Parser::uncommon_token(const LexToken& token) {
  const std::size_t len = token.end - token.start;
  const std::uint16_t raw = to_raw(token.kind);
  if (len > max_cached_token_len || len == 0) return builder_.token(raw, text_.substr(token.start, len));
  // The first and last eight bytes, the length and the kind: enough to
  // tell apart the names and literals of one file, with the text compared
  // past sixteen bytes.
  const TextWords words = token_words(text_, token.start, std::min(len, max_word_text));
  const std::uint64_t tail = len > max_word_text ? load_word(text_, token.end - 8, 8) : words.tail;
  const TextWords key{words.head, tail, static_cast<std::uint32_t>(len)};
  // A slot that holds another token is simply replaced.
  CachedToken& slot = token_slot(token.kind, key.mix(raw));
  std::string_view text = text_.substr(token.start, len);
  if (slot.head != key.head || slot.tail != key.tail || slot.len != key.len || slot.raw != raw || !slot.token ||
      (len > max_word_text && slot.token.text() != text)) {
    slot = CachedToken{key.head, key.tail, key.len, raw, builder_.token(raw, text)};
  }
  return slot.token;
}

zarn_tree::GreenRef Parser::long_whitespace_token(TextSize start, TextSize len_in) {
  // Blank runs are line breaks then an indentation, almost always: those
  // share one token per shape; any other run gets its own.
  const std::size_t len = len_in;
  std::string_view text = text_.substr(start, len);
  std::size_t breaks = 0;
  while (breaks < len && text[breaks] == '\n') ++breaks;
  std::size_t spaces = 0;
  // An indentation eight spaces at a time, then the rest one by one.
  constexpr std::uint64_t eight_spaces = 0x2020202020202020ULL;
  while (len - (breaks + spaces) >= 8) {
    std::uint64_t word = 0;
    std::memcpy(&word, text.data() + breaks + spaces, 8);
    if (word != eight_spaces) break;
    spaces += 8;
  }
  while (breaks + spaces < len && text[breaks + spaces] == ' ') ++spaces;
  const std::uint16_t raw = to_raw(TokenKind::Whitespace);
  if (breaks + spaces != len || breaks >= max_shared_breaks || spaces >= max_shared_spaces) {
    return builder_.token(raw, text);
  }
  zarn_tree::GreenRef& slot = whitespace_tokens_[breaks * max_shared_spaces + spaces];
  if (!slot) slot = builder_.token(raw, text);
  return slot;
}

TextSize Parser::current_offset() const {
  return pos_ < tokens_.size() ? tokens_[pos_].start : text_len_;
}

TextSize Parser::next_significant_offset() const {
  return next_sig_ < tokens_.size() ? tokens_[next_sig_].start : text_len_;
}

void Parser::bump() {
  ZARN_ASSERT(next_sig_ < tokens_.size(), "bump past the last significant token");
  std::uint32_t index = advance_significant();
  const LexToken& token = tokens_[index];
  // Every token before this one is already placed or trivia waiting for a
  // node: they lead this token.
  const std::uint32_t lead_begin = std::min(trivia_pos_, index);
  take_trivia(index);
  trivia_pos_ = index + 1;
  // Most tokens taken here are keywords and punctuation: the others go
  // through the cache, out of line and with the rest of the step, so this
  // path makes no call and keeps nothing across one.
  const zarn_tree::GreenRef green = fixed_text_token(token);
  if (!green) [[unlikely]] return bump_hashed(index, lead_begin);
  push_element(green, TextRange{token.start, token.end}, lead_begin, index, std::nullopt);
  pos_ = index + 1;
}

void Parser::bump_hashed(std::uint32_t index, std::uint32_t lead_begin) {
  const LexToken& token = tokens_[index];
  push_element(hashed_token(token), TextRange{token.start, token.end}, lead_begin, index, std::nullopt);
  pos_ = index + 1;
}

void Parser::bump_wrapped(SyntaxKind kind) {
  if (placement_ == TriviaPlacement::Rewalk) {
    const Mark m = mark();
    bump();
    finish_node(kind, m);
    return;
  }
  // The node starts and ends with the token, so it takes the token's lead
  // whole and holds nothing between: the token goes straight into it,
  // without an element of its own on the stack.
  ZARN_ASSERT(next_sig_ < tokens_.size(), "bump past the last significant token");
  const std::uint32_t index = advance_significant();
  const LexToken& token = tokens_[index];
  const std::uint32_t lead_begin = std::min(trivia_pos_, index);
  trivia_pos_ = index + 1;
  pos_ = index + 1;
  // Trivia within the token's range (none but empty ones) follow it.
  const std::uint32_t tail_end = trivia_run_end([end = token.end](const LexToken& t) { return t.end <= end; });
  zarn_tree::GreenRef node;
  if (tail_end == trivia_pos_) [[likely]] {
    node = wrapped_token(kind, token);
  } else {
    const zarn_tree::GreenRef green = significant_token(token);
    zarn_tree::GreenArenaBuilder::NodeWriter writer = builder_.begin_node(to_raw(kind), 1 + (tail_end - trivia_pos_));
    writer.push(green, token.end - token.start);
    for (std::uint32_t i = trivia_pos_; i < tail_end; ++i) writer.push(trivia_token(i));
    take_trivia(tail_end);
    node = writer.finish();
  }
  push_element(node, TextRange{token.start, token.end}, lead_begin, index, kind);
}

zarn_tree::GreenRef Parser::wrapped_token(SyntaxKind kind, const LexToken& token) {
  const std::uint16_t raw = to_raw(kind);
  const TextSize len = token.end - token.start;
  // The slot is picked by the token's text (its first sixteen bytes and its
  // length) and the kind, not by where its green token lies, so which nodes
  // are shared, and the bytes of the tree, depend on the text alone.
  TextWords key;
  if (len != 0) key = token_words(text_, token.start, std::min<std::size_t>(len, max_word_text));
  key.len = len;
  const std::uint64_t shape = std::uint64_t{len} << 32 | std::uint64_t{to_raw(token.kind)} << 16 | raw;
  WrappedNode& slot = wrapped_cache_[static_cast<std::size_t>(key.mix(raw) >> wrapped_cache_shift_)];
  const bool same_shape = (slot.head == key.head) & (slot.shape == shape);
  // Up to sixteen bytes the words are the whole text: an equal slot holds a
  // node of this very text and kinds (an empty slot has shape 0, which no
  // token of a byte or more has).
  if (same_shape & (slot.tail == key.tail) & (len - 1 < max_word_text)) [[likely]] return slot.node;
  return wrap_token(slot, key.head, key.tail, shape, same_shape, kind, token);
}

zarn_tree::GreenRef Parser::wrap_token(WrappedNode& slot, std::uint64_t head, std::uint64_t tail, std::uint64_t shape,
                                       bool same_shape, SyntaxKind kind, const LexToken& token) {
  const zarn_tree::GreenRef green = significant_token(token);
  const TextSize len = token.end - token.start;
  if (len - 1 >= max_word_text) {
    // Past sixteen bytes, and for an empty token, the words do not tell the
    // text: only the same green token does, whose address the slot keeps
    // in place of the second word (an empty slot keeps 0, which no token
    // has).
    tail = reinterpret_cast<std::uintptr_t>(green.identity());
    if (same_shape && slot.tail == tail) return slot.node;
  }
  slot = WrappedNode{head, tail, shape, builder_.node_of_one(to_raw(kind), green, len)};
  return slot.node;
}

void Parser::add_error(ErrorText error, TextRange range) {
  ZARN_DEBUG_ASSERT(!error.is_named_text(), "a named syntax error is passed by its enumerator");
  errors_.push_back(error.at(range));
}

void Parser::push_empty_error(TextSize offset) {
  const std::uint32_t lead_begin = trivia_pos_;
  const std::uint32_t lead_end = trivia_run_end([offset](const LexToken& t) { return t.start < offset; });
  take_trivia(lead_end);
  push_element(builder_.begin_node(to_raw(SyntaxKind::Error), 0).finish(), TextRange::empty_at(offset), lead_begin,
               lead_end, SyntaxKind::Error);
}

[[gnu::always_inline]] inline void Parser::finish_node_from(SyntaxKind kind, TextSize start, TextSize end,
                                                            Mark m) {
  ZARN_ASSERT(start <= end, "syntax node range starts after its end");
  ZARN_ASSERT(m <= stack_.size(), "node mark above the element stack");
  auto before_start = [start](const LexToken& t) { return t.start < start; };
  // The node's own lead: the trivia before its start that wait in front of
  // its first child, or, without children, those still unplaced.
  std::uint32_t lead_begin = 0;
  std::uint32_t lead_end = 0;
  std::uint32_t first_inner = 0;  // where the first child's lead turns inner
  if (m < stack_.size()) {
    const BuildElement& first = stack_[m];
    lead_begin = first.lead_begin;
    // An element's lead lies before it: a node that starts with its first
    // child (nearly every one) takes that lead whole.
    if (first.range.start == start) {
      lead_end = first.lead_end;
    } else {
      lead_end = lead_begin;
      while (lead_end < first.lead_end && before_start(tokens_[lead_end])) ++lead_end;
    }
    first_inner = lead_end;
  } else {
    lead_begin = trivia_pos_;
    lead_end = trivia_run_end(before_start);
    take_trivia(lead_end);
  }
  // Trivia after the last child up to the node's end belong to the node.
  const std::uint32_t tail_begin = trivia_pos_;
  const std::uint32_t tail_end = trivia_run_end([end](const LexToken& t) { return t.end <= end; });

  zarn_tree::GreenRef node;
  if (placement_ == TriviaPlacement::Rewalk) {
    take_trivia(tail_end);
    scratch_.clear();
    rewalk_children(start, end, m);
    node = builder_.node(to_raw(kind), scratch_);
  } else {
    // The node is laid out for its children and the trivia between them,
    // then filled straight from the stack.
    const BuildElement* const first = stack_.data() + m;
    const BuildElement* const last = stack_.data() + stack_.size();
    // Every child after the first brings its lead; the first, only the
    // part of it inside the node.
    std::size_t count = tail_end - tail_begin;
    if (first != last) count += first->lead_end - first_inner + 1 + (stack_children_ - first->children_below);
    zarn_tree::GreenArenaBuilder::NodeWriter writer = builder_.begin_node(to_raw(kind), count);
    for (const BuildElement* child = first; child != last; ++child) {
      for (std::uint32_t i = child == first ? first_inner : child->lead_begin; i < child->lead_end; ++i) {
        const PlacedTrivia trivia = placed_trivia(i);
        writer.push(trivia.green, trivia.len);
      }
      writer.push(child->green, child->range.end - child->range.start);
    }
    for (std::uint32_t i = tail_begin; i < tail_end; ++i) {
      const PlacedTrivia trivia = placed_trivia(i);
      writer.push(trivia.green, trivia.len);
    }
    take_trivia(tail_end);
    node = writer.finish();
  }
  ZARN_DEBUG_ASSERT(node.text_len() == end - start, "a node's text is its range");
  if (m < stack_.size()) {
    const BuildElement& first = stack_[m];
    stack_children_ = first.children_below - (first.lead_end - first.lead_begin + 1);
  }
  stack_.truncate(m);
  push_element(node, TextRange{start, end}, lead_begin, lead_end, kind);
}

void Parser::finish_node(SyntaxKind kind, Mark m) {
  if (m >= stack_.size()) {
    const TextSize at = current_offset();
    finish_node_with_range(kind, at, at, m);
    return;
  }
  const BuildElement* const first = stack_.data() + m;
  const BuildElement* const last = stack_.data() + stack_.size();
  const TextSize start = first->range.start;
  // The largest end, not the last element's: a list closed at the end of
  // the text ends past its trailing trivia, and the error for a missing
  // closer that follows it sits at the first of them, so the last element
  // may end before the one under it (in `fn f() {\na\n` the block list ends
  // after the final line feed, the missing `}` before it).
  TextSize end = start;
  for (const BuildElement* e = first; e != last; ++e) end = std::max(end, e->range.end);
  if (placement_ == TriviaPlacement::Rewalk) {
    finish_node_from(kind, start, end, m);
    return;
  }
  // `finish_node_from` for a node that starts with its first child, as
  // every node here does: it takes the first child's lead whole, as its
  // own, and holds trivia only between its children and after the last.
  const std::uint32_t lead_begin = first->lead_begin;
  const std::uint32_t lead_end = first->lead_end;
  const std::uint32_t tail_begin = trivia_pos_;
  const std::uint32_t tail_end = trivia_run_end([end](const LexToken& t) { return t.end <= end; });
  const std::size_t count = (tail_end - tail_begin) + 1 + (stack_children_ - first->children_below);
  auto fill = [&](auto& writer) {
    writer.push(first->green, first->range.end - first->range.start);
    for (const BuildElement* child = first + 1; child != last; ++child) {
      for (std::uint32_t i = child->lead_begin; i < child->lead_end; ++i) {
        const PlacedTrivia trivia = placed_trivia(i);
        writer.push(trivia.green, trivia.len);
      }
      writer.push(child->green, child->range.end - child->range.start);
    }
    for (std::uint32_t i = tail_begin; i < tail_end; ++i) {
      const PlacedTrivia trivia = placed_trivia(i);
      writer.push(trivia.green, trivia.len);
    }
    return writer.finish();
  };
  // Nearly every node is narrow enough to keep no offsets.
  zarn_tree::GreenRef node;
  if (count <= zarn_tree::detail::max_children_without_offsets) [[likely]] {
    // Its children and trivia cover its range exactly, so its length is
    // known and they need not be summed.
    zarn_tree::GreenArenaBuilder::SizedNodeWriter writer = builder_.begin_sized_node(to_raw(kind), count, end - start);
    node = fill(writer);
  } else {
    zarn_tree::GreenArenaBuilder::NodeWriter writer = builder_.begin_node(to_raw(kind), count);
    node = fill(writer);
  }
  trivia_pos_ = tail_end;  // the run starts there
  ZARN_DEBUG_ASSERT(node.text_len() == end - start, "a node's text is its range");
  stack_children_ = first->children_below - (lead_end - lead_begin + 1);
  replace_elements(m, node, TextRange{start, end}, lead_begin, lead_end, kind);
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
  finish_node_from(kind, start, end, m);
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
      scratch_.push_back(green_token(i));
      ++i;
    }
    scratch_.push_back(child.green);
    // A child holds every token of its range.
    while (i < n && tokens_[i].end <= child.range.end && child.range.start < child.range.end) ++i;
  }
  while (i < n && tokens_[i].end <= end && is_trivia(tokens_[i].kind)) {
    scratch_.push_back(green_token(i));
    ++i;
  }
}

}  // namespace zarn_syntax::parser
