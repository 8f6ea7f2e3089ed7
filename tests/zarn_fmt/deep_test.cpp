// Deep and long input: k and 2k levels of nested blocks (past the depth
// guard the inner blocks keep their text), and long statement lists; every
// result is a fixed point that keeps every comment.
#include "fmt_check.h"

#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/syntax/items.h"

#include <gtest/gtest.h>

#include <string>

namespace zarn_fmt::testing {
namespace {

/// `levels` nested try blocks, each holding a badly spaced statement and a
/// comment.
std::string nested_tries(std::size_t levels) {
  std::string text = "fn f() {\n";
  for (std::size_t i = 0; i < levels; ++i) text += "try {   let   a" + std::to_string(i) + "=1; // c" + std::to_string(i) + "\n";
  for (std::size_t i = 0; i < levels; ++i) text += "} catch(e) {}\n";
  return text + "}\n";
}

std::size_t count(const std::string& text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(FormatDeep, NestedBlocksBelowAndPastTheGuard) {
  const std::size_t k = max_block_depth / 2;
  for (std::size_t levels : {k, 2 * k, 3 * k}) {
    SCOPED_TRACE(levels);
    std::string out = check_format(nested_tries(levels), FormatOptions{});
    // Formatted levels get "let aN = 1;"; past the guard a block keeps its
    // text, so its statements stay as written.
    std::size_t formatted = count(out, " = 1;");
    EXPECT_EQ(formatted, std::min(levels, max_block_depth));
    EXPECT_EQ(count(out, "// c"), levels);
  }
}

TEST(FormatDeep, LongListsAndChains) {
  std::string many;
  for (int i = 0; i < 20000; ++i) many += "let   x" + std::to_string(i) + " = " + std::to_string(i) + ";\n";
  std::string out = check_format(many, FormatOptions{});
  EXPECT_EQ(count(out, "\n"), 20000u);
  std::string chain = "let x = a";
  for (int i = 0; i < 100000; ++i) chain += i % 2 == 0 ? " + a" : ".b";
  chain += ";\n";
  FormattedText once = format_text(chain, FormatOptions{});
  EXPECT_EQ(format_text(once.text, FormatOptions{}).text, once.text);
}

}  // namespace
}  // namespace zarn_fmt::testing
