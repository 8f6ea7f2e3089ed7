// Properties over generated source and over fixtures with a comment or a
// blank line inserted into every gap between two tokens: formatting is a
// fixed point, keeps every comment and skipped statement, adds no syntax
// error and keeps the significant tokens (see fmt_check.h).
#include "corpus.h"
#include "fmt_check.h"

#include "zarn_fmt/formatter/format.h"

#include "zarn_syntax/syntax/ext.h"
#include "zarn_syntax/syntax/parse.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace zarn_fmt::testing {
namespace {

TEST(FormatProperties, GeneratedCorpusUnderEveryOptionSet) {
  std::vector<std::string> files = zarn_bench::generate_files(6, 24 * 1024, 11);
  files.push_back(zarn_bench::generate_source(96 * 1024, 3));
  for (const std::string& file : files) ASSERT_TRUE(zarn_syntax::parse_text(file).errors.empty());
  for (const FormatOptions& options : property_option_sets()) {
    SCOPED_TRACE(::testing::Message() << options);
    for (const std::string& file : files) {
      check_format(file, options);
      if (::testing::Test::HasFailure()) return;
    }
  }
}

constexpr std::string_view fixture = R"zarn(import "b" as b;
import "a" as a;

// zarn-fmt: skip
let   kept  =  1;
const limit = 10;
export let shared = 2;
export limit as max;

private fn T.method(x, _) {
    let y = x;
    return y;
}

fn main(a, b) {
    let total = 0;
    try {
        total = a;
    } catch (err) {
        throw err;
    }
    continue;
    break total;
    a;
}
)zarn";

TEST(FormatProperties, CommentOrBlankLineInEveryGap) {
  zarn_syntax::Parse parse = zarn_syntax::parse_text(fixture);
  ASSERT_TRUE(parse.errors.empty());
  std::vector<zarn_base::TextSize> gaps;
  for (const auto& t : zarn_syntax::significant_tokens(parse.root())) gaps.push_back(t.text_range().end);
  const std::string_view inserts[] = {" /* c */ ", " // c\n", "\n\n", "\n// own line\n\n"};
  for (const FormatOptions& options : property_option_sets()) {
    for (zarn_base::TextSize at : gaps) {
      for (std::string_view ins : inserts) {
        std::string text(fixture);
        text.insert(at, ins);
        SCOPED_TRACE(::testing::Message() << "insert " << at << ": " << text);
        check_format(text, options);
        if (::testing::Test::HasFailure()) return;
      }
    }
  }
}

// Every prefix of the fixture and random bytes: broken text comes back
// unchanged, text that parses keeps every invariant, nothing crashes.
TEST(FormatProperties, PrefixesAndRandomBytes) {
  FormatOptions options;
  for (std::size_t n = 0; n <= fixture.size(); ++n) {
    check_format(fixture.substr(0, n), options);
    auto range = format_range(fixture.substr(0, n), 0, static_cast<TextSize>(n), options);
    (void)range;
  }
  std::mt19937 rng(9);
  for (int i = 0; i < 200; ++i) {
    std::string bytes(rng() % 64, '\0');
    for (char& c : bytes) c = static_cast<char>(rng() % 256);
    check_format(bytes, options);
  }
}

// Carriage returns: the line breaks the layout writes are line feeds; a
// carriage return inside text that is kept as written stays.
TEST(FormatProperties, CarriageReturnLineEnds) {
  std::string text;
  for (char c : fixture) {
    if (c == '\n') text += '\r';
    text += c;
  }
  text += "let s = `a\r\n${x}`; /* block\r\n comment */\r\n";
  ASSERT_TRUE(zarn_syntax::parse_text(text).errors.empty());
  for (const FormatOptions& options : property_option_sets()) check_format(text, options);
}

}  // namespace
}  // namespace zarn_fmt::testing
