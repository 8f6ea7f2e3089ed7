#include "zarn_syntax/trivia.h"

#include "corpus.h"
#include "zarn_test_support/commented_source.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace zarn_syntax {
namespace {

/// The `nth` node of `kind` in pre-order.
SyntaxNode find_node(const SyntaxNode& root, SyntaxKind kind, std::size_t nth = 0) {
  for (const SyntaxNode& n : root.descendants()) {
    if (n.kind() == kind && nth-- == 0) return n;
  }
  ADD_FAILURE() << "no node of kind " << kind;
  return root;
}

/// The `nth` token with this text in text order.
SyntaxToken find_token(const SyntaxNode& root, std::string_view text, std::size_t nth = 0) {
  for (const SyntaxToken& t : root.descendant_tokens()) {
    if (t.text() == text && nth-- == 0) return t;
  }
  ADD_FAILURE() << "no token " << text;
  return *root.first_token();
}

/// "same[// x] lead[// c^1] trail[] after=1", empty lists left out, each
/// comment as its text with `^blank_lines_before` when that is not 0.
std::string render(const GapTrivia& gap, std::string_view text) {
  std::ostringstream out;
  auto list = [&](const char* name, const std::vector<AttachedComment>& comments) {
    if (comments.empty()) return;
    out << name << "[";
    for (std::size_t i = 0; i < comments.size(); ++i) {
      out << (i ? ", " : "") << comments[i].text(text);
      if (comments[i].blank_lines_before != 0) out << "^" << comments[i].blank_lines_before;
    }
    out << "] ";
  };
  list("same", gap.same_line_comments);
  list("lead", gap.leading_comments);
  list("trail", gap.trailing_comments);
  out << "after=" << gap.blank_lines_after;
  return out.str();
}

struct GapCase {
  const char* name;
  const char* text;
  const char* expected;
};

// The gap between the first two statements of a file.
TEST(TriviaStore, BetweenSlotOfTwoStatements) {
  const GapCase cases[] = {
      {"same-line comment", "a; // x\nb;\n", "same[// x] after=0"},
      {"own line, blank lines around", "a;\n\n// c\n\nb;", "lead[// c^1] after=1"},
      {"own line, no blank lines", "a;\n// c\nb;", "lead[// c] after=0"},
      {"two on the first line", "a; /* x */ /* y */\nb;", "same[/* x */, /* y */] after=0"},
      {"same-line then own line", "a; // x\n// y\n\nb;", "same[// x] lead[// y] after=1"},
      {"block over lines 3 to 5, then line 6", "a;\n\n\n/* 1\n2\n3 */\n// d\nb;", "lead[/* 1\n2\n3 */^2, // d] after=0"},
      {"CRLF counts like LF", "a;\r\n\r\n/* c */\r\n\r\nb;", "lead[/* c */^1] after=1"},
      {"lone CR starts no line", "a;\r\r/* c */\r\rb;", "same[/* c */] after=0"},
      {"blank lines only", "a;\n\n\n\nb;", "after=3"},
      {"same line, nothing", "a; b;", "after=0"},
      {"comment after blank line is not same-line", "a;\n\n/* x */ b;", "lead[/* x */^1] after=0"},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parse parse = parse_text(c.text);
    SyntaxNode list = find_node(parse.root(), SyntaxKind::RootItemList);
    auto gap = parse.trivia.trivia_for_slot(list, TriviaSlot::between(0));
    ASSERT_TRUE(gap);
    EXPECT_EQ(render(*gap, c.text), c.expected);
  }
}

// A block's item list holds the trivia just inside its braces, so its
// leading and trailing slots see them.
TEST(TriviaStore, LeadingAndTrailingSlots) {
  const GapCase cases[] = {
      // The first line of a leading slot never gives same-line comments.
      {"leading, first line", "fn f() { // x\n a; }", "lead[// x] after=0"},
      {"leading, blank lines", "fn f() {\n\n  // x\n\n  a; }", "lead[// x^1] after=1"},
      {"trailing, same line", "fn f() { a; // t\n}", "same[// t] after=0"},
      {"trailing, own line", "fn f() { a;\n\n  // t\n}", "trail[// t^1] after=0"},
  };
  for (const GapCase& c : cases) {
    SCOPED_TRACE(c.name);
    Parse parse = parse_text(c.text);
    SyntaxNode list = find_node(parse.root(), SyntaxKind::BlockItemList);
    auto leading = parse.trivia.trivia_for_slot(list, TriviaSlot::leading());
    auto trailing = parse.trivia.trivia_for_slot(list, TriviaSlot::trailing());
    ASSERT_TRUE(leading && trailing);
    const GapTrivia& gap = std::string_view(c.name).starts_with("leading") ? *leading : *trailing;
    EXPECT_EQ(render(gap, c.text), c.expected);
    // Nothing else in the list: the other slot is empty of comments.
    const GapTrivia& other = &gap == &*leading ? *trailing : *leading;
    EXPECT_FALSE(other.has_comments());
    EXPECT_FALSE(parse.trivia.trivia_for_slot(list, TriviaSlot::between(0)));
  }
}

TEST(TriviaStore, CommentGapEdges) {
  std::string text = "a; /* one */ b; // two\n// three\nc;";
  Parse parse = parse_text(text);
  const TriviaStore& store = parse.trivia;
  struct Case {
    const char* name;
    TextSize start, end;
    GapOptions options;
    const char* expected;
  };
  const Case cases[] = {
      {"empty gap", 3, 3, {true, true}, "after=0"},
      {"inverted gap", 20, 3, {true, true}, "after=0"},
      {"whole text, trailing", 0, 36, {false, false}, "trail[/* one */, // two, // three] after=0"},
      {"whole text, same line allowed", 0, 36, {true, false}, "same[/* one */, // two] trail[// three] after=0"},
      {"cuts /* one */ and // two", 5, 20, {true, true}, "after=0"},
      {"ends exactly at a comment's end", 3, 12, {true, true}, "same[/* one */] after=0"},
      {"past the end of the text", 30, 4000, {false, true}, "after=0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(render(store.comment_gap(c.start, c.end, c.options), text), c.expected);
  }

  // Kinds of the comments, shebang included.
  std::string kinds_text = "#!/bin/zarn\n/// d\n//! m\n/** b */ /*! i */ /* p */ // l\na;";
  Parse kinds = parse_text(kinds_text);
  GapTrivia all = kinds.trivia.comment_gap(0, static_cast<TextSize>(kinds_text.size()), {});
  std::ostringstream got;
  for (const AttachedComment& c : all.trailing_comments) got << c.kind << " ";
  EXPECT_EQ(got.str(), "Shebang DocLine DocLine DocBlock DocBlock Block Line ");
}

// comment_gap finds lines by stepping forward from the last one it knows;
// compare with a plain count of line feeds, over gaps of up to 20 lines
// (past the short forward walk) and comments spanning several lines.
TEST(TriviaStore, CommentGapLinesAgreeWithCountingLineFeeds) {
  std::string text;
  std::uint32_t seed = 7;
  auto next = [&seed](std::uint32_t n) {
    seed = seed * 1103515245u + 12345u;
    return (seed >> 16) % n;
  };
  for (int i = 0; i < 300; ++i) {
    text += 'a';
    text += std::to_string(i);
    text += ';';
    text.append(next(3), ' ');
    switch (next(4)) {
      case 0: text += "// c"; break;
      case 1: text += "/* b */"; break;
      case 2: text += "/* x\n\ny */"; break;
      default: break;
    }
    text.append(next(3) == 0 ? next(20) : next(3), '\n');
  }
  Parse parse = parse_text(text);
  const TriviaStore& store = parse.trivia;
  // The comment index against a search of the sorted comments.
  auto comments = store.comments();
  for (std::size_t offset = 0; offset <= text.size() + 200; ++offset) {
    auto it = std::lower_bound(comments.begin(), comments.end(), offset,
                               [](const TriviaToken& c, std::size_t o) { return c.range.start < o; });
    ASSERT_EQ(store.first_comment_from(static_cast<TextSize>(offset)), static_cast<std::size_t>(it - comments.begin()))
        << offset;
  }
  auto line = [&text](std::size_t offset) {
    return static_cast<std::size_t>(std::count(text.begin(), text.begin() + static_cast<std::ptrdiff_t>(offset), '\n'));
  };
  auto blank = [](std::size_t later, std::size_t earlier) { return later > earlier + 1 ? later - earlier - 1 : 0; };
  for (int round = 0; round < 400; ++round) {
    auto start = static_cast<TextSize>(next(static_cast<std::uint32_t>(text.size())));
    auto end = static_cast<TextSize>(std::min<std::size_t>(text.size(), start + next(400)));
    GapOptions options{next(2) == 1, next(2) == 1};
    SCOPED_TRACE(std::to_string(start) + ".." + std::to_string(end));
    // The plain version.
    GapTrivia want;
    if (start < end) {
      std::size_t first = line(start);
      std::size_t previous = first;
      bool later = false;
      for (const TriviaToken& c : store.comments()) {
        if (c.range.start < start || c.range.end > end) continue;
        auto kind = static_cast<CommentKind>(static_cast<std::uint8_t>(c.kind) - 1);
        std::size_t at = line(c.range.start);
        if (options.allow_same_line && at == first && !later) {
          want.same_line_comments.push_back({c.range, 0, kind});
        } else {
          (options.attach_to_next ? want.leading_comments : want.trailing_comments)
              .push_back({c.range, blank(at, previous), kind});
          later = true;
        }
        previous = line(c.range.end - 1);
      }
      want.blank_lines_after = blank(line(end), previous);
    }
    EXPECT_EQ(store.comment_gap(start, end, options), want);
  }
}

// Line starts are counted and found a block of bytes at a time: line feeds
// at either edge of a block, in a short tail, in a row, in every byte of
// many blocks, or beside bytes with the high bit set must all count, as a
// plain scan finds them.
TEST(TriviaStore, LineStartsMatchAPlainScan) {
  const std::string pad15(15, 'x');
  const std::string pad16(16, 'x');
  std::string mixed;
  for (int i = 0; i < 300; ++i) mixed += std::string(static_cast<std::size_t>(i % 37), i % 2 ? ' ' : '\xc3') + "\n";
  const std::vector<std::string> texts = {
      "",
      "\n",
      "a",
      pad15 + "\n",
      pad16 + "\n",
      "\n" + pad15 + "\n" + pad16,
      pad16 + pad15 + "\n\n",
      std::string(40, '\n'),
      std::string(5000, '\n'),  // every byte counted, past 255 blocks
      "\xff\x8a\n\x0a\r\n" + pad16 + "\"s\ntr\" // c\n/* a\nb */",
      mixed,
  };
  for (const std::string& text : texts) {
    std::vector<std::size_t> want{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') want.push_back(i + 1);
    }
    Parse parse = parse_text(text);
    EXPECT_EQ(std::vector<std::size_t>(parse.trivia.line_starts().begin(), parse.trivia.line_starts().end()), want)
        << testing::PrintToString(text);
    TriviaStore walked(text, SyntaxNode::new_root(parse.green));
    EXPECT_EQ(std::vector<std::size_t>(walked.line_starts().begin(), walked.line_starts().end()), want)
        << testing::PrintToString(text);
    // Appended a part at a time, cut anywhere: at every byte, off the
    // blocks' edges, in halves.
    for (std::size_t part : {std::size_t{1}, std::size_t{7}, std::size_t{17}, text.size() / 2 + 1}) {
      LineStarts starts{0};
      for (std::size_t from = 0; from < text.size(); from += part) {
        append_line_starts(text, from, std::min(text.size(), from + part), starts);
      }
      EXPECT_EQ(std::vector<std::size_t>(starts.begin(), starts.end()), want)
          << "parts of " << part << ": " << testing::PrintToString(text);
    }
  }
}

TEST(TriviaStore, LinesAndTriviaLists) {
  std::string text = "a;\r\nb; // x\rc;\n";
  Parse parse = parse_text(text);
  const TriviaStore& store = parse.trivia;
  EXPECT_EQ(std::vector<std::size_t>(store.line_starts().begin(), store.line_starts().end()),
            (std::vector<std::size_t>{0, 4, 15}));
  // A lone CR: the comment runs to the LF and everything stays on line 1.
  EXPECT_EQ(store.line_of(0), 0u);
  EXPECT_EQ(store.line_of(3), 0u);  // the LF itself
  EXPECT_EQ(store.line_of(4), 1u);
  EXPECT_EQ(store.line_of(15), 2u);
  EXPECT_EQ(store.line_of(4'000'000'000u), 2u);
  ASSERT_EQ(store.comments().size(), 1u);
  EXPECT_EQ(store.comments()[0].kind, TokenKind::LineComment);
  EXPECT_EQ(slice(text, store.comments()[0].range), "// x\rc;");
  std::vector<TokenKind> kinds;
  for (const TriviaToken& t : store.trivia()) kinds.push_back(t.kind);
  EXPECT_EQ(kinds, (std::vector<TokenKind>{TokenKind::Whitespace, TokenKind::Whitespace, TokenKind::LineComment,
                                           TokenKind::Whitespace}));
  // An empty store still has line 0.
  EXPECT_EQ(TriviaStore().line_of(7), 0u);
}

TEST(TriviaStore, OwnedTriviaOfNodesAndRanges) {
  {
    // No significant element: the comments inside are not owned at all.
    Parse parse = parse_text("// only\n/* here */\n");
    SyntaxNode list = find_node(parse.root(), SyntaxKind::RootItemList);
    EXPECT_EQ(parse.trivia.owned_trivia(list), OwnedTrivia{});
    EXPECT_FALSE(parse.trivia.node_has_unowned_comments(list));
    EXPECT_FALSE(parse.trivia.trivia_for_slot(list, TriviaSlot::leading()));
    EXPECT_FALSE(parse.trivia.trivia_for_slot(list, TriviaSlot::trailing()));
  }
  {
    // One significant element: no between slots.
    std::string text = "// lead\na; // tail\n";
    Parse parse = parse_text(text);
    SyntaxNode list = find_node(parse.root(), SyntaxKind::RootItemList);
    OwnedTrivia owned = parse.trivia.owned_trivia(list);
    EXPECT_TRUE(owned.between.empty());
    EXPECT_EQ(render(owned.leading, text), "lead[// lead] after=0");
    EXPECT_EQ(render(owned.trailing, text), "same[// tail] after=0");
    EXPECT_TRUE(parse.trivia.node_has_unowned_comments(list));
    EXPECT_FALSE(owned.has_unowned_comments_outside_slots(
        std::vector<TriviaSlot>{TriviaSlot::leading(), TriviaSlot::trailing()}));
    EXPECT_TRUE(owned.has_unowned_comments_outside_slots(std::vector<TriviaSlot>{TriviaSlot::leading()}));
    // The index of a non-Between slot never matters.
    EXPECT_EQ(TriviaSlot::leading(), TriviaSlot::leading());
    EXPECT_NE(TriviaSlot::between(0), TriviaSlot::between(1));
  }
  {
    // Caller-chosen ranges, and none at all.
    std::string text = "/* a */ x /* b */ y /* c */";
    Parse parse = parse_text(text);
    const TriviaStore& store = parse.trivia;
    std::vector<TextRange> ranges = {{8, 9}, {18, 19}};
    OwnedTrivia owned = store.owned_trivia_for_ranges(0, 27, ranges);
    EXPECT_EQ(render(owned.leading, text), "lead[/* a */] after=0");
    ASSERT_EQ(owned.between.size(), 1u);
    EXPECT_EQ(render(owned.between[0], text), "same[/* b */] after=0");
    EXPECT_EQ(render(owned.trailing, text), "same[/* c */] after=0");
    OwnedTrivia none = store.owned_trivia_for_ranges(0, 27, {});
    EXPECT_EQ(render(none.leading, text), "trail[/* a */, /* b */, /* c */] after=0");
    EXPECT_TRUE(none.between.empty());
    EXPECT_EQ(none.trailing, GapTrivia{});
    // The sequence form takes the elements' ranges.
    SyntaxToken x = find_token(parse.root(), "x");
    SyntaxToken y = find_token(parse.root(), "y");
    std::vector<SyntaxElement> seq = {x, y};
    EXPECT_EQ(store.owned_trivia_for_sequence(0, 27, seq), owned);
  }
}

// With at least one significant element, the slots of a node hold every
// comment token that is a direct child of it, each once, in text order.
TEST(TriviaStore, SlotsOwnEveryDirectCommentExactlyOnce) {
  std::size_t checked_comments = 0;
  for (std::uint64_t seed = 1; seed <= 4; ++seed) {
    // Generated code with comments sprinkled over its line ends.
    std::string text = zarn_test_support::commented_source(6000, seed, false);
    text += "\n// end one\n\n/* end two */";
    Parse parse = parse_text(text);
    std::vector<TextRange> all_owned;
    for (const SyntaxNode& node : parse.root().descendants()) {
      std::vector<TextRange> direct;
      bool has_significant = false;
      for (const SyntaxElement& e : node.children_with_tokens()) {
        auto kind = e.kind().token_kind();
        if (!kind || !is_trivia(*kind)) has_significant = true;
        if (kind && is_trivia(*kind) && *kind != TokenKind::Whitespace) direct.push_back(e.text_range());
      }
      if (!has_significant) direct.clear();
      OwnedTrivia owned = parse.trivia.owned_trivia(node);
      std::vector<TextRange> got;
      auto take = [&](const GapTrivia& g) {
        for (const auto* list : {&g.same_line_comments, &g.leading_comments, &g.trailing_comments}) {
          for (const AttachedComment& c : *list) got.push_back(c.range);
        }
      };
      take(owned.leading);
      for (const GapTrivia& g : owned.between) take(g);
      take(owned.trailing);
      ASSERT_EQ(got, direct) << "node " << node.kind() << "@" << node.text_range() << " seed " << seed;
      all_owned.insert(all_owned.end(), got.begin(), got.end());
      EXPECT_EQ(parse.trivia.node_has_unowned_comments(node), !got.empty());
      EXPECT_EQ(parse.trivia.node_has_unowned_comments_outside_boundaries(node, {}), !got.empty());
    }
    checked_comments += all_owned.size();
  }
  EXPECT_GT(checked_comments, 100u);
}

TEST(TriviaStore, SlotForBoundary) {
  // Root list: e0 `a;`, e1 `f(x);`, e2 `b;`.
  std::string text = "a; // one\nf(x); /* two */ b;";
  Parse parse = parse_text(text);
  SyntaxNode root = parse.root();
  SyntaxNode list = find_node(root, SyntaxKind::RootItemList);
  std::vector<SyntaxNode> stmts = list.children().to_vector();
  ASSERT_EQ(stmts.size(), 3u);
  SyntaxNode args = find_node(root, SyntaxKind::ArgList);
  const TriviaStore& store = parse.trivia;

  struct Case {
    const char* name;
    const SyntaxNode& node;
    TriviaBoundary boundary;
    std::optional<TriviaSlot> expected;
  };
  Parse other = parse_text(text);  // same text, another tree
  SyntaxNode other_args = find_node(other.root(), SyntaxKind::ArgList);
  const Case cases[] = {
      {"adjacent statements", list, {stmts[0], stmts[1]}, TriviaSlot::between(0)},
      {"named by descendant tokens", list, {*stmts[1].last_token(), *stmts[2].first_token()}, TriviaSlot::between(1)},
      {"node inside e1 and token of e2", list, {args, find_token(root, "b")}, TriviaSlot::between(1)},
      {"not adjacent (e0, e2)", list, {stmts[0], stmts[2]}, std::nullopt},
      {"reversed", list, {stmts[1], stmts[0]}, std::nullopt},
      {"direct tokens of the node", args, {find_token(root, "("), find_token(root, "x")}, TriviaSlot::between(0)},
      {"token vs node it is not", args, {find_token(root, "x"), find_token(root, ")")}, TriviaSlot::between(1)},
      // Same kinds and ranges, but tokens of another tree: no match.
      {"tokens of another tree", args,
       {find_token(other.root(), "("), find_token(other.root(), "x")}, std::nullopt},
      {"a node of the other tree against its own node", other_args,
       {find_token(other.root(), "("), find_token(other.root(), "x")}, TriviaSlot::between(0)},
      {"boundary of the node itself", stmts[0], {stmts[0], stmts[0]}, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto slot = store.slot_for_boundary(c.node, c.boundary);
    EXPECT_EQ(slot, c.expected);
  }

  TriviaBoundary b01{stmts[0], stmts[1]};
  TriviaBoundary b12{stmts[1], stmts[2]};
  TriviaBoundary b02{stmts[0], stmts[2]};
  EXPECT_EQ(render(*store.trivia_for_boundary(list, b01), text), "same[// one] after=0");
  EXPECT_FALSE(store.trivia_for_boundary(list, b02));
  // Both commented slots named: nothing unowned. One missing: unowned.
  // A boundary without a slot: unowned whatever the comments.
  EXPECT_FALSE(store.node_has_unowned_comments_outside_boundaries(list, std::vector<TriviaBoundary>{b01, b12}));
  EXPECT_TRUE(store.node_has_unowned_comments_outside_boundaries(list, std::vector<TriviaBoundary>{b01}));
  EXPECT_TRUE(store.node_has_unowned_comments_outside_boundaries(args, std::vector<TriviaBoundary>{b02}));
  EXPECT_FALSE(store.node_has_unowned_comments_outside_boundaries(
      args, std::vector<TriviaBoundary>{{find_token(root, "("), find_token(root, "x")}}));
}

/// The slot a boundary names, straight from its definition: the smallest i
/// such that significant element e(i) owns the left side and e(i+1) the
/// right one.
std::optional<TriviaSlot> reference_slot(const SyntaxNode& node, const TriviaBoundary& b) {
  std::vector<SyntaxElement> elements;
  for (const SyntaxElement& e : node.children_with_tokens()) {
    auto kind = e.kind().token_kind();
    if (!kind || !is_trivia(*kind)) elements.push_back(e);
  }
  auto owns = [](const SyntaxElement& e, const SyntaxElement& side) {
    if (auto n = side.as_node()) return owner_element_matches_node(e, *n);
    return owner_element_matches_token(e, *side.as_token());
  };
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
    if (owns(elements[i], b.left) && owns(elements[i + 1], b.right)) return TriviaSlot::between(i);
  }
  return std::nullopt;
}

// The boundary queries find their elements by bisection over the children;
// on generated and on garbled source (zero-width error nodes among the
// elements) they must agree with the definition for boundaries named by the
// elements themselves, by their edge tokens, crossed and not adjacent.
TEST(TriviaStore, BoundaryQueriesAgreeWithTheirDefinition) {
  std::string source = zarn_bench::generate_source(3000, 11);
  std::string garbled;
  for (std::size_t i = 0; i < source.size(); ++i) {
    if (i % 5 != 2) garbled += source[i];
    if (i % 97 == 0) garbled += " /* c */ ";
  }
  std::size_t named = 0;
  for (const std::string& text : {source, garbled, std::string("a;;  ;b; /* x */ f(,,) // y\n")}) {
    Parse parse = parse_text(text);
    const TriviaStore& store = parse.trivia;
    for (const SyntaxNode& node : parse.root().descendants()) {
      std::vector<SyntaxElement> elements;
      for (const SyntaxElement& e : node.children_with_tokens()) {
        auto kind = e.kind().token_kind();
        if (!kind || !is_trivia(*kind)) elements.push_back(e);
      }
      auto edge_token = [](const SyntaxElement& e, bool last) -> SyntaxElement {
        if (auto n = e.as_node()) {
          auto t = last ? n->last_token() : n->first_token();
          if (t) return *t;
        }
        return e;
      };
      std::vector<TriviaBoundary> adjacent;
      std::vector<TriviaBoundary> boundaries;
      for (std::size_t i = 0; i + 1 < elements.size(); ++i) {
        adjacent.push_back({elements[i], elements[i + 1]});
        boundaries.push_back({elements[i], elements[i + 1]});
        boundaries.push_back({edge_token(elements[i], true), edge_token(elements[i + 1], false)});
        boundaries.push_back({elements[i + 1], elements[i]});
        if (i + 2 < elements.size()) boundaries.push_back({elements[i], elements[i + 2]});
      }
      boundaries.push_back({node, node});
      for (const TriviaBoundary& b : boundaries) {
        auto expected = reference_slot(node, b);
        ASSERT_EQ(store.slot_for_boundary(node, b), expected)
            << node.kind() << "@" << node.text_range() << " between " << element_range(b.left) << " and "
            << element_range(b.right);
        std::optional<GapTrivia> gap = expected ? store.trivia_for_slot(node, *expected) : std::nullopt;
        ASSERT_EQ(store.trivia_for_boundary(node, b), gap);
        named += expected ? 1 : 0;
      }
      // Every adjacent pair named: unowned only in the leading and trailing
      // slots; every other pair named: the rest too.
      OwnedTrivia owned = store.owned_trivia(node);
      std::vector<TriviaBoundary> every_other;
      std::vector<TriviaSlot> slots;
      for (std::size_t i = 0; i < adjacent.size(); i += 2) {
        every_other.push_back(adjacent[i]);
        slots.push_back(*reference_slot(node, adjacent[i]));
      }
      ASSERT_EQ(store.node_has_unowned_comments_outside_boundaries(node, every_other),
                owned.has_unowned_comments_outside_slots(slots))
          << node.kind() << "@" << node.text_range();
      slots.clear();
      for (const TriviaBoundary& b : adjacent) slots.push_back(*reference_slot(node, b));
      ASSERT_EQ(store.node_has_unowned_comments_outside_boundaries(node, adjacent),
                owned.has_unowned_comments_outside_slots(slots));
    }
  }
  EXPECT_GT(named, 1000u);
}

TEST(TriviaStore, BoundaryTests) {
  struct Case {
    const char* name;
    const char* text;
    bool has_comments, has_blank_line, whitespace_only;
  };
  const Case cases[] = {
      // Counts line breaks, not empty lines.
      {"comment on its own line", "a;\n// c\nb;", true, true, false},
      {"one line break", "a;\nb;", false, false, true},
      {"empty line", "a;\n\nb;", false, true, true},
      {"same line comment", "a; /* c */ b;", true, false, false},
      {"CRLF line breaks", "a;\r\n\r\nb;", false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parse parse = parse_text(c.text);
    std::vector<SyntaxNode> stmts = find_node(parse.root(), SyntaxKind::RootItemList).children().to_vector();
    ASSERT_EQ(stmts.size(), 2u);
    TriviaBoundary b{stmts[0], stmts[1]};
    EXPECT_EQ(parse.trivia.boundary_has_comments(b), c.has_comments);
    EXPECT_EQ(parse.trivia.boundary_has_blank_line(b), c.has_blank_line);
    EXPECT_EQ(parse.trivia.boundary_is_whitespace_only(b), c.whitespace_only);
    // Crossed sides: the range runs backwards and holds nothing.
    TriviaBoundary crossed{stmts[1], stmts[0]};
    auto [start, end] = TriviaStore::boundary_range(crossed);
    EXPECT_GT(start, end);
    EXPECT_FALSE(parse.trivia.boundary_has_comments(crossed));
    EXPECT_FALSE(parse.trivia.boundary_has_blank_line(crossed));
    EXPECT_TRUE(parse.trivia.boundary_is_whitespace_only(crossed));
    EXPECT_EQ(parse.trivia.comment_gap_for_boundary(crossed, {true, true}), GapTrivia{});
  }
}

TEST(TriviaStore, AttachedCommentTextIsBoundsChecked) {
  std::string text = "a /* \xC3\xA9 */";  // "é" is two bytes at 5..7
  struct Case {
    TextRange range;
    std::string_view expected;
  };
  const Case cases[] = {
      {{2, 10}, "/* \xC3\xA9 */"}, {{5, 7}, "\xC3\xA9"}, {{10, 10}, ""},
      {{6, 10}, ""},  // starts inside the character
      {{2, 6}, ""},   // ends inside it
      {{2, 11}, ""},  // past the end
      {{8, 4}, ""},   // inverted
      {{4'000'000'000u, 4'000'000'001u}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range);
    AttachedComment comment{c.range, 0, CommentKind::Block};
    EXPECT_EQ(comment.text(text), c.expected);
  }
}

TEST(TriviaStore, DeepTreeBuildsWithoutRecursion) {
  using zarn_tree::GreenElement;
  using zarn_tree::GreenNode;
  using zarn_tree::GreenToken;
  constexpr int depth = 1'000'000;
  GreenNode chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr),
                                    std::vector<GreenElement>{GreenToken::make(to_raw(TokenKind::LineComment), "// x")});
  for (int i = 1; i < depth; ++i) {
    chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr), std::vector<GreenElement>{std::move(chain)});
  }
  GreenNode root = GreenNode::make(
      to_raw(SyntaxKind::Root),
      std::vector<GreenElement>{std::move(chain), GreenToken::make(to_raw(TokenKind::Whitespace), "\n")});
  TriviaStore store("// x\n", SyntaxNode::new_root(root));
  ASSERT_EQ(store.comments().size(), 1u);
  EXPECT_EQ(store.comments()[0].range, (TextRange{0, 4}));
  EXPECT_EQ(store.trivia().size(), 2u);
}

// `parse_text` reads its trivia from the lexer's tokens; the store must be
// the one a walk over the finished tree gives, whatever the parser made of
// the text (error nodes, nesting past the limit, broken tokens).
TEST(TriviaStore, StoreFromTokensEqualsStoreFromTree) {
  auto expect_same = [](const std::string& text, const std::string& what) {
    SCOPED_TRACE(what);
    Parse parse = parse_text(text);
    TriviaStore from_tree(*parse.text, parse.root());
    EXPECT_EQ(parse.trivia, from_tree);
  };
  std::size_t files = 0;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(ZARN_TEST_DATA_DIR)) {
    if (entry.path().extension() != ".zarn") continue;
    std::ifstream in(entry.path(), std::ios::binary);
    expect_same(std::string(std::istreambuf_iterator<char>(in), {}), entry.path().string());
    ++files;
  }
  EXPECT_GT(files, 0u);
  expect_same(zarn_bench::generate_source(256 * 1024, 7), "corpus");

  std::string deep_parens = "let x = " + std::string(2000, '(') + "/* in */ 1" + std::string(2000, ')') + "\n";
  std::string chain = "// chain\nlet s = a";
  for (int i = 0; i < 20000; ++i) chain += i % 100 == 0 ? " + /* c */ a" : " + a";
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "empty"},
      {"#!/usr/bin/env zarn\n// a\n/// doc\nlet x = 1 /* b */\n", "shebang and every comment kind"},
      {"let s = \"open\n/* never closed", "unterminated string and block comment"},
      {"fn f( { ) } ]] // x\r\n\t\x01 \xFF\xFE @@ /** d */", "broken syntax, CRLF, invalid UTF-8"},
      {deep_parens, "nesting past the parser's limit"},
      {chain, "long operator chain"},
  };
  for (const auto& [text, what] : cases) expect_same(text, what);
}

}  // namespace
}  // namespace zarn_syntax
