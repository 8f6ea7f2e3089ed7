// Import runs: the entries of root_entries equal those of the plain walk
// (a run ends at a blank line, a comment or a skipped import), on
// generated files of imports with blank lines, comment lines, comments
// before and after imports on their lines and skip directives; and a long
// run broken near its end stays linear and reaches the fixed point.
// A comment on a line of its own between two imports counts as a blank
// line (the store's line test), so it splits the imports into two runs.
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/syntax/items.h"
#include "zarn_fmt/formatter/syntax/root.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/parser/parser.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <atomic>
#include <random>
#include <string>
#include <thread>
#include <vector>

namespace zarn_fmt {
namespace {

namespace ast = zarn_syntax::ast;

std::vector<ast::Item> items_of(const zarn_syntax::Parse& parse) {
  std::vector<ast::Item> items;
  auto root = ast::Root::cast(parse.root());
  for (ast::Item item : root->item_list()->items()) items.push_back(item);
  return items;
}

bool is_import(const ast::Item& item) { return item.stmt() && item.stmt()->kind() == ast::Stmt::Import; }

/// The literal walk: the candidate run of imports with no blank line, no
/// comment and no skipped import between them, truncated before an import
/// with a comment on its line; a run of two or more is one entry.
std::vector<TextRange> literal_entry_ranges(const Formatter& f, const std::vector<ast::Item>& items) {
  auto boundary = [](const ast::Item& a, const ast::Item& b) {
    return zarn_syntax::TriviaBoundary{SyntaxElement(a.syntax()), SyntaxElement(b.syntax())};
  };
  auto same_line_after = [&](std::size_t j) {
    TextSize end = items[j].syntax().text_range().end;
    TextSize next = j + 1 < items.size() ? items[j + 1].syntax().text_range().start : static_cast<TextSize>(f.source.size());
    return !f.trivia().comment_gap(end, next, {true, false}).same_line_comments.empty();
  };
  auto joins = [&](std::size_t k) {
    return is_import(items[k]) && !f.is_skipped(items[k].syntax()) &&
           !f.trivia().boundary_has_blank_line(boundary(items[k - 1], items[k])) &&
           f.trivia().boundary_is_whitespace_only(boundary(items[k - 1], items[k])) && !same_line_after(k - 1);
  };
  std::vector<TextRange> out;
  std::size_t i = 0;
  while (i < items.size()) {
    if (is_import(items[i]) && !f.is_skipped(items[i].syntax())) {
      std::size_t k = i + 1;
      while (k < items.size() && joins(k)) ++k;
      if (k - i >= 2 && same_line_after(k - 1)) --k;
      if (k - i >= 2) {
        out.push_back({items[i].syntax().text_range().start, items[k - 1].syntax().text_range().end});
        i = k;
        continue;
      }
    }
    out.push_back(items[i].syntax().text_range());
    ++i;
  }
  return out;
}

std::string random_imports(std::mt19937& rng, int count) {
  std::string text;
  for (int i = 0; i < count; ++i) {
    switch (rng() % 9) {
      case 0: text += "\n"; break;
      case 1: text += "// line\n"; break;
      case 2: text += "// zarn-fmt: skip\n"; break;
      case 3: text += "let x = 1;\n"; break;
      case 4: text += "/* lead */ "; break;
      default: break;
    }
    text += "import \"m" + std::to_string(rng() % 50) + "\"";
    if (rng() % 13 == 0) text += " /* zarn-fmt: skip */";
    text += " as m;";
    if (rng() % 7 == 0) text += " // about";
    if (rng() % 11 == 0) text += " /* block */";
    text += "\n";
  }
  return text;
}

TEST(FormatRoot, ImportRunsEqualTheLiteralWalk) {
  std::mt19937 rng(5);
  FormatOptions options;
  options.import_sort_order = ImportSortOrder::ModulePath;
  for (int round = 0; round < 300; ++round) {
    std::string text = random_imports(rng, 1 + static_cast<int>(rng() % 30));
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    ASSERT_TRUE(parse.errors.empty()) << text;
    Formatter f{text, parse, collect_skip_ranges(parse.root(), text), options};
    auto items = items_of(parse);
    std::vector<TextRange> ranges;
    for (const RootEntry& e : root_entries(f, items)) ranges.push_back(e.range);
    ASSERT_EQ(ranges, literal_entry_ranges(f, items)) << text;
  }
}

TEST(FormatRoot, LongRunBrokenNearItsEnd) {
  std::string text;
  for (int i = 0; i < 20000; ++i) text += "import \"m" + std::to_string(20000 - i) + "\" as m;\n";
  // A comment on the line of an import (a comment line of its own counts
  // as a blank line and simply splits the run).
  text += "/* breaker */ import \"a\" as a;\nimport \"b\" as b;\n";
  FormatOptions options;
  options.import_sort_order = ImportSortOrder::ModulePath;
  FormattedText out = format_text(text, options);
  // The imports before the comment form one run, and so do the two after
  // it: one pass sorts both (a second would find the comment on a line of
  // its own, which splits the runs at the same place).
  EXPECT_EQ(out.text.substr(0, 19), "import \"m1\" as m;\ni");
  EXPECT_EQ(format_text(out.text, options).text, out.text);
  EXPECT_NE(out.text.find("/* breaker */\nimport \"a\" as a;\nimport \"b\" as b;\n"), std::string::npos);
}

}  // namespace
}  // namespace zarn_fmt

#include "corpus.h"
#include "fmt_check.h"
#include "zarn_fmt/formatter/layout/render.h"

namespace zarn_fmt {
namespace {

// Whole-file formatting renders the root part by part; the plain way
// renders format_root's whole document. Both give the same text.
TEST(FormatRoot, PartByPartRenderingEqualsTheWholeDocument) {
  std::vector<std::string> texts = zarn_bench::generate_files(3, 16 * 1024, 31);
  texts.push_back("// only a comment\n\n");
  texts.push_back("");
  texts.push_back("import \"b\" as b;\nimport \"a\" as a; // c\nlet x = 1;\n// tail\n\n\n");
  for (const FormatOptions& options : testing::property_option_sets()) {
    for (const std::string& text : texts) {
      zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
      ASSERT_TRUE(parse.errors.empty());
      Formatter f{text, parse, collect_skip_ranges(parse.root(), text), options};
      std::string whole = render_doc(format_root(f, *ast::Root::cast(parse.root())), options);
      if (!options.final_newline && !whole.empty() && whole.back() == '\n') whole.pop_back();
      EXPECT_EQ(format_text(text, options).text, whole);
    }
  }
}

}  // namespace
}  // namespace zarn_fmt

namespace zarn_fmt {
namespace {

/// Generated files with every line's indentation stripped (so every entry
/// is rewritten), run together with the corner cases of the root: leading
/// and trailing comments, sorted import runs, skipped items, comments on
/// an item's line, and a file of one item.
std::vector<std::string> root_worker_texts() {
  std::vector<std::string> texts;
  for (std::string& file : zarn_bench::generate_files(3, 24 * 1024, 47)) {
    texts.push_back(zarn_bench::without_indentation(file));
    texts.push_back(std::move(file));
  }
  texts.push_back(
      "// leading\n\n\nimport \"b\" as b;\nimport \"a\" as a; // on the line\nimport \"d\" as d;\nimport \"c\" as c;\n"
      "// zarn-fmt: skip\nlet   kept  =  [1,2];\nfn f(a) { if a { return   a; } }   // after f\n\n\n\n"
      "let   y = #{x:1};\n/* block */ fn g() {}\nexport   let z = 1;\n// tail\n\n\n");
  texts.push_back("fn only(a,b){return a+b;}");
  texts.push_back("\n\n  /* a */  let x = 1;let y = 2;");
  return texts;
}

// The top-level entries built and rendered on several threads give the
// text of the plain rendering on one, under every option set.
TEST(FormatRoot, WorkersGiveThePlainText) {
  std::vector<std::string> texts = root_worker_texts();
  for (const FormatOptions& options : testing::property_option_sets()) {
    SCOPED_TRACE(::testing::Message() << options);
    for (const std::string& text : texts) {
      zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
      ASSERT_TRUE(parse.errors.empty()) << text;
      FormattedText plain = format_parsed_with_workers(parse, options, 1);
      for (std::size_t workers : {2, 3, 8, 64}) {
        FormattedText fast = format_parsed_with_workers(parse, options, workers);
        ASSERT_EQ(fast.text, plain.text) << workers << " workers on\n" << text;
        ASSERT_EQ(fast.changed, plain.changed);
      }
    }
  }
}

// Requests on several threads at once: one holds the kept workers, the
// others start threads of their own; every one gets the plain text, and
// the kept workers serve later requests again.
TEST(FormatRoot, ConcurrentRequestsShareTheWorkers) {
  std::vector<std::string> texts = root_worker_texts();
  std::string large;
  for (int i = 0; i < 40; ++i) large += "fn f" + std::to_string(i) + "(a,b){ let   c=[a,b];\nreturn c; }\nlet   x" + std::to_string(i) + " = 1;\n";
  texts.push_back(large);
  std::vector<zarn_syntax::Parse> parses;
  std::vector<std::string> plain;
  for (const std::string& text : texts) {
    parses.push_back(zarn_syntax::parse_text(text));
    plain.push_back(format_parsed_with_workers(parses.back(), FormatOptions{}, 1).text);
  }
  for (int round = 0; round < 3; ++round) {
    std::vector<std::thread> requests;
    std::atomic<int> wrong{0};
    for (int r = 0; r < 6; ++r) {
      requests.emplace_back([&, r] {
        for (int k = 0; k < 20; ++k) {
          std::size_t i = static_cast<std::size_t>(r + k) % parses.size();
          if (format_parsed_with_workers(parses[i], FormatOptions{}, 2 + static_cast<std::size_t>(k % 7)).text != plain[i]) {
            ++wrong;
          }
        }
      });
    }
    for (std::thread& t : requests) t.join();
    EXPECT_EQ(wrong.load(), 0) << "round " << round;
  }
}

// The deepest entries the parser accepts, and those past the formatter's
// guards, formatted on worker threads (whose stacks may be smaller than
// the calling thread's): the plain text, and no crash.
TEST(FormatRoot, WorkersFormatTheDeepestEntries) {
  const std::size_t deepest = zarn_syntax::parser::max_nesting_depth - 8;
  const std::string texts[] = {
      "fn f() {\n" + testing::nested("if a {   let   b=1;\n", "c;", "}\n", max_block_depth * 3 / 2) + "}\nlet   z = 1;\n",
      "let x = " + testing::nested("[", "1", "]", deepest) + ";\nlet   z = 1;\n",
      "let y = " + testing::nested("f(", "1", ")", deepest) + ";\nfn g() {   return 2; }\n",
      "let w = " + testing::nested("(", "a", " + b)", deepest) + ";\nlet   z = 1;\n",
      "let v = " + testing::nested("|a| {", "a", "}", 300) + ";\nlet   z = 1;\n",
  };
  for (const std::string& text : texts) {
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    ASSERT_TRUE(parse.errors.empty()) << text.substr(0, 60);
    FormattedText plain = format_parsed_with_workers(parse, FormatOptions{}, 1);
    EXPECT_TRUE(plain.changed);
    FormattedText fast = format_parsed_with_workers(parse, FormatOptions{}, 4);
    EXPECT_EQ(fast.text, plain.text) << text.substr(0, 60);
    EXPECT_EQ(fast.changed, plain.changed);
  }
}

}  // namespace
}  // namespace zarn_fmt
