// The recursive-descent parser: its state, token access, tree building with
// the trivia put back in, and the recovery operations every grammar rule
// uses. The grammar itself lives in stmt.cpp, item.cpp and expr.cpp.
//
// Internal to zarn_syntax: readers of a parse use `parse_text` and `Parse`.
#pragma once

#include <array>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <initializer_list>
#include <algorithm>
#include <optional>
#include <span>
#include <string_view>
#include <type_traits>
#include <vector>

#include "zarn_base/text_range.h"
#include "zarn_syntax/lexer.h"
#include "zarn_syntax/syntax/errors.h"
#include "zarn_syntax/syntax/kinds.h"
#include "zarn_syntax/syntax/token_set.h"
#include "zarn_syntax/trivia.h"
#include "zarn_tree/green.h"
#include "zarn_tree/green_builder.h"

namespace zarn_syntax::parser {

using zarn_base::TextRange;
using zarn_base::TextSize;

/// How deep the parser nests before it stops descending. Every nested
/// expression (a parenthesised, bracketed or argument expression, a closure
/// body, the right side of `=` or `**`) takes one level, and a block takes
/// two (its expression and its statement list), so every construct nests at
/// least 256 deep. Past the limit the construct is reported as "nesting is
/// too deep" and its tokens are kept, unparsed, in an `Error` node. Unary
/// operators, `else if` arms, left-associative operator chains and postfix
/// chains are parsed iteratively and have no limit.
inline constexpr std::uint32_t max_nesting_depth = 1024;

/// The message reported for a construct nested past `max_nesting_depth`.
inline constexpr std::string_view nesting_too_deep_message = "nesting is too deep";

/// A finished subtree or token, waiting on the parser's element stack to be
/// taken into its parent.
struct BuildElement {
  /// Made by the parser's builder, so it counts nothing.
  zarn_tree::GreenRef green;
  TextRange range;
  /// The lexer tokens [lead_begin, lead_end): the trivia right before this
  /// element that no node holds yet. The parent puts them in front of the
  /// element, unless they lie before the parent's own start; then they
  /// become the parent's lead in turn.
  std::uint32_t lead_begin = 0;
  std::uint32_t lead_end = 0;
  /// The node kind, or none for a token.
  std::optional<SyntaxKind> node_kind;
  /// How many children the elements of the stack up to this one give the
  /// node they go into, each itself and its lead, summed from the bottom
  /// of the stack (wrapping): the difference of two tells how many
  /// children a node of the elements between them has, without a walk
  /// over them.
  std::uint32_t children_below = 0;
};

/// The parser's element stack: a vector of `BuildElement`s whose push
/// leaves the new element's storage unwritten until its fields are set, so
/// each push writes the element once. Only pushes, reads and truncation.
class ElementStack {
 public:
  ElementStack() = default;
  ElementStack(const ElementStack&) = delete;
  ElementStack& operator=(const ElementStack&) = delete;
  ~ElementStack() { std::free(begin_); }

  std::size_t size() const { return static_cast<std::size_t>(end_ - begin_); }
  bool empty() const { return end_ == begin_; }
  BuildElement* data() { return begin_; }
  const BuildElement* data() const { return begin_; }
  BuildElement& operator[](std::size_t i) { return begin_[i]; }
  const BuildElement& operator[](std::size_t i) const { return begin_[i]; }
  BuildElement& back() { return end_[-1]; }
  const BuildElement& back() const { return end_[-1]; }
  /// Room for one more element, its fields all to be written by the caller.
  BuildElement& push_uninitialized() {
    if (end_ == cap_) [[unlikely]] grow();
    return *end_++;
  }
  /// Drops the elements from `n` on; `n` is at most `size()`.
  void truncate(std::size_t n) { end_ = begin_ + n; }
  /// Drops the elements past `n` and gives element `n` to be written over
  /// by the caller, field by field; `n` is below `size()`, so no room is
  /// needed.
  BuildElement& truncate_to_replace(std::size_t n) {
    end_ = begin_ + n + 1;
    return begin_[n];
  }
  void clear() { end_ = begin_; }

 private:
  [[gnu::cold]] void grow();
  BuildElement* begin_ = nullptr;
  BuildElement* end_ = nullptr;
  BuildElement* cap_ = nullptr;
};

/// What a grammar rule reports: a named code, or the text of a message that
/// the list of named codes does not hold (its code is then derived from the
/// text, as for every error made from a message). Named errors are always
/// passed by their enumerator, so a misspelt name fails to compile instead of
/// turning into `Other`.
class ErrorText {
 public:
  ErrorText(SyntaxErrorKind kind) : kind_(kind) {}                // NOLINT: implicit by design
  ErrorText(const char* message) : message_(message) {}           // NOLINT: implicit by design
  ErrorText(std::string_view message) : message_(message) {}      // NOLINT: implicit by design

  SyntaxError at(TextRange range) const {
    return kind_ ? SyntaxError::make(*kind_, range) : SyntaxError::make(message_, range);
  }
  /// True for a text that is the message of a named code.
  bool is_named_text() const {
    return !kind_ && !SyntaxErrorCode::from_message(message_).is_other();
  }

 private:
  std::optional<SyntaxErrorKind> kind_;
  std::string_view message_;
};

// Budget: one green pointer, the range and the lead's two token indices, plus the kind
// and the running count of children (the element's length is its range's);
// the element stack holds one of these per open child, so keep it at 32.
static_assert(sizeof(BuildElement) <= 32, "parser stack elements must stay small");
// The stack's storage is allocated raw and its elements written field by
// field, without being constructed first.
static_assert(std::is_trivially_copyable_v<BuildElement> && std::is_trivially_destructible_v<BuildElement>);

/// What one pass over the lexer's tokens finds, before the tree is built.
struct TokenCounts {
  std::size_t trivia = 0;
  std::size_t comments = 0;
  std::size_t comment_bytes = 0;

  friend bool operator==(const TokenCounts&, const TokenCounts&) = default;
};

/// Bit `i % 64` of word `i / 64` set when token `i` is trivia. A large
/// text's list (a megabyte from a text of 16 MiB) takes whole huge pages.
using TriviaMasks = std::vector<std::uint64_t, zarn_base::HugePageAllocator<std::uint64_t>>;

/// Counts the trivia and comments of `tokens` (and the comments' bytes),
/// and marks the trivia tokens: bit `i % 64` of word `i / 64` of
/// `trivia_masks` set when token `i` is trivia, every word written.
TokenCounts count_tokens(TokenSpan tokens, TriviaMasks& trivia_masks);

/// `count_tokens` while the lexer runs over `text`, given to
/// `lex_text_into`: each block of 64 tokens is marked and counted as soon
/// as all of them are done, while the lexer's records of them are still in
/// cache, rather than in a pass over the whole list after it; so are the
/// line feeds of the text the lexer has read. Starts with the marks kept by
/// the last parse on the thread.
class TokenCounter final : public LexProgress {
 public:
  explicit TokenCounter(std::string_view text);
  TokenCounter(const TokenCounter&) = delete;
  TokenCounter& operator=(const TokenCounter&) = delete;
  ~TokenCounter() = default;

  void tokens_done(TokenSpan done, std::size_t lexed_bytes) override;
  /// Once the lexer is done with `tokens`: the blocks not yet counted (the
  /// last one short), then what `count_tokens(tokens, masks)` gives.
  TokenCounts finish(TokenSpan tokens, TriviaMasks& masks);
  /// Once the lexer is done: `count_line_feeds(text)`.
  std::size_t line_feeds() const { return line_feeds_; }
  /// Whether the counter lists the trivia of the tokens too, block by block
  /// as it marks them: so it does for a text of `listed_trivia_bytes` or
  /// more, whose records no longer sit in cache once the lexer is done.
  bool lists_trivia() const { return lists_trivia_; }
  /// After `finish`, when `lists_trivia()`: every trivia token in text
  /// order, and the comments among them (each list once).
  TriviaList take_trivia() { return std::move(trivia_); }
  TriviaList take_comments() { return std::move(comments_); }
  /// After the lexer is done, when `lists_trivia()`: the line starts of the
  /// text, collected a stretch at a time as the lexer read it.
  LineStarts take_line_starts() { return std::move(line_starts_); }
  /// Marks into `masks` from now on, which takes the storage kept for the
  /// marks: a parser that reads them while the text is lexed.
  void mark_into(TriviaMasks& masks) {
    masks = std::move(masks_);
    masks.clear();
    marks_ = &masks;
  }
  /// The tokens the lexer last reported done (none before its first
  /// report).
  TokenSpan done() const { return done_; }

  /// The shortest text whose trivia are listed while it is lexed. Below it
  /// the records are still in a core's caches after the lexer, and the
  /// lists are sized exactly from the counts.
  static constexpr std::size_t listed_trivia_bytes = std::size_t{2} << 20;

 private:
  /// Marks, counts and (when listing) lists the `len` tokens from `base`.
  void take_block(TokenSpan tokens, std::size_t base, std::size_t len);

  std::string_view text_;
  TriviaMasks masks_;
  /// Where the marks go: `masks_`, or a parser's (`mark_into`).
  TriviaMasks* marks_ = &masks_;
  TokenSpan done_;
  TokenCounts counts_;
  bool lists_trivia_ = false;
  TriviaList trivia_;
  TriviaList comments_;
  /// When listing: 0 and the offset after each line feed before
  /// `counted_bytes_`.
  LineStarts line_starts_;
  /// The line feeds of the text before `counted_bytes_`.
  std::size_t line_feeds_ = 0;
  std::size_t counted_bytes_ = 0;
};

/// The state of one parse over the lexer's token list. Grammar rules push
/// the elements they take onto one stack; finishing a node pops its
/// children (everything above a mark) and pushes the node.
class Parser {
 public:
  /// `text` and `tokens` must outlive the parser. The tree goes into one
  /// arena: the parser's own, or that of the `GreenArenaScope` open on the
  /// thread.
  Parser(std::string_view text, TokenSpan tokens);
  /// The same over tokens `counter` was told of while they were lexed.
  Parser(std::string_view text, TokenSpan tokens, TokenCounter& counter);
  /// The same over the tokens `stream` lexes into `lexed` as the parse
  /// reaches them, a stretch ahead of it, `counter` told of each stretch:
  /// its tokens and their text are read while they are still in cache. The
  /// counter keeps the trivia lists when it makes them. `stream` must not
  /// have lexed anything yet.
  Parser(std::string_view text, const Lexed& lexed, TokenCounter& counter, LexStream& stream);
  Parser(const Parser&) = delete;
  Parser& operator=(const Parser&) = delete;
  ~Parser();

  /// How finished nodes get their trivia. `Single` places each trivia token
  /// once, as the elements around it are pushed; `Rewalk` is the plain
  /// rule, walking the tokens of each finished node's range again to put
  /// its trivia back between the children. Both give the same tree;
  /// `Rewalk` is slow and kept to check the other against.
  enum class TriviaPlacement : std::uint8_t { Single, Rewalk };
  void set_trivia_placement(TriviaPlacement placement) { placement_ = placement; }

  /// Parses the whole text and returns the green `Root` node.
  zarn_tree::GreenNode parse_root();
  /// The errors found, in the order found.
  std::vector<SyntaxError> take_errors() { return std::move(errors_); }
  /// Every trivia token of the text, in text order, and the comments among
  /// them, as the lexer gave them.
  TriviaList take_trivia() { return std::move(trivia_); }
  TriviaList take_comments() { return std::move(comments_); }

 private:
  using Mark = std::size_t;

  // --- token access ---
  /// The kind of the `n`-th significant token from `pos_` (0 is the next).
  std::optional<TokenKind> nth(std::size_t n) {
    if (n == 0) return next_kind_;
    // Further lookahead is rare (at most one more token).
    std::uint32_t k = next_sig_;
    for (; n != 0 && k < tokens_.size(); --n) k = significant_from(k + 1);
    if (k >= tokens_.size()) return std::nullopt;
    return tokens_[k].kind;
  }
  std::optional<TokenKind> peek() const { return next_kind_; }
  bool at(TokenKind kind) const { return peek() == kind; }
  bool at_any(TokenSet kinds) const { return kinds.contains(peek()); }
  /// The start of the token at `pos_`, or the text length past the end.
  TextSize current_offset() const;
  /// The start of the next significant token, or the text length.
  TextSize next_significant_offset() const;
  /// Takes the next significant token onto the stack. Requires one.
  void bump();
  /// Takes the next significant token wrapped in a node of `kind` of its
  /// own, as `bump` then `finish_node` over it do. Requires one.
  void bump_wrapped(SyntaxKind kind);
  /// True when the next significant token can start an expression.
  bool at_expr_start() const;

  // --- building ---
  Mark mark() const { return stack_.size(); }
  /// Pushes an element, written field by field into its place on the stack:
  /// an element made whole first and then copied is written to memory in
  /// parts and read back as one, which stalls the copy on every token.
  /// `range` must be the element's own: its length is `green`'s.
  void push_element(zarn_tree::GreenRef green, TextRange range, std::uint32_t lead_begin, std::uint32_t lead_end,
                    std::optional<SyntaxKind> node_kind) {
    write_element(stack_.push_uninitialized(), green, range, lead_begin, lead_end, node_kind);
  }
  /// The same for a node that takes the elements from `m` on, at least one,
  /// in their place.
  void replace_elements(Mark m, zarn_tree::GreenRef green, TextRange range, std::uint32_t lead_begin,
                        std::uint32_t lead_end, std::optional<SyntaxKind> node_kind) {
    write_element(stack_.truncate_to_replace(m), green, range, lead_begin, lead_end, node_kind);
  }
  /// Writes `e`, the new top of the stack, whose elements below give their
  /// node `stack_children_` children.
  void write_element(BuildElement& e, zarn_tree::GreenRef green, TextRange range, std::uint32_t lead_begin,
                     std::uint32_t lead_end, std::optional<SyntaxKind> node_kind) {
    stack_children_ += lead_end - lead_begin + 1;
    e.green = green;
    e.range = range;
    e.lead_begin = lead_begin;
    e.lead_end = lead_end;
    e.node_kind = node_kind;
    e.children_below = stack_children_;
  }
  /// Pops the elements above `m` and pushes a node of them, ranging from
  /// the first child's start to the largest child end (empty at `fallback`
  /// when there are none).
  void finish_node(SyntaxKind kind, Mark m, TextSize fallback);
  /// The same, empty at the current offset when there are no children.
  void finish_node(SyntaxKind kind, Mark m);
  /// As `finish_node` with an explicit range; puts the trivia of the range
  /// back between the children.
  void finish_node_with_range(SyntaxKind kind, TextSize start, TextSize end, Mark m);
  /// Its body, inlined where the common case (a node of children, which
  /// starts with the first) lets much of it fold away.
  void finish_node_from(SyntaxKind kind, TextSize start, TextSize end, Mark m);
  /// The children of the node being finished (the elements above `m`),
  /// with their trivia, into `scratch_`, by the plain rule.
  void rewalk_children(TextSize start, TextSize end, Mark m);
  /// Counts the trivia tokens from `trivia_pos_` up to `stop` as placed
  /// (each one once, in text order): moves `trivia_pos_` there.
  void take_trivia(std::uint32_t stop) { trivia_pos_ = std::max(trivia_pos_, stop); }
  /// The index past the trivia run from `trivia_pos_` whose tokens satisfy
  /// `keep(token)`.
  template <class Keep>
  std::uint32_t trivia_run_end(Keep&& keep) const {
    std::uint32_t i = trivia_pos_;
    // `keep` first: it nearly always stops the run at once, which predicts
    // well, where whether the next token is trivia is close to a coin toss.
    while (i < tokens_.size() && keep(tokens_[i]) && is_trivia(tokens_[i].kind)) ++i;
    return i;
  }
  /// Pushes an empty `Error` node at `offset`.
  void push_empty_error(TextSize offset);
  void add_error(ErrorText error, TextRange range);

  // --- recovery ---
  /// Takes the next token when it has `kind`, else `missing_error`.
  void expect_token(TokenKind kind, ErrorText error);
  /// Reports `error` at the current offset and pushes an empty `Error`.
  void missing_error(ErrorText error);
  /// Wraps the next token in an `Error` node with "expected expression".
  void unexpected_token_error();
  /// Wraps each token up to one of `stop` in an `Error` node, silently.
  void recovery_skip(TokenSet stop);
  /// A `BlockExpr` at `{`, else `error` and an empty `Error` node.
  void parse_required_block(ErrorText error);
  /// Past the nesting limit: reports it and takes the construct ahead
  /// (bracket-balanced; for an expression, up to a `;`, `,` or unmatched
  /// closer) into one `Error` node.
  void nesting_too_deep(bool block_only);

  // --- statements ---
  void parse_statement_list_with_range(SyntaxKind kind, TextSize start,
                                       std::optional<TokenKind> terminator, bool is_block);
  void parse_item();
  void parse_fn_item();
  void parse_param_list();
  void parse_let_stmt();
  void parse_const_stmt();
  void parse_jump_stmt(SyntaxKind kind, bool takes_value);
  void parse_try_stmt();
  void parse_import_stmt();
  void parse_export_stmt();
  void parse_alias_clause();
  void parse_expr_stmt();
  void finish_statement(bool semicolon_optional);

  // --- expressions ---
  void parse_expr(std::uint8_t min_power);
  /// With `stop_at_pipe`, a `|` at the top level of the expression ends it
  /// (switch patterns use `|` as their separator).
  void parse_expr_unguarded(std::uint8_t min_power, bool stop_at_pipe = false);
  void parse_switch_pattern_expr();
  void parse_prefix_expr();
  void parse_primary_expr();
  /// At a name or literal, takes it as a `NameExpr` or `LiteralExpr` and
  /// returns true; else false, having taken nothing.
  bool bump_name_or_literal() {
    const std::optional<TokenKind> k = peek();
    if (!k) return false;
    const bool name = name_like_tokens.contains(*k);
    if (!name && !literal_tokens.contains(*k)) return false;
    bump_wrapped(name ? SyntaxKind::NameExpr : SyntaxKind::LiteralExpr);
    return true;
  }
  void parse_call_expr(Mark callee, bool caller_scope);
  void parse_interpolated_string();
  void parse_closure_expr();
  void parse_if_expr();
  void parse_switch_expr();
  void parse_while_expr();
  void parse_loop_expr();
  void parse_for_expr();
  void parse_do_expr();
  void parse_block_expr();
  void parse_paren_expr();
  void parse_array_expr();
  void parse_object_expr();

  /// The green token for the lexer token at `index`. Short tokens repeat
  /// (blanks, keywords, punctuation, common names), so they share one green
  /// allocation: keywords and punctuation by kind, blank runs by shape, and
  /// names and literals through a small direct-mapped cache. Comments are
  /// never shared. A green token is immutable and tree identity is
  /// positional, so sharing is invisible.
  zarn_tree::GreenRef green_token(std::size_t index);
  /// The same for a significant token.
  zarn_tree::GreenRef significant_token(const LexToken& token);
  /// The shared token of a keyword or punctuation token, found by its kind
  /// alone; null for other tokens, and the first time a kind is met.
  zarn_tree::GreenRef fixed_text_token(const LexToken& token) const;
  /// `significant_token` for a token `fixed_text_token` does not give.
  zarn_tree::GreenRef hashed_token(const LexToken& token);
  /// The end of `bump` for the token at `index`, led from `lead_begin`,
  /// when `fixed_text_token` does not give it.
  [[gnu::noinline]] void bump_hashed(std::uint32_t index, std::uint32_t lead_begin);
  /// The same for a token the common path does not take: empty, past
  /// sixteen bytes, or where the arena's chunk is nearly full.
  zarn_tree::GreenRef uncommon_token(const LexToken& token);
  /// The same for a trivia token.
  zarn_tree::GreenRef trivia_token(std::size_t index) { return placed_trivia(index).green; }
  /// A trivia token's green token and its length, which the node taking it
  /// adds up without reading the green token's header.
  struct PlacedTrivia {
    zarn_tree::GreenRef green;
    TextSize len;
  };
  PlacedTrivia placed_trivia(std::size_t index);
  /// The blank run [start, start + len).
  zarn_tree::GreenRef whitespace_token(TextSize start, TextSize len);
  /// The token of a comment: never shared. Out of line, as are the rare
  /// paths below, so the loops that place trivia keep few registers.
  [[gnu::noinline]] zarn_tree::GreenRef comment_token(TokenKind kind, TextSize start, TextSize len);
  /// A blank run too long for the cache of short texts.
  [[gnu::cold]] zarn_tree::GreenRef long_whitespace_token(TextSize start, TextSize len);
  /// The node of `kind` whose one child is the green token of `token`. A
  /// name or literal wrapped in an expression node of its own repeats as
  /// often as its token does, so such nodes are shared too: a small
  /// direct-mapped cache, its slots picked by the token's text and the kind,
  /// hands out the node it made last for the same text, token kind and node
  /// kind. A token of one to sixteen bytes is told by its words alone, so a
  /// node found in the cache needs no green token looked up or drafted;
  /// another needs its green token, and the cache hands out the node made
  /// last for that very token. Green nodes are immutable and position-free,
  /// so sharing is invisible.
  zarn_tree::GreenRef wrapped_token(SyntaxKind kind, const LexToken& token);

  struct WrappedNode;
  /// `wrapped_token` past its cache's quick answer: the green token, and the
  /// node found in `slot` or made into it, whose words are `head` and `tail`
  /// and whose `shape` is `WrappedNode::shape`; `same_shape` when the slot's
  /// first word, length and kinds are these.
  [[gnu::noinline]] zarn_tree::GreenRef wrap_token(WrappedNode& slot, std::uint64_t head, std::uint64_t tail,
                                                   std::uint64_t shape, bool same_shape, SyntaxKind kind,
                                                   const LexToken& token);

  static constexpr std::size_t max_token_cache_size = 4096;  // a power of two
  static constexpr std::size_t max_wrapped_cache_size = 4096;  // a power of two
  /// The most trivia tokens whose list is cleared before it is filled
  /// (3 MiB of list, a generated text of some 2.4 MiB): past that the list
  /// is filled without being cleared first.
  static constexpr std::size_t max_cleared_trivia = std::size_t{1} << 18;
  static constexpr std::size_t max_cached_token_len = 32;

  /// A cached name or literal: the token, and what tells its text apart
  /// from others of its kind without reading it (for a text of at most 16
  /// bytes, its first and last eight bytes are the whole text).
  struct CachedToken {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::uint32_t len = 0;
    std::uint16_t raw = 0;
    zarn_tree::GreenRef token;
  };
  /// The cache slot of a token of `kind` whose key mixes to `mixed`.
  CachedToken& token_slot(TokenKind kind, std::uint64_t mixed);
  /// Fills `slot` of the blank-run cache with a new token for the run
  /// [start, start + len), whose words are `head` and `tail`.
  [[gnu::noinline]] zarn_tree::GreenRef refill_whitespace(CachedToken& slot, std::uint64_t head, std::uint64_t tail,
                                                          TextSize start, TextSize len);
  /// A cached node of one token: the words of the token's text (its first
  /// sixteen bytes; for a token past that, or an empty one, the first
  /// eight and the green token's address), its length and the kinds of
  /// token and node together (`shape`; 0 in an empty slot), and the node.
  /// Half a cache line.
  struct WrappedNode {
    std::uint64_t head = 0;
    std::uint64_t tail = 0;
    std::uint64_t shape = 0;
    zarn_tree::GreenRef node;
  };
  /// Buffers a parse needs only while it runs, kept for the next parse on
  /// the thread: given back and taken again, a buffer this large would be
  /// mapped afresh and fault in page by page on every parse.
  struct Scratch {
    std::vector<CachedToken> token_cache;
    std::vector<WrappedNode> wrapped_cache;
    /// Bit `i % 64` of word `i / 64` set when token `i` is trivia.
    TriviaMasks trivia_masks;
  };
  static Scratch& thread_scratch();
  friend class TokenCounter;

  /// The marks and counts of the tokens, made before the parser.
  struct Counted {
    TriviaMasks masks;
    TokenCounts counts;
    /// The tokens counted, or the number a text lexed as the parse goes is
    /// expected to hold.
    std::size_t token_count = 0;
    /// When the tokens are lexed as the parse goes: the stream, where it
    /// puts them, and the counter it reports to.
    LexStream* stream = nullptr;
    const Lexed* lexed = nullptr;
    TokenCounter* counter = nullptr;
  };
  Parser(std::string_view text, TokenSpan tokens, Counted counted);
  static Counted counted_by(TokenSpan tokens, TokenCounter* counter);
  /// About what the green tree of the tokens takes.
  static std::size_t expected_tree_bytes(std::size_t token_count, const TokenCounts& counts);

  std::string_view text_;
  TokenSpan tokens_;
  /// Bit `i % 64` of word `i / 64` set when token `i` is trivia (the
  /// thread's kept list, given back when the parse is done).
  TriviaMasks trivia_masks_;
  TokenCounts counts_;
  zarn_tree::GreenArenaBuilder builder_;
  /// Hashed slots, `token_cache_mask_ + 1` of them.
  std::vector<CachedToken> token_cache_;
  std::size_t token_cache_mask_ = 0;
  /// Takes a hash's top bits to the index of a hashed slot.
  unsigned token_cache_shift_ = 63;
  /// Nodes of one token, by the top bits of a hash of the pair.
  std::vector<WrappedNode> wrapped_cache_;
  /// Takes a hash's top bits to the index of a slot.
  unsigned wrapped_cache_shift_ = 63;
  /// The shared token of a single space, once met.
  zarn_tree::GreenRef single_space_{};
  /// Short blank runs, by their words: a file has few shapes of them.
  static constexpr std::size_t whitespace_cache_size = 256;
  std::array<CachedToken, whitespace_cache_size> whitespace_cache_{};
  /// The shared token of each keyword and punctuation kind, once met.
  std::array<CachedToken, token_kind_count> fixed_tokens_{};
  /// Shared long blank runs: `breaks` line feeds then `spaces` spaces, at
  /// `breaks * max_shared_spaces + spaces`.
  static constexpr std::size_t max_shared_breaks = 4;
  static constexpr std::size_t max_shared_spaces = 64;
  std::array<zarn_tree::GreenRef, max_shared_breaks * max_shared_spaces> whitespace_tokens_{};
  /// Indices into `tokens_` of the significant tokens, in order.
  /// Index into `tokens_` of the next significant token at or after
  /// `pos_`; the token count past the last.
  std::uint32_t next_sig_ = 0;
  /// The kind of that token, none past the last: the grammar asks for it
  /// many times per token, so it is looked up once, as the cursor moves.
  std::optional<TokenKind> next_kind_;
  /// The first significant token at or after `index`, or the token count;
  /// past the tokens lexed so far, lexes on until it finds one or the text
  /// ends.
  std::uint32_t significant_from(std::uint32_t index) {
    // From the trivia marks, without a branch on the kinds, which alternate
    // too often to predict.
    const auto n = static_cast<std::uint32_t>(tokens_.size());
    if (index >= n) [[unlikely]] return significant_past_marks(index);
    std::size_t block = index / 64;
    std::uint64_t significant = ~trivia_masks_[block] >> (index % 64);
    while (significant == 0) {  // the rest of the block is trivia
      if (++block == trivia_masks_.size()) [[unlikely]] return significant_past_marks(index);
      index = static_cast<std::uint32_t>(block * 64);
      significant = ~trivia_masks_[block];
    }
    // Past the last token the marks are clear, as for a significant token.
    return std::min(index + static_cast<std::uint32_t>(std::countr_zero(significant)), n);
  }
  /// `significant_from` once every marked token from `index` on is trivia:
  /// the token count, unless the tokens are lexed as the parse goes and
  /// the text goes on.
  std::uint32_t significant_past_marks(std::uint32_t index) {
    if (stream_ == nullptr) [[likely]] return static_cast<std::uint32_t>(tokens_.size());
    return significant_after_lexing(index);
  }
  /// `significant_from` past the tokens lexed so far.
  std::uint32_t significant_after_lexing(std::uint32_t index);
  /// Lexes about a stretch more (the rest of the text at its end), and
  /// gives `tokens_` the tokens marked so far; false, doing nothing, when
  /// the tokens are not lexed as the parse goes or the text is done.
  bool lex_more_tokens();
  /// The stream lexing the tokens as the parse goes, until it is done.
  LexStream* stream_ = nullptr;
  const Lexed* lexed_ = nullptr;
  TokenCounter* counter_ = nullptr;
  /// Moves the cursor past the next significant token; returns its index
  /// into `tokens_`.
  std::uint32_t advance_significant() {
    const std::uint32_t index = next_sig_;
    next_sig_ = significant_from(index + 1);
    next_kind_ = next_sig_ < tokens_.size() ? std::optional<TokenKind>(tokens_.kinds()[next_sig_])
                                            : std::nullopt;
    return index;
  }
  /// Index into `tokens_` of the first token not yet consumed.
  std::uint32_t pos_ = 0;
  TextSize text_len_ = 0;
  std::uint32_t function_depth_ = 0;
  std::uint32_t nesting_ = 0;
  std::vector<SyntaxError> errors_;
  ElementStack stack_;
  /// The `children_below` of the top of the stack; 0 when it is empty.
  std::uint32_t stack_children_ = 0;
  /// Scratch list for the children of the node being finished (by the
  /// plain rule only).
  std::vector<zarn_tree::GreenRef> scratch_;
  /// Index into `tokens_` of the first token not yet on the stack, as an
  /// element or as some element's lead (or, at the end of a node, inside it).
  std::uint32_t trivia_pos_ = 0;
  TriviaList trivia_;
  TriviaList comments_;
  TriviaPlacement placement_ = TriviaPlacement::Single;
};

}  // namespace zarn_syntax::parser
