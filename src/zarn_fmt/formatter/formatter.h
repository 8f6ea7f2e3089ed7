// The per-call formatting context. Every formatting rule is a free function
// taking it first (`const Formatter&`): it reads the source, the parse with
// its trivia store, the skip ranges and the options, and changes none.
#pragma once

#include "zarn_base/text_range.h"
#include "zarn_fmt/options.h"
#include "zarn_syntax/syntax/language.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_syntax/trivia.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <unordered_set>
#include <vector>

namespace zarn_fmt {

using zarn_base::TextRange;
using zarn_base::TextSize;
using zarn_syntax::SyntaxElement;
using zarn_syntax::SyntaxNode;
using zarn_syntax::SyntaxToken;
using zarn_syntax::TokenKind;

/// The ranges of the nodes that `zarn-fmt: skip` directives protect.
class SkipRanges {
 public:
  void insert(TextRange range) { set_.insert(key(range)); }
  bool contains(TextRange range) const { return !set_.empty() && set_.count(key(range)) != 0; }
  std::size_t size() const { return set_.size(); }
  bool empty() const { return set_.empty(); }
  /// The ranges in text order (for tests and debugging).
  std::vector<TextRange> sorted() const {
    std::vector<TextRange> out;
    out.reserve(set_.size());
    for (std::uint64_t k : set_) out.push_back(TextRange{static_cast<TextSize>(k >> 32), static_cast<TextSize>(k)});
    std::sort(out.begin(), out.end(), [](TextRange a, TextRange b) { return a.start != b.start ? a.start < b.start : a.end < b.end; });
    return out;
  }

 private:
  static std::uint64_t key(TextRange r) { return (std::uint64_t{r.start} << 32) | r.end; }
  std::unordered_set<std::uint64_t> set_;
};

struct Formatter {
  /// The text being formatted; the tree's offsets index into it.
  std::string_view source;
  /// Its parse (tree and trivia store).
  const zarn_syntax::Parse& parse;
  /// Filled before any rule runs.
  SkipRanges skip_ranges;
  const FormatOptions& options;

  const zarn_syntax::TriviaStore& trivia() const { return parse.trivia; }
  /// The node's exact range is protected by a skip directive (a node that
  /// merely lies inside or around a protected range is not).
  bool is_skipped(const SyntaxNode& node) const { return skip_ranges.contains(node.text_range()); }
};

}  // namespace zarn_fmt
