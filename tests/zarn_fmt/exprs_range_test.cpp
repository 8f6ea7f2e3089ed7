// Range formatting of the lists and clauses that the expression layouts
// own: the request's owner is formatted alone at its block depth and only
// the changed part is replaced.
#include "zarn_fmt/formatter/format.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace zarn_fmt {
namespace {

struct RangeCase {
  std::string_view name;
  std::string_view source;
  std::string_view request;  // the first occurrence of this text is the request
  std::string_view expected;
};

TEST(ExprRangeOwners, OwnerFormattedAlone) {
  const RangeCase cases[] = {
      {"argument list in a function body", "fn f() {\n    g(a,b);\n}\n", "a,b", "fn f() {\n    g(a, b);\n}\n"},
      {"array items", "let x = [1,2];\n", "1,2", "let x = [1, 2];\n"},
      {"closure parameters", "let f = | a ,b | a;\n", "a ,b", "let f = |a, b| a;\n"},
      {"for bindings", "for (a,b) in c {}\n", "a,b", "for (a, b) in c {}\n"},
      {"do condition", "do {} while  a;\n", "while  a", "do {} while a;\n"},
      {"else branch", "if a {} else  {  }\n", "else  {", "if a {} else {}\n"},
      {"pattern list", "switch x {\n    1|2 => a\n}\n", "1|2", "switch x {\n    1 | 2 => a\n}\n"},
      {"string body", "let s = `a ${ x } b`;\n", "a ${ x", "let s = `a ${x} b`;\n"},
  };
  FormatOptions options;
  for (const RangeCase& c : cases) {
    SCOPED_TRACE(c.name);
    std::size_t at = c.source.find(c.request);
    ASSERT_NE(at, std::string_view::npos);
    auto edit =
        format_range(c.source, static_cast<TextSize>(at), static_cast<TextSize>(at + c.request.size()), options);
    ASSERT_TRUE(edit.has_value());
    std::string out(c.source);
    out.replace(edit->range.start, edit->range.len(), edit->replacement);
    EXPECT_EQ(out, c.expected);
    // Formatting the same range again changes nothing.
    EXPECT_FALSE(format_range(out, static_cast<TextSize>(at), static_cast<TextSize>(at + 1), options).has_value());
  }
}

}  // namespace
}  // namespace zarn_fmt
