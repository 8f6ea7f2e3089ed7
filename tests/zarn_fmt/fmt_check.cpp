/*
 * Formats a text and checks the properties that must hold whatever the options are, then hands the
 * output back so that callers can compare it further. The input, the output and a second
 * formatting of that output are compared through texts taken from fresh parses: comments, skipped
 * statements and significant tokens. The golden check runs the same property check on every
 * `.zarn` file directly in a directory, with the options configured for that file, before it
 * compares a snapshot. The option sets are meant to be run one by one through the property check.
 */
#include "fmt_check.h"

#include "zarn_base/strings.h"
#include "zarn_fmt/config.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

namespace zarn_fmt::testing {

namespace {

// Comments are sorted because reordered imports can take theirs along, and trimmed so that a new
// indentation or line end does not count as a difference. Duplicates stay, so a comment printed
// twice is noticed.
std::vector<std::string> comment_texts(const zarn_syntax::Parse& parse) {
  std::vector<std::string> out;
  for (const auto& c : parse.trivia.comments()) {
    std::string_view t = zarn_base::slice(*parse.text, c.range);
    out.emplace_back(zarn_base::trim_white_space(t));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> skipped_texts(const zarn_syntax::Parse& parse) {
  SkipRanges set = collect_skip_ranges(parse.root(), *parse.text);
  std::vector<std::string> out;
  // Walk the items in order and keep those the set protects.
  for (const auto& n : parse.root().descendants()) {
    if (set.contains(n.text_range())) out.emplace_back(zarn_base::trim_white_space(zarn_base::slice(*parse.text, n.text_range())));
  }
  // A node and its only child can cover the same range and would yield the same text twice in a
  // row. Only neighbours are merged, and the order of the text is kept.
  out.erase(std::unique(out.begin(), out.end()), out.end());
  return out;
}

std::vector<std::string> significant_tokens(const zarn_syntax::Parse& parse, bool as_multiset) {
  std::vector<std::string> out;
  for (const auto& t : zarn_syntax::significant_tokens(parse.root())) {
    auto k = t.kind().token_kind();
    // Commas and semicolons are left out because formatting may add or drop them, such as the
    // comma after the last item of a broken list.
    if (k == zarn_syntax::TokenKind::Semicolon || k == zarn_syntax::TokenKind::Comma) continue;
    out.emplace_back(t.text());
  }
  if (as_multiset) std::sort(out.begin(), out.end());
  return out;
}

}  // namespace

std::string check_format(std::string_view input, const FormatOptions& options) {
  FormattedText first = format_text(input, options);
  zarn_syntax::Parse in = zarn_syntax::parse_text(input);
  if (!in.errors.empty()) {
    EXPECT_EQ(first.text, input) << "text with syntax errors must come back unchanged";
    EXPECT_FALSE(first.changed);
    return first.text;
  }
  EXPECT_EQ(first.changed, first.text != input);
  FormattedText second = format_text(first.text, options);
  EXPECT_EQ(second.text, first.text) << "not a fixed point; input:\n" << input << "\n--- options " << options;
  zarn_syntax::Parse out = zarn_syntax::parse_text(first.text);
  EXPECT_TRUE(out.errors.empty()) << "new syntax errors in:\n" << first.text;
  EXPECT_EQ(comment_texts(in), comment_texts(out)) << "comments differ for input:\n" << input;
  EXPECT_EQ(skipped_texts(in), skipped_texts(out)) << "skipped statements differ for input:\n" << input;
  // Sorting imports moves tokens, so the order can only be compared when the options preserve it;
  // otherwise both sides are compared as multisets.
  bool sorted = options.import_sort_order != ImportSortOrder::Preserve;
  EXPECT_EQ(significant_tokens(in, sorted), significant_tokens(out, sorted)) << "tokens differ for input:\n" << input;
  return first.text;
}

std::string snapshot_text(std::string_view input, const FormatOptions& options, std::string_view output) {
  // Each text is followed by an end mark, so a missing final line feed shows.
  std::ostringstream os;
  os << "# Input\n" << input << "\u27e7\n# Options\n" << options << "\n# Output\n" << output << "\u27e7\n";
  return os.str();
}

void check_golden_area(const std::string& area) {
  namespace fs = std::filesystem;
  fs::path dir = fs::path(ZARN_TEST_DATA_DIR) / area;
  std::vector<fs::path> cases;
  for (const auto& e : fs::directory_iterator(dir)) {
    if (e.path().extension() == ".zarn") cases.push_back(e.path());
  }
  // Directory iteration has no specified order; sorting makes runs and their failure output
  // repeatable.
  std::sort(cases.begin(), cases.end());
  ASSERT_FALSE(cases.empty()) << "no cases in " << dir;
  for (const fs::path& p : cases) {
    SCOPED_TRACE(p.filename().string());
    std::string input = zarn_test_support::read_file(p.string());
    auto loaded = load_format_config_for_path(p.string());
    ASSERT_TRUE(loaded.has_value()) << loaded.error().message;
    // `loaded` has two layers: the outer one tells whether loading succeeded, the inner one
    // whether a configuration was found. Without one, a null pointer is passed.
    FormatOptions options = combine_format_options(*loaded ? &(*loaded)->config : nullptr, {}, std::nullopt);
    std::string output = check_format(input, options);
    zarn_test_support::expect_golden(p.string() + ".snap", snapshot_text(input, options, output));
  }
}

// Each set after the default changes several options at once, so they are also tried in
// combination: width 40 without a final newline, tabs without trailing commas, and width 200 with
// single-line containers.
std::vector<FormatOptions> property_option_sets() {
  std::vector<FormatOptions> sets;
  sets.push_back(FormatOptions{});
  FormatOptions narrow;
  narrow.max_line_length = 40;
  narrow.indent_width = 2;
  narrow.final_newline = false;
  narrow.import_sort_order = ImportSortOrder::ModulePath;
  sets.push_back(narrow);
  FormatOptions tabs;
  tabs.use_tabs = true;
  tabs.max_line_length = 60;
  tabs.trailing_commas = false;
  tabs.container_layout = ContainerLayoutStyle::PreferMultiLine;
  sets.push_back(tabs);
  FormatOptions wide;
  wide.max_line_length = 200;
  wide.container_layout = ContainerLayoutStyle::PreferSingleLine;
  wide.import_sort_order = ImportSortOrder::ModulePath;
  sets.push_back(wide);
  return sets;
}

}  // namespace zarn_fmt::testing
