/*
 * Compares a test's output with a stored file, or overwrites that file when the environment asks
 * for it. On a mismatch both texts are split into lines, the common start and end are trimmed, and
 * what is left between them is printed as one changed region. Problems are reported as non-fatal
 * gtest failures, so the calling test goes on.
 */
#include "zarn_test_support/golden.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <vector>

namespace zarn_test_support {
namespace {

std::vector<std::string_view> split_lines(std::string_view text) {
  std::vector<std::string_view> lines;
  size_t start = 0;
  // A final newline adds no empty last line: "a\nb\n" and "a\nb" both give two lines.
  while (start < text.size()) {
    size_t nl = text.find('\n', start);
    if (nl == std::string_view::npos) nl = text.size();
    lines.push_back(text.substr(start, nl - start));
    start = nl + 1;
  }
  return lines;
}

// A short line diff: the first differing region with a little context.
std::string diff(std::string_view expected, std::string_view actual) {
  auto a = split_lines(expected);
  auto b = split_lines(actual);
  size_t prefix = 0;
  while (prefix < a.size() && prefix < b.size() && a[prefix] == b[prefix]) ++prefix;
  size_t suffix = 0;
  // The suffix may use only lines the prefix left over; otherwise repeated lines would be counted
  // twice and the sizes below would underflow.
  while (suffix < a.size() - prefix && suffix < b.size() - prefix &&
         a[a.size() - 1 - suffix] == b[b.size() - 1 - suffix])
    ++suffix;
  std::ostringstream out;
  size_t from = prefix >= 3 ? prefix - 3 : 0;
  out << "@@ line " << (from + 1) << " @@\n";
  for (size_t i = from; i < prefix; ++i) out << "  " << a[i] << "\n";
  for (size_t i = prefix; i < a.size() - suffix; ++i) out << "- " << a[i] << "\n";
  for (size_t i = prefix; i < b.size() - suffix; ++i) out << "+ " << b[i] << "\n";
  for (size_t i = a.size() - suffix, n = 0; i < a.size() && n < 3; ++i, ++n) out << "  " << a[i] << "\n";
  return out.str();
}

}  // namespace

bool updating_goldens() {
  const char* v = std::getenv("ZARN_UPDATE_GOLDEN");
  return v != nullptr && std::string_view(v) == "1";
}

std::string read_file(const std::string& path) {
  // Binary mode keeps line endings as stored, with no translation on platforms that have it.
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "cannot read " << path;
    return {};
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

void expect_golden(const std::string& path, std::string_view actual) {
  // Update mode returns before any comparison, so a differing text does not fail the test.
  if (updating_goldens()) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << actual;
    // Testing the stream after the write also catches a failed open, since writing to an unopened
    // stream leaves it in a failed state.
    if (!out) ADD_FAILURE() << "cannot write " << path;
    return;
  }
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    ADD_FAILURE() << "missing golden " << path << " (run with ZARN_UPDATE_GOLDEN=1)";
    return;
  }
  std::ostringstream ss;
  ss << in.rdbuf();
  std::string expected = ss.str();
  if (expected != actual) {
    ADD_FAILURE() << "golden mismatch: " << path << " (ZARN_UPDATE_GOLDEN=1 rewrites it)\n"
                  << diff(expected, actual);
  }
}

}  // namespace zarn_test_support
