// The formatter's output grows linearly with the source: for every nesting
// construct (k and 2k levels, closed and unclosed) and every long flat file
// (k and 4k repeats), the printed lines and their non-blank bytes grow at
// most in proportion (indentation grows with the depth by design, so nesting
// counts the text after it); flat files count every byte.
#include <gtest/gtest.h>

#include <cstddef>
#include <string>

#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/growth.h"

namespace zarn_fmt {
namespace {

using zarn_test_support::GrowthCounts;

std::size_t line_count(const std::string& text) {
  std::size_t lines = 0;
  for (char c : text) lines += c == '\n' ? 1 : 0;
  return lines;
}

std::size_t non_blank_bytes(const std::string& text) {
  std::size_t bytes = 0;
  for (char c : text) bytes += (c == ' ' || c == '\t' || c == '\n') ? 0 : 1;
  return bytes;
}

GrowthCounts nesting_counts(const std::string& source) {
  const FormattedText formatted = format_text(source, FormatOptions{});
  return {{"output lines", line_count(formatted.text)},
          {"output non-blank bytes", non_blank_bytes(formatted.text)}};
}

GrowthCounts flat_counts(const std::string& source) {
  const FormattedText formatted = format_text(source, FormatOptions{});
  return {{"output bytes", formatted.text.size()},
          {"output lines", line_count(formatted.text)}};
}

TEST(FormatGrowth, NestingCountsAtMostDoubleWithTheLevels) {
  // The slack is the first line of a field chain, which holds a few dozen
  // steps before the rest go one per line.
  ASSERT_TRUE(zarn_test_support::expect_linear_growth(nesting_counts, 8, 128));
  zarn_test_support::expect_linear_growth(nesting_counts, 256, 128);
}

TEST(FormatGrowth, FlatFileCountsAtMostQuadrupleWithTheRepeats) {
  // Long enough that the method chain is laid out one step per line at both
  // sizes; the slack is its first line, which holds a few steps.
  zarn_test_support::expect_linear_flat_growth(flat_counts, 2500, 512);
}

// The documents of a file are built and dropped one top-level entry at a
// time, so the memory they take at once follows the largest entry, not the
// file: a run of sorted imports at the end (laid out before the other
// entries) must not keep the documents of the entries before it alive.
TEST(FormatGrowth, DocumentMemoryFollowsTheLargestEntryNotTheFile) {
  auto file = [](std::size_t functions) {
    std::string text;
    for (std::size_t i = 0; i < functions; ++i) {
      text += "fn f" + std::to_string(i) + "(x, y) {\n    let z = [x, y, #{k: x}];\n    return z;\n}\n\n";
    }
    return text + "import \"b\" as b;\nimport \"a\" as a;\n";
  };
  auto peak = [&](std::size_t functions) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(file(functions));
    EXPECT_TRUE(parse.errors.empty());
    FormatOptions options;
    options.import_sort_order = ImportSortOrder::ModulePath;
    take_doc_arena_peak_bytes();
    FormattedText out = format_parsed_with_workers(parse, options, 1);
    EXPECT_NE(out.text.find("import \"a\" as a;\nimport \"b\""), std::string::npos);
    EXPECT_FALSE(out.text.empty());
    return take_doc_arena_peak_bytes();
  };
  std::size_t small = peak(500);
  std::size_t large = peak(4000);
  EXPECT_GT(small, 0u);
  EXPECT_LE(large, small + 4096) << "500 functions: " << small << " bytes, 4000: " << large;
}

}  // namespace
}  // namespace zarn_fmt
