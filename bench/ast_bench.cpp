// The typed syntax layer over a realistic file: every node cast to the
// enumerations and its main accessors called, as lowering does. The plain
// node walk is measured beside it to show what the views add, and the same
// walk asking the trivia store for the slot trivia of every list node shows
// what a formatter pays for its comments. The boundary queries are measured
// on one wide list with a boundary between every pair of elements.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>
#include <vector>

#include "corpus.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"
#include "zarn_syntax/trivia.h"

namespace {

using namespace zarn_syntax;
using namespace zarn_syntax::ast;

// Counts one hit for an accessor result that is present or true, and one per element of a returned
// range, so the whole walk ends in a number the benchmark can keep alive. An accessor with a new
// kind of result needs an overload here that accepts it. The non-template overloads win over the
// templates where both fit equally well.
struct Sink {
  std::size_t hits = 0;
  void operator()(const std::optional<SyntaxToken>& t) { hits += t ? 1 : 0; }
  void operator()(bool b) { hits += b ? 1 : 0; }
  void operator()(const std::optional<std::string>& s) { hits += s ? 1 : 0; }
  void operator()(const TokenChildren& tokens) {
    for (SyntaxToken t : tokens) {
      benchmark::DoNotOptimize(t);
      ++hits;
    }
  }
  template <class T>
  void operator()(const std::optional<T>& v) {
    hits += v ? 1 : 0;
  }
  template <class T>
  void operator()(const AstChildren<T>& views) {
    for (T v : views) {
      benchmark::DoNotOptimize(v);
      ++hits;
    }
  }
};

// Expands to a call only when the view has the accessor, so one list serves every view type. A
// renamed accessor drops out of the measurement without a compile error, so keep the list in step
// with the views. The semicolon belongs to the macro, which lets the uses stand side by side.
#define ZARN_TOUCH(accessor) \
  if constexpr (requires { view.accessor(); }) sink(view.accessor());

// The view type has to stay a template parameter: a missing accessor then just makes the requires
// test false, while with a concrete type it would be a compile error.
template <class W>
void touch(const W& view, Sink& sink) {
  ZARN_TOUCH(item_list) ZARN_TOUCH(is_private) ZARN_TOUCH(name_token) ZARN_TOUCH(this_type_name)
  ZARN_TOUCH(params) ZARN_TOUCH(body) ZARN_TOUCH(initializer) ZARN_TOUCH(value) ZARN_TOUCH(module)
  ZARN_TOUCH(alias) ZARN_TOUCH(target) ZARN_TOUCH(declaration) ZARN_TOUCH(catch_clause) ZARN_TOUCH(expr)
  ZARN_TOUCH(has_semicolon) ZARN_TOUCH(token) ZARN_TOUCH(items) ZARN_TOUCH(field_list)
  ZARN_TOUCH(condition) ZARN_TOUCH(then_branch) ZARN_TOUCH(else_branch) ZARN_TOUCH(scrutinee)
  ZARN_TOUCH(arm_list) ZARN_TOUCH(bindings) ZARN_TOUCH(iterable) ZARN_TOUCH(base) ZARN_TOUCH(segments)
  ZARN_TOUCH(part_list) ZARN_TOUCH(operator_token) ZARN_TOUCH(lhs) ZARN_TOUCH(rhs) ZARN_TOUCH(callee)
  ZARN_TOUCH(uses_caller_scope) ZARN_TOUCH(args) ZARN_TOUCH(receiver) ZARN_TOUCH(index)
}
#undef ZARN_TOUCH

// Tries the casts in order and stops at the first that fits, so a node is touched through one
// branch at most. Nodes that match none of them still cost all the failed casts, which is part of
// what is measured.
void walk_typed(const SyntaxNode& root, Sink& sink) {
  auto visit = [&](const auto& view) { touch(view, sink); };
  for (const SyntaxNode& n : root.descendants()) {
    if (auto e = Expr::cast(n)) {
      e->visit(visit);
    } else if (auto item = Item::cast(n)) {
      item->visit([&](const auto& w) {
        // A function item is touched as it is; the other item alternatives are enumerations
        // themselves and need a second visit to reach the concrete view.
        if constexpr (std::is_same_v<std::decay_t<decltype(w)>, FnItem>) {
          touch(w, sink);
        } else {
          w.visit(visit);
        }
      });
    } else if (auto part = StringPart::cast(n)) {
      part->visit(visit);
    } else if (auto list = BlockItemList::cast(n)) {
      touch(*list, sink);
    } else if (auto args = ArgList::cast(n)) {
      touch(*args, sink);
    } else if (auto param_list = ParamList::cast(n)) {
      touch(*param_list, sink);
    }
  }
}

void BM_AstTypedWalk(benchmark::State& state) {
  Parse parse = parse_text(zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1));
  SyntaxNode root = parse.root();
  std::size_t nodes = 0;
  // Counted once before the timed loop, as the typed walk has no node count of its own; the rate
  // below is nodes per second, not hits per second.
  for (const SyntaxNode& n : root.descendants()) {
    benchmark::DoNotOptimize(n);
    ++nodes;
  }
  for (auto _ : state) {
    Sink sink;
    walk_typed(root, sink);
    benchmark::DoNotOptimize(sink.hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  // Bytes are taken from the requested size. The generator stops after the first item that reaches
  // it, so the text is somewhat longer than this figure.
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AstTypedWalk)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

// Uses the same seed and sizes as the typed walk, so both run over the same tree and the
// difference in time is the cost of the views.
void BM_AstNodeWalkBaseline(benchmark::State& state) {
  Parse parse = parse_text(zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1));
  SyntaxNode root = parse.root();
  std::size_t nodes = 0;
  for (auto _ : state) {
    // Reset in each iteration so that after the loop it holds the nodes of one walk; without this
    // the multiplication by iterations below would count them twice over.
    nodes = 0;
    for (const SyntaxNode& n : root.descendants()) {
      benchmark::DoNotOptimize(n);
      ++nodes;
    }
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AstNodeWalkBaseline)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

/// The list kinds whose slots a formatter prints: statement lists,
/// argument, parameter, array, field, arm, pattern and string part lists.
bool is_list_kind(SyntaxKind kind) {
  constexpr SyntaxKind lists[] = {
      SyntaxKind::RootItemList,    SyntaxKind::BlockItemList,   SyntaxKind::InterpolationItemList,
      SyntaxKind::ArgList,         SyntaxKind::ParamList,       SyntaxKind::ClosureParamList,
      SyntaxKind::ArrayItemList,   SyntaxKind::ObjectFieldList, SyntaxKind::SwitchArmList,
      SyntaxKind::SwitchPatternList, SyntaxKind::StringPartList};
  for (SyntaxKind list : lists) {
    if (kind == list) return true;
  }
  return false;
}

// Runs the typed walk and then a second pass over the descendants for the trivia, so its time
// includes two traversals, not one.
void BM_AstTypedWalkWithOwnedTrivia(benchmark::State& state) {
  Parse parse = parse_text(zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1));
  SyntaxNode root = parse.root();
  std::size_t nodes = 0;
  for (const SyntaxNode& n : root.descendants()) {
    benchmark::DoNotOptimize(n);
    ++nodes;
  }
  for (auto _ : state) {
    Sink sink;
    walk_typed(root, sink);
    for (const SyntaxNode& n : root.descendants()) {
      auto kind = n.kind().syntax_kind();
      // The kind may be empty, so it is tested before it is dereferenced.
      if (!kind || !is_list_kind(*kind)) continue;
      OwnedTrivia owned = parse.trivia.owned_trivia(n);
      // Adding the sizes to the hits makes the result depend on the trivia that was looked up.
      sink.hits += owned.between.size() + (owned.leading.has_comments() ? 1 : 0);
    }
    benchmark::DoNotOptimize(sink.hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * nodes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AstTypedWalkWithOwnedTrivia)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

/// `let a = [x, /* c */ x, ...];` with `n` elements, and the boundaries
/// between every pair of neighbouring elements of its item list.
struct WideList {
  Parse parse;
  SyntaxNode list;
  std::vector<TriviaBoundary> boundaries;
};
WideList wide_list(std::size_t n) {
  std::string text = "let a = [";
  // Elements 0, 8, 16 and so on carry a line comment. Its newline is needed, or the comment would
  // swallow the elements after it. For n = 3 the text is let a = [x, // c, a new line, then x, x,
  // ];
  for (std::size_t i = 0; i < n; ++i) text += i % 8 == 0 ? "x, // c\n" : "x, ";
  text += "];\n";
  Parse parse = parse_text(text);
  SyntaxNode list = parse.root();
  for (const SyntaxNode& node : parse.root().descendants()) {
    if (node.kind() == SyntaxKind::ArrayItemList) {
      // Takes the first array list the walk meets; the text holds just one. Had none been found,
      // the list would still be the root.
      list = node;
      break;
    }
  }
  std::vector<SyntaxElement> elements;
  for (const SyntaxElement& e : list.children_with_tokens()) {
    // Direct children that are nodes or significant tokens become elements, so trivia never forms
    // the side of a boundary. The node test comes first because the token is dereferenced only
    // when the child is not a node.
    if (e.as_node() || is_significant_token(*e.as_token())) elements.push_back(e);
  }
  std::vector<TriviaBoundary> boundaries;
  // Writing the bound as i + 1 keeps an empty list from wrapping around; k elements give k - 1
  // boundaries.
  for (std::size_t i = 0; i + 1 < elements.size(); ++i) boundaries.push_back({elements[i], elements[i + 1]});
  return {std::move(parse), std::move(list), std::move(boundaries)};
}

void BM_TriviaBoundariesOfWideList(benchmark::State& state) {
  WideList wide = wide_list(static_cast<std::size_t>(state.range(0)));
  for (auto _ : state) {
    std::size_t hits = 0;
    // One query per boundary, then a single query that receives all boundaries at once. A cost
    // that grows with the list in either one shows when 1000 and 100000 elements are compared.
    for (const TriviaBoundary& b : wide.boundaries) {
      auto gap = wide.parse.trivia.trivia_for_boundary(wide.list, b);
      hits += gap && gap->has_comments() ? 1 : 0;
    }
    hits += wide.parse.trivia.node_has_unowned_comments_outside_boundaries(wide.list, wide.boundaries) ? 1 : 0;
    benchmark::DoNotOptimize(hits);
  }
  state.SetItemsProcessed(static_cast<std::int64_t>(state.iterations() * wide.boundaries.size()));
}
BENCHMARK(BM_TriviaBoundariesOfWideList)->Arg(1000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace
