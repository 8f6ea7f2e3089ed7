/*
 * Checks how the message text of a syntax error and its code are tied together, in both
 * directions. A message that matches a named kind exactly turns into that kind; other text turns
 * into `Other`, which carries the text itself. The first two tests walk the tags from 0 up to
 * `named_syntax_error_count`, once against the functions alone and once against a hand-written
 * table. The next two feed near misses and parser messages that have no name. The last builds
 * whole `SyntaxError` values and checks who owns the message, how the range is kept and what is
 * printed.
 */
#include "zarn_syntax/syntax/errors.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <iterator>
#include <set>
#include <sstream>
#include <string>
#include <string_view>

namespace zarn_syntax {
namespace {

// Accepts lower-case words joined by single hyphens; digits, capitals and the empty name fail. The
// test of the first character has to come before the loop: it guarantees that no hyphen is met at
// `i == 0`, where `name[i - 1]` would read before the start. In `a--b` the second hyphen finds the
// first one at `i - 1` and is refused.
bool is_kebab_case(std::string_view name) {
  if (name.empty() || name.front() == '-' || name.back() == '-') return false;
  for (std::size_t i = 0; i < name.size(); ++i) {
    char c = name[i];
    bool ok = (c >= 'a' && c <= 'z') || (c == '-' && name[i - 1] != '-');
    if (!ok) return false;
  }
  return true;
}

TEST(SyntaxErrorCode, EveryNamedMessageGivesItsCode) {
  std::set<std::string_view> names;
  std::set<std::string_view> messages;
  // Tags below the count are the named kinds. `Other` has to lie outside them, since it would fail
  // the `is_other` and kebab-case checks in the loop.
  for (std::uint8_t tag = 0; tag < named_syntax_error_count; ++tag) {
    auto kind = static_cast<SyntaxErrorKind>(tag);
    std::string_view message = error_message(kind);
    SCOPED_TRACE(message);
    // Goes the full way round, from kind to message and back to a kind. Two kinds with the same
    // message could not both come back as themselves, so such a clash shows here as well as in the
    // `messages` set.
    SyntaxErrorCode code = SyntaxErrorCode::from_message(message);
    EXPECT_EQ(code.kind(), kind);
    EXPECT_FALSE(code.is_other());
    EXPECT_EQ(code.other_message(), "");
    EXPECT_TRUE(is_kebab_case(code.code_name())) << code.code_name();
    // `insert` gives false in `.second` for a value already present. The sets hold views and not
    // copies, so this relies on the characters of the name outliving `code`, which is destroyed at
    // the end of each round.
    EXPECT_TRUE(names.insert(code.code_name()).second) << "duplicate code name";
    EXPECT_TRUE(messages.insert(message).second) << "duplicate message";
  }
  EXPECT_EQ(code_name(SyntaxErrorCode::Other), "");
  EXPECT_EQ(kind_name(SyntaxErrorCode::ExpectedDotAfterTypedMethodReceiver), "ExpectedDotAfterTypedMethodReceiver");
  // A code name is not simply the message with hyphens for blanks: this message writes
  // `back-tick`, while the name writes `backtick`.
  EXPECT_EQ(code_name(SyntaxErrorCode::UnterminatedBacktickStringLiteral), "unterminated-backtick-string-literal");
  EXPECT_EQ(error_message(SyntaxErrorCode::InvalidExportTargetShape),
            "expected exported variable name or `let`/`const` declaration after `export`");
}

// The messages are the contract with the parser and the code names are what
// users see, so both are pinned here in tag order, independently of the
// list they are generated from.
TEST(SyntaxErrorCode, NamedCodesInTagOrder) {
  // The index of a row is its expected tag, so the order of the rows is part of the test. For
  // example, `expected expression` stands at index 6, and its `kind()` must cast to 6. A kind
  // added in the middle of the enumeration needs its row at the same place, or the rows after it
  // fail.
  struct Row {
    std::string_view code_name;
    std::string_view message;
  };
  const Row rows[] = {
      {"unterminated-string-literal", "unterminated string literal"},
      {"unterminated-character-literal", "unterminated character literal"},
      {"unterminated-backtick-string-literal", "unterminated back-tick string literal"},
      {"unterminated-string-interpolation", "unterminated string interpolation"},
      {"unterminated-block-comment", "unterminated block comment"},
      {"unterminated-raw-string-literal", "unterminated raw string literal"},
      {"expected-expression", "expected expression"},
      {"expected-property-value", "expected property value"},
      {"expected-expression-after-operator", "expected expression after operator"},
      {"expected-comma-between-arguments", "expected `,` between arguments"},
      {"expected-closing-argument-list", "expected `)` to close argument list"},
      {"expected-in-for-expression", "expected `in` in `for` expression"},
      {"expected-switch-arm-arrow", "expected `=>` in `switch` arm"},
      {"expected-constant-value", "expected constant value"},
      {"expected-alias-after-as", "expected alias after `as`"},
      {"expected-comma-between-parameters", "expected `,` between parameters"},
      {"expected-parameter-name", "expected parameter name"},
      {"expected-closing-parameters", "expected `)` after parameters"},
      {"expected-comma-between-array-items", "expected `,` between array items"},
      {"expected-comma-between-object-fields", "expected `,` between object fields"},
      {"expected-closure-parameter", "expected closure parameter"},
      {"expected-comma-between-closure-parameters", "expected `,` between closure parameters"},
      {"expected-closing-closure-parameters", "expected closing `|` for closure parameters"},
      {"expected-open-paren-after-function-name", "expected `(` after function name"},
      {"expected-function-name-after-fn", "expected function name after `fn`"},
      {"expected-method-name-after-typed-method-definition", "expected method name after `.` in typed method definition"},
      {"expected-module-path-after-import", "expected module path after `import`"},
      {"expected-eq-in-const-statement", "expected `=` in `const` statement"},
      {"expected-export-target-after-export", "expected export target after `export`"},
      {"expected-catch-clause-after-try", "expected `catch` clause after `try`"},
      {"expected-while-or-until-after-do-block", "expected `while` or `until` after `do` block"},
      {"expected-closure-body", "expected closure body"},
      {"expected-binding-in-for-expression", "expected binding in `for` expression"},
      {"expected-index-expression", "expected index expression"},
      {"expected-closing-index-expression", "expected `]` to close index expression"},
      {"expected-property-name-after-field-access", "expected property name after field access"},
      {"expected-expression-inside-parentheses", "expected expression inside parentheses"},
      {"expected-semicolon-to-terminate-statement", "expected `;` to terminate statement"},
      {"functions-must-be-defined-at-global-level", "functions can only be defined at global level"},
      {"caller-scope-method-style", "caller-scope function calls cannot use method-call style"},
      {"caller-scope-namespace-path", "caller-scope function calls cannot use namespace-qualified paths"},
      {"expected-dot-after-typed-method-receiver", "expected `.` after typed method receiver"},
      {"invalid-export-placement", "the `export` statement can only be used at global level"},
      {"invalid-export-target-shape", "expected exported variable name or `let`/`const` declaration after `export`"},
  };
  // Stops the test at once on a mismatch: a kind without a row would otherwise go unchecked at the
  // end of the table, or make the rows after it fail in the middle.
  ASSERT_EQ(std::size(rows), named_syntax_error_count);
  for (std::size_t tag = 0; tag < std::size(rows); ++tag) {
    SCOPED_TRACE(rows[tag].message);
    SyntaxErrorCode code = SyntaxErrorCode::from_message(rows[tag].message);
    EXPECT_EQ(static_cast<std::size_t>(code.kind()), tag);
    EXPECT_EQ(code.code_name(), rows[tag].code_name);
  }
}

// Matching takes the whole text with its case and blanks. `expected expression` is also the
// beginning of two longer named messages, so a prefix match could give those the wrong kind.
TEST(SyntaxErrorCode, OnlyTheExactMessageMatches) {
  struct Case {
    std::string_view message;
    SyntaxErrorKind kind;
  };
  // The last case needs its explicit length. The literal has 19 visible characters and then a NUL;
  // a view built from the pointer alone would stop at 19 and match the named kind. The empty text
  // is valid input too and gives `Other`.
  const Case cases[] = {
      {"expected expression", SyntaxErrorCode::ExpectedExpression},
      {"expected expression ", SyntaxErrorCode::Other},
      {" expected expression", SyntaxErrorCode::Other},
      {"Expected expression", SyntaxErrorCode::Other},
      {"expected expressio", SyntaxErrorCode::Other},
      {"expected expression after operator", SyntaxErrorCode::ExpectedExpressionAfterOperator},
      {"expected expression inside parentheses", SyntaxErrorCode::ExpectedExpressionInsideParentheses},
      {"expected block after `do`", SyntaxErrorCode::Other},
      {"caller-scope function calls require a bare function name", SyntaxErrorCode::Other},
      {"expected `}` to close string interpolation", SyntaxErrorCode::Other},
      {"", SyntaxErrorCode::Other},
      {std::string_view("expected expression\0", 20), SyntaxErrorCode::Other},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    SyntaxErrorCode code = SyntaxErrorCode::from_message(c.message);
    EXPECT_EQ(code.kind(), c.kind);
    // An unmatched text must come back unchanged, the extra blanks and the NUL included. For the
    // empty message `other_message()` is empty, just as it is for a named code, so there the kind
    // and not the text tells the two apart.
    if (c.kind == SyntaxErrorCode::Other) {
      EXPECT_EQ(code.other_message(), c.message);
      EXPECT_EQ(code.code_name(), "");
    }
  }
}

// Some of these texts are close to named ones: `expected property name` is listed here, while
// `expected property name after field access` has its own code. Giving one of them a named code
// means moving it from this list to the table in tag order.
TEST(SyntaxErrorCode, ParserMessagesWithoutANamedCodeGiveOther) {
  const std::string_view messages[] = {
      "caller-scope function calls require a bare function name",
      "expected `)` after `catch` binding",
      "expected `)` after `for` bindings",
      "expected `)` to close parenthesized expression",
      "expected `,` between `switch` arms",
      "expected `,` in `for` bindings",
      "expected `:` after property name",
      "expected `]` to close array literal",
      "expected `{` after `switch` expression",
      "expected `}` to close `switch` expression",
      "expected `}` to close block",
      "expected `}` to close object map literal",
      "expected `}` to close string interpolation",
      "expected binding in `catch` clause",
      "expected block after `catch`",
      "expected block after `do`",
      "expected block after `for` expression",
      "expected block after `if` condition",
      "expected block after `loop`",
      "expected block after `try`",
      "expected block after `while` condition",
      "expected block or `if` after `else`",
      "expected closing back-tick",
      "expected constant name after `const`",
      "expected first binding in `for`",
      "expected function body after parameter list",
      "expected identifier after `let`",
      "expected path segment after `::`",
      "expected property name",
      "expected second binding in `for`",
      "expected string text, interpolation, or closing back-tick",
      "exported `let`/`const` declarations cannot be renamed with `as`",
  };
  for (std::string_view message : messages) {
    SCOPED_TRACE(message);
    EXPECT_EQ(SyntaxErrorCode::from_message(message), SyntaxErrorCode::other(std::string(message)));
  }
}

TEST(SyntaxError, MakeDerivesTheCodeAndOwnsTheMessage) {
  std::string message = "unterminated block comment";
  // This call passes the start and end offsets separately, while the next two pass a range in
  // braces.
  SyntaxError error = SyntaxError::make(message, 3, 9);
  // Overwrites the source string after the call: an error that only kept a view of it would now
  // show the changed text.
  message.assign("changed");
  EXPECT_EQ(error.message, "unterminated block comment");
  EXPECT_EQ(error.code, SyntaxErrorCode::UnterminatedBlockComment);
  EXPECT_EQ(error.range, (zarn_base::TextRange{3, 9}));

  // An empty range, here at offset 4, is kept as it is and printed as `4..4` below.
  SyntaxError other = SyntaxError::make("expected `:` after property name", {4, 4});
  EXPECT_EQ(other.code, SyntaxErrorCode::other("expected `:` after property name"));
  EXPECT_TRUE(other.code.is_other());

  // Starting from a kind works the other way round: the message is filled in from the fixed text
  // of that kind.
  SyntaxError named = SyntaxError::make(SyntaxErrorCode::ExpectedClosureBody, {1, 2});
  EXPECT_EQ(named.message, "expected closure body");
  EXPECT_EQ(named.code, SyntaxErrorCode::ExpectedClosureBody);

  // A reversed range never yields a range whose end lies before its start.
  SyntaxError reversed = SyntaxError::make("x", 9, 3);
  // The start wins: 9 is kept and the end is raised from 3 to 9, which leaves an empty range.
  EXPECT_EQ(reversed.range, (zarn_base::TextRange{9, 9}));

  std::ostringstream out;
  // The printed form is the range, `syntax/` with the code, a colon and the message. An `Other`
  // code has no name of its own, so it prints as `other:` followed by its text, which is why that
  // text appears twice for the second error.
  out << error << " | " << other;
  EXPECT_EQ(out.str(),
            "3..9 syntax/unterminated-block-comment: unterminated block comment | 4..4 syntax/other:expected `:` "
            "after property name: expected `:` after property name");
}

}  // namespace
}  // namespace zarn_syntax
