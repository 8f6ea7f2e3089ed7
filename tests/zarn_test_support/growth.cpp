/*
 * Builds sources of growing size and checks that the counts a caller measures on them stay in
 * proportion. One check repeats the patterns of the table below at k and 2k levels, both closed
 * and unclosed; the other takes the benchmark's flat shapes at k and 4k repeats. Both keep going
 * after a count that is too high, so one run reports every such case. The counting function must
 * return its counts in the same order for both sizes, because they are paired by position.
 */
#include "zarn_test_support/growth.h"

#include "flat_corpus.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zarn_test_support {

namespace {

// Each row holds a name, the opening text, the innermost text and the closing text. The array size
// must follow the rows: an extra row without a larger size does not compile, and a size above the
// number of rows adds patterns with empty text.
constexpr std::array<GrowthPattern, 35> patterns{{
    {"block", "{", "a", "}"},
    {"if", "if a {", "a", "}"},
    {"if block condition", "if {", "a", "}"},
    {"if block condition, no space", "if{", "a", "}"},
    {"if block condition and block", "if {a} {", "a", "}"},
    {"else if", "if a {} else if b {", "a", "}"},
    {"else if, block conditions", "if {} else if {", "a", "}"},
    {"else chain", "if a {} else ", "{}", ""},
    {"while", "while a {", "a", "}"},
    {"while block condition", "while{", "a", "}"},
    {"loop", "loop {", "a", "}"},
    {"do", "do {", "a", "} while a"},
    {"for", "for x in a {", "a", "}"},
    {"for block iterable", "for in{", "a", "}"},
    {"for binding, block iterable", "for x in{", "a", "}"},
    {"switch", "switch a { _ => ", "a", " }"},
    {"switch block scrutinee", "switch { _ => ", "a", " }"},
    {"closure", "|x| ", "x", ""},
    {"closure block", "|x| {", "x", "}"},
    {"call", "f(", "a", ")"},
    {"index", "a[", "a", "]"},
    {"array", "[", "a", "]"},
    {"object map", "#{k: ", "a", "}"},
    {"interpolation", "`${", "a", "}`"},
    {"unary", "-", "a", ""},
    {"unary paren", "!(", "a", ")"},
    {"paren", "(", "a", ")"},
    {"binary", "a + ", "a", ""},
    {"binary paren", "a * (", "a", ")"},
    {"compound assign if", "x += if {", "a", "}"},
    {"let block", "let v = {", "a", "}"},
    {"fn", "fn f(p) {", "p", "}"},
    {"try", "try {", "a", "} catch (e) {}"},
    {"field chain", "a.", "b", ""},
    {"statements", "let v = a; v = v + 1; ", "", ""},
}};

}  // namespace

bool expect_linear_flat_growth(const std::function<GrowthCounts(const std::string&)>& counts,
                               std::size_t k, std::size_t slack) {
  bool ok = true;
  for (const zarn_bench::FlatShape& shape : zarn_bench::flat_shapes()) {
    // Only the main file of the shape is measured here.
    GrowthCounts small = counts(shape.make(k).main);
    GrowthCounts large = counts(shape.make(4 * k).main);
    EXPECT_EQ(small.size(), large.size());
    // The size check above does not stop the function, so the loop ends at the shorter list.
    for (std::size_t i = 0; i < small.size() && i < large.size(); ++i) {
      // Scaling by ten keeps the 4.6 limit in integers: with small 100 and slack 16, 476 passes
      // and 477 fails.
      if (10 * large[i].second <= 46 * small[i].second + 10 * slack) continue;
      ok = false;
      // A small count of zero prints a ratio of 0.0 to avoid dividing by it; such a count gets
      // here once the large one exceeds slack.
      ADD_FAILURE() << "`" << shape.name << "`, " << small[i].first << ": " << small[i].second
                    << " at " << k << ", " << large[i].second << " at " << 4 * k << " (ratio "
                    << (small[i].second == 0
                            ? 0.0
                            : static_cast<double>(large[i].second) /
                                  static_cast<double>(small[i].second))
                    << ")";
    }
  }
  return ok;
}

// The span points into the constant table, which lives as long as the program.
std::span<const GrowthPattern> growth_patterns() { return patterns; }

std::string growth_source(const GrowthPattern& pattern, std::size_t k, bool closed) {
  std::string out;
  out.reserve(k * (pattern.open.size() + pattern.close.size()) + pattern.inner.size());
  // For the paren pattern at k = 2 this gives `((a`, and `((a))` when closed.
  for (std::size_t i = 0; i < k; ++i) out += pattern.open;
  out += pattern.inner;
  if (closed) {
    for (std::size_t i = 0; i < k; ++i) out += pattern.close;
  }
  return out;
}

bool expect_linear_growth(const std::function<GrowthCounts(const std::string&)>& counts,
                          std::size_t k, std::size_t slack) {
  bool ok = true;
  for (const GrowthPattern& pattern : patterns) {
    // Patterns with an empty closing text produce the same source in both forms.
    for (bool closed : {false, true}) {
      GrowthCounts small = counts(growth_source(pattern, k, closed));
      GrowthCounts large = counts(growth_source(pattern, 2 * k, closed));
      EXPECT_EQ(small.size(), large.size());
      for (std::size_t i = 0; i < small.size() && i < large.size(); ++i) {
        // With small 100 and slack 16, a large count of 216 passes and 217 fails; slack also
        // absorbs fixed costs when counts are tiny.
        if (large[i].second <= 2 * small[i].second + slack) continue;
        ok = false;
        ADD_FAILURE() << "`" << pattern.name << "` " << (closed ? "closed" : "unclosed") << ", "
                      << small[i].first << ": " << small[i].second << " at " << k << " levels, "
                      << large[i].second << " at " << 2 * k;
      }
    }
  }
  return ok;
}

}  // namespace zarn_test_support
