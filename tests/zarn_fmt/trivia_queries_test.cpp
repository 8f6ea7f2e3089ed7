// The trivia queries the formatter leans on, against plain versions: line
// lookups (which start from where the thread's last one ended) and the slot
// trivia of a sequence (which reads each element's range once).
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "corpus.h"
#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/formatter.h"
#include "zarn_fmt/formatter/syntax/exprs_raw.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_syntax/trivia.h"
#include "zarn_test_support/commented_source.h"

namespace zarn_fmt::testing {
namespace {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_syntax::GapTrivia;
using zarn_syntax::OwnedTrivia;
using zarn_syntax::Parse;
using zarn_syntax::parse_text;
using zarn_syntax::SyntaxElement;
using zarn_syntax::SyntaxNode;

constexpr zarn_syntax::GapOptions all_options[] = {{false, false}, {false, true}, {true, false}, {true, true}};

/// Where the elements of a parse start and end, sorted, each once.
std::vector<TextSize> element_edges(const Parse& parse) {
  std::vector<TextSize> edges;
  for (const auto& e : parse.root().descendants_with_tokens()) {
    edges.push_back(e.text_range().start);
    edges.push_back(e.text_range().end);
  }
  std::sort(edges.begin(), edges.end());
  edges.erase(std::unique(edges.begin(), edges.end()), edges.end());
  return edges;
}

// Each lookup starts from the line the last one on the thread found, so
// the answers must not depend on the order of the questions nor on the
// store asked before: ascending, descending, scattered and far jumps, with
// two stores of very different sizes asked in turn.
TEST(TriviaQueries, LineLookupsAgreeWithACountInAnyOrder) {
  const std::string big_text = zarn_test_support::commented_source(40000, 3, true);
  const std::string small_text = "a;\n\nb;\n";
  Parse big = parse_text(big_text);
  Parse small = parse_text(small_text);
  auto count_line = [](const std::string& text, std::size_t offset) {
    offset = std::min(offset, text.size());
    return static_cast<std::size_t>(
        std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  };
  std::vector<std::size_t> line_before(big_text.size() + 1, 0);
  for (std::size_t i = 0; i < big_text.size(); ++i)
    line_before[i + 1] = line_before[i] + (big_text[i] == '\n');

  const std::size_t past_end = big_text.size() + 100;
  std::vector<std::size_t> ascending;
  for (std::size_t o = 0; o <= past_end; o += 7) ascending.push_back(o);
  std::vector<std::size_t> descending(ascending.rbegin(), ascending.rend());
  std::vector<std::size_t> scattered;
  std::uint32_t lcg = 11;
  for (int i = 0; i < 3000; ++i) {
    lcg = lcg * 1103515245u + 12345u;
    scattered.push_back((lcg >> 8) % (past_end + 1));
  }
  std::vector<std::size_t> jumps;
  for (std::size_t i = 0; i < 500; ++i) {
    jumps.push_back(i % 2 == 0 ? i : big_text.size() - i);
    jumps.push_back(4'000'000'000u);
    jumps.push_back(0);
  }
  for (const auto* order : {&ascending, &descending, &scattered, &jumps}) {
    for (std::size_t offset : *order) {
      std::size_t want = line_before[std::min(offset, big_text.size())];
      ASSERT_EQ(big.trivia.line_of(static_cast<TextSize>(offset)), want) << offset;
      // A small store right after: a line far past its last one to start
      // from.
      std::size_t small_offset = offset % (small_text.size() + 3);
      ASSERT_EQ(small.trivia.line_of(static_cast<TextSize>(small_offset)),
                count_line(small_text, small_offset))
          << small_offset;
    }
  }
  EXPECT_EQ(zarn_syntax::TriviaStore().line_of(12345), 0u);
}

// The slot trivia of a sequence, for every node's significant children,
// equals the gaps asked one by one as the slots define them, whether the
// elements or their ranges are given.
TEST(TriviaQueries, SequenceSlotsAgreeWithGapsAskedOneByOne) {
  const std::string text = zarn_test_support::commented_source(20000, 5, true);
  Parse parse = parse_text(text);
  const zarn_syntax::TriviaStore& store = parse.trivia;
  std::size_t with_comments = 0;
  for (const SyntaxNode& node : parse.root().descendants()) {
    std::vector<SyntaxElement> elements;
    std::vector<TextRange> ranges;
    for (const SyntaxElement& e : node.children_with_tokens()) {
      auto kind = e.kind().token_kind();
      if (kind && zarn_syntax::is_trivia(*kind)) continue;
      elements.push_back(e);
      ranges.push_back(e.text_range());
    }
    TextRange r = node.text_range();
    OwnedTrivia want;
    if (ranges.empty()) {
      want.leading =
          store.comment_gap(r.start, r.end, {.allow_same_line = false, .attach_to_next = false});
    } else {
      want.leading = store.comment_gap(r.start, ranges.front().start,
                                       {.allow_same_line = false, .attach_to_next = true});
      for (std::size_t i = 0; i + 1 < ranges.size(); ++i) {
        want.between.push_back(store.comment_gap(
            ranges[i].end, ranges[i + 1].start, {.allow_same_line = true, .attach_to_next = true}));
      }
      want.trailing = store.comment_gap(ranges.back().end, r.end,
                                        {.allow_same_line = true, .attach_to_next = false});
    }
    SCOPED_TRACE(::testing::Message() << node.kind() << "@" << r);
    ASSERT_EQ(store.owned_trivia_for_sequence(r.start, r.end, elements), want);
    ASSERT_EQ(store.owned_trivia_for_ranges(r.start, r.end, ranges), want);
    bool any = want.leading.has_comments() || want.trailing.has_comments() ||
               std::any_of(want.between.begin(), want.between.end(),
                           [](const GapTrivia& g) { return g.has_comments(); });
    with_comments += any ? 1 : 0;
  }
  EXPECT_GT(with_comments, 50u);
}

// The verbatim test of a node names the slots its layout fills by their
// boundaries; lists of every length (past the few kept on the stack), with
// a comment in every gap, each slot left out in turn, against the slots'
// own comment lists.
TEST(TriviaQueries, UnownedCommentsOutsideNamedBoundariesInLongLists) {
  std::string text = "f(";
  for (int i = 0; i < 14; ++i)
    text += "a" + std::to_string(i) + " /* c" + std::to_string(i) + " */, ";
  text += "z);\nlet x = [1 /* p */, 2, 3 // q\n, 4, 5, 6, 7, 8, 9, 10 /* r */];\n";
  Parse parse = parse_text(text);
  const zarn_syntax::TriviaStore& store = parse.trivia;
  std::size_t checked = 0;
  for (const SyntaxNode& node : parse.root().descendants()) {
    std::vector<SyntaxElement> elements;
    for (const SyntaxElement& e : node.children_with_tokens()) {
      auto kind = e.kind().token_kind();
      if (!kind || !zarn_syntax::is_trivia(*kind)) elements.push_back(e);
    }
    if (elements.size() < 10) continue;
    OwnedTrivia owned = store.owned_trivia(node);
    for (std::size_t left_out = 0; left_out <= elements.size(); ++left_out) {
      std::vector<zarn_syntax::TriviaBoundary> named;
      std::vector<zarn_syntax::TriviaSlot> slots;
      for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        if (i == left_out) continue;
        named.push_back({elements[i], elements[i + 1]});
        slots.push_back(zarn_syntax::TriviaSlot::between(i));
      }
      ASSERT_EQ(store.node_has_unowned_comments_outside_boundaries(node, named),
                owned.has_unowned_comments_outside_slots(slots))
          << node.kind() << "@" << node.text_range() << " without slot " << left_out;
      ++checked;
    }
  }
  EXPECT_GT(checked, 20u);
}

// Brackets and names are found by their range or text alone, without a
// cursor: the same token as the cursor lookup, for every node and every
// kind, in generated and in garbled code (missing brackets, empty error
// nodes); and a pair of them found in one walk are the two found one at a
// time.
TEST(TriviaQueries, TokenRangesAgreeWithTheTokensFound) {
  const std::string source = zarn_test_support::commented_source(6000, 13, true);
  std::string garbled;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i % 11 != 4) garbled += source[i];
  }
  const zarn_syntax::TokenKind kinds[] = {
      zarn_syntax::TokenKind::LBrace,     zarn_syntax::TokenKind::RBrace,
      zarn_syntax::TokenKind::LParen,     zarn_syntax::TokenKind::RParen,
      zarn_syntax::TokenKind::LBracket,   zarn_syntax::TokenKind::RBracket,
      zarn_syntax::TokenKind::Semicolon,  zarn_syntax::TokenKind::Whitespace,
      zarn_syntax::TokenKind::LineComment, zarn_syntax::TokenKind::Ident};
  std::size_t found = 0;
  for (const std::string& text : {source, garbled}) {
    Parse parse = parse_text(text);
    for (const SyntaxNode& node : parse.root().descendants()) {
      for (zarn_syntax::TokenKind kind : kinds) {
        auto token = zarn_fmt::token(node, kind);
        std::optional<TextRange> want;
        if (token) want = token->text_range();
        ASSERT_EQ(token_range(node, kind), want)
            << node.kind() << "@" << node.text_range() << " " << kind;
        std::optional<std::string_view> want_text;
        if (token) want_text = token->text();
        ASSERT_EQ(token_text(node, kind), want_text) << node.kind() << "@" << node.text_range() << " " << kind;
        found += token ? 1 : 0;
      }
      // Two kinds in one walk, in either order or the same kind twice.
      for (zarn_syntax::TokenKind first : kinds) {
        for (zarn_syntax::TokenKind second : kinds) {
          TokenRangePair both = token_ranges(node, first, second);
          ASSERT_EQ(both.first, token_range(node, first)) << node.kind() << "@" << node.text_range() << " " << first;
          ASSERT_EQ(both.second, token_range(node, second))
              << node.kind() << "@" << node.text_range() << " " << second;
        }
      }
    }
  }
  EXPECT_GT(found, 300u);
}

// The formatter lays names and literals out without asking the verbatim
// test, which must therefore pass every one of them, with comments on both
// sides and in garbled code.
TEST(TriviaQueries, NamesAndLiteralsNeverKeepTheirText) {
  std::string garbled;
  const std::string source = zarn_test_support::commented_source(8000, 9, true);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i % 7 != 3) garbled += source[i];
  }
  std::size_t checked = 0;
  for (const std::string& text :
       {source, garbled,
        std::string("a /* c */ + /* d */ 1;\nf(/* c */ x, \"s\" // e\n, 2.5 /* f */);\n")}) {
    Parse parse = parse_text(text);
    for (const SyntaxNode& node : parse.root().descendants()) {
      auto expr = zarn_syntax::ast::Expr::cast(node);
      if (!expr || (expr->kind() != zarn_syntax::ast::Expr::Name &&
                    expr->kind() != zarn_syntax::ast::Expr::Literal)) {
        continue;
      }
      ASSERT_FALSE(expr_requires_raw_fallback(parse.trivia, *expr))
          << node.kind() << "@" << node.text_range();
      ++checked;
    }
  }
  EXPECT_GT(checked, 300u);
}

// A gap without a comment is answered from its line feeds rather than by
// the store: every gap between two element edges of generated code (with
// comments, blank runs, carriage returns and empty gaps), with each of the
// store's options, and ranges that cross comments or reach past the text.
TEST(TriviaQueries, GapsCountedInTheTextAgreeWithTheStore) {
  std::string with_returns = zarn_test_support::commented_source(6000, 17, true);
  for (std::size_t i = 0; i < with_returns.size(); i += 97) {
    if (with_returns[i] == '\n') with_returns.insert(i, "\r");
  }
  std::size_t with_comments = 0;
  std::size_t without = 0;
  for (const std::string& text : {zarn_test_support::commented_source(20000, 7, true), with_returns,
                                  std::string("a;\n\n\n// c\n\nb; /* d */\n\n")}) {
    Parse parse = parse_text(text);
    const zarn_syntax::TriviaStore& store = parse.trivia;
    const std::vector<TextSize> edges = element_edges(parse);
    auto check = [&](TextSize start, TextSize end) {
      for (const auto& options : all_options) {
        GapTrivia want = store.comment_gap(start, end, options);
        ASSERT_EQ(comment_gap(store, text, start, end, options), want)
            << start << ".." << end << " " << options.allow_same_line << options.attach_to_next;
        (want.has_comments() ? with_comments : without) += 1;
      }
    };
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      check(edges[i], edges[i + 1]);
      if (i + 7 < edges.size()) check(edges[i], edges[i + 7]);
      check(edges[i + 1], edges[i]);
    }
    const auto size = static_cast<TextSize>(text.size());
    check(0, size);
    check(size / 2, size + 10);
    check(size, size + 3);
  }
  EXPECT_GT(with_comments, 100u);
  EXPECT_GT(without, 1000u);
}

// The separator (and the trailing comments) of a gap made straight from the
// text when it holds no comment, against those of the gap the store gives:
// between every two neighbouring edges, a few apart, reversed and past the
// end, under every option and separator setting, compared as documents.
TEST(TriviaQueries, GapSeparatorsFromTheTextAgreeWithTheGapsOnes) {
  std::size_t compared = 0;
  for (const std::string& text : {zarn_test_support::commented_source(8000, 23, true),
                                  std::string("{\n\n\n  a;\n\n\n\n  b; // c\n\n  /* d */ e;\r\n\r\n}\n")}) {
    Parse parse = parse_text(text);
    const zarn_syntax::TriviaStore& store = parse.trivia;
    const std::vector<TextSize> edges = element_edges(parse);
    auto check = [&](TextSize start, TextSize end) {
      for (const auto& options : all_options) {
        for (std::size_t min_newlines : {0u, 1u, 2u}) {
          for (bool line_breaks : {false, true}) {
            for (bool newline_after : {false, true}) {
              Doc want = gap_separator_doc(text, comment_gap(store, text, start, end, options), min_newlines,
                                           line_breaks, newline_after);
              Doc got =
                  gap_separator_between(store, text, start, end, options, min_newlines, line_breaks, newline_after);
              ASSERT_EQ(debug_doc(got), debug_doc(want))
                  << start << ".." << end << " " << options.allow_same_line << options.attach_to_next << " "
                  << min_newlines << line_breaks << newline_after;
              ++compared;
            }
          }
        }
        ASSERT_EQ(debug_doc(sequence_trailing_between(store, text, start, end, options)),
                  debug_doc(sequence_trailing_doc(text, comment_gap(store, text, start, end, options))))
            << start << ".." << end << " " << options.allow_same_line << options.attach_to_next;
      }
    };
    for (std::size_t i = 0; i + 1 < edges.size(); ++i) {
      check(edges[i], edges[i + 1]);
      if (i + 5 < edges.size()) check(edges[i], edges[i + 5]);
      check(edges[i + 1], edges[i]);
    }
    const auto size = static_cast<TextSize>(text.size());
    check(0, size);
    check(size / 2, size + 10);
  }
  EXPECT_GT(compared, 10000u);
}

// The comment questions answered from the thread's memo of a stretch with
// no comment start, against the store and a plain scan of the comments:
// node ranges in text order and backwards, scattered, empty, reversed and
// past-the-end ranges, over texts with dense, sparse, adjacent and no
// comments; with a second store asked in between (which the memo must not
// answer), inside nested scopes, and after the scope closed.
TEST(TriviaQueries, CommentQuestionsUnderTheMemoAgreeWithTheStore) {
  const std::string texts[] = {zarn_test_support::commented_source(20000, 5, true),
                               zarn_bench::generate_source(20000, 3),
                               "// a\nlet x = 1; /*b*//*c*/ let y = [1, /* d */ 2];\n// e",
                               "let a = 1;\nlet b = a + 2;\n"};
  const std::string other_text = "/* o */ let o = 1; // p\n";
  Parse other = parse_text(other_text);
  for (const std::string& text : texts) {
    Parse parse = parse_text(text);
    const zarn_syntax::TriviaStore& store = parse.trivia;
    auto starts_in = [&](TextSize start, TextSize end) {
      for (const auto& c : store.comments()) {
        if (c.range.start >= start && c.range.start < end) return true;
      }
      return false;
    };
    std::vector<TextRange> ranges;
    for (const auto& e : parse.root().descendants_with_tokens()) ranges.push_back(e.text_range());
    const std::size_t in_order = ranges.size();
    for (std::size_t i = in_order; i > 0; --i) ranges.push_back(ranges[i - 1]);
    std::uint32_t lcg = 3;
    const auto size = static_cast<TextSize>(text.size());
    for (int i = 0; i < 2000; ++i) {
      lcg = lcg * 1103515245u + 12345u;
      const TextSize a = (lcg >> 8) % (size + 5);
      lcg = lcg * 1103515245u + 12345u;
      const TextSize b = i % 4 == 0 ? a : (lcg >> 8) % (size + 5);
      ranges.push_back(TextRange{a, b});
    }
    ranges.push_back(TextRange{0, size});
    ranges.push_back(TextRange{size, size + 10});
    auto check_all = [&](bool nested) {
      for (std::size_t i = 0; i < ranges.size(); ++i) {
        const TextRange r = ranges[i];
        ASSERT_EQ(has_comment_within(store, r), store.has_comment_within(r.start, r.end)) << r.start << ".." << r.end;
        ASSERT_EQ(range_has_comment(store, r), starts_in(r.start, r.end)) << r.start << ".." << r.end;
        ASSERT_EQ(no_comment_starts_in(store, r.start, r.end), !starts_in(r.start, r.end)) << r.start << ".." << r.end;
        if (r.start < r.end && r.end <= size) {
          ASSERT_EQ(comment_gap(store, text, r.start, r.end, {true, true}), store.comment_gap(r.start, r.end, {true, true}))
              << r.start << ".." << r.end;
        }
        if (i % 5 == 0) {
          // The other store, from a scope of its own or none.
          const TextRange o{r.start % 20, r.end % 20};
          std::optional<CommentSpanScope> scope;
          if (nested) scope.emplace(other.trivia);
          ASSERT_EQ(has_comment_within(other.trivia, o), other.trivia.has_comment_within(o.start, o.end));
        }
      }
    };
    {
      CommentSpanScope scope(store);
      check_all(false);
      check_all(true);
    }
    check_all(false);
  }
}

// The gap of a boundary whose sides are children of the node is asked
// without finding the slot: against the store's slot (else its boundary
// gap), for every pair of children of every node (neighbours, far apart,
// reversed, trivia tokens, empty nodes) and for sides deeper in the tree.
TEST(TriviaQueries, BoundaryGapsOfChildrenAgreeWithTheSlots) {
  std::string garbled;
  const std::string source = zarn_test_support::commented_source(8000, 21, true);
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i % 13 != 5) garbled += source[i];
  }
  zarn_fmt::FormatOptions options;
  std::size_t checked = 0;
  for (const std::string& text : {source, garbled}) {
    Parse parse = parse_text(text);
    const zarn_syntax::TriviaStore& store = parse.trivia;
    Formatter f{text, parse, SkipRanges{}, options};
    for (const SyntaxNode& node : parse.root().descendants()) {
      std::vector<SyntaxElement> sides;
      for (const SyntaxElement& e : node.children_with_tokens()) {
        sides.push_back(e);
        // A side one level down: owned by the child around it.
        if (auto child = e.as_node()) {
          if (auto first = child->first_child_or_token()) sides.push_back(*first);
        }
      }
      for (std::size_t i = 0; i < sides.size(); ++i) {
        for (std::size_t j = 0; j < sides.size(); ++j) {
          if (j != i + 1 && j != i + 2 && j + 1 != i && !(i == 0 && j + 1 == sides.size())) continue;
          zarn_syntax::TriviaBoundary b{sides[i], sides[j]};
          auto slot = store.trivia_for_boundary(node, b);
          GapTrivia want = slot ? *slot : store.comment_gap_for_boundary(b, {true, true});
          ASSERT_EQ(boundary_gap(f, node, b), want)
              << node.kind() << "@" << node.text_range() << " " << sides[i].text_range() << " "
              << sides[j].text_range();
          ++checked;
        }
      }
    }
  }
  EXPECT_GT(checked, 1000u);
}

// A comment's text is trimmed from its last bytes when they are ASCII: the
// same view as the trim that decodes the text from its start, for texts of
// ASCII and multi-byte white space, other multi-byte characters, stray
// continuation and lead bytes, in every arrangement of up to five pieces.
TEST(TriviaQueries, CommentTrimAgreesWithTheDecodingTrim) {
  const std::string pieces[] = {"",        " ",           "\t",          "\r",           "x",  "//",
                                "\xC2\xA0", "\xE2\x80\x8A", "\xE3\x80\x80", "\xC3\xA9",     "\x80", "\xE2\x80",
                                "\xE2",     "\xC2",         "\x0B\x0C",    "\xE1\x9A\x80", "\xE2\x81\x9F"};
  const std::size_t n = std::size(pieces);
  std::size_t checked = 0;
  for (std::size_t code = 0; code < n * n * n * n * n; ++code) {
    std::string text;
    for (std::size_t c = code; c > 0; c /= n) text += pieces[c % n];
    const std::string_view want = zarn_base::trim_white_space(text);
    const std::string_view got = trim_comment_white_space(text);
    ASSERT_EQ(got.data() - text.data(), want.data() - text.data()) << ::testing::PrintToString(text);
    ASSERT_EQ(got.size(), want.size()) << ::testing::PrintToString(text);
    ++checked;
  }
  EXPECT_GT(checked, 1000000u);
}

}  // namespace
}  // namespace zarn_fmt::testing
