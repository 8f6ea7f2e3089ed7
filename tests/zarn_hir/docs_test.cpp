/*
 * Checks how doc comments in front of a declaration become lines of text and typed tags. The tests
 * follow the data upwards: the text of one comment is stripped to lines, one line is parsed as a
 * tag, and a whole block is then collected from a syntax tree by walking back from the
 * declaration's offset. A block joins the lines of its comments, keeps the range they cover and
 * parses tags from them, so the rules of the first two steps reappear in the block tests. Inputs
 * of 100,000 pieces guard against quadratic work and deep recursion.
 */
#include "zarn_hir/docs.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "zarn_hir/lower.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

namespace zarn_hir::docs {
namespace {

using zarn_syntax::TokenKind;
using Lines = std::vector<std::string>;

// A doc line comment gives exactly one line, possibly empty. A doc block gives one line per source
// line, with leading stars and outer white space removed. Other token kinds give no lines at all,
// which differs from one empty line.
TEST(NormalizeDocComment, StripsMarkersAndWhiteSpace) {
  struct Case {
    TokenKind kind;
    std::string_view text;
    Lines expected;
  };
  const Case cases[] = {
      {TokenKind::DocLineComment, "/// a", {"a"}},
      {TokenKind::DocLineComment, "///", {""}},
      {TokenKind::DocLineComment, "//////", {""}},
      {TokenKind::DocLineComment, "////x", {"/x"}},
      {TokenKind::DocLineComment, "//! x", {"x"}},
      {TokenKind::DocLineComment, "/////! x", {"x"}},
      {TokenKind::DocLineComment, "///\t a b \xC2\xA0", {"a b"}},
      {TokenKind::DocBlockComment, "/**\n * a\n * b\n */", {"", "a", "b", ""}},
      {TokenKind::DocBlockComment, "/**\r\n * a\r\n */", {"", "a", ""}},
      {TokenKind::DocBlockComment, "/**/", {"/"}},
      {TokenKind::DocBlockComment, "/***/", {}},
      {TokenKind::DocBlockComment, "/** d */", {"d"}},
      {TokenKind::DocBlockComment, "/*! d */", {"d"}},
      {TokenKind::DocBlockComment, "/** a\n\n   ** b */", {"a", "", "b"}},
      // A final line break adds no empty line.
      {TokenKind::DocBlockComment, "/** a\n", {"a"}},
      // Unterminated: nothing to strip at the end.
      {TokenKind::DocBlockComment, "/** a\n * b", {"a", "b"}},
      {TokenKind::LineComment, "// a", {}},
      {TokenKind::BlockComment, "/* a */", {}},
      {TokenKind::Ident, "a", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    EXPECT_EQ(normalize_doc_comment(c.kind, c.text), c.expected);
  }
}

DocTag other(std::string name, std::string text) {
  return DocTag{DocTag::Other{std::move(name), std::move(text)}};
}

// The parameters follow the order of a written `@field` line, name, type, description, whereas the
// aggregate is filled with the description before the type. An absent description is nullopt, not
// an empty string.
DocTag field(std::string name, TypeRef type, std::optional<std::string> description) {
  return DocTag{DocTag::Field{std::move(name), std::move(description), std::move(type)}};
}

// Three outcomes are kept apart. A line that does not start with `@` after its indentation is no
// tag. An unknown tag, or a known one with nothing after it, becomes Other with its text. A known
// tag followed by a malformed payload gives nullopt and does not fall back to Other.
TEST(ParseDocTagLine, EveryTag) {
  const TypeRef map_string_int = TypeRef::map(TypeRef::String, TypeRef::Int);
  const TypeRef int_or_string = TypeRef::union_of({TypeRef::Int, TypeRef::String});
  struct Case {
    std::string_view line;
    std::optional<DocTag> expected;
  };
  // Only a plain space separates `@type` from its payload; after a tab or a non-ASCII space the
  // line becomes Other, yet such a space may follow the name in `@param`. For `@field`,
  // `map<string,` alone is no type but `map<string, int>` is, so the type takes two words and the
  // rest becomes the description. Its words are rejoined with single spaces, while the text of an
  // Other tag keeps its inner spacing.
  const Case cases[] = {
      {"", std::nullopt},
      {"   ", std::nullopt},
      {"plain text", std::nullopt},
      {"x @type int", std::nullopt},

      {"@type int", DocTag{DocTag::Type{TypeRef::Int}}},
      {"  @type   int  ", DocTag{DocTag::Type{TypeRef::Int}}},
      {"@type map<string, int>?", DocTag{DocTag::Type{TypeRef::nullable(map_string_int)}}},
      {"@type int junk", std::nullopt},
      {"@type", other("type", "")},
      {"@type\tint", other("type", "int")},
      {"@type\xC2\xA0int", other("type", "int")},
      {"@typeint", other("typeint", "")},
      {"@types int", other("types", "int")},

      {"@param x int | string", DocTag{DocTag::Param{"x", int_or_string}}},
      {"@param   x    int", DocTag{DocTag::Param{"x", TypeRef::Int}}},
      {"@param x\xE3\x80\x80int", DocTag{DocTag::Param{"x", TypeRef::Int}}},
      {"@param x", std::nullopt},
      {"@param x int junk", std::nullopt},
      {"@param", other("param", "")},
      {"@params x int", other("params", "x int")},

      {"@return int", DocTag{DocTag::Return{TypeRef::Int}}},
      {"@return  fun() -> ()", DocTag{DocTag::Return{TypeRef::function({{}, TypeRef::Unit})}}},
      {"@return", other("return", "")},
      {"@return int)", std::nullopt},
      {"@returns int", other("returns", "int")},

      {"@field pos map<string, int> the position", field("pos", map_string_int, "the position")},
      {"@field pos map<string, int> the   position", field("pos", map_string_int, "the position")},
      {"@field pos int", field("pos", TypeRef::Int, std::nullopt)},
      {"@field pos   int   ", field("pos", TypeRef::Int, std::nullopt)},
      {"@field f int | string? maybe", field("f", TypeRef::union_of({TypeRef::Int, TypeRef::nullable(TypeRef::String)}), "maybe")},
      {"@field f fun(int) -> bool called back", field("f", TypeRef::function({{TypeRef::Int}, TypeRef::Bool}), "called back")},
      // The longest leading run of words that is a type wins, even when the
      // whole line fails part-way.
      {"@field f int | )", field("f", TypeRef::Int, "| )")},
      {"@field f range = x", field("f", TypeRef::Range, "= x")},
      {"@field f Pair <int> d", field("f", TypeRef::named("Pair"), "<int> d")},
      {"@field f int\tand\xC2\xA0more", field("f", TypeRef::Int, "and more")},
      {"@field pos", std::nullopt},
      {"@field pos )", std::nullopt},
      {"@field", other("field", "")},

      {"@ x", other("", "x")},
      {"@", other("", "")},
      {"@see  other  thing ", other("see", "other  thing")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.line);
    EXPECT_EQ(parse_doc_tag_line(c.line), c.expected);
  }
}

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

TEST(ParseDocTagLine, LongFieldLinesStayLinear) {
  const std::size_t n = 100000;
  // Every prefix of this parses far before failing; trying the prefixes one
  // by one would take quadratic time.
  EXPECT_EQ(parse_doc_tag_line("@field f (int" + repeat(" | int", n)), std::nullopt);
  const auto long_description = parse_doc_tag_line("@field f int" + repeat(" word", n));
  ASSERT_TRUE(long_description.has_value());
  const auto* f = std::get_if<DocTag::Field>(&long_description->value);
  // The checked pointer is needed before the reads below: a line parsed as another kind of tag
  // would leave it null.
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->type, TypeRef::Int);
  // Each ` word` adds five characters, and the very first space only separates the type from the
  // description: 5 * 100,000 - 1 = 499,999.
  EXPECT_EQ(f->description->size(), 5 * n - 1);
  const auto long_type = parse_doc_tag_line("@field f int" + repeat(" | int", n) + " )");
  ASSERT_TRUE(long_type.has_value());
  // The first `int` plus n repeated ones. Equal members are not merged, and the stray `)` at the
  // end goes to the description without costing the type.
  EXPECT_EQ(std::get<DocTag::Field>(long_type->value).type.members().size(), n + 1);
  // Deep nesting is refused like any malformed type.
  EXPECT_EQ(parse_doc_tag_line("@type " + repeat("array<", n) + "int" + repeat(">", n)),
            std::nullopt);
}

// `$0` marks the declaration start, `$[ $]` the expected block range.
struct BlockCase {
  // Names the row in failure output. When `lines` is nullopt no block is expected, and the fixture
  // then needs no range markers.
  std::string_view name;
  std::string_view fixture;
  std::optional<Lines> lines;
};

// The walk goes backwards from the declaration and stops at a blank line, an ordinary comment or a
// significant token. Doc comments further up do not count then, even if nothing but white space or
// an ordinary comment lies between.
TEST(CollectDocBlock, FindsTheCommentsDirectlyBefore) {
  const BlockCase cases[] = {
      {"two line comments", "$[/// a\n/// b$]\n$0let x;", Lines{"a", "b"}},
      {"blank line splits", "/// a\n\n$[/// b$]\n$0let x;", Lines{"b"}},
      {"blank line with spaces splits", "/// a\n  \n$[/// b$]\n$0let x;", Lines{"b"}},
      {"blank line before the declaration", "/// a\n\n$0let x;", std::nullopt},
      // A line comment runs up to the line feed, so it ends with the "\r".
      {"crlf lines", "$[/// a\r\n/// b\r$]\n$0let x;", Lines{"a", "b"}},
      {"crlf blank line", "/// a\r\n\r\n$0let x;", std::nullopt},
      {"ordinary comment between", "/// a\n// note\n$0let x;", std::nullopt},
      {"ordinary block comment between", "/// a\n/* note */ $0let x;", std::nullopt},
      {"same line block", "$[/** d */$] $0let x;", Lines{"d"}},
      {"line and block mixed", "$[/// a\n/** b\n * c */$]\n$0fn f() {}", Lines{"a", "b", "c"}},
      {"star block", "$[/**\n * a\n * b\n */$]\n$0fn f() {}", Lines{"", "a", "b", ""}},
      {"after a statement on the same line", "let y; $[/// a$]\n$0let x;", Lines{"a"}},
      {"inner doc comments", "$[//! x$]\n$0let x;", Lines{"x"}},
      {"only slashes", "$[//////$]\n$0let x;", Lines{""}},
      {"empty block", "$[/**/$]\n$0let x;", Lines{"/"}},
      {"nothing before", "$0let x;", std::nullopt},
      {"significant token before", "let y = 1; $0let x;", std::nullopt},
      {"shebang", "#!/usr/bin/env zarn\n$0let x;", std::nullopt},
      {"inside a block", "fn f() {\n  $[/// local$]\n  $0let x;\n}", Lines{"local"}},
  };
  for (const BlockCase& c : cases) {
    SCOPED_TRACE(c.name);
    const auto fixture = zarn_test_support::parse_fixture(c.fixture);
    const auto parse = zarn_syntax::parse_text(fixture.text());
    const auto block = collect_doc_block(parse.root(), fixture.cursor);
    // Compares presence first, so that `block` is not dereferenced when empty. A failure here
    // leaves the whole test and the remaining rows do not run.
    ASSERT_EQ(block.has_value(), c.lines.has_value()) << (block ? block->text : "");
    if (!block) continue;
    EXPECT_EQ(block->lines, *c.lines);
    const auto expected_range = fixture.ranges_named("");
    ASSERT_EQ(expected_range.size(), 1U);
    // The range runs from the start of the first comment to the end of the last one, without the
    // indentation before it or the line break after it.
    EXPECT_EQ(block->range, (zarn_base::TextRange{expected_range[0].start, expected_range[0].end}));
  }
}

TEST(CollectDocBlock, JoinsLinesAndParsesTags) {
  const auto fixture = zarn_test_support::parse_fixture(
      "/// Moves a point.\n"
      "/// @param p Point\n"
      "/**\n"
      " * @return Point?\n"
      " * @field x int the x\n"
      " * @since 1.2\n"
      " * @type int junk\n"
      " */\n"
      "$0fn move(p) {}\n");
  const auto parse = zarn_syntax::parse_text(fixture.text());
  const auto block = collect_doc_block(parse.root(), fixture.cursor);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->text,
            "Moves a point.\n@param p Point\n\n@return Point?\n@field x int the x\n@since 1.2\n"
            "@type int junk\n");
  // Five lines start with `@` in the text, but only four become tags: `@type int junk` is
  // malformed and survives as text alone. The tags keep their source order across both comments.
  const std::vector<DocTag> tags = {
      DocTag{DocTag::Param{"p", TypeRef::named("Point")}},
      DocTag{DocTag::Return{TypeRef::nullable(TypeRef::named("Point"))}},
      field("x", TypeRef::Int, "the x"),
      other("since", "1.2"),
  };
  EXPECT_EQ(block->tags, tags);
}

TEST(CollectDocBlock, OffsetsOutsideTheTextAndLongRuns) {
  const auto parse = zarn_syntax::parse_text("let x; /// tail");
  // Past the end: the walk starts at the last token.
  const auto past = collect_doc_block(parse.root(), 1000000);
  // The text has 15 characters, far below the requested offset, so a block here means the offset
  // was clamped and not rejected.
  ASSERT_TRUE(past.has_value());
  EXPECT_EQ(past->lines, Lines{"tail"});
  // Nothing lies before offset 0, so the walk has no token to start from.
  EXPECT_EQ(collect_doc_block(parse.root(), 0), std::nullopt);

  const std::size_t n = 100000;
  const std::string text = repeat("/// line\n", n) + "let x;";
  const auto long_parse = zarn_syntax::parse_text(text);
  const auto block =
      collect_doc_block(long_parse.root(), static_cast<zarn_base::TextSize>(text.size() - 6));
  // The declaration starts six characters before the end, the length of `let x;`. All 100,000
  // comments have to be gathered, and a start of 0 confirms that the walk reached the first one.
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->lines.size(), n);
  EXPECT_EQ(block->range.start, 0U);
}

// Builds a block from a given list, without a tree. An ordinary comment in the list adds no line
// but still widens the range: the doc comment ends at 13, the block at 24.
TEST(DocBlockFromComments, EmptyListHasNoBlock) {
  EXPECT_EQ(doc_block_from_comments({}), std::nullopt);
  const DocComment comments[] = {
      {TokenKind::DocLineComment, "/// @type int", {0, 13}},
      {TokenKind::LineComment, "// skipped", {14, 24}},
  };
  const auto block = doc_block_from_comments(comments);
  ASSERT_TRUE(block.has_value());
  EXPECT_EQ(block->lines, Lines{"@type int"});
  EXPECT_EQ(block->range, (zarn_base::TextRange{0, 24}));
}

}  // namespace
}  // namespace zarn_hir::docs
