// Hover, signature help, inlay hints, folding and semantic tokens on broken
// text, long operator chains and nesting at the parser's limit: every
// question gets an answer (possibly none) and nothing reads out of range.
#include "zarn_ide/folding.h"
#include "zarn_ide/hints/inlay_hints.h"
#include "zarn_ide/hints/signature_help.h"
#include "zarn_ide/hover.h"
#include "zarn_ide/syntax_highlighting.h"

#include "corpus.h"
#include "ide_fixture.h"
#include "zarn_syntax/parser/parser.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

namespace zarn_ide {
namespace {

using testing::IdeWorkspace;

// Asks every feature; the per-offset ones at every `step`-th byte and at
// the end of the text.
void ask_everything(const std::string& source, std::size_t step) {
  std::string text = source;
  std::replace(text.begin(), text.end(), '$', ' ');  // no fixture markers
  const IdeWorkspace ws(text);
  const auto file = ws.file();
  const Analysis analysis = ws.analysis();
  const auto& snapshot = analysis.snapshot();
  for (std::size_t offset = 0; offset <= text.size(); offset += step) {
    const auto at = static_cast<std::uint32_t>(offset);
    (void)hover::hover(snapshot, file, at);
    if (const auto help = hints::signature_help::signature_help(snapshot, file, at)) {
      EXPECT_FALSE(help->signatures.empty());
      EXPECT_LT(help->active_signature, help->signatures.size());
    }
  }
  (void)hover::hover(snapshot, file, static_cast<std::uint32_t>(text.size()) + 10);
  for (const InlayHint& hint : hints::inlay_hints::inlay_hints(snapshot, file)) EXPECT_LE(hint.offset, text.size());
  for (const FoldingRange& range : folding_ranges(snapshot, file)) EXPECT_LE(range.end, text.size());
  for (const SemanticToken& token : navigation::semantic_tokens::semantic_tokens(snapshot, file)) {
    EXPECT_LE(token.range.end, text.size());
  }
}

TEST(IdeFeaturesRobustness, BrokenGeneratedCode) {
  for (std::uint64_t seed = 1; seed <= 3; ++seed) {
    SCOPED_TRACE(seed);
    std::string source = zarn_bench::generate_source(6 << 10, seed);
    for (std::size_t i = seed; i < source.size(); i += 41) source[i] = "{(\"`/\n[]|#;:.,!"[i % 15];
    ask_everything(source, 3);
  }
}

TEST(IdeFeaturesRobustness, InvalidUtf8AndStrayBytes) {
  std::string source = "let a = \"\xff\xfe\"; fn f(\x80, b) { a.\xc3(1, \x01 }\n`${ f(1,, \xe2\x82 }`";
  ask_everything(source, 1);
}

TEST(IdeFeaturesRobustness, LongOperatorChainAndDeepNesting) {
  std::string chain = "let x = 1";
  for (int i = 0; i < 100000; ++i) chain += " + x";
  chain += ";";
  ask_everything(chain, 99991);

  const std::size_t depth = zarn_syntax::parser::max_nesting_depth;
  std::string calls = "fn f(a, b) { a }\nf(";
  for (std::size_t i = 0; i < depth; ++i) calls += "f(1, ";
  calls += "2";
  ask_everything(calls, 97);

  std::string blocks;
  for (std::size_t i = 0; i < depth; ++i) blocks += "if x { let y = |a| [a, ";
  ask_everything(blocks, 101);
}

}  // namespace
}  // namespace zarn_ide
