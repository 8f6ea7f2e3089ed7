// The nested module paths a file writes, kept as a tree of names, against
// the plain reading: every prefix of at least two names of every qualified
// path, without its last name, in a set.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <set>
#include <string>
#include <vector>

#include "zarn_db/db/imports.h"
#include "zarn_hir/lower.h"
#include "zarn_hir/module_path.h"
#include "zarn_syntax/syntax/parse.h"

namespace zarn_db::db {
namespace {

using PathSet = std::set<std::vector<std::string>>;

zarn_hir::FileHir lower(const std::string& source) {
  return zarn_hir::lowering::lower_file(zarn_syntax::parse_text(source));
}

/// Every path record on its own, every prefix stored whole.
PathSet literal_paths(const zarn_hir::FileHir& hir) {
  PathSet out;
  for (const zarn_hir::PathExprInfo& path : hir.paths) {
    std::optional<std::vector<std::string>> parts = zarn_hir::qualified_path_parts(hir, path.expr);
    if (!parts) continue;
    for (std::size_t k = 2; k < parts->size(); ++k) {
      out.emplace(parts->begin(), parts->begin() + static_cast<std::ptrdiff_t>(k));
    }
  }
  return out;
}

/// Checks `used` against `expected`: each expected path is contained, the
/// counts and longest lengths agree, and no path one name longer or
/// shorter than an expected one is contained unless it is expected.
void expect_same(const UsedModulePaths& used, const PathSet& expected, const std::string& source) {
  std::size_t longest = 0;
  std::set<std::string> names;
  for (const auto& path : expected) {
    EXPECT_TRUE(used.contains(path)) << source;
    longest = std::max(longest, path.size());
    names.insert(path.begin(), path.end());
  }
  names.insert("zz");
  EXPECT_EQ(used.count(), expected.size()) << source;
  EXPECT_EQ(used.longest(), longest) << source;
  for (const auto& path : expected) {
    std::vector<std::string> shorter(path.begin(), path.end() - 1);
    EXPECT_EQ(used.contains(shorter), expected.contains(shorter)) << source;
    for (const std::string& name : names) {
      std::vector<std::string> longer = path;
      longer.push_back(name);
      EXPECT_EQ(used.contains(longer), expected.contains(longer)) << source;
      std::vector<std::string> swapped = path;
      swapped.back() = name;
      EXPECT_EQ(used.contains(swapped), expected.contains(swapped)) << source;
    }
  }
}

TEST(UsedModulePaths, WrittenPathsAndTheirPrefixes) {
  struct Case {
    const char* source;
    PathSet expected;
  };
  const Case cases[] = {
      {"a::b;", {}},
      {"a::b::c;", {{"a", "b"}}},
      {"a::b::c::d;\na::x::y;", {{"a", "b"}, {"a", "b", "c"}, {"a", "x"}}},
      {"global::a::b::c;", {{"a", "b"}}},
      {"(a::b)::c::d;", {{"a", "b"}, {"a", "b", "c"}}},
      {"((a::b::c))::d;", {{"a", "b"}, {"a", "b", "c"}}},
      {"(((m::a)::b)::c)::d;", {{"m", "a"}, {"m", "a", "b"}, {"m", "a", "b", "c"}}},
      // Not module paths: a field, a call or an index between the names.
      {"a.b::c::d;\nf()::c::d;\na[0]::c::d;", {}},
      // Broken paths keep the names they have.
      {"a::b::c::;\nx::::y;", {{"a", "b"}}},
  };
  for (const Case& c : cases) {
    zarn_hir::FileHir hir = lower(c.source);
    EXPECT_EQ(literal_paths(hir), c.expected) << c.source;
    expect_same(used_nested_module_paths(hir), c.expected, c.source);
  }
}

/// A random file of statements holding qualified paths over few names
/// (so that prefixes are shared), with parenthesised bases, `global`,
/// other expressions in the chain and broken pieces.
std::string random_file(std::mt19937& rng) {
  static const char* const names[] = {"a", "b", "c", "m"};
  static const char* const breaks[] = {"::", ".", "()", "[0]", " + ", "::::", "(", ")", ";"};
  auto pick = [&](std::size_t n) { return static_cast<std::size_t>(rng() % n); };
  std::string text;
  for (std::size_t statement = pick(8) + 1; statement-- > 0;) {
    if (pick(5) == 0) text += "global";
    else text += names[pick(4)];
    for (std::size_t step = pick(9); step-- > 0;) {
      switch (pick(8)) {
        case 0: text = text.substr(0, text.rfind('\n') + 1) + "(" + text.substr(text.rfind('\n') + 1) + ")"; break;
        case 1: text += breaks[pick(std::size(breaks))]; break;
        default: text += std::string("::") + names[pick(4)]; break;
      }
    }
    text += ";\n";
  }
  return text;
}

TEST(UsedModulePaths, MatchesThePlainReadingOnGeneratedFiles) {
  std::mt19937 rng(20261212);
  for (int round = 0; round < 3000; ++round) {
    const std::string source = random_file(rng);
    zarn_hir::FileHir hir = lower(source);
    expect_same(used_nested_module_paths(hir), literal_paths(hir), source);
    if (::testing::Test::HasFailure()) break;
  }
}

TEST(UsedModulePaths, SizeGrowsLinearlyWithThePathLength) {
  // One long path, and the same names as a chain of parenthesised paths:
  // k and 2k names give about k and 2k nodes.
  auto long_path = [](std::size_t k) {
    std::string text = "m";
    for (std::size_t i = 0; i < k; ++i) text += "::s" + std::to_string(i % 7);
    return text + ";";
  };
  auto paren_chain = [](std::size_t k) {
    std::string text = std::string(k, '(') + "m";
    for (std::size_t i = 0; i < k; ++i) text += "::s" + std::to_string(i % 7) + ")";
    return text + "::end;";
  };
  struct Shape {
    const char* name;
    std::string (*make)(std::size_t);
    std::size_t k;  // the parenthesised chain stays within the parser's nesting limit
  };
  const Shape shapes[] = {{"long path", +long_path, 4000}, {"parenthesised chain", +paren_chain, 300}};
  for (const Shape& shape : shapes) {
    for (std::size_t k : {shape.k, 2 * shape.k}) {
      UsedModulePaths used = used_nested_module_paths(lower(shape.make(k)));
      // `m::s0::…` up to the last name: k - 1 nested paths (k in the chain,
      // whose last name is `end`), each one name longer than the last.
      const std::size_t nested = shape.make == +paren_chain ? k : k - 1;
      EXPECT_EQ(used.longest(), nested + 1) << shape.name << " " << k;
      EXPECT_EQ(used.count(), nested) << shape.name << " " << k;
      EXPECT_LE(used.size(), k + 2) << shape.name << " " << k;
    }
  }
}

}  // namespace
}  // namespace zarn_db::db
