/*
 * Checks the helpers that walk the tokens and child nodes of a syntax tree and that trim trailing
 * trivia from the range of a node. The tests on parsed text pick a node with `find_node`, and
 * `texts` flattens a token walk into one string, so that order, token borders and omissions show
 * in a single comparison. Raw walks include trivia and significant ones leave it out; the direct
 * variants stay with the node's own tokens and do not enter its children. The last test builds its
 * tree by hand to reach a depth the parsed samples do not.
 */
#include "zarn_syntax/syntax/ext.h"

#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarn_syntax {
namespace {

// Returns the first match in the order of `descendants()`. A miss records a failure without
// stopping the test and hands back `root`, so the caller still has a node to work with.
SyntaxNode find_node(const SyntaxNode& root, SyntaxKind kind) {
  for (const SyntaxNode& n : root.descendants()) {
    if (n.kind() == kind) return n;
  }
  ADD_FAILURE() << "no node of kind " << kind;
  return root;
}

template <class Range>
std::string texts(Range&& tokens) {
  std::string out;
  for (const SyntaxToken& t : tokens) {
    out.append(t.text());
    out.push_back('|');
  }
  return out;
}

// The range starts where the node starts and ends with its last significant token. In the first
// case the list begins at 8, just after `{`, and `;` ends at 12. A node without any significant
// token keeps its full range, as the 15 bytes of comments show.
TEST(SyntaxNodeExt, StructuralRange) {
  struct Case {
    const char* name;
    const char* text;
    SyntaxKind kind;
    TextRange expected;
  };
  const Case cases[] = {
      // The list runs to `}`; its trailing comment and blank are cut off,
      // its leading blank stays.
      {"list with a trailing comment", "fn f() {  a; // c\n}", SyntaxKind::BlockItemList, {8, 12}},
      {"root with trailing trivia", "a; // c\n\n", SyntaxKind::Root, {0, 2}},
      {"root of only comments", "// only\n/* c */", SyntaxKind::Root, {0, 15}},
      {"empty list", "fn f() {}", SyntaxKind::BlockItemList, {8, 8}},
      {"empty Error node", "a b", SyntaxKind::Error, {1, 1}},
      {"shebang is not significant", "#!/bin/zarn\n", SyntaxKind::Root, {0, 12}},
      {"leading comment stays inside", "fn f() { /* c */ a;\n\n}", SyntaxKind::BlockItemList, {8, 19}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parse parse = parse_text(c.text);
    EXPECT_EQ(structural_range(find_node(parse.root(), c.kind)), c.expected);
  }
}

TEST(SyntaxNodeExt, TokenWalks) {
  Parse parse = parse_text("#!/bin/zarn\nf!(x); // c\ng();");
  SyntaxNode root = parse.root();
  EXPECT_EQ(texts(raw_tokens(root)), "#!/bin/zarn|\n|f|!|(|x|)|;| |// c|\n|g|(|)|;|");
  EXPECT_EQ(texts(significant_tokens(root)), "f|!|(|x|)|;|g|(|)|;|");

  // The `!` of a caller-scope call is the call's own token; the callee's
  // and the arguments' tokens are not.
  SyntaxNode call = find_node(root, SyntaxKind::CallExpr);
  EXPECT_EQ(texts(direct_significant_tokens(call)), "!|");
  EXPECT_EQ(texts(direct_raw_tokens(call)), "!|");

  SyntaxNode list = find_node(root, SyntaxKind::RootItemList);
  // The list itself owns the shebang and the trivia between the statements. Everything significant
  // sits inside the two `ExprStmt` children, so the direct significant walk is empty.
  EXPECT_EQ(texts(direct_raw_tokens(list)), "#!/bin/zarn|\n| |// c|\n|");
  EXPECT_EQ(texts(direct_significant_tokens(list)), "");
  std::vector<std::string> kids;
  for (const SyntaxNode& n : child_nodes(list)) kids.emplace_back(kind_name(n.kind()));
  EXPECT_EQ(kids, (std::vector<std::string>{"ExprStmt", "ExprStmt"}));

  std::vector<bool> significant;
  for (const SyntaxToken& t : raw_tokens(list)) significant.push_back(is_significant_token(t));
  EXPECT_EQ(significant.front(), false);  // the shebang
  EXPECT_EQ(significant[2], true);        // f

  // Guards the dereference on the next line, as a tree of trivia alone gives no token. The final
  // `;` is at offset 27.
  ASSERT_TRUE(last_significant_token(root));
  EXPECT_EQ(last_significant_token(root)->text_range(), (TextRange{27, 28}));
  EXPECT_FALSE(last_significant_token(parse_text("/* a */\n// b").root()));
}

// Each sequence holds its own handle: it stays valid after the parse and
// every other handle on the tree are gone.
TEST(SyntaxNodeExt, SequencesKeepTheirTreeAlive) {
  // `parse` is destroyed on return, so the returned node is the only handle left. It is itself a
  // temporary in the calls below and is gone once each sequence has been made.
  auto node_of = [](std::string_view text) {
    Parse parse = parse_text(text);
    return find_node(parse.root(), SyntaxKind::CallExpr);
  };
  auto raw = raw_tokens(node_of("f!(x) // c"));
  auto significant = significant_tokens(node_of("f!(x) // c"));
  // The trivia between the callee and `!` belongs to the call, unlike the trailing comment in the
  // two texts above, which lies outside it.
  auto direct_raw = direct_raw_tokens(node_of("f /* c */ !(x)"));
  auto direct_significant = direct_significant_tokens(node_of("f /* c */ !(x)"));
  auto children = child_nodes(node_of("f!(x)"));
  EXPECT_EQ(texts(raw), "f|!|(|x|)|");
  EXPECT_EQ(texts(significant), "f|!|(|x|)|");
  EXPECT_EQ(texts(direct_raw), " |/* c */| |!|");
  EXPECT_EQ(texts(direct_significant), "!|");
  std::size_t count = 0;
  // Reading the text makes each child touch the tree. The two are the callee `f` and the arguments
  // `(x)`.
  for (const SyntaxNode& n : children) count += n.text().empty() ? 0 : 1;
  EXPECT_EQ(count, 2u);
}

// The last significant token sits first in a deep chain of nodes whose
// later children are all trivia or empty nodes.
TEST(SyntaxNodeExt, DeepTreesNeedNoStack) {
  using zarn_tree::GreenElement;
  using zarn_tree::GreenNode;
  using zarn_tree::GreenToken;
  auto tok = [](TokenKind k, std::string_view text) { return GreenToken::make(to_raw(k), text); };
  // Deep enough that a walk with one call frame per level would be expected to overflow the stack.
  constexpr int depth = 1'000'000;
  GreenNode chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr),
                                    std::vector<GreenElement>{tok(TokenKind::Ident, "x"), tok(TokenKind::Whitespace, " ")});
  for (int i = 1; i < depth; ++i) {
    chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr),
                            std::vector<GreenElement>{std::move(chain), GreenNode::make(to_raw(SyntaxKind::Error), {})});
  }
  SyntaxNode root = SyntaxNode::new_root(GreenNode::make(
      to_raw(SyntaxKind::Root), std::vector<GreenElement>{std::move(chain), tok(TokenKind::LineComment, "// c")}));
  // `x` covers 0 to 1; the blank, the empty `Error` nodes and the comment after it are all cut
  // off.
  EXPECT_EQ(structural_range(root), (TextRange{0, 1}));
  std::size_t count = 0;
  for (const SyntaxToken& t : significant_tokens(root)) {
    EXPECT_EQ(t.text(), "x");
    ++count;
  }
  EXPECT_EQ(count, 1u);
}

}  // namespace
}  // namespace zarn_syntax
