/*
 * Rewrites generated benchmark code by adding comments and blank lines just before each chosen
 * newline, so the original characters all stay in order.
 */
#include "zarn_test_support/commented_source.h"

#include "corpus.h"

namespace zarn_test_support {

std::string commented_source(std::size_t bytes, std::uint64_t variant, bool blank_runs) {
  const std::string generated = zarn_bench::generate_source(bytes, variant);
  std::string text;
  std::size_t line = 0;
  for (char ch : generated) {
    if (ch == '\n') {
      ++line;
      if (line % 5 == 0) text += " // note";
      // The original newline, appended below, ends this added comment line.
      if (line % 7 == 0) text += "\n/** doc */ /* two */";
      if (line % 11 == 0) text += blank_runs ? "\n\n" : "\n";
      if (blank_runs && line % 53 == 0) text += std::string(30, '\n');
    }
    text += ch;
  }
  return text;
}

}  // namespace zarn_test_support
