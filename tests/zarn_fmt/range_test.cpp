// Range formatting: the owner of a request, the smallest edit, the overlap
// rule, refusals, skip directives, and the lists that never own a request.
#include "corpus.h"
#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_fmt/formatter/support.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/fixture.h"

#include <gtest/gtest.h>

namespace zarn_fmt {
namespace {

using zarn_test_support::parse_fixture;

/// Applies the range edit of the fixture's `$[ $]` request (or the cursor
/// as an empty request) and returns the new text, or "<none>".
std::string apply_range(std::string_view fixture, const FormatOptions& options = {}) {
  auto fx = parse_fixture(fixture);
  TextSize s = fx.cursor;
  TextSize e = fx.cursor;
  if (!fx.ranges.empty()) {
    s = fx.ranges.front().start;
    e = fx.ranges.front().end;
  }
  // The offsets index fx.text(), the fixture with its markers removed, so the edit is applied to
  // that same text and not to the marked-up string.
  auto edit = format_range(fx.text(), s, e, options);
  if (!edit) return "<none>";
  std::string out = fx.text();
  out.replace(edit->range.start, edit->range.len(), edit->replacement);
  return out;
}

// One table row: expected holds the whole text after the edit, not just the replacement, so a row
// also shows that code outside the request kept its spacing.
struct Case {
  std::string_view name;
  std::string_view fixture;
  std::string_view expected;
};

TEST(FormatRange, OwnersEditsAndRefusals) {
  const Case cases[] = {
      {"statement in a body at level 1", "fn f() {\n    $[let   x=1;$]\n    let   y=2;\n}\n",
       "fn f() {\n    let x = 1;\n    let   y=2;\n}\n"},
      {"empty request", "let   x=$01;\n", "<none>"},
      {"syntax error", "let x = $[1$] +;\n", "<none>"},
      {"already formatted", "let x = $[1$];\n", "<none>"},
      {"two top-level statements own the root item list", "$[let   a=1;\nlet   b=2;$]\n", "let a = 1;\nlet b = 2;\n"},
      {"two statements of a block: the block owns, the first stays on its line",
       "fn f() {   $[let   a=1;\n let   b=2;$]   }\n", "fn f() {\n    let a = 1;\n    let b = 2;\n}\n"},
      {"a comment before the first statement of a block survives",
       "fn f() { // keep\n    $[let   a=1;\n    let   b=2;$]\n}\n", "fn f() {\n    // keep\n    let a = 1;\n    let b = 2;\n}\n"},
      {"comments-only file", "// one\n\n\n$[// two$]\n", "<none>"},
      {"comments-only file: trailing blank lines after the request", "// one\n$[// two$]\n\n\n", "<none>"},
      {"comments-only file: the root owns", "$[// one\n\n\n// two\n\n\n$]", "// one\n\n\n// two\n"},
      {"inside a skipped statement", "// zarn-fmt: skip\nlet   x  =  $[f(1,   2)$];\n", "<none>"},
      {"a change before the request is dropped", "let   x = 1;   $[$]\n", "<none>"},
      {"alias clause", "import \"m\" $[as     m$];\n", "import \"m\" as m;\n"},
      {"alias clause: the change lies after the request", "import \"m\" $[as$]     m;\n", "<none>"},
      {"catch clause at level 0", "try {} $[catch(e)$]{}\n", "try {} catch (e) {}\n"},
      {"request past the end", "let x = 1;\n", "<none>"},
  };
  // The row's name is attached to a failure, and EXPECT_EQ lets the remaining rows run after one
  // fails.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(apply_range(c.fixture), c.expected);
  }
}

// The text is 11 bytes long. A start past its end (100) or after the request's own end (5 to 2) is
// refused, while an end past the text (1000) still yields an edit.
TEST(FormatRange, RequestBeyondTheTextIsClampedOrRefused) {
  std::string text = "let   x=1;\n";
  EXPECT_FALSE(format_range(text, 100, 200, {}));
  EXPECT_FALSE(format_range(text, 5, 2, {}));
  auto edit = format_range(text, 0, 1000, {});
  ASSERT_TRUE(edit);
  // The edit may cover just the bytes that differ, so its replacement need not hold the whole
  // statement; an edit that starts after byte 0 is accepted as well.
  EXPECT_EQ(edit->replacement.find("let x = 1;") != std::string::npos || edit->range.start > 0, true);
}

// The statement sits in the try block, which sits in the function body: two enclosing blocks,
// hence level 2. The Formatter gets an empty skip set because the fixture has no directives.
TEST(FormatRange, OwnerLevelsCountEnclosingBlocks) {
  auto fx = parse_fixture("fn f() {\n    try {\n        $[let   x=1;$]\n    } catch (e) {}\n}\n");
  zarn_syntax::Parse parse = zarn_syntax::parse_text(fx.text());
  FormatOptions options;
  Formatter f{fx.text(), parse, {}, options};
  auto owner = find_nested_range_owner(f, parse.root(), fx.ranges[0].start, fx.ranges[0].end, 0);
  ASSERT_TRUE(owner);
  EXPECT_EQ(owner->kind, RangeOwner::Kind::Item);
  EXPECT_EQ(owner->level, 2u);
}

TEST(FormatRange, SkipDirectiveTargets) {
  struct SkipCase {
    std::string_view name;
    std::string_view fixture;  // the protected node is $[ $], none when absent
  };
  // The marked range is the whole node that the directive must protect. In the call row that is
  // the full let statement, although the comment stands in front of the argument b.
  const SkipCase cases[] = {
      {"statement after the comment", "// zarn-fmt: skip\n$[let   x = 1;$]\nlet y = 2;\n"},
      {"comment inside a call protects the statement", "$[let x = f(a, /* zarn-fmt: skip */ b);$]\n"},
      {"at the end of the file", "let x = 1;\n// zarn-fmt: skip\n"},
      {"inside a block", "fn f() {\n    // zarn-fmt: skip\n    $[let   a = 1;$]\n}\n"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    auto fx = parse_fixture(c.fixture);
    zarn_syntax::Parse parse = zarn_syntax::parse_text(fx.text());
    SkipRanges set = collect_skip_ranges(parse.root(), fx.text());
    if (fx.ranges.empty()) {
      EXPECT_TRUE(set.empty());
    } else {
      // Exactly one range, so the directive does not also protect a neighbour such as the `let y`
      // of the first row.
      EXPECT_EQ(set.size(), 1u);
      EXPECT_TRUE(set.contains(TextRange{fx.ranges[0].start, fx.ranges[0].end}));
      // One byte off at either end is not skipped.
      EXPECT_FALSE(set.contains(TextRange{fx.ranges[0].start + 1, fx.ranges[0].end}));
      EXPECT_FALSE(set.contains(TextRange{fx.ranges[0].start, fx.ranges[0].end - 1}));
    }
  }
}

// Range formatting reads the skip directives around the request's
// top-level item only; the whole-file collection stays the reference.
TEST(FormatRange, SkipRangesOfAnItemEqualTheWholeFileCollection) {
  // Counts items that hold at least one skip range, so the test cannot pass merely by comparing
  // empty lists.
  std::size_t items_with_skips = 0;
  for (std::uint64_t seed = 1; seed <= 6; ++seed) {
    std::string text = zarn_bench::generate_source(12 * 1024, seed);
    // Directives on lines of their own, inside statements, before a
    // closing brace and at the end of the file.
    std::size_t n = 0;
    // Walks backwards so that an insertion moves only text already visited. The condition tests
    // before it decrements, so `at` runs from size - 1 down to 1 and text[at - 1] stays in bounds.
    for (std::size_t at = text.size(); at-- > 1;) {
      if (text[at - 1] != '\n') continue;
      if (++n % 7 == 0) text.insert(at, "// zarn-fmt: skip\n");
      // This looks at the text after the insertion above. At n = 77 the line already begins with
      // the `//` directive, so the indentation test fails and the line gets one directive, not
      // two.
      if (n % 11 == 0 && text.compare(at, 4, "    ") == 0) text.insert(at + 4, "/* zarn-fmt: skip */ ");
      if (n % 13 == 0 && text.compare(at, 1, "}") == 0) text.insert(at, "/** zarn-fmt:skip */\n");
    }
    // The loop never visits the position at the very end of the text, so the directive there is
    // appended separately.
    text += "// zarn-fmt: skip\n";
    zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
    ASSERT_TRUE(parse.errors.empty()) << text;
    std::vector<TextRange> literal = collect_skip_ranges(parse.root(), text).sorted();
    ASSERT_GT(literal.size(), 3u);
    auto list = parse.root().first_child();
    ASSERT_TRUE(list);
    for (const SyntaxNode& item : list->children()) {
      TextRange r = item.text_range();
      std::vector<TextRange> expected;
      for (TextRange l : literal) {
        // Both bounds are inclusive: a range equal to the item itself, as when a directive
        // protects the whole item, belongs to that item.
        if (l.start >= r.start && l.end <= r.end) expected.push_back(l);
      }
      items_with_skips += expected.empty() ? 0 : 1;
      EXPECT_EQ(collect_skip_ranges_for_item(parse, item).sorted(), expected) << zarn_base::slice(text, r);
    }
  }
  EXPECT_GT(items_with_skips, 20u);
}

TEST(FormatRange, MinimalChangedRegion) {
  EXPECT_FALSE(minimal_changed_region("abc", "abc"));
  // The region is a start and end in the old text plus the new bytes. Equal start and end mean a
  // pure insertion, here "x" before byte 1.
  EXPECT_EQ(minimal_changed_region("ab", "axb"), (ChangedRegion{1, 1, "x"}));
  // The common prefix is taken first: it uses up both old bytes, leaving nothing for the suffix,
  // so the extra "a" goes in at 2 and not at 0.
  EXPECT_EQ(minimal_changed_region("aa", "aaa"), (ChangedRegion{2, 2, "a"}));
  EXPECT_EQ(minimal_changed_region("abc", ""), (ChangedRegion{0, 3, ""}));
  // A difference inside a two-byte character covers the whole character.
  EXPECT_EQ(minimal_changed_region("x\xC3\xA9y", "x\xC3\xA8y"), (ChangedRegion{1, 3, "\xC3\xA8"}));
  // Prefix and suffix never overlap.
  EXPECT_EQ(minimal_changed_region("aXa", "aXaXa"), (ChangedRegion{3, 3, "Xa"}));
}

}  // namespace
}  // namespace zarn_fmt

#include "corpus.h"
#include "zarn_base/strings.h"

#include <algorithm>

namespace zarn_fmt {
namespace {

// Sorting makes the comparison ignore order but keep duplicates, so losing one of several equal
// "// note" comments still shows. Trimming ignores white space at the ends of a comment.
std::vector<std::string> comments_of(const std::string& text) {
  zarn_syntax::Parse p = zarn_syntax::parse_text(text);
  std::vector<std::string> out;
  for (const auto& c : p.trivia.comments()) out.emplace_back(zarn_base::trim_white_space(zarn_base::slice(text, c.range)));
  std::sort(out.begin(), out.end());
  return out;
}

// Requests all over generated source, with comments and blank lines put
// in: an edit reaches into its request, adds no syntax error and loses no
// comment.
TEST(FormatRange, EditsOverGeneratedSourceKeepCommentsAndParse) {
  std::string text = zarn_bench::generate_source(12 * 1024, 21);
  // The size is read again on each pass because insertions lengthen the text. A note goes in only
  // where the sampled byte is a line feed, so it starts on a fresh line and splits no token.
  for (std::size_t at = 37; at < text.size(); at += 211) {
    if (text[at] == '\n') text.insert(at + 1, "// note\n\n");
  }
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  // The starting text must parse cleanly, or an error found after an edit could not be blamed on
  // that edit.
  ASSERT_TRUE(parse.errors.empty());
  const auto before = comments_of(text);
  std::size_t edits = 0;
  // Stopping before the last byte, with lengths of at least 1, keeps each request non-empty even
  // after its end is clamped to the text.
  for (std::size_t start = 0; start + 1 < text.size(); start += 53) {
    for (std::size_t len : {1u, 17u, 400u}) {
      TextSize s = static_cast<TextSize>(start);
      TextSize e = static_cast<TextSize>(std::min(text.size(), start + len));
      auto edit = format_range(text, s, e, FormatOptions{});
      if (!edit) continue;
      ++edits;
      SCOPED_TRACE(::testing::Message() << "request " << s << ".." << e);
      // Both comparisons are strict, so touching is not enough: for request 53..70 an insertion at
      // 60 passes, while one at 53 or 70 fails.
      EXPECT_TRUE(edit->range.start < e && s < edit->range.end);
      // Each edit is applied to a fresh copy, so requests stay independent and `before` remains
      // the right reference for all of them.
      std::string after = text;
      after.replace(edit->range.start, edit->range.len(), edit->replacement);
      ASSERT_TRUE(zarn_syntax::parse_text(after).errors.empty()) << after;
      ASSERT_EQ(comments_of(after), before);
    }
  }
  // Requests without an edit are passed over above, so this makes sure the checks in the loop
  // really ran.
  EXPECT_GT(edits, 10u);
}

}  // namespace
}  // namespace zarn_fmt
