// Texts that lie inside the source being formatted are kept as spans of it,
// other texts are copied: both kinds must read, measure, compare, copy and
// print the same, also when documents of different sources meet and when
// a document is read on another thread while its arena grows.
#include "zarn_fmt/formatter/layout/doc.h"
#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/workers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <mutex>
#include <random>
#include <set>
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

/// Whether `text` points into `source`.
bool inside(std::string_view text, std::string_view source) {
  return !text.empty() && text.data() >= source.data() && text.data() + text.size() <= source.data() + source.size();
}

// A source with every kind of byte the measure looks at: line feeds, tabs,
// multi-byte characters, spaces at the start of a piece.
const std::string& sample_source() {
  static const std::string text = [] {
    std::string s;
    const char* pieces[] = {"fn f(x) {", "\n", "\t", "let \xC3\xA9t\xC3\xA9 = 1;", "  y", " ", "a long piece of text",
                            "p\nq", "\xE2\x80\x94", "z"};
    std::mt19937 rng(3);
    for (int i = 0; i < 400; ++i) s += pieces[rng() % std::size(pieces)];
    return s;
  }();
  return text;
}

/// A random slice of `source` (empty now and then).
std::string_view slice(std::mt19937& rng, std::string_view source) {
  std::size_t at = rng() % source.size();
  std::size_t len = rng() % 3 == 0 ? rng() % 40 : rng() % 6;
  return source.substr(at, len);
}

/// A random document whose texts are slices of `source` or literals; the
/// same generator state makes the same document whatever the texts are
/// kept as.
Doc random_doc(std::mt19937& rng, std::string_view source, int depth) {
  std::uniform_int_distribution<int> pick(0, depth > 4 ? 3 : 9);
  switch (pick(rng)) {
    case 0: return Doc::text(slice(rng, source));
    case 1: return rng() % 2 == 0 ? Doc::literal(", ") : Doc::literal("a longer literal");
    case 2: return rng() % 3 == 0 ? Doc::hard_line() : Doc::line();
    case 3: return Doc::soft_line();
    case 4:
    case 5: {
      DocList parts;
      const int n = static_cast<int>(rng() % 5);
      for (int i = 0; i < n; ++i) parts.push_back(random_doc(rng, source, depth + 1));
      return Doc::concat(std::move(parts));
    }
    case 6: return Doc::indent(rng() % 3, random_doc(rng, source, depth + 1));
    case 7: return Doc::flat(random_doc(rng, source, depth + 1));
    case 8: {
      Doc d = Doc::group_of(random_doc(rng, source, depth + 1));
      d.add_to_group(random_doc(rng, source, depth + 1));
      return d;
    }
    default: {
      Doc d = random_doc(rng, source, depth + 1);
      d.push(random_doc(rng, source, depth + 1));
      return d;
    }
  }
}

const FormatOptions option_grid[] = {opts(0), opts(8, 2), opts(20, 4, true), opts(80)};

/// Renders `d` at every option set.
std::vector<std::string> renders(const Doc& d) {
  std::vector<std::string> out;
  for (const FormatOptions& o : option_grid) out.push_back(render_doc(d, o));
  return out;
}

TEST(DocSpans, TextsInsideTheSourceAreKeptWhereTheyLie) {
  const std::string source = "let x = \"some \xC3\xA9 text\";\n\tlet y = 2;";
  const std::string outside = "let x";
  struct Case {
    std::string_view text;
    bool spans;
  };
  const Case cases[] = {
      {std::string_view(source).substr(0, 5), true},
      {std::string_view(source).substr(8), true},  // up to the end
      {std::string_view(source).substr(source.size() - 1), true},
      {std::string_view(source).substr(0, source.size()), true},
      {outside, false},
      {std::string_view(source).substr(3, 0), false},  // empty: nothing to span
  };
  DocSourceScope scope(source);
  EXPECT_EQ(doc_source().data(), source.data());
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text));
    Doc d = Doc::text(c.text);
    ASSERT_EQ(d.text_value(), c.text);
    EXPECT_EQ(inside(d.text_value(), source), c.spans);
    const TextMeasure m = measure_text(c.text);
    EXPECT_EQ(flat_info(d).has_hard, m.has_line_feed);
    EXPECT_EQ(flat_info(d).has_tab, m.has_tab);
    EXPECT_EQ(flat_info(d).width, m.width);
    // A copy on this thread spans the same text; the copy's own texts
    // outside the source are copies of their own.
    Doc copy = d;
    EXPECT_EQ(copy, d);
    EXPECT_EQ(inside(copy.text_value(), source), c.spans);
  }
}

TEST(DocSpans, ScopesNestAndEndingOneStopsTheSpans) {
  const std::string outer = "outer source text";
  const std::string inner = "inner text source";
  EXPECT_TRUE(doc_source().empty());
  {
    DocSourceScope a(outer);
    Doc kept = Doc::text(std::string_view(outer).substr(6, 6));
    {
      // A second source while a document spanning the first is alive.
      DocSourceScope b(inner);
      EXPECT_EQ(doc_source().data(), inner.data());
      Doc in = Doc::text(std::string_view(inner).substr(0, 5));
      EXPECT_TRUE(inside(in.text_value(), inner));
      Doc both = Doc::concat_of(Doc(kept), Doc::literal(" "), std::move(in));
      EXPECT_EQ(render_doc(both, opts(80)), "source inner");
      kept.push(std::move(both));
    }
    EXPECT_EQ(doc_source().data(), outer.data());
    EXPECT_EQ(render_doc(kept, opts(80)), "sourcesource inner");
    EXPECT_TRUE(inside(Doc::text(std::string_view(outer).substr(0, 5)).text_value(), outer));
    EXPECT_FALSE(inside(Doc::text(std::string_view(inner).substr(0, 5)).text_value(), inner));
  }
  EXPECT_TRUE(doc_source().empty());
  Doc after = Doc::text(std::string_view(outer).substr(0, 5));
  EXPECT_FALSE(inside(after.text_value(), outer));
  EXPECT_EQ(after.text_value(), "outer");
}

// Texts longer than an element records in place: spans and copies both
// keep their whole length, also when copied across arenas.
TEST(DocSpans, LongTextsKeepTheirWholeLength) {
  std::string source(70000, 'y');
  source[100] = '\t';
  source.replace(69000, 2, "\xC3\xA9");
  const std::string_view all = source;
  const std::string_view parts[] = {all, all.substr(1, 66000), all.substr(3, 65535), all.substr(3, 65536)};
  DocSourceScope scope(source);
  for (std::string_view text : parts) {
    SCOPED_TRACE(text.size());
    const Doc span = Doc::text(text);
    ASSERT_EQ(span.text_value(), text);
    EXPECT_TRUE(inside(span.text_value(), source));
    const TextMeasure m = measure_text(text);
    EXPECT_EQ(flat_info(span).width, m.width);
    EXPECT_EQ(flat_info(span).has_tab, m.has_tab);
    // Copied on a thread without a source: a copy of the whole text.
    Doc there;
    std::thread([&] { there = Doc::concat_of(Doc::literal("<"), Doc(span)); }).join();
    ASSERT_EQ(there, Doc::concat_of(Doc::text("<"), Doc::text(std::string(text))));
    EXPECT_EQ(render_doc(there, opts(80)), "<" + std::string(text));
    EXPECT_EQ(render_doc(Doc::group(Doc(span)), opts(80)), text);
  }
}

// The plain way keeps a copy of every text; documents built with spans
// must equal them and print the same, also after moving between threads
// and arenas of other sources.
TEST(DocSpans, SpannedDocumentsEqualCopiedOnes) {
  const std::string& source = sample_source();
  const std::string other = "another source";
  for (int i = 0; i < 1500; ++i) {
    std::mt19937 plain_rng(static_cast<unsigned>(i));
    const Doc plain = random_doc(plain_rng, source, 0);
    const std::vector<std::string> expected = renders(plain);
    std::mt19937 spans_rng(static_cast<unsigned>(i));
    DocSourceScope scope(source);
    Doc spanned = random_doc(spans_rng, source, 0);
    ASSERT_EQ(spanned, plain) << debug_doc(plain);
    ASSERT_EQ(renders(spanned), expected) << debug_doc(plain);
    ASSERT_EQ(flat_info(spanned).width, flat_info(plain).width);
    ASSERT_EQ(flat_info(spanned).has_hard, flat_info(plain).has_hard);
    ASSERT_EQ(flat_info(spanned).has_tab, flat_info(plain).has_tab);
    if (i % 100 == 0) {
      // Copied on a thread without a source, and on one with another.
      Doc there;
      std::thread([&] { there = Doc(spanned); }).join();
      ASSERT_EQ(there, plain);
      std::thread([&] {
        DocSourceScope elsewhere(other);
        Doc joined = Doc::concat_of(Doc::text(std::string_view(other).substr(0, 7)), Doc(spanned));
        there = std::move(joined);
      }).join();
      ASSERT_EQ(there, Doc::concat_of(Doc::text("another"), Doc(plain)));
      // Read and dropped here after the thread that made it ended.
      ASSERT_EQ(renders(Doc::concat_of(Doc::literal("another"), Doc(plain))), renders(there));
    }
  }
}

// Every builder, with the documents it makes kept alive so that the
// element array grows under some of them (and moves) while they are
// built: each must equal the same document built after the growing.
TEST(DocSpans, BuildersStayIntactWhileTheArrayGrows) {
  const std::string source = "fn name(argument) { body; }";
  DocSourceScope scope(source);
  auto build = [&](int i) {
    const std::string_view word = std::string_view(source).substr(static_cast<std::size_t>(i % 9), 1 + i % 7);
    switch (i % 8) {
      case 0: return Doc::group_list(DocList{});
      case 1: return Doc::flat_list(DocList{});
      case 2: return Doc::indent_list(1 + i % 3, DocList{});
      case 3: return Doc::indent_break_of(1, Doc::Kind::Line, Doc::text(word));
      case 4: return Doc::group(Doc::concat_of());
      case 5: {
        Doc d = Doc::group_of(Doc::nil());
        d.add_to_group(Doc::text(word));
        return d;
      }
      case 6: {
        Doc d = Doc::text(word);
        d.push(Doc::literal("a copied literal text"));
        return d;
      }
      default: return Doc::concat_of(Doc::text(word), Doc::line(), Doc::text(std::string(word) + "!"));
    }
  };
  std::vector<Doc> kept;
  for (int i = 0; i < 40000; ++i) kept.push_back(build(i));
  for (int i = 0; i < 40000; ++i) {
    const Doc again = build(i);
    ASSERT_EQ(kept[static_cast<std::size_t>(i)], again) << i << "\n" << debug_doc(again);
    ASSERT_EQ(flat_info(kept[static_cast<std::size_t>(i)]).width, flat_info(again).width) << i;
  }
}

// Workers format with their caller's source.
TEST(DocSpans, WorkersSpanTheCallersSource) {
  const std::string source = "shared source";
  DocSourceScope scope(source);
  std::mutex mutex;
  std::vector<std::string_view> seen;
  std::vector<bool> spans;
  run_on_workers(4, [&] {
    Doc d = Doc::text(std::string_view(source).substr(7));
    std::lock_guard<std::mutex> lock(mutex);
    seen.push_back(doc_source());
    spans.push_back(inside(d.text_value(), source) && d.text_value() == "source");
  });
  ASSERT_FALSE(seen.empty());
  for (std::size_t i = 0; i < seen.size(); ++i) {
    EXPECT_EQ(seen[i].data(), source.data());
    EXPECT_TRUE(spans[i]);
  }
  EXPECT_EQ(doc_source().data(), source.data());
}

// A document handed to another thread is read there while the thread
// that made it goes on building: its element array grows (and moves)
// meanwhile, which must not disturb the reader.
TEST(DocSpans, ReadersOnOtherThreadsSurviveTheArenaGrowing) {
  std::promise<Doc> handed;
  std::future<Doc> received = handed.get_future();
  std::atomic<bool> finished{false};
  std::thread builder([&] {
    DocList parts;
    for (int i = 0; i < 2000; ++i) {
      parts.push_back(Doc::group_of(Doc::text("item" + std::to_string(i)), Doc::line(), Doc::literal(",")));
    }
    handed.set_value(Doc::concat(std::move(parts)));
    // Grows the array several times over while the other thread reads.
    std::vector<Doc> more;
    for (int i = 0; i < 160000; ++i) more.push_back(Doc::text("a longer text than fits an element"));
    finished.store(true);
  });
  Doc d = received.get();
  const std::string first = render_doc(d, opts(12));
  bool same = true;
  for (int i = 0; same && (i < 20 || !finished.load()); ++i) same = render_doc(d, opts(12)) == first;
  builder.join();
  EXPECT_TRUE(same);
  EXPECT_EQ(first.substr(0, 13), "item0 ,item1\n");
  EXPECT_EQ(render_doc(Doc(d), opts(12)), first);
}

}  // namespace
}  // namespace zarn_fmt
