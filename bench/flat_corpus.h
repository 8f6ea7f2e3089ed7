// Long flat files of one repeated line: the ordinary shapes of code on which
// a per-name query that walks the whole file turns a request quadratic.
// Shared by the benchmarks and the growth checks of the tests.
#pragma once

#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zarn_bench {

/// One file to open, under the path `/w/main.zarn`, and the modules it
/// imports, each `(path, text)`.
struct FlatSource {
  std::string main;
  std::vector<std::pair<std::string, std::string>> modules;

  /// The sources as a multi-file fixture (`//- /path` sections).
  std::string fixture() const;
};

struct FlatShape {
  std::string_view name;
  FlatSource (*make)(std::size_t k);
};

/// `fn f() {}` and k functions calling it; k one-parameter functions and a
/// call of each; k calls of one overloaded name; k mutually recursive functions; a method chain of k calls
/// over several lines; k functions reading `global::C`; k imports of linked
/// modules and a qualified call of each one's function; k fields of one object read
/// by name.
std::span<const FlatShape> flat_shapes();

}  // namespace zarn_bench
