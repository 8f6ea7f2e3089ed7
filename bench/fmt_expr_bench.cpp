// Expression formatting of long operator, call and field chains, which must
// stay linear in their length; each case builds the document and renders
// it. (Whole files are measured with the formatter's entry points.)
#include <benchmark/benchmark.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "zarn_fmt/formatter/layout/render.h"
#include "zarn_fmt/formatter/syntax/exprs.h"
#include "zarn_syntax/syntax/parse.h"

namespace {

namespace ast = zarn_syntax::ast;

// Times layout and rendering of one very long expression, with parsing kept outside the measured
// loop. Each benchmark repeats a link to build its source text, and `format_bench` parses that
// once, collects the expressions and formats them again on every iteration. With " + a" and a
// count of 2, the text is "a + a + a".
std::string chain(std::string_view head, std::string_view link, std::int64_t count) {
  std::string text(head);
  for (std::int64_t i = 0; i < count; ++i) text += link;
  return text;
}

/// The expressions that the top-level statements hold directly.
std::vector<ast::Expr> statement_exprs(const zarn_syntax::Parse& parse) {
  std::vector<ast::Expr> out;
  auto list = parse.root().first_child();
  if (!list) return out;
  for (zarn_syntax::SyntaxNode stmt : list->children()) {
    // Only a statement's direct children are cast, so a chain is collected once, without the
    // subexpressions nested inside it.
    for (zarn_syntax::SyntaxNode c : stmt.children()) {
      if (auto e = ast::Expr::cast(c)) out.push_back(*e);
    }
  }
  return out;
}

void format_bench(benchmark::State& state, const std::string& text) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(text);
  zarn_fmt::FormatOptions options;
  zarn_fmt::Formatter f{text, parse, {}, options};
  std::vector<ast::Expr> exprs = statement_exprs(parse);
  for (auto _ : state) {
    // Summing the rendered sizes gives the loop a result that depends on every expression;
    // throughput is still reported in source bytes.
    std::size_t bytes = 0;
    for (const ast::Expr& e : exprs) bytes += zarn_fmt::render_doc(zarn_fmt::format_expr_doc(f, e, 0), options).size();
    benchmark::DoNotOptimize(bytes);
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(text.size()));
}

void BM_FormatSumChain(benchmark::State& state) {
  format_bench(state, chain("a", " + a", state.range(0)));
  // N counts links, not bytes: 100,000 links of " + a" make 400,001 bytes of source.
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatSumChain)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_FormatCallChain(benchmark::State& state) {
  format_bench(state, chain("f()", ".f()", state.range(0)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatCallChain)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

void BM_FormatFieldChain(benchmark::State& state) {
  format_bench(state, chain("a", ".b", state.range(0)));
  state.SetComplexityN(state.range(0));
}
BENCHMARK(BM_FormatFieldChain)->Arg(10000)->Arg(100000)->Complexity(benchmark::oN)->Unit(benchmark::kMillisecond);

}  // namespace
