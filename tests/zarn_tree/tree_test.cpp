/*
 * Checks green trees and the cursors that walk them, first on small hand-made trees with the
 * expected values written out, then on random trees and one a million levels deep. The helpers
 * build green elements bottom-up, Node::new_root puts a cursor on the finished tree, and describe
 * turns what a cursor reaches into a string to compare. Many expected offsets and strings depend
 * on the exact shape built by sample_tree, so changing it means changing them too. The random
 * tests work out their answers from plain token lists and length sums instead, and use fixed seeds
 * so that a failing round can be repeated.
 */
#include "zarn_tree/green.h"
#include "zarn_tree/red.h"

#include <gtest/gtest.h>

#include <iterator>
#include <optional>
#include <random>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_tree {
namespace {

// Node kinds and token kinds share one numbering, because a green element stores just a RawKind.
// Whether an element is a node or a token comes from how it was built, not from its kind.
enum class K : RawKind { Root, Expr, Inner, Error, Empty, Ident, Ws, Plus, Semi };

// Ties the cursor templates to K. The two casts are inverses and check nothing, which suffices as
// long as trees are built from K values through tok and node.
struct TestLang {
  using Kind = K;
  static Kind kind_from_raw(RawKind raw) { return static_cast<K>(raw); }
  static RawKind kind_to_raw(Kind kind) { return static_cast<RawKind>(kind); }
};

using Node = SyntaxNode<TestLang>;
using Token = SyntaxToken<TestLang>;
using Element = SyntaxElement<TestLang>;

// The switch has no default; a value outside K falls through to the "?" at the end.
const char* name(K k) {
  switch (k) {
    case K::Root: return "Root";
    case K::Expr: return "Expr";
    case K::Inner: return "Inner";
    case K::Error: return "Error";
    case K::Empty: return "Empty";
    case K::Ident: return "Ident";
    case K::Ws: return "Ws";
    case K::Plus: return "Plus";
    case K::Semi: return "Semi";
  }
  return "?";
}

GreenToken tok(K k, std::string_view text) { return GreenToken::make(static_cast<RawKind>(k), text); }
// Takes the vector by value so that a call can pass a braced list or move in a vector it has built
// up, as random_tree does.
GreenNode node(K k, std::vector<GreenElement> children) {
  return GreenNode::make(static_cast<RawKind>(k), std::move(children));
}

// "a +" then two zero-width Error nodes (one shared green node), an Inner
// node " b", an Empty node at the end of Expr and one at 5, then ";".
//
// Root 0..6
//   Expr 0..5: Ident "a", Ws " ", Plus "+", Error 3..3, Error 3..3,
//              Inner 3..5 (Ws " ", Ident "b"), Empty 5..5
//   Empty 5..5
//   Semi ";" 5..6
Node sample_tree() {
  // One handle placed twice in Expr gives two children with the same green identity, which the
  // identity test needs as its starting point.
  GreenNode error = node(K::Error, {});
  // "a", " " and "+" take one unit each, so both Errors sit at 3..3 and Inner covers 3..5. The
  // trailing Empty adds nothing, which leaves Expr with length 5.
  GreenNode expr = node(K::Expr, {tok(K::Ident, "a"), tok(K::Ws, " "), tok(K::Plus, "+"), error, error,
                                  node(K::Inner, {tok(K::Ws, " "), tok(K::Ident, "b")}), node(K::Empty, {})});
  return Node::new_root(node(K::Root, {expr, node(K::Empty, {}), tok(K::Semi, ";")}));
}

// Gives kind, range and, for a token, its quoted text, as in Ident@0..1 "a". Equal strings don't
// prove equal elements: both Errors of the sample tree read Error@3..3, so tests of identity must
// compare the cursors themselves.
std::string describe(const Element& e) {
  std::ostringstream out;
  out << name(e.kind()) << "@" << e.text_range();
  if (auto t = e.as_token()) out << " \"" << t->text() << "\"";
  return out.str();
}

// With these overloads a lookup that finds nothing becomes "none" and shows up as an ordinary
// string mismatch, with no empty optional dereferenced.
std::string describe(const std::optional<Element>& e) { return e ? describe(*e) : "none"; }
std::string describe(const std::optional<Node>& n) { return n ? describe(Element(*n)) : "none"; }
std::string describe(const std::optional<Token>& t) { return t ? describe(Element(*t)) : "none"; }

TEST(GreenTree, LengthsAndChildOffsetsSumTheChildren) {
  GreenNode inner = node(K::Inner, {tok(K::Ws, "  "), tok(K::Ident, "abc")});
  GreenNode root = node(K::Root, {tok(K::Ident, "x"), node(K::Empty, {}), inner, tok(K::Semi, ";")});
  EXPECT_EQ(root.text_len(), 7u);
  ASSERT_EQ(root.child_count(), 4u);
  std::vector<TextSize> offsets;
  // Runs one past the last child on purpose: child_offset(child_count()) is the end of the node.
  // Child lengths 1, 0, 5 and 1 give 0, 1, 1, 6, 7, and the last equals text_len.
  for (std::size_t i = 0; i <= root.child_count(); ++i) offsets.push_back(root.child_offset(i));
  EXPECT_EQ(offsets, (std::vector<TextSize>{0, 1, 1, 6, 7}));
  EXPECT_TRUE(root.children()[2].is_node());
  // Same identity means the parent refers to the very node that was passed in, not to a rebuilt
  // equal one.
  EXPECT_EQ(root.children()[2].as_node()->identity(), inner.identity());
  EXPECT_EQ(root.children()[3].as_token()->text(), ";");
  EXPECT_EQ(root.children()[3].as_node(), nullptr);

  // The span overload copies handles; the source stays intact.
  std::vector<GreenElement> kids = {tok(K::Ident, "q"), inner};
  GreenNode again = GreenNode::make(static_cast<RawKind>(K::Expr), std::span<const GreenElement>(kids));
  EXPECT_EQ(again.text_len(), 6u);
  EXPECT_EQ(kids[1].identity(), inner.identity());
}

// An element changes between node and token through copies, moves and
// assignments; each time it must read as what it holds (and, under the
// sanitizers, leak nothing).
TEST(GreenTree, ElementsFollowWhatTheyHoldThroughCopiesAndMoves) {
  GreenNode inner = node(K::Inner, {tok(K::Ident, "ab")});
  GreenElement a = inner;
  GreenElement b = tok(K::Semi, ";");
  // An ASSERT inside a lambda returns from the lambda alone, so the test goes on after it. The
  // null check comes first because the lines below it dereference the pointer.
  auto expect_node = [&](const GreenElement& e) {
    ASSERT_TRUE(e.is_node());
    ASSERT_NE(e.as_node(), nullptr);
    EXPECT_EQ(e.as_node()->identity(), inner.identity());
    EXPECT_EQ(e.as_node()->child_count(), 1u);
    EXPECT_EQ(e.as_token(), nullptr);
  };
  auto expect_semi = [](const GreenElement& e) {
    ASSERT_TRUE(e.is_token());
    ASSERT_NE(e.as_token(), nullptr);
    EXPECT_EQ(e.as_token()->text(), ";");
    EXPECT_EQ(e.as_node(), nullptr);
  };

  // The same variable goes from node to token and back to node, so copy assignment has to release
  // one sort of element and take on the other in both directions.
  GreenElement copy = a;
  expect_node(copy);
  copy = b;
  expect_semi(copy);
  copy = a;
  expect_node(copy);

  GreenElement moved = std::move(a);
  expect_node(moved);
  EXPECT_TRUE(a.is_token());  // NOLINT(bugprone-use-after-move): an empty token now
  EXPECT_EQ(a.identity(), nullptr);
  // Both sides hold something here, a node and a token, so the move assignment has to exchange
  // different sorts. Afterwards b holds the node and moved the semicolon.
  moved = std::move(b);  // the two swap
  expect_semi(moved);
  expect_node(b);  // NOLINT(bugprone-use-after-move)
  std::swap(moved, b);
  expect_node(moved);
  expect_semi(b);
  // Assigning through a const reference selects copy assignment with the element itself as source.
  // Releasing the old value before taking the new one could free the node, so it must still read
  // as inner afterwards.
  const GreenElement& same = moved;
  moved = same;
  expect_node(moved);
}

TEST(SyntaxTree, PreorderWalkGivesKindsRangesAndTexts) {
  Node root = sample_tree();
  std::string dump;
  for (const Element& e : root.descendants_with_tokens()) {
    // Counts ancestors starting from -1: the root ends at -1 and gets no indent, Expr at 0 gets
    // two spaces, and Ident "a" at 1 gets four.
    int depth = -1;
    for (auto p = e.parent(); p; p = p->parent()) ++depth;
    dump += std::string(static_cast<std::size_t>(depth + 1) * 2, ' ') + describe(e) + "\n";
  }
  EXPECT_EQ(dump,
            "Root@0..6\n"
            "  Expr@0..5\n"
            "    Ident@0..1 \"a\"\n"
            "    Ws@1..2 \" \"\n"
            "    Plus@2..3 \"+\"\n"
            "    Error@3..3\n"
            "    Error@3..3\n"
            "    Inner@3..5\n"
            "      Ws@3..4 \" \"\n"
            "      Ident@4..5 \"b\"\n"
            "    Empty@5..5\n"
            "  Empty@5..5\n"
            "  Semi@5..6 \";\"\n");
  EXPECT_EQ(root.text(), "a + b;");

  std::vector<std::string> nodes;
  // descendants starts with the node itself and leaves out tokens, so Root comes first and both
  // Errors appear although they share one green node.
  for (const Node& n : root.descendants()) nodes.push_back(name(n.kind()));
  EXPECT_EQ(nodes, (std::vector<std::string>{"Root", "Expr", "Error", "Error", "Inner", "Empty", "Empty"}));

  std::string tokens;
  // The bar after each text keeps token boundaries visible; plain joined text would look the same
  // if two tokens were merged.
  for (const Token& t : root.descendant_tokens()) tokens += std::string(t.text()) + "|";
  EXPECT_EQ(tokens, "a| |+| |b|;|");
}

TEST(SyntaxTree, ParentsChildrenAndSiblings) {
  Node root = sample_tree();
  Node expr = *root.first_child();
  EXPECT_EQ(expr.kind(), K::Expr);
  EXPECT_EQ(expr.parent(), root);
  EXPECT_FALSE(root.parent());
  EXPECT_EQ(expr.root(), root);

  std::vector<std::string> kids;
  for (const Node& c : expr.children()) kids.push_back(describe(Element(c)));
  EXPECT_EQ(kids, (std::vector<std::string>{"Error@3..3", "Error@3..3", "Inner@3..5", "Empty@5..5"}));

  // children() skips tokens, so Inner is number 2 here, after the two Errors, though its index
  // among all children of Expr is 5.
  Node inner = expr.children().to_vector().at(2);
  struct Case {
    const char* what;
    std::string got;
    const char* expected;
  };
  Node first_error = *expr.first_child();
  // Pairs each node-only step with its or_token form where they differ. Before the first Error
  // stand only tokens, so prev_sibling gives none while prev_sibling_or_token gives "+". The last
  // token of Expr has to be found by passing over the trailing Empty and going down into Inner.
  std::vector<Case> cases = {
      {"expr.next_sibling", describe(root.first_child()->next_sibling()),
       "Empty@5..5"},
      {"expr.next_sibling_or_token", describe(expr.next_sibling_or_token()), "Empty@5..5"},
      {"root.last_child_or_token", describe(root.last_child_or_token()), "Semi@5..6 \";\""},
      {"root.last_child", describe(root.last_child()), "Empty@5..5"},
      {"expr.first_child_or_token", describe(expr.first_child_or_token()), "Ident@0..1 \"a\""},
      {"error.prev_sibling_or_token", describe(first_error.prev_sibling_or_token()), "Plus@2..3 \"+\""},
      {"error.prev_sibling", describe(first_error.prev_sibling()), "none"},
      {"inner.prev_sibling", describe(inner.prev_sibling()), "Error@3..3"},
      {"inner.next_sibling", describe(inner.next_sibling()), "Empty@5..5"},
      {"inner.first_token", describe(inner.first_token()),
       "Ws@3..4 \" \""},
      {"inner.last_token", describe(inner.last_token()),
       "Ident@4..5 \"b\""},
      {"expr.last_token (Empty last)", describe(expr.last_token()),
       "Ident@4..5 \"b\""},
      {"empty.first_token", describe(first_error.first_token()), "none"},
      {"root.next_sibling_or_token", describe(root.next_sibling_or_token()), "none"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(c.got, c.expected);
  }

  Token b = *inner.last_token();
  EXPECT_EQ(b.parent(), inner);
  EXPECT_EQ(b.index_in_parent(), 1u);
  EXPECT_EQ(describe(b.prev_sibling_or_token()), "Ws@3..4 \" \"");
  EXPECT_EQ(describe(b.next_sibling_or_token()), "none");
  std::vector<std::string> up;
  // A token's ancestors begin at its parent, whereas a node's begin at the node itself, which is
  // why b and inner yield the same list.
  for (const Node& a : b.ancestors()) up.push_back(name(a.kind()));
  EXPECT_EQ(up, (std::vector<std::string>{"Inner", "Expr", "Root"}));
  up.clear();
  for (const Node& a : inner.ancestors()) up.push_back(name(a.kind()));
  EXPECT_EQ(up, (std::vector<std::string>{"Inner", "Expr", "Root"}));
}

TEST(SyntaxTree, NextAndPrevTokenCrossNodesAndSkipEmptyOnes) {
  Node root = sample_tree();
  std::string forward;
  for (auto t = root.first_token(); t; t = t->next_token()) forward += std::string(t->text()) + "|";
  EXPECT_EQ(forward, "a| |+| |b|;|");
  std::string backward;
  for (auto t = root.last_token(); t; t = t->prev_token()) backward += std::string(t->text()) + "|";
  EXPECT_EQ(backward, ";|b| |+| |a|");

  // "+" is followed by two empty Error nodes before Inner's first token;
  // "b" by Expr's trailing Empty and the root's Empty before ";".
  Token plus = *root.token_at_offset(2).right_biased();
  // Offset 2 is the end of " " at 1..2 and the start of "+" at 2..3; the right-biased choice is
  // "+".
  EXPECT_EQ(plus.text(), "+");
  EXPECT_EQ(describe(plus.next_token()), "Ws@3..4 \" \"");
  Token semi = *root.last_token();
  EXPECT_EQ(describe(semi.prev_token()), "Ident@4..5 \"b\"");

  // A tree with no tokens at all.
  Node bare = Node::new_root(node(K::Root, {node(K::Empty, {}), node(K::Expr, {node(K::Empty, {})})}));
  // The search has to try each empty subtree, including the Empty nested in Expr, and then report
  // nothing. Offset 0 is within this zero-length tree, yet no token touches it.
  EXPECT_FALSE(bare.first_token());
  EXPECT_FALSE(bare.last_token());
  EXPECT_EQ(bare.token_at_offset(0).kind, TokenAtOffset<Token>::Kind::None);
}

TEST(SyntaxTree, IdentityIsPositionNotGreenPointer) {
  Node root = sample_tree();
  Node expr = *root.first_child();
  std::vector<Node> kids = expr.children().to_vector();
  const Node& e1 = kids[0];
  const Node& e2 = kids[1];
  // The same green node, the same range, yet two distinct elements.
  ASSERT_EQ(e1.green().identity(), e2.green().identity());
  // Green node, kind, range and parent are all equal here, so the index in the parent is what is
  // left to tell the two apart.
  EXPECT_EQ(e1.text_range(), e2.text_range());
  EXPECT_FALSE(e1 == e2);
  EXPECT_FALSE(Element(e1) == Element(e2));
  // Reached by other paths, each is still itself.
  EXPECT_EQ(*e2.prev_sibling(), e1);
  EXPECT_EQ(*e1.next_sibling(), e2);
  // child_or_token_at counts tokens as well: "a", " " and "+" are 0 to 2, the Errors 3 and 4.
  EXPECT_EQ(expr.child_or_token_at(4)->as_node(), e2);
  // The two Empty nodes at 5..5 differ in parent.
  Node trailing_empty = *expr.last_child();
  Node root_empty = *root.last_child();
  EXPECT_EQ(trailing_empty.green().kind(), root_empty.green().kind());
  // Both are Empty at 5..5, but one is the last child of Expr and the other a child of Root.
  EXPECT_FALSE(trailing_empty == root_empty);
  // Tokens: same text and kind in different places are different.
  Token ws1 = *expr.child_or_token_at(1)->as_token();
  Token ws2 = *kids[2].first_token();
  EXPECT_FALSE(ws1 == ws2);
  // Goes back from Inner's " " over both Errors to "+" and forward again, and must land on an
  // equal cursor, not merely on a similar token.
  EXPECT_EQ(*ws2.prev_token()->next_token(), ws2);
  // Two roots made from one green tree are one tree.
  EXPECT_EQ(Node::new_root(root.green()), root);
}

TEST(SyntaxTree, TokenAtOffset) {
  Node root = sample_tree();  // "a + b;"
  // Reads right just for Between; Single carries its token in left.
  auto render = [](const TokenAtOffset<Token>& at) -> std::string {
    switch (at.kind) {
      case TokenAtOffset<Token>::Kind::None: return "none";
      case TokenAtOffset<Token>::Kind::Single: return "single " + std::string(at.left->text());
      case TokenAtOffset<Token>::Kind::Between:
        return "between " + std::string(at.left->text()) + "|" + std::string(at.right->text());
    }
    return "?";
  };
  // Inside the text, an offset on a token boundary touches two tokens; 0 and 6 are the ends of the
  // tree and touch one. Offset 7 is just past the end, and 4'000'000'000 is above the signed
  // 32-bit maximum, so a lookup that narrowed it to a signed int would see a negative offset.
  struct Case {
    TextSize offset;
    const char* expected;
  };
  // 3 is where "+" meets the zero-width Errors and then Inner's " ".
  const Case cases[] = {{0, "single a"},      {1, "between a| "}, {2, "between  |+"}, {3, "between +| "},
                        {4, "between  |b"},   {5, "between b|;"}, {6, "single ;"},    {7, "none"},
                        {4'000'000'000u, "none"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offset);
    EXPECT_EQ(render(root.token_at_offset(c.offset)), c.expected);
  }
  // Within a subtree, offsets outside it give none.
  Node inner = root.first_child()->children().to_vector().at(2);
  // Offsets stay those of the whole tree, so Inner covers 3..5 and 2 lies before it. At 5 the root
  // answers with both "b" and ";", but ";" is not in Inner, which leaves a single token.
  EXPECT_EQ(render(inner.token_at_offset(2)), "none");
  EXPECT_EQ(render(inner.token_at_offset(5)), "single b");
  EXPECT_EQ(render(Node::new_root(node(K::Root, {})).token_at_offset(0)), "none");
}

TEST(SyntaxTree, CoveringElement) {
  Node root = sample_tree();  // "a + b;"
  // The expected element is the deepest one that contains the whole range. {2, 4} takes in "+" and
  // the first half of Inner, so it needs Expr, and {4, 6} crosses the end of Expr at 5, so it
  // needs Root.
  struct Case {
    TextRange range;
    const char* expected;
  };
  const Case cases[] = {
      {{0, 1}, "Ident@0..1 \"a\""},
      {{0, 3}, "Expr@0..5"},
      {{3, 5}, "Inner@3..5"},
      {{4, 4}, "Ws@3..4 \" \""},  // at a boundary the left element wins
      {{2, 4}, "Expr@0..5"},
      {{4, 6}, "Root@0..6"},
      {{0, 6}, "Root@0..6"},
      {{5, 9}, "Root@0..6"},  // outside the tree: the node itself
      {{6, 2}, "Root@0..6"},  // inverted
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.range);
    EXPECT_EQ(describe(root.covering_element(c.range)), c.expected);
  }
}

TEST(SyntaxTree, CursorOutlivesEveryOtherHandle) {
  // Declared outside the block so that they outlive root, which is destroyed at the closing brace
  // along with the temporary cursors.
  std::optional<Token> b;
  std::optional<Node> inner;
  {
    Node root = sample_tree();
    b = root.token_at_offset(4).right_biased();
    inner = b->parent();
  }
  // Only cursors remain; the tree must still be whole.
  EXPECT_EQ(b->text(), "b");
  EXPECT_EQ(b->text_range(), (TextRange{4, 5}));
  EXPECT_EQ(inner->text(), " b");
  EXPECT_EQ(b->next_token()->text(), ";");
  EXPECT_EQ(inner->root().text(), "a + b;");
  // From here b alone holds the tree, and the two steps back must still leave Inner and pass the
  // empty Errors to reach "+".
  inner.reset();
  EXPECT_EQ(b->prev_token()->prev_token()->text(), "+");
  // A green handle copied out of a cursor also keeps its subtree.
  GreenNode expr_green = b->parent().parent()->green();
  b.reset();
  // The green handle covers Expr without the ";" that followed it, hence 5 and not 6. A new root
  // made from it starts again at offset 0.
  EXPECT_EQ(expr_green.text_len(), 5u);
  EXPECT_EQ(Node::new_root(expr_green).text(), "a + b");
}

// Random small trees, zero-width tokens and nodes included, checked against
// a plain list of the tree's tokens: positions, text, parents and indices,
// token order across node boundaries, siblings, and the tokens at every
// offset.
GreenNode random_tree(std::mt19937& rng, int depth) {
  std::vector<GreenElement> children;
  // Zero to four children, so childless nodes turn up at any depth.
  std::size_t count = rng() % 5;
  for (std::size_t i = 0; i < count; ++i) {
    // Each nested call gets a smaller depth, and at 0 just tokens are made, which ends the
    // recursion. Depth is tested first, so no random number is drawn for the node choice at that
    // level.
    if (depth > 0 && rng() % 3 == 0) {
      children.emplace_back(random_tree(rng, depth - 1));
    } else {
      static constexpr std::string_view texts[] = {"", "a", "bc", " "};
      children.emplace_back(tok(K::Ident, texts[rng() % std::size(texts)]));
    }
  }
  // The kind follows the parity of the remaining depth, so a node and its child nodes always
  // differ in kind.
  return node(depth % 2 == 0 ? K::Expr : K::Inner, std::move(children));
}

TEST(SyntaxTree, RandomTreesAgreeWithTheirTokenList) {
  // The standard fixes the output of mt19937 for a given seed, and plain remainders are used
  // instead of library distributions, whose results may differ between implementations.
  std::mt19937 rng(5);
  for (int round = 0; round < 2000; ++round) {
    Node root = Node::new_root(random_tree(rng, 1 + static_cast<int>(rng() % 5)));
    const std::string text = root.text();
    std::vector<Token> tokens = root.descendant_tokens().to_vector();

    // Running end of the tokens seen so far. Each token must start exactly there, so tokens "a"
    // and "bc" must lie at 0..1 and 1..3, with no gap or overlap.
    zarn_base::TextSize at = 0;
    std::string joined;
    for (std::size_t i = 0; i < tokens.size(); ++i) {
      const Token& t = tokens[i];
      SCOPED_TRACE(describe(Element(t)));
      ASSERT_EQ(t.text_range().start, at);
      at = t.text_range().end;
      joined += t.text();
      ASSERT_EQ(t.parent().child_or_token_at(t.index_in_parent()), Element(t));
      // Compares descriptions first for a readable failure message; the first token must have no
      // predecessor and the last no successor.
      EXPECT_EQ(describe(t.next_token()), describe(i + 1 < tokens.size() ? std::optional(tokens[i + 1]) : std::nullopt));
      EXPECT_EQ(describe(t.prev_token()), describe(i > 0 ? std::optional(tokens[i - 1]) : std::nullopt));
      // Zero-width neighbours share a range: identity tells them apart.
      if (i + 1 < tokens.size()) {
        EXPECT_EQ(t.next_token(), tokens[i + 1]);
        EXPECT_EQ(tokens[i + 1].prev_token(), t);
      }
    }
    // With the loop's checks this shows that the token list is complete: its ranges end where the
    // text ends and its texts join to the same string.
    ASSERT_EQ(at, text.size());
    ASSERT_EQ(joined, text);
    EXPECT_EQ(describe(root.first_token()), describe(tokens.empty() ? std::nullopt : std::optional(tokens.front())));
    EXPECT_EQ(describe(root.last_token()), describe(tokens.empty() ? std::nullopt : std::optional(tokens.back())));

    for (const Node& n : root.descendants()) {
      EXPECT_EQ(n.text_range().len(), n.text().size());
      std::vector<Node> kids = n.children().to_vector();
      for (std::size_t i = 0; i < kids.size(); ++i) {
        EXPECT_EQ(kids[i].parent(), n);
        EXPECT_EQ(kids[i].next_sibling(), i + 1 < kids.size() ? std::optional(kids[i + 1]) : std::nullopt);
        EXPECT_EQ(kids[i].prev_sibling(), i > 0 ? std::optional(kids[i - 1]) : std::nullopt);
      }
    }

    // Goes one past the end of the text, so each round also covers an offset outside the tree,
    // where nothing may be found.
    for (zarn_base::TextSize offset = 0; offset <= text.size() + 1; ++offset) {
      SCOPED_TRACE(offset);
      std::vector<Token> touching;
      for (const Token& t : tokens) {
        zarn_base::TextRange r = t.text_range();
        // Both ends count as touching, but zero-width tokens do not. With "a" at 0..1, an empty
        // token at 1..1 and "bc" at 1..3, offset 1 touches "a" and "bc", and the lookup must skip
        // the one between them.
        if (!r.is_empty() && r.start <= offset && offset <= r.end) touching.push_back(t);
      }
      TokenAtOffset<Token> found = root.token_at_offset(offset);
      switch (touching.size()) {
        case 0:
          EXPECT_TRUE(found.is_none());
          break;
        case 1:
          EXPECT_EQ(found.kind, TokenAtOffset<Token>::Kind::Single);
          EXPECT_EQ(found.left, touching[0]);
          break;
        default:
          // Tokens lie end to end, so at most two with text can meet at one offset. Stopping here
          // on any other count keeps the indexing below in range.
          ASSERT_EQ(touching.size(), 2u);
          EXPECT_EQ(found.kind, TokenAtOffset<Token>::Kind::Between);
          EXPECT_EQ(found.left, touching[0]);
          EXPECT_EQ(found.right, touching[1]);
          break;
      }
    }
    // EXPECT failures don't end the test, so without this return one bug could be reported again
    // for many later trees.
    if (HasFailure()) return;
  }
}

// The direct child cursors take their offsets from the green node's stored
// child offsets; a plain sum of the earlier children's lengths must agree,
// and so must the element cursor at the same index, on random trees with
// zero-width children.
TEST(SyntaxTree, DirectChildCursorsAgreeWithSummedOffsets) {
  std::mt19937 rng(11);
  for (int round = 0; round < 500; ++round) {
    Node root = Node::new_root(random_tree(rng, 1 + static_cast<int>(rng() % 5)));
    for (const Node& n : root.descendants()) {
      auto kids = n.green().children();
      // Begins at the node's own start because cursor ranges count from the root, while child
      // offsets stored in a green node count from that node.
      zarn_base::TextSize at = n.text_range().start;
      for (std::size_t i = 0; i < kids.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "round " << round << ", child " << i << " of " << describe(Element(n)));
        const zarn_base::TextRange plain{at, at + kids[i].text_len()};
        // Moves on before the checks, so the sum stays right for the next child whichever branch
        // is taken.
        at = plain.end;
        Element element = *n.child_or_token_at(i);
        // child_node_at and child_token_at use the index among all children and return a plain
        // cursor, not an optional, so the slot's type decides which one to call.
        if (kids[i].is_node()) {
          Node c = n.child_node_at(i);
          EXPECT_EQ(c.text_range(), plain);
          EXPECT_EQ(c.index_in_parent(), i);
          EXPECT_EQ(c.parent(), n);
          // Compares addresses of handles, which is stricter than comparing identities: green()
          // must return a reference to the handle stored in the parent's child list, not to a
          // copy.
          EXPECT_EQ(&c.green(), kids[i].as_node());
          EXPECT_EQ(Element(c), element);
        } else {
          Token t = n.child_token_at(i);
          EXPECT_EQ(t.text_range(), plain);
          EXPECT_EQ(t.index_in_parent(), i);
          EXPECT_EQ(t.parent(), n);
          EXPECT_EQ(&t.green(), kids[i].as_token());
          EXPECT_EQ(Element(t), element);
        }
      }
      // The child lengths must add up to the node's own range; a childless node passes only if its
      // range is empty.
      ASSERT_EQ(at, n.text_range().end);
    }
    if (HasFailure()) return;
  }
}

// One million nested nodes, the innermost holding "x", each level adding
// nothing else except the outermost, which adds a trailing "y".
TEST(SyntaxTree, MillionLevelsDeepNeedNoStack) {
  constexpr int depth = 1'000'000;
  GreenNode chain = node(K::Inner, {tok(K::Ident, "x")});
  // Starts at 1 because the innermost node already exists, which makes exactly depth Inner nodes.
  // A recursive walk or release of such a chain could exhaust the stack.
  for (int i = 1; i < depth; ++i) chain = node(K::Inner, {std::move(chain)});
  {
    Node root = Node::new_root(node(K::Root, {std::move(chain), tok(K::Ident, "y")}));
    EXPECT_EQ(root.text(), "xy");

    Token x = *root.first_token();
    EXPECT_EQ(x.text(), "x");
    // "x" has no sibling at any Inner level, so this step climbs the whole chain to Root before it
    // finds "y"; prev_token from y has to go all the way back down.
    EXPECT_EQ(x.next_token()->text(), "y");
    Token y = *root.last_token();
    EXPECT_EQ(*y.prev_token(), x);
    EXPECT_EQ(*root.token_at_offset(1).left_biased(), x);

    std::size_t nodes = 0;
    for (const Node& n : root.descendants()) {
      (void)n;
      ++nodes;
    }
    // The million Inner nodes plus Root.
    EXPECT_EQ(nodes, static_cast<std::size_t>(depth) + 1);
    std::size_t elements = 0;
    for (const Element& e : root.descendants_with_tokens()) {
      (void)e;
      ++elements;
    }
    // The same nodes plus the tokens "x" and "y".
    EXPECT_EQ(elements, static_cast<std::size_t>(depth) + 3);
    std::size_t ancestors = 0;
    for (const Node& a : x.ancestors()) {
      (void)a;
      ++ancestors;
    }
    EXPECT_EQ(ancestors, static_cast<std::size_t>(depth) + 1);
    // Root and each Inner contain 0..1 as well, and the Inner nodes match it exactly, so the
    // search must keep going down to the token.
    EXPECT_EQ(root.covering_element({0, 1}).as_token(), x);
    // Comparing two cursors to the deepest node walks both chains.
    EXPECT_EQ(x.parent(), root.first_token()->parent());
    // Drop the tree while only the deepest cursor holds it.
    std::optional<Token> keep = x;
    root = Node::new_root(node(K::Root, {}));
    // Reassigning root must not affect the old tree: the cursor still climbs to the old Root and
    // finds "y" there, not the new empty root.
    EXPECT_EQ(keep->next_token()->text(), "y");
  }
  // Reached once the block has ended and its cursors are destroyed, so releasing the deep tree is
  // part of what is tested.
  SUCCEED();
}

}  // namespace
}  // namespace zarn_tree
