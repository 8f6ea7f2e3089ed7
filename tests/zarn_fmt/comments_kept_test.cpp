// Comments that formatting used to lose: around a catch clause that owns a
// range request, on both sides of a comma, inside an empty interpolation;
// and sorted imports that needed a second pass.
#include "corpus.h"
#include "fmt_check.h"

#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/trivia/comments.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zarn_fmt::testing {
namespace {

std::string apply_edit(std::string_view text, const std::optional<RangeEdit>& edit) {
  std::string out(text);
  if (edit) out.replace(edit->range.start, edit->range.len(), edit->replacement);
  return out;
}

// A catch clause that owns the request keeps the comments its layout has
// no place for: the clause stays as written, as whole-file formatting
// keeps the whole statement.
TEST(CommentsKept, CatchClauseOwnerKeepsItsComments) {
  struct Case {
    std::string_view text;
    TextSize start;
    TextSize end;
  };
  const Case cases[] = {
      {"try {} catch /* c */ (e) {}\n", 7, 27},
      {"try {} catch /* c */ (e) {}\n", 13, 14},
      {"try {} catch ( e /* c */ ) {}\n", 7, 29},
      {"try {} catch ( /* c */ e ) {}\n", 7, 29},
      {"fn f() {\n    try {} catch(e /* c */)   {}\n}\n", 20, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    auto edit = format_range(c.text, c.start, c.end, FormatOptions{});
    std::string after = apply_edit(c.text, edit);
    EXPECT_NE(after.find("/* c */"), std::string::npos) << after;
    EXPECT_TRUE(zarn_syntax::parse_text(after).errors.empty()) << after;
    EXPECT_EQ(format_text(c.text, FormatOptions{}).text.find("/* c */") != std::string::npos, true);
  }
  // An alias clause with a comment before `as`'s name is laid out; one
  // whose comment has no place stays as written.
  std::string_view alias = "import \"m\" as   /* c */ m;\n";
  EXPECT_EQ(apply_edit(alias, format_range(alias, 11, 24, FormatOptions{})), "import \"m\" as /* c */ m;\n");
}

// A line comment ends its line: what followed it in the source (a comment
// after the comma) goes on the next line, never into it.
TEST(CommentsKept, CommentsOnBothSidesOfAComma) {
  struct Case {
    std::string_view input;
    std::string_view expected;  // empty: only the invariants are checked
  };
  const Case cases[] = {
      {"f(a // c\n, /* d */ b);\n", "f(\n    a, // c\n    /* d */\n    b,\n);\n"},
      {"let x = [1 // c\n, /* d\n*/ 2];\n", "let x = [\n    1, // c\n    /* d\n*/\n    2,\n];\n"},
      {"f(a // c\n, // d\nb);\n", "f(\n    a, // c\n    // d\n    b,\n);\n"},
      {"fn g(a // c\n, /* d */ b) {}\n", "fn g(\n    a, // c\n    /* d */\n    b,\n) {}\n"},
      {"f(a /* c */, /* d */ b);\n", ""},
      {"f(a // c\n// e\n, /* d */ b);\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.input);
    for (const FormatOptions& options : property_option_sets()) {
      std::string out = check_format(c.input, options);
      if (!c.expected.empty() && options == FormatOptions{}) {
        EXPECT_EQ(out, c.expected);
      }
    }
  }
}

// One pass sorts every run that a second pass would sort.
TEST(CommentsKept, SortedImportsReachTheFixedPointInOnePass) {
  FormatOptions sorted;
  sorted.import_sort_order = ImportSortOrder::ModulePath;
  const std::string_view inputs[] = {
      "import \"b\";\nimport \"a\";\n/*c*/ import \"c\";\n",
      "import \"z\";\nimport \"y\";\n// c\nimport \"b\";\nimport \"a\";\n",
      "import \"d\";\nimport \"c\"; /* x */ import \"b\";\nimport \"a\";\n",
      "import \"b\";\nimport \"a\" /* zarn-fmt: skip */ ;\nimport \"d\";\nimport \"c\";\n",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(input);
    check_format(input, sorted);
  }
  EXPECT_EQ(format_text(inputs[0], sorted).text, "import \"a\";\nimport \"b\";\n/*c*/\nimport \"c\";\n");
}

// A comment inside an empty interpolation is kept.
TEST(CommentsKept, CommentInsideAnEmptyInterpolation) {
  const std::string_view inputs[] = {
      "let c = `a ${/* keep me */} b`;\n",
      "let a = `${/* c */}`;\n",
      "let c = `a ${// n\n} b`;\n",
      "fn f() {\n    let c = `a ${ /* x */ } b ${y}`;\n}\n",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(input);
    for (const FormatOptions& options : property_option_sets()) check_format(input, options);
  }
  EXPECT_EQ(format_text(inputs[0], FormatOptions{}).text, inputs[0]);
}

}  // namespace
}  // namespace zarn_fmt::testing

namespace zarn_fmt::testing {
namespace {

// A block in the condition or iterable slot is followed by the body block:
// the accessors hand back the first block for both roles, and the layout
// must not drop the second (`if {a} {b}` once formatted to `if  {a}`).
TEST(CodeKept, BlockConditionsKeepTheBodyBlock) {
  const std::string_view inputs[] = {
      "if {a} {b}\n",
      "if {a} {b} else {c}\n",
      "fn f() {\n    if {a} {b}\n}\n",
      "while {a} {b}\n",
      "for x in {a} {b}\n",
      "let v = if {{a}} {b};\n",
  };
  for (std::string_view input : inputs) {
    SCOPED_TRACE(input);
    for (const FormatOptions& options : property_option_sets()) check_format(input, options);
  }
}

}  // namespace
}  // namespace zarn_fmt::testing

namespace zarn_fmt::testing {
namespace {

/// The significant children of `node` (nodes, and tokens that are not
/// trivia), in order.
std::vector<SyntaxElement> significant_children(const SyntaxNode& node) {
  std::vector<SyntaxElement> out;
  for (SyntaxElement e : node.children_with_tokens()) {
    if (auto t = e.as_token()) {
      auto k = t->kind().token_kind();
      if (!k || zarn_syntax::is_trivia(*k)) continue;
    }
    out.push_back(std::move(e));
  }
  return out;
}

// The statement rules answer a slot gap of a node with no comment in its
// range as empty, without finding the slot: the gap the trivia store finds
// between any two significant children of such a node holds no comment.
// Generated files with a block comment put after every seventh token.
TEST(CommentsKept, NodesWithoutCommentsHaveCommentFreeSlots) {
  for (std::uint64_t variant : {1u, 2u, 3u}) {
    std::string text = zarn_bench::generate_source(4 * 1024, variant);
    zarn_syntax::Parse plain = zarn_syntax::parse_text(text);
    std::vector<SyntaxToken> tokens = zarn_syntax::significant_tokens(plain.root()).to_vector();
    for (std::size_t i = tokens.size(); i-- > 0;) {
      if (i % 7 == 3) text.insert(tokens[i].text_range().end, " /* c */");
    }
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    ASSERT_TRUE(parse.errors.empty()) << text;
    std::size_t checked = 0;
    for (SyntaxNode node : parse.root().descendants()) {
      if (range_has_comment(parse.trivia, node.text_range())) continue;
      std::vector<SyntaxElement> kids = significant_children(node);
      for (std::size_t k = 0; k + 1 < kids.size(); ++k) {
        auto gap = boundary_trivia(parse.trivia, node, TriviaBoundary{kids[k], kids[k + 1]});
        ASSERT_FALSE(gap && gap->has_comments()) << "at " << kids[k].text_range().end << " in\n" << text;
        ++checked;
      }
    }
    EXPECT_GT(checked, 0u);
  }
}

}  // namespace
}  // namespace zarn_fmt::testing
