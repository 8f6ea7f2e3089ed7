#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "corpus.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"
#include "zarn_test_support/golden.h"

namespace zarn_syntax {
namespace {

namespace fs = std::filesystem;

bool is_open_list(ZarnKind kind) {
  return kind == SyntaxKind::Root || kind == SyntaxKind::RootItemList ||
         kind == SyntaxKind::BlockItemList || kind == SyntaxKind::InterpolationItemList ||
         kind == SyntaxKind::ObjectFieldList || kind == SyntaxKind::SwitchArmList;
}

bool is_trivia_element(const std::optional<SyntaxElement>& element) {
  if (!element || element->is_node()) return false;
  auto token = element->kind().token_kind();
  return token && is_trivia(*token);
}

// The invariants every parse must keep, whatever the text: the tree holds
// exactly the text, `Root` spans it, and trivia at the edge of a node belong
// to the enclosing node, except in the lists that own the trivia inside
// their brackets.
void check_tree(const Parse& parse, std::string_view text) {
  SyntaxNode root = parse.root();
  ASSERT_EQ(root.kind(), SyntaxKind::Root);
  ASSERT_EQ(root.text_range(), (zarn_base::TextRange{0, static_cast<std::uint32_t>(text.size())}));
  ASSERT_EQ(root.text(), text);
  ASSERT_EQ(*parse.text, text);
  ASSERT_EQ(root.green().identity(), parse.green.identity()) << "the tree is shared, not copied";
  for (const SyntaxNode& node : root.descendants()) {
    if (is_open_list(node.kind())) continue;
    ASSERT_FALSE(is_trivia_element(node.first_child_or_token()))
        << kind_name(node.kind()) << "@" << node.text_range() << " starts with trivia";
    ASSERT_FALSE(is_trivia_element(node.last_child_or_token()))
        << kind_name(node.kind()) << "@" << node.text_range() << " ends with trivia";
  }
}

std::vector<fs::path> case_files(std::string_view dir) {
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(fs::path(ZARN_TEST_DATA_DIR) / "parser" / dir)) {
    if (entry.path().extension() == ".zarn") files.push_back(entry.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

TEST(ParserGolden, TreesAndErrorsMatchDumps) {
  for (std::string_view dir : {"ok", "err"}) {
    auto files = case_files(dir);
    ASSERT_FALSE(files.empty()) << dir;
    for (const fs::path& path : files) {
      SCOPED_TRACE(path.string());
      std::string text = zarn_test_support::read_file(path.string());
      Parse parse = parse_text(text);
      check_tree(parse, text);
      fs::path tree = path;
      tree.replace_extension(".tree");
      zarn_test_support::expect_golden(tree.string(), debug_dump(parse));
      if (dir == "ok") {
        EXPECT_TRUE(parse.errors.empty()) << debug_dump(parse);
      } else {
        EXPECT_FALSE(parse.errors.empty()) << "an err/ case must report an error";
      }
    }
  }
}

TEST(ParserGolden, EveryTruncationStaysLossless) {
  for (std::string_view dir : {"ok", "err"}) {
    for (const fs::path& path : case_files(dir)) {
      std::string text = zarn_test_support::read_file(path.string());
      for (std::size_t len = 0; len <= text.size(); ++len) {
        SCOPED_TRACE(path.filename().string() + " cut at " + std::to_string(len));
        std::string_view cut = std::string_view(text).substr(0, len);
        check_tree(parse_text(cut), cut);
        if (testing::Test::HasFatalFailure()) return;
      }
    }
  }
}

// Renders the operator structure of an expression with explicit parentheses;
// every other node is its significant tokens run together.
std::string structure(const SyntaxNode& node) {
  bool binary = node.kind() == SyntaxKind::BinaryExpr || node.kind() == SyntaxKind::AssignExpr;
  bool unary = node.kind() == SyntaxKind::UnaryExpr;
  std::string out;
  if (binary || unary) out += '(';
  for (const SyntaxElement& child : node.children_with_tokens()) {
    if (auto n = child.as_node()) {
      out += structure(*n);
    } else {
      auto token = child.as_token();
      if (is_trivia(*token->kind().token_kind())) continue;
      if (binary && !out.ends_with('(')) out += ' ';
      out += token->text();
      if (binary) out += ' ';
    }
  }
  if (binary || unary) out += ')';
  return out;
}

TEST(ExpressionGrammar, OperatorPrecedenceAndAssociativity) {
  struct Case {
    std::string_view source;
    std::string_view expected;
  };
  const Case cases[] = {
      {"a = b = c", "(a = (b = c))"},
      {"a += b -= c", "(a += (b -= c))"},
      {"x ?\?= y ?? z", "(x ?\?= (y ?? z))"},
      {"a = b || c", "(a = (b || c))"},
      {"a ** b ** c", "(a ** (b ** c))"},
      {"a - b - c", "((a - b) - c)"},
      {"a * b % c / d", "(((a * b) % c) / d)"},
      {"a + b * c << d", "(a + (b * (c << d)))"},
      {"a >> b << c", "((a >> b) << c)"},
      {"a ?? b .. c", "(a ?? (b .. c))"},
      {"a ?? b ?? c", "((a ?? b) ?? c)"},
      {"a .. b + c", "(a .. (b + c))"},
      {"a ..= b", "(a ..= b)"},
      {"a > b ?? c", "(a > (b ?? c))"},
      {"x in y == z", "((x in y) == z)"},
      {"a == b in c", "(a == (b in c))"},
      {"a == b != c", "((a == b) != c)"},
      {"a < b < c", "((a < b) < c)"},
      {"a || b && c", "(a || (b && c))"},
      {"a && b & c", "((a && b) & c)"},
      {"a | b ^ c || d", "(((a | b) ^ c) || d)"},
      {"-x ** 2", "((-x) ** 2)"},
      {"a ** -b", "(a ** (-b))"},
      {"- - a", "(-(-a))"},
      {"!a.b()", "(!a.b())"},
      {"-a[0] + b", "((-a[0]) + b)"},
      {"f(a + b) * c", "(f((a + b)) * c)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parse parse = parse_text(c.source);
    EXPECT_TRUE(parse.errors.empty()) << debug_dump(parse);
    SyntaxNode stmt = *parse.root().first_child()->first_child();
    ASSERT_EQ(stmt.kind(), SyntaxKind::ExprStmt);
    EXPECT_EQ(structure(*stmt.first_child()), c.expected);
  }
}

bool is_lexer_error(const SyntaxError& error) { return error.message.starts_with("unterminated "); }

// Each case lists the parser's errors in order; the fixture's `$[ $]` marks
// give their ranges in the same order. Lexer errors are the lexer tests'.
TEST(Grammar, EveryMessageAtItsPlace) {
  struct Case {
    std::string_view fixture;
    std::vector<std::string_view> messages;
  };
  const Case cases[] = {
      // Items and statements.
      {"fn outer() {$[$] fn inner() {} }", {"functions can only be defined at global level"}},
      {"{$[$] export x; }", {"the `export` statement can only be used at global level"}},
      {"fn T.$[$]() {}", {"expected method name after `.` in typed method definition"}},
      {"fn \"T\"$[$](a) {}", {"expected `.` after typed method receiver"}},
      {"fn$[$] () {}", {"expected function name after `fn`"}},
      {"fn f$[$] {}", {"expected `(` after function name"}},
      {"fn f($[$]1, x) {}", {"expected parameter name"}},
      {"fn f($[$],) {}", {"expected parameter name"}},
      {"fn f(a$[$] b) {}", {"expected `,` between parameters"}},
      {"fn f(a$[$] {}", {"expected `)` after parameters"}},
      {"fn f()$[$]", {"expected function body after parameter list"}},
      {"let$[$] = 1;", {"expected identifier after `let`"}},
      {"const$[$] = 1;", {"expected constant name after `const`"}},
      {"const X$[$]$[$];", {"expected `=` in `const` statement", "expected constant value"}},
      {"{ const X =$[$] }", {"expected constant value"}},
      {"{ let x = $[}$]$[$]", {"expected expression", "expected `}` to close block"}},
      {"try$[$] catch {}", {"expected block after `try`"}},
      {"try {} catch ($[$]) {}", {"expected binding in `catch` clause"}},
      {"try {} catch (e$[$] {}", {"expected `)` after `catch` binding"}},
      {"try {} catch$[$]", {"expected block after `catch`"}},
      {"try {}$[$]", {"expected `catch` clause after `try`"}},
      {"import$[$];", {"expected module path after `import`"}},
      {"import \"m\" as$[$];", {"expected alias after `as`"}},
      {"export$[$];", {"expected export target after `export`"}},
      {"export let x = 1; $[as y$]",
       {"exported `let`/`const` declarations cannot be renamed with `as`"}},
      {"export $[1 + 2$];",
       {"expected exported variable name or `let`/`const` declaration after `export`"}},
      {"a$[$] b", {"expected `;` to terminate statement"}},
      {"do { } while x$[$] y", {"expected `;` to terminate statement"}},
      {"return $[)$]", {"expected expression"}},
      {"$[;$]", {"expected expression"}},
      // Expressions.
      {"let a = $[)$];", {"expected expression"}},
      {"let a =$[$]", {"expected expression"}},
      {"a +$[$]", {"expected expression after operator"}},
      {"(a +$[$])", {"expected expression after operator"}},
      {"a[$[$]]", {"expected index expression"}},
      {"a[1$[$];", {"expected `]` to close index expression"}},
      {"a::$[$];", {"expected path segment after `::`"}},
      {"a.$[$];", {"expected property name after field access"}},
      {"f(a$[$] b);", {"expected `,` between arguments"}},
      {"f(a$[$];", {"expected `)` to close argument list"}},
      {"`${ switch x { 1 => a$[$] {b} }$[$] }`",
       {"expected `,` between `switch` arms",
        "expected string text, interpolation, or closing back-tick"}},
      {"`${a$[$]$[$]",
       {"expected `}` to close string interpolation", "expected closing back-tick"}},
      {"|$[$]1| 0;", {"expected closure parameter"}},
      {"|x$[$] y| 0;", {"expected `,` between closure parameters"}},
      {"|a, b$[$]$[$];", {"expected closing `|` for closure parameters", "expected closure body"}},
      {"|x|$[$];", {"expected closure body"}},
      {"if a$[$];", {"expected block after `if` condition"}},
      {"if a {} else$[$] b;", {"expected block or `if` after `else`"}},
      {"while x$[$];", {"expected block after `while` condition"}},
      {"loop$[$];", {"expected block after `loop`"}},
      {"do$[$] while x;", {"expected block after `do`"}},
      {"do {}$[$];", {"expected `while` or `until` after `do` block"}},
      {"for ($[$], v) in m {}", {"expected first binding in `for`"}},
      {"for (k$[$] v) in m {}", {"expected `,` in `for` bindings"}},
      {"for (k,$[$]) in m {}", {"expected second binding in `for`"}},
      {"for (k, v$[$] in m {}", {"expected `)` after `for` bindings"}},
      {"for$[$] in r {}", {"expected binding in `for` expression"}},
      {"for x$[$] r {}", {"expected `in` in `for` expression"}},
      {"for x in r$[$];", {"expected block after `for` expression"}},
      {"fn f() { a$[$]", {"expected `}` to close block"}},
      {"($[$]);", {"expected expression inside parentheses"}},
      {"(a$[$]", {"expected `)` to close parenthesized expression"}},
      {"[a$[$] b];", {"expected `,` between array items"}},
      {"[1, 2$[$];", {"expected `]` to close array literal"}},
      {"#{$[$]: 1};", {"expected property name"}},
      {"#{a$[$]$[$]};", {"expected `:` after property name", "expected property value"}},
      {"#{a:$[$]};", {"expected property value"}},
      {"#{a: 1$[$] b: 2};", {"expected `,` between object fields"}},
      {"#{a: 1$[$];", {"expected `}` to close object map literal"}},
      {"switch x$[$] 1;", {"expected `{` after `switch` expression"}},
      {"switch x { 1$[$] a }", {"expected `=>` in `switch` arm"}},
      {"switch x { 1 => a$[$] 2 => b }", {"expected `,` between `switch` arms"}},
      {"switch x { 1 => a,$[$]", {"expected `}` to close `switch` expression"}},
      {"$[m::foo$]!(x);", {"caller-scope function calls cannot use namespace-qualified paths"}},
      {"$[a.b$]!(x);", {"caller-scope function calls cannot use method-call style"}},
      {"$[(a)$]!(x);", {"caller-scope function calls require a bare function name"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fixture);
    auto fixture = zarn_test_support::parse_fixture(c.fixture);
    auto ranges = fixture.ranges_named("");
    ASSERT_EQ(ranges.size(), c.messages.size()) << "one range per message";
    std::vector<std::string> expected;
    for (std::size_t i = 0; i < ranges.size(); ++i) {
      expected.push_back(std::to_string(ranges[i].start) + ".." + std::to_string(ranges[i].end) +
                         " " + std::string(c.messages[i]));
    }
    Parse parse = parse_text(fixture.text());
    std::vector<std::string> actual;
    for (const SyntaxError& error : parse.errors) {
      if (is_lexer_error(error)) continue;
      actual.push_back(std::to_string(error.range.start) + ".." + std::to_string(error.range.end) +
                       " " + error.message);
    }
    EXPECT_EQ(actual, expected) << debug_dump(parse);
    check_tree(parse, fixture.text());
  }
}

std::optional<SyntaxNode> find_node(const Parse& parse, SyntaxKind kind) {
  for (const SyntaxNode& node : parse.root().descendants()) {
    if (node.kind() == kind) return node;
  }
  return std::nullopt;
}

std::optional<SyntaxToken> token_at(const Parse& parse, std::uint32_t start) {
  for (const SyntaxToken& token : parse.root().descendant_tokens()) {
    if (token.text_range().start == start) return token;
  }
  return std::nullopt;
}

TEST(TreeBuilding, MissingPartsAndTriviaLandInTheRightNode) {
  {
    SCOPED_TRACE("missing `;`: the empty Error node sits in the statement, before the blank");
    Parse parse = parse_text("a b");
    auto error = find_node(parse, SyntaxKind::Error);
    ASSERT_TRUE(error);
    EXPECT_EQ(error->text_range(), (zarn_base::TextRange{1, 1}));
    EXPECT_EQ(error->parent()->kind(), SyntaxKind::ExprStmt);
    EXPECT_EQ(token_at(parse, 1)->parent().kind(), SyntaxKind::RootItemList);
  }
  {
    SCOPED_TRACE("block open at the end: the last line feed belongs to the block list, once");
    std::string text = "fn f() {\na\n";
    Parse parse = parse_text(text);
    auto newline = token_at(parse, 10);
    ASSERT_TRUE(newline);
    EXPECT_EQ(newline->parent().kind(), SyntaxKind::BlockItemList);
    for (SyntaxKind kind : {SyntaxKind::BlockExpr, SyntaxKind::FnItem, SyntaxKind::RootItemList}) {
      EXPECT_EQ(find_node(parse, kind)->text_range().end, text.size()) << kind_name(kind);
    }
    ASSERT_EQ(parse.errors.size(), 1U);
    EXPECT_EQ(parse.errors[0].range, (zarn_base::TextRange{10, 10}));
  }
  {
    SCOPED_TRACE("object map left open before `;`: the blank belongs to the field list");
    Parse parse = parse_text("let m = #{ a: 1 ;");
    EXPECT_EQ(token_at(parse, 15)->parent().kind(), SyntaxKind::ObjectFieldList);
    EXPECT_EQ(find_node(parse, SyntaxKind::ObjectFieldList)->text_range(),
              (zarn_base::TextRange{10, 16}));
  }
  {
    SCOPED_TRACE("lists own the trivia just inside their brackets");
    Parse parse = parse_text("{ // c\n a }");
    EXPECT_EQ(find_node(parse, SyntaxKind::BlockItemList)->text_range(),
              (zarn_base::TextRange{1, 10}));
  }
  {
    SCOPED_TRACE("lexer errors come before parser errors, whatever their offsets");
    Parse parse = parse_text(") \"open");
    ASSERT_EQ(parse.errors.size(), 3U);
    EXPECT_EQ(parse.errors[0].message, "unterminated string literal");
    EXPECT_EQ(parse.errors[1].message, "expected expression");
    EXPECT_EQ(parse.errors[1].range, (zarn_base::TextRange{0, 1}));
    EXPECT_EQ(parse.errors[2].message, "expected `;` to terminate statement");
  }
}

TEST(TreeBuilding, StatementShapes) {
  struct Case {
    std::string_view source;
    SyntaxKind kind;
    std::string_view children;  // significant children, node kinds and token kinds
  };
  const Case cases[] = {
      // `f(a b)`: both arguments survive, the missing comma is an Error node.
      {"f(a b)", SyntaxKind::ArgList, "LParen NameExpr Error NameExpr RParen"},
      {"[a b]", SyntaxKind::ArrayItemList, "LBracket NameExpr Error NameExpr RBracket"},
      {"f(a,)", SyntaxKind::ArgList, "LParen NameExpr Comma RParen"},
      {"fn T.m() {}", SyntaxKind::FnItem, "FnKw Ident Dot Ident ParamList BlockExpr"},
      {"fn \"T\".m() {}", SyntaxKind::FnItem, "FnKw String Dot Ident ParamList BlockExpr"},
      {"fn f(1, x) {}", SyntaxKind::ParamList, "LParen Error Error Comma Ident RParen"},
      {"const X;", SyntaxKind::ConstStmt, "ConstKw Ident Error Error Semicolon"},
      {"let x;", SyntaxKind::LetStmt, "LetKw Ident Semicolon"},
      {"foo!(x)", SyntaxKind::CallExpr, "NameExpr Bang ArgList"},
      {"a!;", SyntaxKind::ExprStmt, "NameExpr Error"},
      {"a::b::c", SyntaxKind::PathExpr, "NameExpr ColonColon Ident ColonColon Ident"},
      {"a[]", SyntaxKind::IndexExpr, "NameExpr LBracket Error RBracket"},
      {"|1| 0", SyntaxKind::ClosureParamList, "Pipe Error Error Pipe"},
      {"do {}", SyntaxKind::DoCondition, "Error"},
      {"if a {} else if b {} else {}", SyntaxKind::ElseBranch, "ElseKw IfExpr"},
      {"switch x 1", SyntaxKind::SwitchExpr, "SwitchKw NameExpr Error"},
      {"switch x { 1 => a 2 => b }", SyntaxKind::SwitchArmList,
       "SwitchArm Error Error Error Error"},
      {"switch x { 1 | 2 => a }", SyntaxKind::SwitchPatternList, "LiteralExpr Pipe LiteralExpr"},
      {"switch x { (1 | 2) | 3 => a }", SyntaxKind::SwitchPatternList, "ParenExpr Pipe LiteralExpr"},
      {"switch x { a + 1 | b && c => a }", SyntaxKind::SwitchPatternList,
       "BinaryExpr Pipe BinaryExpr"},
      {"switch x { _ | 2 => a }", SyntaxKind::SwitchPatternList, "Underscore Pipe LiteralExpr"},
      {"export let x = 1; as y", SyntaxKind::ExportStmt, "ExportKw LetStmt AliasClause"},
      {"try {}", SyntaxKind::TryStmt, "TryKw BlockExpr Error"},
      {"`a${x; y}b`", SyntaxKind::StringPartList, "StringSegment StringInterpolation StringSegment"},
      {"`a${x; y}b`", SyntaxKind::InterpolationItemList, "ExprStmt ExprStmt"},
      {"{ let x = } }", SyntaxKind::LetStmt, "LetKw Ident Eq Error"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source);
    Parse parse = parse_text(c.source);
    auto node = find_node(parse, c.kind);
    ASSERT_TRUE(node) << debug_dump(parse);
    std::string children;
    for (const SyntaxElement& child : node->children_with_tokens()) {
      if (auto token = child.as_token(); token && is_trivia(*token->kind().token_kind())) continue;
      if (!children.empty()) children += ' ';
      children += kind_name(child.kind());
    }
    EXPECT_EQ(children, c.children) << debug_dump(parse);
    check_tree(parse, c.source);
  }
}

std::string repeat(std::string_view piece, std::size_t n) {
  std::string out;
  out.reserve(piece.size() * n);
  for (std::size_t i = 0; i < n; ++i) out += piece;
  return out;
}

std::string cat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

std::size_t count_message(const Parse& parse, std::string_view message) {
  return static_cast<std::size_t>(std::count_if(parse.errors.begin(), parse.errors.end(),
                                                [&](const SyntaxError& e) { return e.message == message; }));
}

TEST(ParserRobustness, DeepNestingIsBoundedAndLossless) {
  constexpr std::size_t deep = 100'000;
  constexpr std::size_t allowed = 256;
  struct Case {
    std::string_view name;
    std::string text;
    bool too_deep;  // whether the nesting limit must be reported
  };
  const Case cases[] = {
      {"parentheses", cat({repeat("(", deep), "a", repeat(")", deep)}), true},
      {"unclosed parentheses", cat({repeat("(", deep)}), true},
      {"arrays", cat({repeat("[", deep), repeat("]", deep)}), true},
      {"blocks", cat({repeat("{", deep), repeat("}", deep)}), true},
      {"try blocks", cat({repeat("try {", deep)}), true},
      {"object maps", cat({repeat("#{a:", deep), "1", repeat("}", deep)}), true},
      {"calls", cat({repeat("f(", deep), repeat(")", deep)}), true},
      {"assignments", cat({repeat("a = ", deep), "a"}), true},
      {"powers", cat({repeat("a ** ", deep), "a"}), true},
      {"closures", cat({repeat("|x| ", deep), "x"}), true},
      {"ifs", cat({repeat("if a {", deep), repeat("}", deep)}), true},
      {"interpolations", cat({repeat("`${", 5'000)}), false},
      // Built in loops: legal at any length, however deep the tree.
      {"unary operators", cat({repeat("-!", deep), "a"}), false},
      {"else-if chain", cat({"if a {}", repeat(" else if a {}", deep), " else {}"}), false},
      {"additions", cat({"a", repeat(" + a", deep)}), false},
      {"field chain", cat({"a", repeat(".b", deep)}), false},
      {"call chain", cat({"f", repeat("()", deep)}), false},
      {"index chain", cat({"a", repeat("[0]", deep)}), false},
      // At the documented depth every construct is still parsed in full.
      {"parentheses at the limit", cat({repeat("(", allowed), "a", repeat(")", allowed)}), false},
      {"blocks at the limit", cat({repeat("{", allowed), repeat("}", allowed)}), false},
      {"ifs at the limit", cat({repeat("if a {", allowed), repeat("}", allowed)}), false},
      {"closures at the limit", cat({repeat("|x| {", allowed), repeat("}", allowed)}), false},
      {"object maps at the limit", cat({repeat("#{a:", allowed), "1", repeat("}", allowed)}), false},
      {"assignments at the limit", cat({repeat("a = ", allowed), "a"}), false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Parse parse = parse_text(c.text);
    check_tree(parse, c.text);
    EXPECT_EQ(count_message(parse, parser::nesting_too_deep_message) > 0, c.too_deep)
        << (parse.errors.empty() ? std::string("no errors") : parse.errors.front().message);
    if (!c.too_deep && c.name != "interpolations") {
      EXPECT_TRUE(parse.errors.empty()) << parse.errors.front().message;
    }
    EXPECT_FALSE(debug_dump(parse).empty());
  }
}

TEST(ParserRobustness, NestingPastTheLimitKeepsTheRestParsing) {
  // The over-deep group becomes one Error node; the statement after it is
  // parsed normally.
  std::string text = cat({repeat("(", 2000), "a", repeat(")", 2000), "; let after = 1;"});
  Parse parse = parse_text(text);
  check_tree(parse, text);
  EXPECT_EQ(count_message(parse, parser::nesting_too_deep_message), 1U);
  EXPECT_EQ(parse.errors.size(), 1U) << parse.errors.back().message;
  bool found_let = false;
  for (const SyntaxNode& stmt : parse.root().first_child()->children()) {
    found_let = found_let || stmt.kind() == SyntaxKind::LetStmt;
  }
  EXPECT_TRUE(found_let);
}

// A small deterministic generator, so failures reproduce.
struct Rng {
  std::uint64_t state;
  std::uint64_t next() {
    state ^= state << 13;
    state ^= state >> 7;
    state ^= state << 17;
    return state;
  }
  std::size_t below(std::size_t n) { return static_cast<std::size_t>(next() % n); }
};

TEST(ParserRobustness, RandomBytesAndTokenSoup) {
  static constexpr std::string_view fragments[] = {
      "let ", "const ", "fn ", "private ", "if ", "else ", "switch ", "do ", "while ", "until ",
      "loop ", "for ", "in ", "break", "continue", "return ", "throw ", "try ", "catch ",
      "import ", "export ", "as ", "global", "this", "Fn", "x", "y1", "_", "0", "1.5", "\"s\"",
      "'c'", "#\"r\"#", "`b`", "`t${", "}`", "${", "(", ")", "{", "}", "[", "]", "#{", ",", ";",
      ":", "::", ".", "?.", "?[", "=>", "=", "+=", "?\?=", "+", "-", "*", "**", "/", "<<", "&&",
      "||", "|", "!", "==", "<=", "??", "..", "..=", "\n", " ", "// c\n", "/* b */", "/*", "\"",
      "`", "\xff", "\xc3", "$", "?"};
  Rng rng{0x9e3779b97f4a7c15ULL};
  for (int round = 0; round < 3000; ++round) {
    std::string text;
    if (round % 3 == 0) {
      std::size_t len = rng.below(120);
      for (std::size_t i = 0; i < len; ++i) text += static_cast<char>(rng.below(256));
    } else {
      std::size_t len = rng.below(60);
      for (std::size_t i = 0; i < len; ++i) text += fragments[rng.below(std::size(fragments))];
    }
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text);
    Parse parse = parse_text(text);
    check_tree(parse, text);
    if (testing::Test::HasFatalFailure()) return;
  }
}

TEST(ParserCorpus, GeneratedSourceParsesWithoutErrors) {
  for (std::uint64_t seed : {1U, 2U, 3U}) {
    std::string text = zarn_bench::generate_source(200'000, seed);
    Parse parse = parse_text(text);
    check_tree(parse, text);
    ASSERT_TRUE(parse.errors.empty())
        << "seed " << seed << ": " << parse.errors.front().message << " at "
        << parse.errors.front().range << " near: "
        << text.substr(parse.errors.front().range.start > 60 ? parse.errors.front().range.start - 60 : 0,
                       120);
  }
}

// The grammar reads the significant tokens in place, stepping over the
// trivia between them by whole blocks of tokens: runs of trivia of lengths
// around a block, after every significant token and at both ends of the
// text, must leave the tree's nodes and the errors as they are without them.
TEST(ParserCorpus, TriviaRunsLeaveTheTreeShapeAlone) {
  const std::string plain =
      "let a = f(1, 2);\nfn g(x) { return x + 1; }\nlet o = #{ k: [1, 2], s: \"t\" };\n"
      "private fn h() { if a { b } else { c } }\nlet = ;\nx!(1)\n";
  struct Shape {
    std::vector<std::string> nodes;
    std::vector<std::string> errors;
  };
  auto shape_of = [](const std::string& text) {
    Parse parse = parse_text(text);
    check_tree(parse, text);
    Shape shape;
    for (const SyntaxNode& node : parse.root().descendants()) shape.nodes.emplace_back(kind_name(node.kind()));
    for (const SyntaxError& error : parse.errors) shape.errors.push_back(error.message);
    return shape;
  };
  const Shape expected = shape_of(plain);
  ASSERT_FALSE(expected.errors.empty()) << "the text has an error to keep";
  const Lexed lexed = lex_text(plain);
  for (std::size_t pairs : {1U, 15U, 16U, 31U, 32U, 33U, 63U, 64U, 65U}) {
    SCOPED_TRACE(testing::Message() << pairs << " blank and comment pairs per run");
    const std::string run = repeat(" /* c */", pairs);
    std::string text = run;
    for (const LexToken& token : lexed.tokens) {
      text += plain.substr(token.start, token.end - token.start);
      if (!is_trivia(token.kind)) text += run;
    }
    text += run;
    const Shape shape = shape_of(text);
    EXPECT_EQ(shape.nodes, expected.nodes);
    EXPECT_EQ(shape.errors, expected.errors);
  }
}

}  // namespace
}  // namespace zarn_syntax

namespace zarn_syntax {
namespace {

// The tree of `text` with its trivia placed the given way, as a dump, and
// the trivia the parser collected on the way.
struct PlacedTree {
  std::string dump;
  std::vector<TriviaToken> trivia;
  std::vector<TriviaToken> comments;
};

PlacedTree parse_placed(std::string_view text, parser::Parser::TriviaPlacement placement) {
  Lexed lexed = lex_text(text);
  parser::Parser p(text, lexed.tokens);
  p.set_trivia_placement(placement);
  zarn_tree::GreenNode green = p.parse_root();
  Parse parse(std::make_shared<const std::string>(text), green, p.take_errors());
  const TriviaList trivia = p.take_trivia();
  const TriviaList comments = p.take_comments();
  return {debug_dump(parse), {trivia.begin(), trivia.end()}, {comments.begin(), comments.end()}};
}

// Single-pass trivia placement against the plain rule, which walks every
// finished node's tokens again: same tree, and the trivia collected on the
// way are the lexer's, in order.
void expect_same_placement(std::string_view text) {
  using Placement = parser::Parser::TriviaPlacement;
  PlacedTree single = parse_placed(text, Placement::Single);
  PlacedTree plain = parse_placed(text, Placement::Rewalk);
  ASSERT_EQ(single.dump, plain.dump);
  TriviaStore expected = TriviaStore::from_tokens(text, lex_text(text).tokens);
  EXPECT_EQ(TriviaStore::from_collected(text, single.trivia, single.comments), expected);
  EXPECT_EQ(TriviaStore::from_collected(text, plain.trivia, plain.comments), expected);
}

TEST(TriviaPlacement, SinglePassMatchesThePlainRule) {
  // Fixtures where trivia sit at node edges, in empty lists and next to
  // missing parts, which each take them differently.
  const std::vector<std::string_view> fixtures = {
      "",
      "  // only trivia\n",
      "/* a */ let /* b */ x /* c */ = /* d */ 1 /* e */ ; // f\n",
      "fn f(/* p */) { /* empty */ }\n",
      "let o = #{ // c\n };\nlet p = #{ a: /* v */ 1, // t\n b: 2 /* z */ };",
      "switch x { // c\n  1 => a, /* m */ _ => b // t\n}",
      "switch x { /* c */ }",
      "let x = /* c */ ;",
      "let = // c\n 1",
      "if a /* c */ else // d\n {}",
      "f(a, /* c */ , b /* d */",
      "`a ${ /* c */ x // d\n } b` ",
      "[1, /* c */ 2 /* d */ ,]",
      "let x = (((/* c */",
      "{ { { // c\n",
      "import /* c */ \"m\" as /* d */ ;",
      "#!/bin/zarn\n/// doc\nfn f() {}\n",
  };
  for (std::string_view text : fixtures) {
    SCOPED_TRACE(text);
    expect_same_placement(text);
  }
  for (std::uint64_t seed : {1U, 5U}) {
    SCOPED_TRACE(seed);
    expect_same_placement(zarn_bench::generate_source(64 << 10, seed));
  }
  // Nesting at the parser's limit and past it, with trivia at every level.
  expect_same_placement(repeat("( /* o */", 256) + "a" + repeat(" // c\n)", 256));
  expect_same_placement(repeat("{ // b\n", 600) + repeat(" }", 600));
  static constexpr std::string_view fragments[] = {
      "let ", "const ", "fn ", "if ", "else ", "switch ", "while ", "for ", "in ", "return ",
      "try ", "catch ", "import ", "export ", "as ", "x", "1", "\"s\"", "`b`", "`t${", "}`", "${",
      "(", ")", "{", "}", "[", "]", "#{", ",", ";", ":", ".", "=>", "=", "+", "*", "|", "!", "_",
      "\n", " ", "  ", "\n    ", "\t", "\r\n", "// c\n", "/// d\n", "/* b */", "/* n /* m */ */",
      "/*", "\"", "`", "\xff"};
  Rng rng{0x2545f4914f6cdd1dULL};
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    std::size_t len = rng.below(80);
    for (std::size_t i = 0; i < len; ++i) text += fragments[rng.below(std::size(fragments))];
    SCOPED_TRACE(testing::Message() << "round " << round << ": " << text);
    expect_same_placement(text);
    if (testing::Test::HasFatalFailure()) return;
  }
}

// The trivia marks and counts over a finished list against the literal
// rule; those made while the lexer runs, a block of 64 tokens at a time as
// each is done, against the count over the finished list; and the tree
// parsed from either.
TEST(TokenCounting, CountingWhileLexingMatchesTheCountAfter) {
  std::vector<std::string> texts = {"", "x", "// c", "/* a */ b /* c */", repeat("a /* b */ // c\n", 40),
                                    repeat("  \n", 100) + "/// d"};
  for (std::uint64_t seed : {2U, 7U}) texts.push_back(zarn_bench::generate_source(48 << 10, seed));
  static constexpr std::string_view fragments[] = {"let ", "x", "1", "`t${", "}`", "(", ")", "{", "}", ";", "\n",
                                                   " ", "\n    ", "// c\n", "/// d\n", "/* b */", "/*", "\"", "`"};
  Rng rng{0xd1b54a32d192ed03ULL};
  for (int round = 0; round < 200; ++round) {
    std::string text;
    const std::size_t len = 40 + rng.below(200);
    for (std::size_t i = 0; i < len; ++i) text += fragments[rng.below(std::size(fragments))];
    texts.push_back(std::move(text));
  }
  for (const std::string& text : texts) {
    // The count against the literal rule, token by token.
    {
      SCOPED_TRACE(text.substr(0, 200));
      const Lexed lexed = lex_text(text);
      parser::TokenCounts literal;
      parser::TriviaMasks literal_masks((lexed.tokens.size() + 63) / 64, 0);
      for (std::size_t i = 0; i < lexed.tokens.size(); ++i) {
        const LexToken token = lexed.tokens[i];
        if (!is_trivia(token.kind)) continue;
        literal_masks[i / 64] |= std::uint64_t{1} << (i % 64);
        ++literal.trivia;
        if (token.kind != TokenKind::Whitespace) {
          ++literal.comments;
          literal.comment_bytes += token.end - token.start;
        }
      }
      parser::TriviaMasks masks;
      const parser::TokenCounts counts = parser::count_tokens(lexed.tokens, masks);
      ASSERT_EQ(masks, literal_masks);
      ASSERT_EQ(counts.trivia, literal.trivia);
      ASSERT_EQ(counts.comments, literal.comments);
      ASSERT_EQ(counts.comment_bytes, literal.comment_bytes);
    }
    for (std::size_t stretch : {std::size_t{1}, std::size_t{5}, std::size_t{64}, std::size_t{333},
                                lex_progress_stretch}) {
      SCOPED_TRACE(testing::Message() << "stretch " << stretch << ": " << text.substr(0, 200));
      Lexed lexed;
      parser::TokenCounter counter(text);
      lex_text_into(text, lexed, counter, stretch);
      ASSERT_EQ(counter.line_feeds(), static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
      parser::TriviaMasks masks;
      const parser::TokenCounts counts = counter.finish(lexed.tokens, masks);
      parser::TriviaMasks plain_masks;
      const parser::TokenCounts plain = parser::count_tokens(lexed.tokens, plain_masks);
      ASSERT_EQ(masks, plain_masks);
      ASSERT_EQ(counts.trivia, plain.trivia);
      ASSERT_EQ(counts.comments, plain.comments);
      ASSERT_EQ(counts.comment_bytes, plain.comment_bytes);
    }
    // `parse_text` counts as it lexes; a parser over a finished list
    // counts after.
    Lexed lexed = lex_text(text);
    parser::Parser p(text, lexed.tokens);
    zarn_tree::GreenNode green = p.parse_root();
    std::vector<SyntaxError> errors = std::move(lexed.errors);
    for (SyntaxError& error : p.take_errors()) errors.push_back(std::move(error));
    const Parse plain(std::make_shared<const std::string>(text), green, std::move(errors));
    ASSERT_EQ(debug_dump(parse_text(text)), debug_dump(plain));
  }
}

// A parse that lexes the text as it goes, a stretch ahead of it, against
// the parse of the list lexed whole first: the same tree and errors, the
// whole list lexed at its end, and (where the counter lists them) the same
// trivia. Stretches down to a byte end inside tokens, inside trivia runs
// longer than many stretches, and between a token and the one a rule looks
// ahead to past it.
TEST(StreamedParse, GivesTheTreeOfTheListLexedFirst) {
  std::vector<std::string> texts = {"", "x", "// c", "#!/bin/zarn\n", "let x = `a ${ b", "fn f() {\n  a\n"};
  const std::string comments = repeat("// c\n", 400);
  const std::string blanks = repeat(" \n\t", 700);
  // Runs of trivia only, before the end and before the token after a
  // lookahead (`private fn`, `!(`, `a.`).
  texts.push_back(comments);
  texts.push_back(comments + "let x = 1;" + blanks);
  texts.push_back("private" + comments + "fn f() {}\nprivate" + blanks + "let y = 2;");
  texts.push_back("let z = !" + blanks + "(a);\nimport \"m\" as a" + comments + ".b;");
  for (std::uint64_t seed : {6U, 9U}) texts.push_back(zarn_bench::generate_source(40 << 10, seed));
  static constexpr std::string_view fragments[] = {"let ", "private ", "fn ", "x", "1", "`t${", "}`", "(", ")",
                                                   "{", "}", ";", ".", "!", "\n", " ", "\n    ", "// c\n",
                                                   "/* b */", "/*", "\"", "`"};
  Rng rng{0x9e3779b97f4a7c15ULL};
  for (int round = 0; round < 100; ++round) {
    std::string text;
    const std::size_t len = 20 + rng.below(300);
    for (std::size_t i = 0; i < len; ++i) text += fragments[rng.below(std::size(fragments))];
    texts.push_back(std::move(text));
  }
  std::vector<std::string> plain_dumps;
  std::vector<Lexed> whole_lists;
  for (const std::string& text : texts) {
    Lexed whole = lex_text(text);
    parser::Parser plain_parser(text, whole.tokens);
    zarn_tree::GreenNode plain_green = plain_parser.parse_root();
    std::vector<SyntaxError> plain_errors = whole.errors;
    for (SyntaxError& error : plain_parser.take_errors()) plain_errors.push_back(std::move(error));
    plain_dumps.push_back(debug_dump(Parse(std::make_shared<const std::string>(text), plain_green, plain_errors)));
    whole_lists.push_back(std::move(whole));
  }
  // Text after text, so that what one parse leaves in the storage kept for
  // the next is never that of the same text.
  for (std::size_t stretch : {std::size_t{1}, std::size_t{7}, std::size_t{64}, std::size_t{333},
                              lex_progress_stretch}) {
    for (std::size_t t = 0; t < texts.size(); ++t) {
      const std::string& text = texts[t];
      SCOPED_TRACE(testing::Message() << "stretch " << stretch << ": " << text.substr(0, 200));
      Lexed lexed;
      parser::TokenCounter counter(text);
      LexStream stream(text, lexed, counter, stretch);
      parser::Parser p(text, lexed, counter, stream);
      zarn_tree::GreenNode green = p.parse_root();
      ASSERT_TRUE(stream.done());
      ASSERT_EQ(lexed.tokens, whole_lists[t].tokens);
      std::vector<SyntaxError> errors = std::move(lexed.errors);
      for (SyntaxError& error : p.take_errors()) errors.push_back(std::move(error));
      ASSERT_EQ(debug_dump(Parse(std::make_shared<const std::string>(text), green, std::move(errors))), plain_dumps[t]);
    }
  }
  // Through `parse_text`, on both sides of the size from which its counter
  // lists the trivia and it lexes as it goes: a byte under it (lexed whole
  // first), at it, and past it; each cut of the text ends wherever it falls,
  // inside a token or not. The tree, errors and store are those of the
  // list lexed whole first.
  constexpr std::size_t listed = parser::TokenCounter::listed_trivia_bytes;
  const std::string long_text = zarn_bench::generate_source(listed + 4096, 12);
  const std::string tail = "private" + comments + "fn g() {}";
  const std::vector<std::string> long_texts = {long_text.substr(0, listed - 1), long_text.substr(0, listed),
                                               long_text.substr(0, listed + 1),
                                               long_text.substr(0, listed - tail.size()) + tail, long_text + tail};
  for (const std::string& text : long_texts) {
    SCOPED_TRACE(text.size());
    ASSERT_EQ(parser::TokenCounter(text).lists_trivia(), text.size() >= listed);
    const Parse parse = parse_text(text);
    Lexed whole = lex_text(text);
    parser::Parser plain_parser(text, whole.tokens);
    zarn_tree::GreenNode plain_green = plain_parser.parse_root();
    std::vector<SyntaxError> plain_errors = whole.errors;
    for (SyntaxError& error : plain_parser.take_errors()) plain_errors.push_back(std::move(error));
    EXPECT_EQ(debug_dump(parse), debug_dump(Parse(std::make_shared<const std::string>(text), plain_green, plain_errors)));
    EXPECT_EQ(parse.trivia, TriviaStore::from_tokens(text, whole.tokens));
  }
}

// A long text's trivia and comments are listed while it is lexed, a block
// of 64 tokens at a time, and its line starts a stretch at a time; the
// lists are the literal ones, in text order, at every stretch, also where
// the text holds more trivia, comments or lines than the lists first had
// room for, and ends in a short block.
TEST(TokenCounting, TriviaListedWhileLexingAreTheLiteralOnes) {
  constexpr std::size_t size = parser::TokenCounter::listed_trivia_bytes;
  auto filled = [](std::string_view unit, std::string_view last) {
    std::string text;
    while (text.size() < size) text += unit;
    return text + std::string(last);
  };
  const std::vector<std::string> texts = {
      zarn_bench::generate_source(size + 100, 3),
      filled("a b ", "c"),                    // a blank every two bytes
      filled("/**/a", ""),                    // a comment every five bytes
      filled("x // c\n  /* d */\n", "// e"),  // comments and blanks, ending in one
      filled("\n", ""),                       // one blank run, one token
  };
  for (const std::string& text : texts) {
    const Lexed plain = lex_text(text);
    parser::TriviaMasks plain_masks;
    const parser::TokenCounts plain_counts = parser::count_tokens(plain.tokens, plain_masks);
    TriviaList literal_trivia;
    TriviaList literal_comments;
    for (const LexToken& token : plain.tokens) {
      if (!is_trivia(token.kind)) continue;
      literal_trivia.push_back({token.range(), token.kind});
      if (token.kind != TokenKind::Whitespace) literal_comments.push_back({token.range(), token.kind});
    }
    LineStarts literal_lines{0};
    for (std::size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\n') literal_lines.push_back(static_cast<TextSize>(i + 1));
    }
    for (std::size_t stretch : {std::size_t{64}, std::size_t{333}, lex_progress_stretch}) {
      SCOPED_TRACE(testing::Message() << "stretch " << stretch << ": " << text.substr(0, 60));
      Lexed lexed;
      parser::TokenCounter counter(text);
      ASSERT_TRUE(counter.lists_trivia());
      lex_text_into(text, lexed, counter, stretch);
      parser::TriviaMasks masks;
      const parser::TokenCounts counts = counter.finish(lexed.tokens, masks);
      ASSERT_EQ(counts, plain_counts);
      ASSERT_EQ(masks, plain_masks);
      ASSERT_EQ(counter.take_trivia(), literal_trivia);
      ASSERT_EQ(counter.take_comments(), literal_comments);
      ASSERT_EQ(counter.line_feeds(), literal_lines.size() - 1);
      ASSERT_EQ(counter.take_line_starts(), literal_lines);
    }
    // Through the parse, to the store.
    const Parse parse = parse_text(text);
    ASSERT_EQ(parse.trivia, TriviaStore::from_tokens(text, plain.tokens));
  }
  // Below the size, the counter lists nothing and the parser fills the
  // lists from the counts.
  EXPECT_FALSE(parser::TokenCounter(std::string(size - 1, ' ')).lists_trivia());
}

// The parser's lists of trivia and comments are the lexer's, whether they
// are short enough to be cleared and then filled, or written token by token.
TEST(TokenCounting, TriviaListsOfShortAndLongTextsAreTheLexers) {
  // Past 64 KiB the lists are mapped in at once, and from a megabyte on
  // they take whole huge pages: at 1 MiB both lists are cleared first, at
  // 3 MiB not.
  for (std::size_t size : {std::size_t{48} << 10, std::size_t{512} << 10, std::size_t{1} << 20,
                           std::size_t{3} << 20}) {
    SCOPED_TRACE(size);
    const std::string text = zarn_bench::generate_source(size, 4) + "// last\n/* end */";
    const Parse parse = parse_text(text);
    const TriviaStore expected = TriviaStore::from_tokens(text, lex_text(text).tokens);
    ASSERT_EQ(parse.trivia, expected);
    ASSERT_EQ(*parse.text, text);
  }
}

// A long text is copied into a buffer asked for in whole huge pages, its
// head included; the copy, its tokens and its lines are the text's at the
// lengths where the request takes one more huge page.
TEST(TokenCounting, LongTextsAtHugePageEdgesAreCopiedWhole) {
  constexpr std::size_t huge = std::size_t{2} << 20;
  for (std::size_t size : {(std::size_t{1} << 20) - 1, std::size_t{1} << 20, huge - 33, huge - 32, huge - 31,
                           huge, huge + 1}) {
    SCOPED_TRACE(size);
    std::string text;
    text.reserve(size);
    const std::string_view line = "a\n  b // c\n";
    while (text.size() < size) text.append(line.substr(0, std::min(line.size(), size - text.size())));
    const Parse parse = parse_text(text);
    ASSERT_EQ(*parse.text, text);
    ASSERT_EQ(parse.green.text_len(), size);
    ASSERT_EQ(parse.trivia.line_starts().size(), 1 + static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n')));
    ASSERT_EQ(parse.trivia, TriviaStore::from_tokens(text, lex_text(text).tokens));
  }
}

// Tokens share green storage by kind, by blank shape and through a cache
// keyed on a token's ends; tokens alike at both ends or in shape must still
// each keep their own text.
TEST(TokenSharing, LookalikeTokensKeepTheirText) {
  const std::vector<std::string> cases = {
      "let abcdefgh_1_ijklmnop = abcdefgh_2_ijklmnop + abcdefgh_12_ijklmnop;",
      "let a = abcdefghijklmnopqrstuvwxyz012345 + abcdefghijklmnopqrstuvwxyz0123456;",
      "f(a, ab, abc, abcdefg, abcdefgh, abcdefghi, b, ba);",
      "x(1, 11, 1.0, 0x1, \"1\", '1', \"11\", `1`)",
      "a\n    b\n\n    c\n  \n d \r\n e\t\tf \n\n\n\n\n g" + std::string(70, ' ') + "h",
      "// one\n// one\n/* two */ /* two */ x",
  };
  for (const std::string& text : cases) {
    SCOPED_TRACE(text);
    Parse parse = parse_text(text);
    check_tree(parse, text);
    for (const SyntaxElement& element : parse.root().descendants_with_tokens()) {
      if (auto token = element.as_token()) {
        ASSERT_EQ(token->text(), std::string_view(text).substr(token->text_range().start, token->text_range().len()));
      }
    }
  }
}

// Shared tokens against the plain rule, a token of its own for every lexer
// token: walking the tree's tokens in order gives the lexer's tokens, each
// with its kind, its range and its own text. Shapes chosen to tell apart
// what the sharing compares: blank runs of every short shape and some long
// ones, names alike at both ends or differing in one byte, keywords and
// their look-alikes, tokens right at the end of the text.
TEST(TokenSharing, TreeTokensAreTheLexersTokens) {
  std::vector<std::string> texts = {
      "",
      "x",
      "let",
      "let x = lets + le + let_ + _let + fn_ + fnx;",
      "a\n\n\n\n\n    b\n\t c \r\n d\n \n e \n\n",
      "f(abcdefgh_1_ijklmnop, abcdefgh_2_ijklmnop, abcdefgh_12_ijklmnop, abcdefghijklmnop, abcdefghijklmnoq)",
      "g(a1234567, a1234568, b1234567, a12345678, a123456789abcdefg, a123456789abcdefh, a123456789abcdefgh)",
      "h(\"0123456789abcdef0123456789abcdef\", \"0123456789abcdef0123456789abcdeg\", 1.5, 15, 0x1F, 'c')",
      "/* a */ /* a */ // b\n// b\n/// d\nfn f() { return; }",
      "#{ a: 1, \"b\": [1, 2, 3], c: `t${x}t` }",
  };
  // Blank runs of each shape: line breaks, spaces and tabs, short and long.
  for (std::size_t breaks = 0; breaks < 6; ++breaks) {
    for (std::size_t spaces : {0U, 1U, 3U, 7U, 8U, 9U, 15U, 16U, 17U, 40U, 63U, 64U, 70U}) {
      std::string blank = std::string(breaks, '\n') + std::string(spaces, ' ');
      if (blank.empty()) continue;
      texts.push_back("a" + blank + "b" + blank + "\tc" + blank);
      texts.push_back(blank + "x" + blank);
    }
  }
  // Long runs that are line breaks then spaces but for one tab, at each
  // place, next to the pure run of the same length: every byte of a run
  // decides its shape.
  for (std::size_t breaks = 0; breaks < 3; ++breaks) {
    for (std::size_t len : {17U, 24U, 25U, 33U}) {
      const std::string pure = std::string(breaks, '\n') + std::string(len - breaks, ' ');
      for (std::size_t at = breaks; at < len; ++at) {
        std::string blank = pure;
        blank[at] = '\t';
        texts.push_back("a" + pure + "b" + blank + "c" + pure + "d");
      }
    }
  }
  // Blank runs of nine to sixteen bytes alike in their first and last
  // eight bytes (a short lead, then one byte repeated), differing only in
  // length, side by side in one text: the cache of blank shapes must tell
  // them apart wherever two of them meet in one slot.
  {
    std::string alike;
    std::vector<std::string> leads = {""};
    for (std::size_t n = 0; n < 3; ++n) {
      const std::size_t before = leads.size();
      for (std::size_t i = 0; i < before; ++i) {
        if (leads[i].size() != n) continue;
        for (char c : {' ', '\t', '\n'}) leads.push_back(leads[i] + c);
      }
    }
    for (const std::string& lead : leads) {
      for (char fill : {' ', '\t', '\n'}) {
        for (std::size_t len = 9; len <= 16; ++len) alike += "x" + lead + std::string(len - lead.size(), fill);
      }
    }
    texts.push_back(alike + "x");
  }
  // Names of every length up to past the cached ones, twice, then with the
  // last, first and middle byte changed.
  for (std::size_t len = 1; len <= 40; ++len) {
    std::string name(len, 'n');
    for (std::size_t i = 0; i < len; ++i) name[i] = static_cast<char>('a' + (i * 7) % 26);
    std::string last = name, first = name, middle = name;
    last.back() = '_';
    first.front() = '_';
    middle[len / 2] = '_';
    texts.push_back(name + " " + name + "; " + last + "+" + first + "*" + middle + "." + name);
  }
  // Names and string literals taken as expressions of their own, many more
  // than the caches hold, alike in length and in their first eight or
  // sixteen bytes and differing after them, each used twice: wherever two
  // meet in one slot, the shared nodes must tell every byte apart.
  {
    std::string alike = "f(";
    for (std::size_t round = 0; round < 2; ++round) {
      for (std::size_t i = 0; i < 3000; ++i) {
        std::string tag;
        for (std::size_t n = i, d = 0; d < 3; ++d, n /= 26) tag += static_cast<char>('a' + n % 26);
        alike += "abcdefgh" + tag + ", abcdefghijklmnop" + tag + ", \"abcdefgh" + tag + "\", ";
      }
    }
    texts.push_back(alike + "x);");
  }
  for (std::uint64_t seed : {1U, 3U}) texts.push_back(zarn_bench::generate_source(64 << 10, seed));
  const std::size_t limit = 256;
  texts.push_back(repeat("(", limit) + "/* c */ a" + repeat(") // x\n", limit));
  texts.push_back(repeat("{ let abcdefghijklmnopq = 1;\n", limit) + repeat("}", limit));
  texts.push_back(repeat("(", 2000) + "a" + repeat(")", 2000) + "; let after = 1;");
  static constexpr std::string_view fragments[] = {
      "let ", "fn ", "if ", "else ", "x", "xyz", "abcdefghijklmnopqrs", "1", "\"s\"", "`b`", "`t${",
      "}`", "(", ")", "{", "}", "[", "]", "#{", ",", ";", "=", "+", "\n", " ", "\n        ",
      "\t", "\r\n", "// c\n", "/* b */", "/*", "\"", "`", "\xff"};
  Rng rng{0x51afd7ed558ccdULL};
  for (int round = 0; round < 600; ++round) {
    std::string text;
    const std::size_t len = rng.below(100);
    for (std::size_t i = 0; i < len; ++i) {
      if (round % 3 == 0) {
        text += static_cast<char>(rng.below(256));
      } else {
        text += fragments[rng.below(std::size(fragments))];
      }
    }
    texts.push_back(std::move(text));
  }
  // Every keyword and punctuation kind, each many times among all the
  // others in random orders: a kind's tokens share one green token, which
  // must be of that kind and text whichever kinds came first.
  {
    std::vector<std::string_view> fixed;
    for (std::size_t k = 0; k < token_kind_count; ++k) {
      const std::string_view kind_text = token_text(static_cast<TokenKind>(k));
      if (!kind_text.empty()) fixed.push_back(kind_text);
    }
    Rng fixed_rng{0x2545f4914f6cdd1dULL};
    for (int round = 0; round < 40; ++round) {
      std::string text;
      for (std::size_t i = 0; i < 400; ++i) {
        text += fixed[fixed_rng.below(fixed.size())];
        text += i % 7 == 0 ? "\n" : " ";
      }
      texts.push_back(std::move(text));
    }
  }

  for (const std::string& text : texts) {
    SCOPED_TRACE(text.size() > 200 ? text.substr(0, 200) + "..." : text);
    const Lexed lexed = lex_text(text);
    const Parse parse = parse_text(text);
    std::size_t i = 0;
    zarn_tree::for_each_green_token(parse.green, 0, [&](const zarn_tree::GreenElement& token, TextSize start) {
      ASSERT_LT(i, lexed.tokens.size());
      const LexToken& expected = lexed.tokens[i++];
      ASSERT_EQ(token.kind(), to_raw(expected.kind)) << "token " << i - 1;
      ASSERT_EQ(start, expected.start) << "token " << i - 1;
      ASSERT_EQ(token.as_token()->text(), std::string_view(text).substr(expected.start, expected.end - expected.start))
          << "token " << i - 1;
    });
    ASSERT_EQ(i, lexed.tokens.size());
    EXPECT_EQ(parse.trivia, TriviaStore::from_tokens(text, lexed.tokens));
    if (testing::Test::HasFatalFailure()) return;
  }
}

}  // namespace
}  // namespace zarn_syntax
