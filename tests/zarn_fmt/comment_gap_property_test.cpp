// No comment is ever lost: a line comment, a block comment, a pair of each
// and a blank line put into the gaps between tokens of every construct of
// the golden fixtures and of the generated corpus (interpolation bodies,
// empty ones included), under every option set, formatted whole and at
// every range owner around the insertion. The output keeps every comment
// (as text), keeps the significant tokens in order (`;` and `,` aside, and
// as a multiset when imports are sorted), parses without errors and is a
// fixed point.
//
// The gaps are sampled deterministically: every kind of gap (the node
// around it and the tokens on both sides) is tried at its first place, so
// every construct is covered without trying the full product; whole-file
// formatting runs under every option set, the range owners under one set
// per insertion, taken in turn.
#include "corpus.h"
#include "fmt_check.h"

#include "zarn_base/strings.h"
#include "zarn_fmt/formatter/format.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

namespace zarn_fmt::testing {
namespace {

std::vector<std::string> comment_texts(const zarn_syntax::Parse& parse) {
  std::vector<std::string> out;
  for (const auto& c : parse.trivia.comments()) {
    out.emplace_back(zarn_base::trim_white_space(zarn_base::slice(*parse.text, c.range)));
  }
  std::sort(out.begin(), out.end());
  return out;
}

std::vector<std::string> token_texts(const zarn_syntax::Parse& parse, bool as_multiset) {
  std::vector<std::string> out;
  for (const auto& t : zarn_syntax::significant_tokens(parse.root())) {
    auto k = t.kind().token_kind();
    if (k == TokenKind::Semicolon || k == TokenKind::Comma) continue;
    out.emplace_back(t.text());
  }
  if (as_multiset) std::sort(out.begin(), out.end());
  return out;
}

/// The sources: every golden fixture that parses, and a few generated
/// files.
std::vector<std::string> sources() {
  namespace fs = std::filesystem;
  std::vector<fs::path> paths;
  for (const auto& e : fs::recursive_directory_iterator(ZARN_TEST_DATA_DIR)) {
    if (e.path().extension() == ".zarn") paths.push_back(e.path());
  }
  std::sort(paths.begin(), paths.end());
  std::vector<std::string> out;
  for (const auto& p : paths) {
    std::string text = zarn_test_support::read_file(p.string());
    if (zarn_syntax::parse_text(text).errors.empty()) out.push_back(std::move(text));
  }
  for (std::uint64_t seed : {1u, 2u}) out.push_back(zarn_bench::generate_source(2 * 1024, seed));
  // Constructs the fixtures and the corpus may lack: empty interpolations,
  // every owner kind of the range search.
  out.push_back(
      "let a = `${}` + `x ${ } y ${z}`;\n"
      "fn g(a, b) {\n"
      "    do { a; } until a > b;\n"
      "    for (k, v) in #{p: 1, \"q\": [1, 2]} { continue; }\n"
      "    let h = |x, _| x.y?.z::w[0]?[1](2)!(3);\n"
      "    switch a { 1 | 2 => b, _ => { c } }\n"
      "    if a { b } else if c { d } else { e }\n"
      "    try { throw a; } catch (err) { return err; }\n"
      "}\n"
      "export g as h;\n");
  return out;
}

/// One insertion place: the offset after a significant token and its kind.
struct Gap {
  TextSize at;
  std::tuple<int, int, int> kind;  // the parent node, the tokens on both sides
};

std::vector<Gap> sampled_gaps(const std::string& text, std::map<std::tuple<int, int, int>, int>& seen) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  std::vector<SyntaxToken> tokens = zarn_syntax::significant_tokens(parse.root()).to_vector();
  std::vector<Gap> out;
  for (std::size_t i = 0; i < tokens.size(); ++i) {
    int left = static_cast<int>(tokens[i].kind().raw());
    int right = i + 1 < tokens.size() ? static_cast<int>(tokens[i + 1].kind().raw()) : -1;
    int p = static_cast<int>(tokens[i].parent().kind().raw());
    std::tuple<int, int, int> key{p, left, right};
    if (seen[key]++ >= 1) continue;
    out.push_back(Gap{tokens[i].text_range().end, key});
  }
  return out;
}

/// The range owners around [from, to): the nodes that hold it and may own a
/// request, each asked with its structural range.
std::vector<TextRange> owner_requests(const zarn_syntax::Parse& parse, TextSize from, TextSize to) {
  std::vector<TextRange> out;
  for (const SyntaxNode& n : parse.root().descendants()) {
    TextRange r = zarn_syntax::structural_range(n);
    if (r.start >= r.end || r.start > from || to > r.end) continue;
    if (out.empty() || out.back() != r) out.push_back(r);
  }
  return out;
}

/// Formats the owner of `request` in `text` and checks the edited text.
void check_range(const std::string& text, const zarn_syntax::Parse& in, TextRange request, const FormatOptions& options) {
  auto edit = format_range_parsed(in, request.start, request.end, options);
  if (!edit) return;
  ASSERT_LE(edit->range.end, text.size());
  std::string after = text;
  after.replace(edit->range.start, edit->range.len(), edit->replacement);
  zarn_syntax::Parse out = zarn_syntax::parse_text(after);
  SCOPED_TRACE(::testing::Message() << "range " << request.start << ".." << request.end << " gives:\n" << after);
  ASSERT_TRUE(out.errors.empty());
  EXPECT_EQ(comment_texts(in), comment_texts(out));
  bool sorted = options.import_sort_order != ImportSortOrder::Preserve;
  EXPECT_EQ(token_texts(in, sorted), token_texts(out, sorted));
  // The owner's new text, asked again, changes nothing more. (The edit
  // lies inside the owner's range; the owner's end moves by its growth.)
  Formatter f{text, in, collect_skip_ranges(in.root(), text), options};
  TextRange owner{0, static_cast<TextSize>(text.size())};
  if (auto o = find_nested_range_owner(f, in.root(), request.start, request.end, 0)) owner = o->range;
  ASSERT_LE(owner.start, edit->range.start);
  ASSERT_LE(edit->range.end, owner.end);
  auto delta = static_cast<std::int64_t>(edit->replacement.size()) - static_cast<std::int64_t>(edit->range.len());
  auto end = static_cast<TextSize>(static_cast<std::int64_t>(owner.end) + delta);
  auto again = format_range_parsed(out, owner.start, std::max(end, static_cast<TextSize>(owner.start + 1)), options);
  EXPECT_FALSE(again) << "not a fixed point: then " << again->range.start << ".." << again->range.end << " -> \""
                      << again->replacement << "\"";
}

TEST(CommentGapProperty, EveryGapOfEveryConstructUnderEveryOptionSet) {
  const std::string_view inserts[] = {
      " // c\n", " /* c */ ", " // a\n// b\n", " /* a */ /* b */ ", "\n\n",
  };
  std::map<std::tuple<int, int, int>, int> seen;
  std::size_t checked = 0;
  std::size_t ranges = 0;
  std::size_t turn = 0;
  for (const std::string& source : sources()) {
    // Every owner of the untouched source once.
    {
      zarn_syntax::Parse parse = zarn_syntax::parse_text(source);
      std::set<std::pair<TextSize, TextSize>> done;
      for (const SyntaxNode& n : parse.root().descendants()) {
        TextRange r = zarn_syntax::structural_range(n);
        if (r.start >= r.end || !done.insert({r.start, r.end}).second) continue;
        check_range(source, parse, r, FormatOptions{});
        if (::testing::Test::HasFailure()) return;
      }
    }
    for (const Gap& gap : sampled_gaps(source, seen)) {
      for (std::string_view ins : inserts) {
        std::string text = source;
        text.insert(gap.at, ins);
        zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
        if (!parse.errors.empty()) continue;
        SCOPED_TRACE(::testing::Message() << "inserted at " << gap.at << ":\n" << text);
        auto around = owner_requests(parse, gap.at, static_cast<TextSize>(gap.at + ins.size()));
        std::vector<FormatOptions> sets = property_option_sets();
        for (std::size_t k = 0; k < sets.size(); ++k) {
          SCOPED_TRACE(::testing::Message() << sets[k]);
          check_format(text, sets[k]);
          ++checked;
          if (k == turn % sets.size()) {
            for (TextRange r : around) {
              check_range(text, parse, r, sets[k]);
              ++ranges;
            }
          }
          if (::testing::Test::HasFailure()) return;
        }
        ++turn;
      }
    }
  }
  EXPECT_GT(checked, 1000u);
  EXPECT_GT(ranges, 1000u);
}

}  // namespace
}  // namespace zarn_fmt::testing
