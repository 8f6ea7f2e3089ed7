// The layout engine: group decisions at the line width, lazy indentation,
// verbatim text, tabs and widths, and documents far deeper than any stack.
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/support.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace zarn_fmt {
namespace {

FormatOptions opts(std::size_t width, std::size_t indent = 4, bool tabs = false) {
  FormatOptions o;
  o.max_line_length = width;
  o.indent_width = indent;
  o.use_tabs = tabs;
  return o;
}

template <class... Parts>
Doc cat(Parts&&... parts) {
  return Doc::concat_of(std::forward<Parts>(parts)...);
}

// Group of "aaaa" Line "bbbb": 9 columns flat.
Doc two_words() { return Doc::group(cat(Doc::text("aaaa"), Doc::indent(1, cat(Doc::line(), Doc::text("bbbb"))))); }

TEST(Layout, GroupFitsExactlyAtTheWidthAndBreaksOneColumnLater) {
  EXPECT_EQ(render_doc(two_words(), opts(9)), "aaaa bbbb");
  EXPECT_EQ(render_doc(two_words(), opts(8)), "aaaa\n    bbbb");
}

TEST(Layout, HardLinesAndMultiLineTextsAlwaysBreakTheirGroup) {
  Doc hard = Doc::group(cat(Doc::text("a"), Doc::line(), Doc::text("b"), Doc::hard_line(), Doc::text("c")));
  EXPECT_EQ(render_doc(hard, opts(100)), "a\nb\nc");
  Doc verbatim = Doc::group(cat(Doc::text("x"), Doc::line(), Doc::text("p\nq")));
  EXPECT_EQ(render_doc(verbatim, opts(100)), "x\np\nq");
}

TEST(Layout, GroupPastTheWidthStaysFlatOnlyWhenEmpty) {
  Doc d = cat(Doc::text("0123456789"), Doc::group(Doc::soft_line()), Doc::group(cat(Doc::soft_line(), Doc::text("x"))));
  EXPECT_EQ(render_doc(d, opts(5)), "0123456789\nx");
}

TEST(Layout, IndentationIsNotCountedAgainstTheWidth) {
  // Two levels of four spaces, width 20, a group of flat width 20: flat,
  // the line then holds 28 characters.
  Doc g = Doc::group(cat(Doc::text("0123456789"), Doc::line(), Doc::text("012345678")));
  Doc d = Doc::indent(2, cat(Doc::hard_line(), std::move(g)));
  EXPECT_EQ(render_doc(d, opts(20)), "\n        0123456789 012345678");
}

TEST(Layout, TopLevelLinesBreak) {
  EXPECT_EQ(render_doc(cat(Doc::text("a"), Doc::line(), Doc::text("b")), opts(80)), "a\nb");
}

TEST(Layout, TabsIndentationAndZeroWidth) {
  Doc d = Doc::indent(2, cat(Doc::hard_line(), Doc::text("x")));
  EXPECT_EQ(render_doc(d, opts(80, 4, true)), "\n\t\tx");
  std::string out;
  FormatOptions o = opts(80, 4, true);
  RenderState st{out, o};
  render_into(d, st, true);
  EXPECT_EQ(st.column, 9u);
  // Indent width 0 with spaces: no indentation; tabs advance by one column.
  FormatOptions z = opts(80, 0, false);
  std::string out2;
  RenderState st2{out2, z};
  render_into(cat(Doc::indent(3, cat(Doc::hard_line(), Doc::text("a\tb")))), st2, true);
  EXPECT_EQ(out2, "\na\tb");
  EXPECT_EQ(st2.column, 3u);
}

TEST(Layout, FlatWidthCountsCharactersAndTabStops) {
  EXPECT_EQ(flat_width(Doc::text("a\tb"), 2, 100, 4), std::make_pair(true, std::size_t{3}));
  EXPECT_EQ(flat_width(Doc::text("a\tb"), 0, 100, 4), std::make_pair(true, std::size_t{5}));
  EXPECT_EQ(flat_width(Doc::text("\xC3\xA9\xC3\xA9\xC3\xA9"), 0, 3, 4), std::make_pair(true, std::size_t{3}));
  EXPECT_EQ(flat_width(Doc::text("abcd"), 0, 3, 4).first, false);
  EXPECT_EQ(flat_width(cat(Doc::text("ab"), Doc::hard_line(), Doc::text("c")), 0, 100, 4),
            std::make_pair(false, std::size_t{2}));
  // A line fits whatever is left.
  EXPECT_EQ(flat_width(cat(Doc::text("ab"), Doc::line()), 0, 2, 4), std::make_pair(true, std::size_t{3}));
}

// A text is copied (or kept as a span of its source) and measured several
// bytes at a time: at every length up to past the longest copied a word at
// a time, and with a line feed, a tab or a multi-byte character at every
// place, it must hold exactly its bytes and record what measuring them one
// at a time records.
TEST(Layout, TextsCopyAndMeasureAsByteByByte) {
  const std::string_view specials[] = {"\n", "\t", "\xC3\xA9", "\xE2\x80\x94", "\x80", "\xBF", "\xC0", "\x7F", "\x89",
                                       "\x8A", "\r", "\x1F", "\x01", std::string_view("\0", 1), "\x0A\x80"};
  auto check = [](const std::string& s) {
    SCOPED_TRACE(::testing::PrintToString(s));
    Doc d = Doc::text(s);
    TextMeasure m = measure_text(s);
    FlatInfo info = flat_info(d);
    ASSERT_EQ(d.text_value(), s);
    EXPECT_EQ(info.has_hard, m.has_line_feed);
    EXPECT_EQ(info.has_tab, m.has_tab);
    EXPECT_EQ(info.width, m.width);
    // Kept as a span of the source it lies in: measured the same.
    DocSourceScope scope(s);
    Doc spanned = Doc::text(s);
    ASSERT_EQ(spanned.text_value(), s);
    EXPECT_EQ(flat_info(spanned).has_hard, m.has_line_feed);
    EXPECT_EQ(flat_info(spanned).has_tab, m.has_tab);
    EXPECT_EQ(flat_info(spanned).width, m.width);
  };
  for (std::size_t len = 0; len <= 40; ++len) {
    std::string base(len, 'a');
    check(base);
    for (std::string_view special : specials) {
      for (std::size_t at = 0; at + special.size() <= len; ++at) {
        std::string s = base;
        s.replace(at, special.size(), special);
        check(s);
      }
    }
  }
  std::mt19937 rng(7);
  const std::string_view alphabet[] = {"a", " ", "\n", "\t", "\xC3\xA9", "\xF0\x9F\x98\x80", "\x80", "\xFF", "\r", "~"};
  for (int round = 0; round < 2000; ++round) {
    std::string s;
    std::size_t pieces = rng() % 24;
    for (std::size_t i = 0; i < pieces; ++i) s += alphabet[rng() % std::size(alphabet)];
    check(s);
  }
}

// A literal is measured when the program is built (and a short one packed
// as its element holds it): it must record what the same text copied and
// measured at run time records, and print the same wherever it stands.
TEST(Layout, LiteralsMeasureAndPrintAsCopiedTexts) {
  struct Case {
    Doc literal;
    std::string_view text;
  };
  const Case cases[] = {
      {Doc::literal(""), ""},
      {Doc::literal("a"), "a"},
      {Doc::literal(" = "), " = "},
      {Doc::literal("\t"), "\t"},
      {Doc::literal("x\ty"), "x\ty"},
      {Doc::literal("p\nq"), "p\nq"},
      {Doc::literal("\xC3\xA9t\xC3\xA9"), "\xC3\xA9t\xC3\xA9"},
      {Doc::literal("\xE2\x80\x94 \xF0\x9F\x98\x80"), "\xE2\x80\x94 \xF0\x9F\x98\x80"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Doc copied = Doc::text(c.text);
    EXPECT_EQ(c.literal, copied);
    FlatInfo a = flat_info(c.literal);
    FlatInfo b = flat_info(copied);
    EXPECT_EQ(a.has_hard, b.has_hard);
    EXPECT_EQ(a.has_tab, b.has_tab);
    EXPECT_EQ(a.width, b.width);
    std::size_t wa = 0;
    std::size_t wb = 0;
    EXPECT_EQ(cached_plain_width(c.literal.view()[c.literal.root()], wa),
              cached_plain_width(copied.view()[copied.root()], wb));
    EXPECT_EQ(wa, wb);
    // In a group at every width around its own: the same decisions.
    for (std::size_t width = 0; width < 8; ++width) {
      Doc with_literal = Doc::group(cat(Doc::text("b"), Doc::line(), Doc(c.literal), Doc::line(), Doc::text("e")));
      Doc with_copy = Doc::group(cat(Doc::text("b"), Doc::line(), Doc(copied), Doc::line(), Doc::text("e")));
      EXPECT_EQ(render_doc(with_literal, opts(width, 3)), render_doc(with_copy, opts(width, 3)));
    }
  }
}

TEST(Layout, EmptyLinesStayEmptyAndVerbatimKeepsItsIndentation) {
  Doc d = Doc::indent(1, cat(Doc::text("a"), Doc::hard_line(), Doc::hard_line(), Doc::text("b")));
  EXPECT_EQ(render_doc(d, opts(80)), "a\n\n    b");
  Doc v = Doc::indent(1, cat(Doc::hard_line(), Doc::text("fn f() {\n    x;\n}")));
  EXPECT_EQ(render_doc(v, opts(80)), "\n    fn f() {\n    x;\n}");
  // Spaces at the start of a pending line come before the indentation.
  Doc s = Doc::indent(1, cat(Doc::hard_line(), Doc::text("  x")));
  EXPECT_EQ(render_doc(s, opts(80)), "\n      x");
}

TEST(Layout, BaseIndentSkipsTheFirstLine) {
  Doc d = cat(Doc::text("a"), Doc::hard_line(), Doc::text("b"), Doc::indent(1, cat(Doc::hard_line(), Doc::text("c"))));
  EXPECT_EQ(render_doc_with_indent(d, opts(80, 2), 2), "a\n    b\n      c");
}

// Random documents: the cached group test must answer as the literal
// measurement does at every column.
Doc random_doc(std::mt19937& rng, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 4 ? 4 : 8);
  switch (pick(rng)) {
    case 0: return Doc::nil();
    case 1: {
      static const char* texts[] = {"a", "bc", "\t", "x\ty", "\xC3\xA9", "", "long-ish text", "p\nq"};
      return Doc::text(texts[rng() % 8]);
    }
    case 2: return Doc::soft_line();
    case 3: return rng() % 4 == 0 ? Doc::hard_line() : Doc::line();
    case 4: return Doc::text("w");
    case 5:
    case 6: {
      DocList parts;
      int n = static_cast<int>(rng() % 4);
      for (int i = 0; i < n; ++i) parts.push_back(random_doc(rng, depth + 1));
      return Doc::concat(std::move(parts));
    }
    case 7: return Doc::indent(rng() % 3, random_doc(rng, depth + 1));
    default: return Doc::group(random_doc(rng, depth + 1));
  }
}

TEST(Layout, CachedGroupTestEqualsLiteralMeasurement) {
  std::mt19937 rng(7);
  for (int i = 0; i < 3000; ++i) {
    Doc d = random_doc(rng, 0);
    for (std::size_t col : {0u, 1u, 3u, 7u}) {
      for (std::size_t rem : {0u, 1u, 4u, 9u, 30u}) {
        auto [fits, width] = flat_width(d, col, rem, 4);
        bool literal = fits && width <= rem;
        ASSERT_EQ(fits_flat(d, col, rem, 4), literal) << debug_doc(d) << " col " << col << " rem " << rem;
      }
    }
    Doc copy = d;
    EXPECT_EQ(copy, d);
  }
}

// Part lists are reused per thread: documents built on one thread and freed
// on another (also after the first thread ended) stay intact, and renders
// after heavy reuse are unchanged.
TEST(Layout, DocumentsMoveBetweenThreads) {
  std::mt19937 rng(5);
  std::vector<Doc> docs;
  std::vector<std::string> rendered;
  for (int i = 0; i < 200; ++i) {
    docs.push_back(random_doc(rng, 0));
    rendered.push_back(render_doc(docs.back(), opts(20)));
  }
  std::vector<Doc> built_there;
  std::thread worker([&docs, &built_there] {
    std::mt19937 there(5);
    for (int i = 0; i < 200; ++i) built_there.push_back(random_doc(there, 0));
    docs.erase(docs.begin(), docs.begin() + 100);  // freed on the worker
  });
  worker.join();
  for (std::size_t i = 0; i < docs.size(); ++i) EXPECT_EQ(render_doc(docs[i], opts(20)), rendered[i + 100]);
  for (std::size_t i = 0; i < built_there.size(); ++i) EXPECT_EQ(render_doc(built_there[i], opts(20)), rendered[i]);
  built_there.clear();  // freed on this thread after the worker ended
  for (int round = 0; round < 3; ++round) {
    std::mt19937 again(5);
    for (int i = 0; i < 200; ++i) {
      ASSERT_EQ(render_doc(random_doc(again, 0), opts(20)), rendered[static_cast<std::size_t>(i)]);
    }
  }
}

TEST(Layout, DeepDocumentsCopyRenderAndDropWithoutRecursion) {
  // 200,000 nested groups around one chain of texts: linear measuring,
  // iterative render, copy and destruction.
  Doc d = Doc::text("x");
  for (int i = 0; i < 200000; ++i) d = Doc::group(cat(Doc::text("a"), Doc::line(), std::move(d)));
  Doc copy = d;
  std::string out = render_doc(copy, opts(100));
  // The outer groups break; the innermost 49 fit on the last line.
  EXPECT_EQ(out.substr(0, 4), "a\na\n");
  EXPECT_EQ(out.substr(out.size() - 5), "a a x");
}

}  // namespace
}  // namespace zarn_fmt

namespace zarn_fmt {
namespace {

// The single-line test follows the renderer without writing; the literal
// version renders and looks for a line feed.
TEST(Layout, SingleLineTestEqualsRenderingAndLooking) {
  std::mt19937 rng(11);
  for (int i = 0; i < 4000; ++i) {
    Doc d = random_doc(rng, 0);
    for (std::size_t width : {0u, 3u, 8u, 20u}) {
      FormatOptions o = opts(width, 4, i % 3 == 0);
      bool literal = render_doc_with_indent(d, o, 1).find('\n') == std::string::npos;
      ASSERT_EQ(doc_renders_single_line(o, d, 1), literal) << debug_doc(d) << " width " << width;
    }
  }
}

// The shapes the single-line test answers from the measurements: a text, a
// group and a concatenation of texts and groups (with line breaks, tabs and
// line feeds among them) whose widths add up to around the line's width.
TEST(Layout, SingleLineTestOfTextsAndGroupsNearTheWidth) {
  std::mt19937 rng(5);
  auto word = [&rng]() { return std::string(1 + rng() % 6, 'a'); };
  auto part = [&]() -> Doc {
    switch (rng() % 9) {
      case 0: return Doc::text(word());
      case 1: return Doc::group(Doc::text(word()));
      case 2: return Doc::group(Doc::concat_of(Doc::text(word()), Doc::line(), Doc::text(word())));
      case 3: return Doc::group(Doc::concat_of(Doc::text("\t"), Doc::text(word())));
      case 4: return Doc::text(word() + "\n" + word());
      case 5: return Doc::nil();
      case 6: return rng() % 2 == 0 ? Doc::line() : Doc::soft_line();
      case 7: return Doc::hard_line();
      default: return Doc::group(Doc::concat_of(Doc::text(word()), Doc::hard_line()));
    }
  };
  std::size_t single = 0;
  for (int i = 0; i < 6000; ++i) {
    Doc d;
    switch (i % 3) {
      case 0: d = part(); break;
      case 1: d = Doc::group(Doc::text(word() + word())); break;
      default:
        for (std::size_t n = 1 + rng() % 5; n > 0; --n) {
          // Mostly texts and groups, so many reach the end of the parts.
          d.push(rng() % 3 == 0 ? part() : (rng() % 2 == 0 ? Doc::text(word()) : Doc::group(Doc::text(word()))));
        }
    }
    for (std::size_t width : {0u, 4u, 9u, 16u}) {
      FormatOptions o = opts(width);
      bool literal = render_doc(d, o).find('\n') == std::string::npos;
      single += literal ? 1 : 0;
      ASSERT_EQ(doc_renders_single_line(o, d, 0), literal) << debug_doc(d) << " width " << width;
    }
  }
  EXPECT_GT(single, 1000u);
}

}  // namespace
}  // namespace zarn_fmt

namespace zarn_fmt {
namespace {

TEST(Layout, PushOntoAnyDocument) {
  // Pushing onto a document that is not a concatenation keeps it first.
  Doc t = Doc::text("let ");
  t.push(Doc::nil());
  t.push(Doc::text("x"));
  EXPECT_EQ(t.kind(), Doc::Kind::Concat);
  EXPECT_EQ(t.child_count(), 2u);
  EXPECT_EQ(render_doc(t, opts(80)), "let x");
  Doc g = Doc::group(Doc::text("a"));
  g.push(Doc::line());
  g.push(Doc::text("b"));
  EXPECT_EQ(render_doc(g, opts(80)), "a\nb");
}

}  // namespace
}  // namespace zarn_fmt

namespace zarn_fmt {
namespace {

// The builders that link parts directly into a group, a flat or an indent
// make the same document as the plain ones that build the concatenation or
// the break first, for any parts (empty, concatenations, nested) and any
// levels, also past the levels one indent holds.
TEST(Layout, DirectBuildersEqualThePlainOnes) {
  std::mt19937 rng(19);
  const Doc::Kind breaks[] = {Doc::Kind::SoftLine, Doc::Kind::HardLine, Doc::Kind::Line};
  auto leaf = [](Doc::Kind k) {
    return k == Doc::Kind::SoftLine ? Doc::soft_line() : k == Doc::Kind::HardLine ? Doc::hard_line() : Doc::line();
  };
  for (int i = 0; i < 600; ++i) {
    Doc a = random_doc(rng, 1);
    Doc b = random_doc(rng, 1);
    // Parts built on another thread are copied in.
    if (i % 50 == 0) std::thread([&b] { b = Doc(b); }).join();
    const std::size_t levels = i % 7 == 0 ? 70000 : static_cast<std::size_t>(i % 3);
    const Doc::Kind kind = breaks[i % 3];
    const Doc plain_indent = Doc::indent(levels, cat(leaf(kind), Doc(a), Doc(b)));
    const Doc direct_indent = Doc::indent_break_of(levels, kind, Doc(a), Doc(b));
    EXPECT_EQ(direct_indent, plain_indent) << debug_doc(plain_indent);
    const Doc plain_group = Doc::group(cat(Doc(a), Doc(b)));
    EXPECT_EQ(Doc::group_of(Doc(a), Doc(b)), plain_group) << debug_doc(plain_group);
    DocList group_parts;
    group_parts.push_back(Doc(a));
    group_parts.push_back(Doc::nil());
    group_parts.push_back(Doc(b));
    EXPECT_EQ(Doc::group_list(std::move(group_parts)), plain_group) << debug_doc(plain_group);
    DocList parts;
    parts.push_back(Doc(a));
    parts.push_back(Doc(b));
    const Doc plain_flat = Doc::flat(cat(Doc(a), Doc(b)));
    EXPECT_EQ(Doc::flat_list(std::move(parts)), plain_flat) << debug_doc(plain_flat);
    // Parts added to a group one at a time, from an empty first part or
    // not, make the group built from all of them at once (the first part
    // empty, a concatenation or anything else; `b` from another thread
    // now and then).
    for (const Doc& head : {Doc::nil(), Doc::concat_of(), Doc(a), cat(Doc(a), Doc::text("y"))}) {
      const Doc plain_added = Doc::group(cat(Doc(head), Doc(b), Doc::nil(), Doc(a), Doc(b)));
      Doc added = Doc::group_of(Doc(head));
      added.add_to_group(Doc(b));
      added.add_to_group(Doc::nil());
      added.add_to_group(Doc::concat_of());
      added.add_to_group(Doc(a));
      added.add_to_group(Doc(b));
      EXPECT_EQ(added, plain_added) << debug_doc(plain_added);
      EXPECT_EQ(flat_info(added).width, flat_info(plain_added).width);
      EXPECT_EQ(flat_info(added).has_hard, flat_info(plain_added).has_hard);
      EXPECT_EQ(flat_info(added).has_tab, flat_info(plain_added).has_tab);
      for (const FormatOptions& o : {opts(0), opts(5), opts(40, 2, true)}) {
        EXPECT_EQ(render_doc(added, o), render_doc(plain_added, o));
      }
    }
    // The same for parts added to an indent (made from any first part, or
    // with its break first) and to a flat; any other document takes them
    // as `push` does.
    const std::size_t own_levels = levels > 65535 ? 2 : levels;
    for (const Doc& head : {Doc::nil(), Doc::concat_of(), Doc(a), cat(Doc(a), Doc::text("y"))}) {
      const Doc plain_added = Doc::indent_of(own_levels, Doc(head), Doc(b), Doc::nil(), Doc(a), Doc(b));
      Doc added = Doc::indent_of(own_levels, Doc(head));
      added.add_to_indent(Doc(b));
      added.add_to_indent(Doc::nil());
      added.add_to_indent(Doc::concat_of());
      added.add_to_indent(Doc(a));
      added.add_to_indent(Doc(b));
      EXPECT_EQ(added, plain_added) << debug_doc(plain_added);
      EXPECT_EQ(flat_info(added).width, flat_info(plain_added).width);
      EXPECT_EQ(flat_info(added).has_hard, flat_info(plain_added).has_hard);
      EXPECT_EQ(flat_info(added).has_tab, flat_info(plain_added).has_tab);
      const Doc plain_broken = Doc::indent(own_levels, cat(leaf(kind), Doc(head), Doc(a), Doc(b)));
      Doc broken = Doc::indent_break_of(own_levels, kind, Doc(head));
      broken.add_to_indent(Doc(a));
      broken.add_to_indent(Doc(b));
      EXPECT_EQ(broken, plain_broken) << debug_doc(plain_broken);
      for (const FormatOptions& o : {opts(0), opts(5), opts(40, 2, true)}) {
        EXPECT_EQ(render_doc(added, o), render_doc(plain_added, o));
        EXPECT_EQ(render_doc(broken, o), render_doc(plain_broken, o));
      }
      DocList flat_parts;
      for (const Doc& part : {Doc(head), Doc(b), Doc::nil(), Doc(a), Doc(b)}) flat_parts.push_back(Doc(part));
      const Doc plain_flat_added = Doc::flat_list(std::move(flat_parts));
      Doc flat_added = Doc::flat(Doc(head));
      flat_added.add_to_flat(Doc(b));
      flat_added.add_to_flat(Doc::nil());
      flat_added.add_to_flat(Doc::concat_of());
      flat_added.add_to_flat(Doc(a));
      flat_added.add_to_flat(Doc(b));
      EXPECT_EQ(flat_added, plain_flat_added) << debug_doc(plain_flat_added);
      EXPECT_EQ(flat_info(flat_added).width, flat_info(plain_flat_added).width);
      EXPECT_EQ(flat_info(flat_added).has_hard, flat_info(plain_flat_added).has_hard);
      EXPECT_EQ(flat_info(flat_added).has_tab, flat_info(plain_flat_added).has_tab);
      Doc pushed = Doc::group_of(Doc(head));
      pushed.add_to_indent(Doc(b));
      Doc plain_pushed = Doc::group_of(Doc(head));
      plain_pushed.push(Doc(b));
      EXPECT_EQ(pushed, plain_pushed) << debug_doc(plain_pushed);
    }
    // A concatenation first in a concatenation takes the rest itself.
    EXPECT_EQ(cat(cat(Doc(a), Doc::text("x")), Doc(b)), cat(Doc(a), Doc::text("x"), Doc(b)));
    for (const FormatOptions& o : {opts(0), opts(5), opts(40, 2, true)}) {
      EXPECT_EQ(render_doc(direct_indent, o), render_doc(plain_indent, o));
      EXPECT_EQ(render_doc(Doc::group_of(Doc(a), Doc(b)), o), render_doc(plain_group, o));
    }
  }
}

}  // namespace
}  // namespace zarn_fmt
