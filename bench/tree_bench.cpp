// Building and walking a large lossless tree (a balanced tree of nodes
// with eight children each, the leaves being short tokens), and the trivia
// store over a parsed file with many comments.
#include "corpus.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_syntax/trivia.h"
#include "zarn_tree/green.h"
#include "zarn_tree/red.h"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

namespace {

using namespace zarn_tree;

// The kinds are the raw numbers themselves, so both conversions hand their argument back and
// `build_tree` can number its nodes freely without an enum to match.
struct BenchLang {
  using Kind = RawKind;
  static Kind kind_from_raw(RawKind raw) { return raw; }
  static RawKind kind_to_raw(Kind kind) { return kind; }
};
using Node = SyntaxNode<BenchLang>;

// Also fixes the depth: 1 << 20 leaves shrink to 131072, 16384, 2048, 256, 32, 4 and then 1
// element, so the tree has seven levels of nodes and its root has four children.
constexpr std::size_t fanout = 8;

/// A tree over `tokens` leaves ("ab", " ", "c;" in turn), grouped bottom-up
/// eight at a time.
GreenNode build_tree(std::size_t tokens) {
  static const char* const texts[] = {"ab", " ", "c;"};
  std::vector<GreenElement> level;
  level.reserve(tokens);
  for (std::size_t i = 0; i < tokens; ++i) {
    // Kind and text share the index, so each text keeps its own kind: 0 for "ab", 1 for " " and 2
    // for "c;".
    level.emplace_back(GreenToken::make(static_cast<RawKind>(i % 3), texts[i % 3]));
  }
  // Node kinds start well above the token kinds 0 to 2 and rise by one per level.
  RawKind kind = 100;
  // Needs at least two tokens: the loop is what wraps leaves in nodes, and with a single token it
  // would not run, leaving no node to return.
  while (level.size() > 1) {
    std::vector<GreenElement> next;
    next.reserve(level.size() / fanout + 1);
    for (std::size_t i = 0; i < level.size(); i += fanout) {
      std::size_t end = std::min(level.size(), i + fanout);
      // The elements are moved out of `level`, which is not read again before `next` replaces it.
      // The last group may be shorter: 17 elements give groups of 8, 8 and 1.
      std::vector<GreenElement> group(std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(i)),
                                      std::make_move_iterator(level.begin() + static_cast<std::ptrdiff_t>(end)));
      next.emplace_back(GreenNode::make(kind, std::move(group)));
    }
    level = std::move(next);
    ++kind;
  }
  return *level.front().as_node();
}

void BM_TreeBuild(benchmark::State& state) {
  auto tokens = static_cast<std::size_t>(state.range(0));
  for (auto _ : state) {
    // The root dies at the end of each iteration, so the time covers freeing the tree as well as
    // making its tokens and nodes.
    GreenNode root = build_tree(tokens);
    benchmark::DoNotOptimize(root.text_len());
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeBuild)->Arg(1 << 20);

void BM_TreeWalkWithTokens(benchmark::State& state) {
  // Built before the loop, so only the walk is timed. The walk also meets inner nodes, about one
  // for every seven tokens, but the item count is in tokens.
  Node root = Node::new_root(build_tree(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::uint64_t sum = 0;
    for (const auto& e : root.descendants_with_tokens()) sum += e.text_range().end;
    benchmark::DoNotOptimize(sum);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeWalkWithTokens)->Arg(1 << 20);

void BM_TreeNextTokenChain(benchmark::State& state) {
  Node root = Node::new_root(build_tree(static_cast<std::size_t>(state.range(0))));
  for (auto _ : state) {
    std::size_t count = 0;
    // Goes from leaf to leaf instead of walking down from the root; after every eighth leaf the
    // next one lies under a different parent.
    for (auto t = root.first_token(); t; t = t->next_token()) ++count;
    benchmark::DoNotOptimize(count);
  }
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeNextTokenChain)->Arg(1 << 20);

void BM_TreeText(benchmark::State& state) {
  Node root = Node::new_root(build_tree(static_cast<std::size_t>(state.range(0))));
  // Three tokens make five bytes, so 1 << 20 tokens give a text of 1747627 bytes; the rate is
  // still reported in tokens.
  for (auto _ : state) benchmark::DoNotOptimize(root.text());
  state.SetItemsProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TreeText)->Arg(1 << 20);

/// Generated source with a comment at the end of every third line.
std::string commented_source(std::size_t bytes) {
  std::string generated = zarn_bench::generate_source(bytes, 7);
  std::string text;
  std::size_t line = 0;
  for (char ch : generated) {
    if (ch == '\n' && ++line % 3 == 0) text += " // note";
    text += ch;
  }
  return text;
}

void BM_TriviaStoreBuild(benchmark::State& state) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(commented_source(static_cast<std::size_t>(state.range(0))));
  zarn_syntax::SyntaxNode root = parse.root();
  for (auto _ : state) {
    // Parsing is done before the loop; each iteration builds and drops a separate store over the
    // same text and tree.
    zarn_syntax::TriviaStore store(*parse.text, root);
    benchmark::DoNotOptimize(store.comments().size());
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriviaStoreBuild)->Arg(1 << 20);

// The slot trivia of every node, as a formatter asks for them.
void BM_TriviaOwnedForEveryNode(benchmark::State& state) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(commented_source(static_cast<std::size_t>(state.range(0))));
  zarn_syntax::SyntaxNode root = parse.root();
  for (auto _ : state) {
    std::size_t comments = 0;
    for (const zarn_syntax::SyntaxNode& node : root.descendants()) {
      zarn_syntax::OwnedTrivia owned = parse.trivia.owned_trivia(node);
      // Summing over the gaps gives the loop a result that depends on the lookups, so they cannot
      // be dropped as unused.
      for (const zarn_syntax::GapTrivia& gap : owned.between) comments += gap.same_line_comments.size();
    }
    benchmark::DoNotOptimize(comments);
  }
  state.SetBytesProcessed(state.iterations() * state.range(0));
}
BENCHMARK(BM_TriviaOwnedForEveryNode)->Arg(1 << 20);

}  // namespace
