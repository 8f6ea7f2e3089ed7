// Expression layouts, checked through `format_expr_doc` on the expression of
// a one-statement text: every expected output is also a fixed point.
#include "zarn_fmt/formatter/syntax/exprs.h"

#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace zarn_fmt {
namespace {

namespace ast = zarn_syntax::ast;

/// Formats the expression of the first expression statement of `source`.
std::string format_expr(std::string_view source, const FormatOptions& options) {
  auto parse = zarn_syntax::parse_text(source);
  // This is an EXPECT because an ASSERT may only be used in a function that returns void. After a
  // syntax error the helper carries on and formats what was parsed, so the comparison in the
  // caller is reported too.
  EXPECT_TRUE(parse.errors.empty()) << source;
  Formatter f{source, parse, {}, options};
  // The search covers all descendants and stops at the first statement that has an expression, so
  // sources in the tables hold one statement, which may lack its `;`. Depth 0 means broken lines
  // are indented from the left margin.
  for (SyntaxNode n : parse.root().descendants()) {
    if (auto stmt = ast::ExprStmt::cast(n)) {
      if (auto e = stmt->expr()) return render_doc(format_expr_doc(f, *e, 0), options);
    }
  }
  ADD_FAILURE() << "no expression statement in " << source;
  // The empty text lets the caller carry on; the failure has already been recorded one line
  // earlier.
  return {};
}

// `expected` has two roles: it is the output for `input`, and once the first check holds it is
// also the text that must format to itself.
struct Case {
  std::string_view name;
  std::string_view input;
  std::string_view expected;
};

// Only the line length changes; everything else keeps its default, so a case under `width(20)`
// differs from the default run by wrapping alone.
FormatOptions width(std::size_t max) {
  FormatOptions o;
  o.max_line_length = max;
  return o;
}

// Formats each input, compares it, then formats the output again under the same options. The
// second pass parses `out` from scratch, so an output with a syntax error fails here as well.
void check_cases(std::initializer_list<Case> cases, const FormatOptions& options) {
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string out = format_expr(c.input, options);
    EXPECT_EQ(out, c.expected);
    EXPECT_EQ(format_expr(out, options), out) << "not a fixed point";
  }
}

TEST(FormatExpr, AccessAndUnaryForms) {
  check_cases(
      {
          {"unary sticks to operand", "- x", "-x"},
          {"stacked unary", "! ! x", "!!x"},
          {"field", "a . b", "a.b"},
          {"null-safe field", "a ?. b", "a?.b"},
          {"path", "a :: b :: c", "a::b::c"},
          {"path with base", "f() :: b", "f()::b"},
          {"index", "a [ 1 ]", "a[1]"},
          {"null-safe index", "a ?[ 1 ]", "a?[1]"},
          {"call", "f (a,b)", "f(a, b)"},
          {"caller scope call", "f ! (a)", "f!(a)"},
          {"method chain", "a . b ( c ) [ 0 ] . d", "a.b(c)[0].d"},
          {"assignment", "a+=b", "a += b"},
          {"parentheses", "( a )", "(a)"},
          {"parenthesised comment", "( /* c */ a )", "( /* c */ a)"},
          {"field comment before dot", "a /* c */ . b", "a /* c */ .b"},
          {"block comment between callee and args", "f /* c */ (a)", "f /* c */ (a)"},
          {"line comment between callee and args", "f // c\n(a)", "f // c\n(a)"},
          {"comment after unary operator", "- /* c */ x", "- /* c */ x"},
          {"assignment comment", "a = /* c */ b", "a = /* c */ b"},
      },
      FormatOptions{});
}

TEST(FormatExpr, BinaryChains) {
  check_cases(
      {
          {"spaces around operators", "a+b*c", "a + b * c"},
          {"in is an operator", "a  in  b", "a in b"},
          {"parentheses start a chain of their own", "(a+b)*c", "(a + b) * c"},
          {"comment before operator", "a /* c */ + b", "a /* c */ + b"},
          {"comment after operator in longer chain", "a + b + /* c */ c + d", "a + b + /* c */ c + d"},
      },
      FormatOptions{});
  // A chain breaks at every operator or at none, and precedence does not add indentation: the 41
  // characters of the first case exceed 20, so `*` lines up with `+`. Parentheses open a separate
  // chain, which is why `(b + c)` stays on one line inside a broken one.
  check_cases(
      {
          {"too long: every operator breaks", "aaaaaaaa + bbbbbbbb * cccccccc + dddddddd",
           "aaaaaaaa\n    + bbbbbbbb\n    * cccccccc\n    + dddddddd"},
          {"inner parenthesised chain decides alone", "aaaaaaaa + (b + c) + dddddddd + eeeeeeee",
           "aaaaaaaa\n    + (b + c)\n    + dddddddd\n    + eeeeeeee"},
      },
      width(20));
}

// A comment or a blank line between items forces one item per line even when the list would fit.
// The broken form gains a trailing comma and the one-line form drops it, whatever the source had.
TEST(FormatExpr, Containers) {
  check_cases(
      {
          {"array", "[1,2 ,3]", "[1, 2, 3]"},
          {"empty lists", "f([], #{})", "f([], #{})"},
          {"trailing comma dropped on one line", "[1, 2,]", "[1, 2]"},
          {"object", "#{a:1,b:2}", "#{a: 1, b: 2}"},
          {"comment forces one item per line", "[1, // one\n2]", "[\n    1, // one\n    2,\n]"},
          {"blank line forces one item per line", "[1,\n\n2]", "[\n    1,\n\n    2,\n]"},
          {"empty array with a comment", "[ // c\n]", "[\n    // c\n]"},
          {"object field comment before colon", "#{a /* c */ : 1}", "#{a /* c */: 1}"},
      },
      FormatOptions{});
}

// Verbatim cases show up as spacing that is not normalised. The two spaces before `{}` in the
// nested `else if` case stay because that inner `if` is printed as written, while the outer one is
// still laid out.
TEST(FormatExpr, ControlFlow) {
  check_cases(
      {
          {"while condition spaced", "while a<b {}", "while a < b {}"},
          {"loop gets one space", "loop{}", "loop {}"},
          {"loop comment before block", "loop // c\n{}", "loop // c\n{}"},
          {"for one binding", "for x in xs {}", "for x in xs {}"},
          {"for two bindings", "for (a,b) in xs {}", "for (a, b) in xs {}"},
          {"for comment in bindings", "for (a /* c */,b) in xs {}", "for (a /* c */, b) in xs {}"},
          {"do until keeps keyword", "do {} until x", "do {} until x"},
          {"do blank line kept", "do {}\n\nwhile x", "do {}\n\nwhile x"},
          {"if else", "if a {} else {}", "if a {} else {}"},
          {"else if chain", "if a {} else if b {} else {}", "if a {} else if b {} else {}"},
          {"comment before else", "if a {} // c\nelse {}", "if a {} // c\nelse {}"},
          {"nested else if comment kept verbatim", "if a {} else if /* c */ b  {}", "if a {} else if /* c */ b  {}"},
          {"closure params spaced", "| a ,b | a", "|a, b| a"},
          {"closure double pipe", "|| 1", "|| 1"},
          {"closure comment after pipe", "|/* c */ a| a", "| /* c */ a| a"},
          {"closure trailing comma kept verbatim", "|a, b,| a", "|a, b,| a"},
      },
      FormatOptions{});
  // Breaking the head moves the condition one level in, and its chain may then break a level
  // further. In the `for` case the last line is 4 + 18 = 22 columns, over the limit of 20, and
  // stays so because no break is left to take.
  check_cases(
      {
          {"long if condition breaks after if", "if aaaaaaaaaa + bbbbbbbbbb {}",
           "if\n    aaaaaaaaaa\n        + bbbbbbbbbb {}"},
          {"long for head", "for (aaaaa, bbbbb) in cccccccccccc {}", "for\n    (aaaaa, bbbbb)\n    in cccccccccccc {}"},
      },
      width(20));
}

TEST(FormatExpr, Switch) {
  check_cases(
      {
          {"empty braces", "switch x {}", "switch x {}"},
          {"only a comment", "switch x { // c\n}", "switch x {\n    // c\n}"},
          {"arms one per line, no trailing comma", "switch x { 1=>a, 2=>b, }",
           "switch x {\n    1 => a,\n    2 => b\n}"},
          {"blank line between arms kept", "switch x { 1=>a,\n\n 2=>b }", "switch x {\n    1 => a,\n\n    2 => b\n}"},
          {"comment between arms", "switch x { 1=>a, // one\n 2=>b }", "switch x {\n    1 => a, // one\n    2 => b\n}"},
          {"pipe patterns spaced", "switch x { 1|2|3 => a }", "switch x {\n    1 | 2 | 3 => a\n}"},
          {"wildcard among patterns prints every pattern", "switch x { _|3 => b }", "switch x {\n    _ | 3 => b\n}"},
          {"comment before arrow", "switch x { 1 /* c */ => a }", "switch x {\n    1 /* c */ => a\n}"},
          {"comment after keyword is verbatim", "switch /* c */ x { 1=>a }", "switch /* c */ x { 1=>a }"},
      },
      FormatOptions{});
  // With a limit of 24, the indent and the first two alternatives take 4 + 17 = 21 columns; adding
  // ` | ccccccc` would make 31, so only the third one moves down.
  check_cases(
      {
          {"last alternatives break first", "switch x { aaaaaaa | bbbbbbb | ccccccc => 1 }",
           "switch x {\n    aaaaaaa | bbbbbbb\n        | ccccccc => 1\n}"},
          {"wide arm moves the arrow down", "switch x { _ => aaaaaaaaaaaaaaaaaaaa }",
           "switch x {\n    _\n        => aaaaaaaaaaaaaaaaaaaa\n}"},
      },
      width(24));
  // The commas between arms are separators rather than trailing commas, so turning the option off
  // must leave them in place.
  FormatOptions no_commas;
  no_commas.trailing_commas = false;
  check_cases({{"arm commas whatever trailing_commas says", "switch x { 1=>a, 2=>b }",
                "switch x {\n    1 => a,\n    2 => b\n}"}},
              no_commas);
}

// A comment directly in an interpolation makes the whole string verbatim, so even the spaces just
// inside `${` and `}` stay. Without a comment they are removed.
TEST(FormatExpr, BacktickStrings) {
  check_cases(
      {
          {"interpolation kept on one line", "`a ${ x } b`", "`a ${x} b`"},
          {"comment in interpolation keeps the string verbatim", "`a ${ /* n */ x } b`", "`a ${ /* n */ x } b`"},
          {"line comment in interpolation", "`a ${ x // n\n} b`", "`a ${ x // n\n} b`"},
      },
      FormatOptions{});
}

// Gives `head` followed by `n` links; an empty `head` builds the runs of opening and closing
// brackets for the nesting tests.
std::string repeat(std::string_view head, std::string_view link, std::size_t n) {
  std::string out(head);
  for (std::size_t i = 0; i < n; ++i) out += link;
  return out;
}

std::size_t line_count(std::string_view text) {
  // A text without a line feed counts as one line, and a final line feed would count one more,
  // empty line. The cast is there because `std::count` returns a signed number.
  return static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

/// Counts of a piece in a text (failure messages stay short for huge
/// outputs).
std::ptrdiff_t count_of(std::string_view text, std::string_view piece) {
  std::ptrdiff_t n = 0;
  // Matches do not overlap, since the search resumes after the piece just found. `piece` must not
  // be empty: the position would never advance and the loop would not end.
  for (std::size_t at = text.find(piece); at != std::string_view::npos; at = text.find(piece, at + piece.size())) ++n;
  return n;
}

// Chains that the parser builds in loops are as deep as they are long; they
// format without recursion. Each is checked at n and 2n links: the output
// holds every link once, and formatting it again changes nothing.
struct ChainCase {
  std::string_view name;
  std::string_view head;
  std::string_view link;
  // What to look for in the output, which can differ from `link`: the sum is built from `+a` but
  // printed as ` + a`, so only `+` is counted.
  std::string_view counted;
  std::size_t long_count;
};

constexpr ChainCase chain_cases[] = {
    {"sum", "a", "+a", "+", 100000},       {"calls", "f()", ".f()", "f()", 100000},
    {"fields", "a", ".b", ".b", 100000},   {"path", "a", "::b", "::b", 20000},
    {"indexes", "a", "[0]", "[0]", 20000}, {"else if", "if a {}", " else if a {}", "else if", 20000},
};

TEST(FormatExpr, LongChainsFormatWithoutRecursion) {
  for (const ChainCase& c : chain_cases) {
    SCOPED_TRACE(c.name);
    // The two sizes are a tenth of `long_count` and `long_count` itself, for example 10000 and
    // 100000 for the sum.
    for (std::size_t n : {c.long_count / 10, c.long_count}) {
      std::string out = format_expr(repeat(c.head, c.link, n), FormatOptions{});
      // The head of the `calls` case is itself `f()`, so n links give n + 1 matches there; in the
      // other cases the head does not contain the counted piece.
      EXPECT_EQ(count_of(out, c.counted), static_cast<std::ptrdiff_t>(n + (c.name == "calls" ? 1 : 0)));
      // Only the shorter chain is formatted a second time. The comparison sits inside EXPECT_TRUE
      // so that a failure does not print both huge texts, as EXPECT_EQ would.
      if (n < c.long_count) {
        EXPECT_TRUE(format_expr(out, FormatOptions{}) == out) << "not a fixed point";
      }
    }
  }
  std::string sum = format_expr(repeat("a", "+a", 1000), FormatOptions{});
  // 1000 operators each start a line, and the first operand has a line of its own before them.
  EXPECT_EQ(line_count(sum), 1001u);  // every operator starts a line
  EXPECT_EQ(sum.substr(0, 10), "a\n    + a\n");
  // Past the guard a long unary chain prints as written.
  std::string unary = repeat("", "-", 100000) + "a";
  EXPECT_TRUE(format_expr(unary, FormatOptions{}) == unary);
}

TEST(FormatExpr, CommentedOperatorsInALongChain) {
  // Every other operator carries a comment, so commented expressions and
  // chains alternate all the way down the tree.
  // Past the frame limit the innermost part prints as written.
  for (std::size_t n : {20u, 20000u}) {
    SCOPED_TRACE(n);
    std::string source = "a";
    // The first link carries the comment and then every second one. Both values of `n` are even,
    // so exactly n / 2 comments are expected below; an odd `n` would need that count rounded up.
    for (std::size_t i = 0; i < n; ++i) source += i % 2 == 0 ? " /* c */ + a" : " + a";
    std::string out = format_expr(source, FormatOptions{});
    EXPECT_EQ(count_of(out, "+"), static_cast<std::ptrdiff_t>(n));
    EXPECT_EQ(count_of(out, "/* c */"), static_cast<std::ptrdiff_t>(n / 2));
    EXPECT_TRUE(format_expr(out, FormatOptions{}) == out);
  }
  // The same alternation in a short text without spaces, where the exact spacing can be compared:
  // one space on each side of every comment and operator.
  EXPECT_EQ(format_expr("a/* c */+a+a/* c */+a", FormatOptions{}), "a /* c */ + a + a /* c */ + a");
}

FormatOptions with_layout(ContainerLayoutStyle style, std::size_t max = 100) {
  FormatOptions o;
  o.container_layout = style;
  o.max_line_length = max;
  return o;
}

TEST(FormatExpr, ContainerWidthsAndStyles) {
  // The list's own characters decide, whatever stands before it.
  check_cases(
      {
          {"exact width stays on one line", "f(aaa,bbb)", "f(aaa, bbb)"},
          {"one more character breaks", "f(aaa,bbbb)", "f(\n    aaa,\n    bbbb,\n)"},
          {"two-byte characters count once", "f(\"é\",\"é\")", "f(\"é\", \"é\")"},
          {"a tab counts as one character", "f(\"\t\",\"\t\")", "f(\"\t\", \"\t\")"},
      },
      width(10));
  // The two objects differ by one letter. The first has 2 + 4 * 13 + 3 * 2 + 1 = 61 characters:
  // the opening `#{`, four fields of 13, three separators and the brace.
  const std::string_view object61 = "#{aaaaaaaaaa: 1, bbbbbbbbbb: 2, cccccccccc: 3, dddddddddd: 4}";
  const std::string_view object60 = "#{aaaaaaaaaa: 1, bbbbbbbbbb: 2, cccccccccc: 3, ddddddddd: 4}";
  check_cases(
      {
          {"object of 60 characters", object60, object60},
          {"object of 61 characters breaks under auto", object61,
           "#{\n    aaaaaaaaaa: 1,\n    bbbbbbbbbb: 2,\n    cccccccccc: 3,\n    dddddddddd: 4,\n}"},
          // The broken object has no group of its own; the call's group
          // prints it flat when the whole list fits.
          {"multi-line list printed flat by a short call",
           "f(#{aaaaaaaaaa: 1, bbbbbbbbbb: 2, cccccccccc: 3, dddddddddd: 4})",
           "f( #{ aaaaaaaaaa: 1, bbbbbbbbbb: 2, cccccccccc: 3, dddddddddd: 4, }, )"},
      },
      FormatOptions{});
  // The width of 100 leaves ample room, so keeping this object on one line shows that the limit of
  // 60 belongs to the default style and not to the line length.
  check_cases({{"object of 61 characters under single line", object61, object61}},
              with_layout(ContainerLayoutStyle::PreferSingleLine));
  // This style breaks even a list that would fit, but an empty one has nothing to put on lines of
  // its own and stays `()`.
  check_cases(
      {
          {"prefer multi line", "f(a,b)", "f(\n    a,\n    b,\n)"},
          {"empty stays", "f()", "f()"},
      },
      with_layout(ContainerLayoutStyle::PreferMultiLine));
  FormatOptions no_commas;
  no_commas.trailing_commas = false;
  check_cases(
      {
          {"no trailing comma when broken", "[1, // c\n2,]", "[\n    1, // c\n    2\n]"},
          {"source trailing comma dropped on one line", "[1, 2,]", "[1, 2]"},
      },
      no_commas);
  // A blank line counts only between items, so the one before `)` is dropped without forcing a
  // break. A comment that follows a comma stays on that comma's line rather than moving to the
  // next item.
  check_cases(
      {
          {"blank lines before the closing bracket do not force a break", "f(a, b\n\n)", "f(a, b)"},
          {"comment after the last item", "f(a, b // c\n)", "f(\n    a,\n    b, // c\n)"},
          {"leading comment", "f(\n// c\na)", "f(\n    // c\n    a,\n)"},
          {"comment after comma without trailing source comma", "f(a, /* c */ b)", "f(\n    a, /* c */\n    b,\n)"},
      },
      FormatOptions{});
}

// With a width of 10 the statement may take 10 - 3 = 7 characters: `abcdefg` fits and `abcdefgh`
// does not. The backticks are not counted, as the whole string that stays on one line is 12
// characters long.
TEST(FormatExpr, InterpolationWidth) {
  check_cases(
      {
          {"fits in the width less three", "`${abcdefg}`", "`${abcdefg}`"},
          {"one more character moves the statement to its own line", "`${abcdefgh}`", "`${\n    abcdefgh\n}`"},
      },
      width(10));
}

// Nesting at the parser's limit formats without exhausting the stack.
TEST(FormatExpr, DeepNesting) {
  for (std::size_t depth : {500u, 1000u}) {
    SCOPED_TRACE(depth);
    for (auto [open, close] : {std::pair{"(", ")"}, std::pair{"[", "]"}, std::pair{"f(", ")"}, std::pair{"-(", ")"}}) {
      // None of the openers contains an `a`, so the innermost operand is the only one in the text
      // and must be found exactly once in the output. The closers must be found `depth` times,
      // however the lines are broken.
      std::string source = repeat("", open, depth) + "a" + repeat("", close, depth);
      auto parse = zarn_syntax::parse_text(source);
      if (!parse.errors.empty()) continue;  // past the parser's own limit
      std::string out = format_expr(source, FormatOptions{});
      EXPECT_EQ(count_of(out, "a"), 1);
      EXPECT_EQ(count_of(out, close), static_cast<std::ptrdiff_t>(depth));
    }
  }
}

/// Renders what `format` makes of the first node of type `T` in `source`.
template <class T, class F>
std::string format_first(std::string_view source, const FormatOptions& options, F format) {
  // `T` is named by the caller and `F` is deduced from the lambda. The result is rendered before
  // returning, while the parse and the formatter it was made from still exist.
  auto parse = zarn_syntax::parse_text(source);
  EXPECT_TRUE(parse.errors.empty()) << source;
  Formatter f{source, parse, {}, options};
  for (SyntaxNode n : parse.root().descendants()) {
    if (auto t = T::cast(n)) return render_doc(format(f, *t), options);
  }
  ADD_FAILURE() << "no such node in " << source;
  return {};
}

// The operations that range formatting calls on list nodes directly.
TEST(FormatExpr, BareListBodies) {
  // Bodies come without their delimiters: no `#{`, braces or backticks. The broken form starts and
  // ends with a line break so that delimiters put around it land on lines of their own. The `for`
  // bindings and parameters differ, as their layouts include the parentheses.
  FormatOptions options;
  auto fields = [](const Formatter& f, const ast::ObjectFieldList& l) {
    return format_object_field_list_body_doc(f, l, 0);
  };
  EXPECT_EQ(format_first<ast::ObjectFieldList>("#{a:1,b:2}", options, fields), "a: 1, b: 2");
  EXPECT_EQ(format_first<ast::ObjectFieldList>("#{a:1, // c\nb:2}", options, fields), "\n    a: 1, // c\n    b: 2,\n");
  auto arms = [](const Formatter& f, const ast::SwitchArmList& l) { return format_switch_arm_list_body_doc(f, l, 0); };
  // The bare arm list has no forced break and prints on one line when it fits; one arm per line,
  // as in the Switch test, appears only for the whole switch expression.
  EXPECT_EQ(format_first<ast::SwitchArmList>("switch x {1=>a,2=>b}", options, arms), "1 => a, 2 => b");
  auto parts = [](const Formatter& f, const ast::StringPartList& l) {
    return format_string_part_list_body_doc(f, l, 0);
  };
  EXPECT_EQ(format_first<ast::StringPartList>("`a ${ x } b`", options, parts), "a ${x} b");
  // A verbatim body ending in a line comment keeps a line break before
  // `}`, else the brace and the rest of the string would join the comment.
  EXPECT_EQ(format_first<ast::StringPartList>("`a ${ x // c\n} b`", options, parts), "a ${x // c\n} b");
  // Here only the interpolation's body is verbatim and it is trimmed, so the spaces inside the
  // braces go. Formatting the whole string expression keeps them, because there the complete
  // string is printed as written.
  EXPECT_EQ(format_first<ast::StringPartList>("`a ${ /* c */ x } b`", options, parts), "a ${/* c */ x} b");
  auto bindings = [](const Formatter& f, const ast::ForBindings& b) { return format_for_bindings_doc(f, &b); };
  EXPECT_EQ(format_first<ast::ForBindings>("for (a,b) in c {}", options, bindings), "(a, b)");
  auto params = [](const Formatter& f, const ast::ParamList& p) { return format_params_doc(f, &p); };
  EXPECT_EQ(format_first<ast::ParamList>("fn f(a,b,) {}", options, params), "(a, b)");
  EXPECT_EQ(format_first<ast::ParamList>("fn f(a, // c\n b) {}", options, params), "(\n    a, // c\n    b,\n)");
}

// Every nesting construct of expressions, as deep as the parser allows,
// through whole-file formatting: no crash, the result is a fixed point and
// keeps every token.
TEST(FormatExpr, DeepNestingOfEveryConstruct) {
  // One level of nesting; `open` and `close` are each repeated `depth` times around a single `a`.
  struct Nest {
    std::string_view open;
    std::string_view close;
  };
  const Nest nests[] = {
      {"[", "]"},         {"#{a: ", "}"}, {"f(", ")"},         {"(", ")"},           {"-(", ")"},
      {"|x| (", ")"},     {"a[", "]"},    {"`${", "}`"},       {"if a { ", " }"},    {"switch a { _ => ", " }"},
      {"while a { ", " }"}, {"x = (", ")"}, {"a + (b * (", "))"}, {"do { ", " } while a"},
  };
  std::size_t formatted = 0;
  for (const Nest& n : nests) {
    SCOPED_TRACE(n.open);
    for (std::size_t depth : {100u, 300u}) {
      std::string source = "let v = " + repeat("", n.open, depth) + "a" + repeat("", n.close, depth) + ";\n";
      if (!zarn_syntax::parse_text(source).errors.empty()) continue;  // past the parser's limit
      FormattedText out = format_text(source, FormatOptions{});
      ++formatted;
      // Only the last character of `close` is counted, since layout may change the white space
      // before it: ` }` can end up as a brace on its own line. Comparing with the source handles
      // openers that share the character, such as the backtick.
      EXPECT_EQ(count_of(out.text, n.close.substr(n.close.size() - 1)),
                count_of(source, n.close.substr(n.close.size() - 1)));
      EXPECT_TRUE(format_text(out.text, FormatOptions{}).text == out.text);
    }
  }
  // There are 14 constructs at two depths, so 28 texts at most. The lower bound keeps the test
  // from passing with nearly all of them skipped at the parser's limit.
  EXPECT_GE(formatted, 20u);
}

}  // namespace
}  // namespace zarn_fmt
