// The typed syntax layer over a realistic file: every node cast to the
// enumerations and its main accessors called, as lowering does. The plain
// node walk is measured beside it to show what the views add.

#include <benchmark/benchmark.h>

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <type_traits>

#include "corpus.h"
#include "zarn_syntax/ast/ast.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

using namespace zarn_syntax;
using namespace zarn_syntax::ast;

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

#define ZARN_TOUCH(accessor) \
  if constexpr (requires { view.accessor(); }) sink(view.accessor());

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

void walk_typed(const SyntaxNode& root, Sink& sink) {
  auto visit = [&](const auto& view) { touch(view, sink); };
  for (const SyntaxNode& n : root.descendants()) {
    if (auto e = Expr::cast(n)) {
      e->visit(visit);
    } else if (auto item = Item::cast(n)) {
      item->visit([&](const auto& w) {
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
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * state.range(0));
}
BENCHMARK(BM_AstTypedWalk)->Arg(64 << 10)->Arg(1 << 20)->Unit(benchmark::kMillisecond);

void BM_AstNodeWalkBaseline(benchmark::State& state) {
  Parse parse = parse_text(zarn_bench::generate_source(static_cast<std::size_t>(state.range(0)), 1));
  SyntaxNode root = parse.root();
  std::size_t nodes = 0;
  for (auto _ : state) {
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

}  // namespace
