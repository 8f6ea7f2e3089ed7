#include "zarn_syntax/directives.h"

#include "zarn_syntax/syntax/parse.h"
#include "zarn_tree/green.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

namespace zarn_syntax {
namespace {

/// The directives of `text`, one per line as "Kind(data)@start..end".
std::string directives_of(std::string_view text) {
  Parse parse = parse_text(text);
  std::ostringstream out;
  for (const CommentDirective& d : collect_comment_directives(parse.root(), *parse.text)) out << d << "\n";
  return out.str();
}

struct Case {
  const char* text;
  const char* expected;
};

void check(std::span<const Case> cases) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(directives_of(c.text), c.expected);
  }
}

TEST(CommentDirectives, ModuleAndMarkers) {
  const Case cases[] = {
      {"// zarn: module utils/math", "Module(utils/math)@0..26\n"},
      {"//zarn:module utils/math", "Module(utils/math)@0..24\n"},
      {"// zarn : module utils/math", ""},
      {"// zarn: module", ""},
      {"// zarn: module   ", ""},
      {"// Zarn: module x", ""},
      {"// zarn: module a b  ", "Module(a b)@0..21\n"},
      {"/// zarn: module x", "Module(x)@0..18\n"},
      {"//! zarn: module x", "Module(x)@0..18\n"},
      {"/** zarn: module x */", "Module(x)@0..21\n"},
      {"/*! zarn: module x */", "Module(x)@0..21\n"},
      // Only three slashes go; the line then begins with `/`.
      {"//// zarn: module x", ""},
      // A line comment ending in `*/` loses them too.
      {"// zarn: module x*/", "Module(x)@0..19\n"},
      // Only one `*` is stripped.
      {"// ** zarn: module x", ""},
      {"// * zarn: module x", "Module(x)@0..19\n"},
      // Unicode white space (U+00A0, U+3000) trims like spaces.
      {"//\xC2\xA0zarn:\xE3\x80\x80module x\xC2\xA0", "Module(x)@0..22\n"},
      // The shebang is never read.
      {"#! zarn: module x\n", ""},
      // Not a comment at all.
      {"let s = \"// zarn: module x\";", ""},
  };
  check(cases);
}

TEST(CommentDirectives, ExternAllowAndSkip) {
  const Case cases[] = {
      {"/* zarn: extern answer: int */", "Extern(answer : int)@0..30\n"},
      {"// zarn: extern answer:int", "Extern(answer:int)@0..26\n"},
      {"// zarn: extern answer:", "Extern(answer:)@0..23\n"},
      {"// zarn: extern answer:  ", "Extern(answer:)@0..25\n"},
      {"// zarn: extern answer: ", "Extern(answer:)@0..24\n"},
      {"// zarn: extern answer:  \t", "Extern(answer:)@0..26\n"},
      {"// zarn: extern a: b: c", "Extern(a : b: c)@0..23\n"},
      {"// zarn: extern : int", ""},
      {"// zarn: extern", ""},
      {"// zarn: externx y", ""},
      {"// zarn-fmt: skip", "FormatSkip@0..17\n"},
      {"/** zarn-fmt:skip */", "FormatSkip@0..20\n"},
      {"// zarn-fmt: skip this", ""},
      {"// zarn-fmt: SKIP", ""},
      {"// zarn-fmt:", ""},
      // A skip-looking line never falls through to the `zarn:` rules.
      {"// zarn-fmt: module x", ""},
      // The first keyword that matches decides; the rest is the argument.
      {"// zarn: extern module x", "Extern(module x)@0..24\n"},
      {"// zarn: module allow unresolved x", "Module(allow unresolved x)@0..34\n"},
      {"// zarn: allow unresolved foo bar", "AllowUnresolved(foo bar)@0..33\n"},
      {"// zarn: allow unresolved-import ./lib", "AllowUnresolvedImport(./lib)@0..38\n"},
      {"// zarn: allow  unresolved foo", ""},
      {"// zarn: allow unresolved-import", ""},
      {"// zarn: allow unresolved", ""},
      {"// zarn: allow unresolved-importx", ""},
  };
  check(cases);
}

TEST(CommentDirectives, LinesOfBlockCommentsAndOrder) {
  const Case cases[] = {
      // Both lines give a directive with the whole comment's range.
      {"/*\n   * zarn: allow unresolved a\n   * zarn-fmt: skip\n */",
       "AllowUnresolved(a)@0..56\nFormatSkip@0..56\n"},
      // CRLF lines; a line of text after the last break counts.
      {"/* zarn: module m\r\nzarn: allow unresolved b\r\n  zarn: extern e */",
       "Module(m)@0..64\nAllowUnresolved(b)@0..64\nExtern(e)@0..64\n"},
      // Text order across comments and nodes.
      {"// zarn: module m\nfn f() {\n  // zarn-fmt: skip\n  a;\n}\n/* zarn: extern x: int */",
       "Module(m)@0..17\nFormatSkip@29..46\nExtern(x : int)@54..79\n"},
      // Only a line feed splits lines: a lone carriage return stays inside.
      {"/* zarn: module a\rb */", "Module(a\rb)@0..22\n"},
      // An unterminated block comment runs to the end of the text.
      {"/* zarn: module m", "Module(m)@0..17\n"},
  };
  check(cases);
}

TEST(CommentDirectives, StripCommentLinePrefix) {
  const std::pair<std::string_view, std::string_view> cases[] = {
      {"   * zarn", "zarn"}, {"*zarn", "zarn"}, {"** zarn", "* zarn"}, {"  zarn ", "zarn "}, {"", ""}, {" * ", ""},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    EXPECT_EQ(strip_comment_line_prefix(line), expected);
  }
}

// A text that does not match the tree: comments that cannot be cut from it
// on character boundaries yield nothing, and nothing reads past its end.
TEST(CommentDirectives, MismatchedTextIsBoundsChecked) {
  std::string text = "// zarn: module \xC3\xA9\n// zarn: module b";
  Parse parse = parse_text(text);
  SyntaxNode root = parse.root();
  EXPECT_EQ(collect_comment_directives(root, text).size(), 2u);
  EXPECT_TRUE(collect_comment_directives(root, "").empty());
  // Cut inside the second comment: only the first is read.
  EXPECT_EQ(collect_comment_directives(root, std::string_view(text).substr(0, 22)).size(), 1u);
  // The first comment ends inside a two-byte character of this text.
  std::string shifted = "/// zarn: module \xC3\xA9\n// zarn: module b";
  auto got = collect_comment_directives(root, shifted);
  EXPECT_TRUE(got.empty()) << got.size();
  // Invalid UTF-8 inside a comment is copied, never decoded.
  std::string invalid = "// zarn: module \xFF\xFE";
  Parse bad = parse_text(invalid);
  auto bad_got = collect_comment_directives(bad.root(), *bad.text);
  ASSERT_EQ(bad_got.size(), 1u);
  EXPECT_EQ(bad_got[0].kind, (CommentDirectiveKind{CommentDirectiveKind::Module{"\xFF\xFE"}}));
}

TEST(CommentDirectives, DeepTreeNeedsNoStack) {
  using zarn_tree::GreenElement;
  using zarn_tree::GreenNode;
  using zarn_tree::GreenToken;
  std::string comment = "// zarn: module deep";
  GreenNode chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr), {GreenToken::make(to_raw(TokenKind::LineComment), comment)});
  for (int i = 1; i < 1'000'000; ++i) chain = GreenNode::make(to_raw(SyntaxKind::ParenExpr), {std::move(chain)});
  SyntaxNode root = SyntaxNode::new_root(GreenNode::make(to_raw(SyntaxKind::Root), {std::move(chain)}));
  auto got = collect_comment_directives(root, comment);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].kind, (CommentDirectiveKind{CommentDirectiveKind::Module{"deep"}}));
}

}  // namespace
}  // namespace zarn_syntax
