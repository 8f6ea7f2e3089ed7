/*
 * Builds Zarn sources in which one construct is repeated k times, so that the cost of a request
 * can be compared as k grows. Each builder depends on k alone and returns the main text, plus
 * linked modules for the import shape. The builders are reached through a table of names and
 * function pointers: a caller picks an entry, calls `make(k)`, and uses the texts directly or
 * joined by `fixture()`.
 */
#include "flat_corpus.h"

namespace zarn_bench {

namespace {

std::string numbered(std::string_view before, std::size_t i, std::string_view after) {
  return std::string(before) + std::to_string(i) + std::string(after);
}

FlatSource calls_of_one_function(std::size_t k) {
  FlatSource out{"fn f() {}\n", {}};
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("fn r", i, "() { f() }\n");
  return out;
}

FlatSource called_overloads(std::size_t k) {
  FlatSource out;
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("fn f", i, "(a) { 1 }\n");
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("f", i, "(1);\n");
  return out;
}

// Calls alternate between the two overloads by argument count: k = 3 gives `f(1)`, `f(1, 2)`,
// `f(1)`.
FlatSource uses_of_one_overloaded_name(std::size_t k) {
  FlatSource out{"fn f(a) { 1 }\nfn f(a, b) { 2 }\n", {}};
  for (std::size_t i = 0; i < k; ++i) out.main += (i % 2 == 0) ? "f(1);\n" : "f(1, 2);\n";
  return out;
}

FlatSource mutual_recursion(std::size_t k) {
  FlatSource out;
  for (std::size_t i = 0; i < k; ++i) {
    // The modulo closes the ring: for k = 3, f0 calls f1, f1 calls f2 and f2 calls f0. With k = 1
    // the function calls itself.
    out.main += numbered("fn f", i, "() { ") + numbered("f", (i + 1) % k, "() }\n");
  }
  return out;
}

FlatSource method_chain(std::size_t k) {
  FlatSource out{"let a = x", {}};
  for (std::size_t i = 0; i < k; ++i) out.main += "\n.f()";
  out.main += ";\n";
  return out;
}

FlatSource global_constant(std::size_t k) {
  FlatSource out{"const C = 1;\n", {}};
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("fn g", i, "() { global::C }\n");
  return out;
}

FlatSource imports_and_qualified_calls(std::size_t k) {
  FlatSource out;
  for (std::size_t i = 0; i < k; ++i) {
    // Import, alias, path and function share the number i: `mod0` is bound as `m0`, lives in
    // `/w/mod0.zarn` and is called as `m0::f0()`.
    out.main += numbered("import \"mod", i, "\" as ") + numbered("m", i, ";\n");
    // Functions of distinct names: equal declarations at equal offsets would
    // be one symbol of the workspace, every use naming all k of them.
    out.modules.emplace_back(numbered("/w/mod", i, ".zarn"), numbered("fn f", i, "() {}\nconst K = 1;\n"));
  }
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("m", i, "::") + numbered("f", i, "();\n");
  return out;
}

FlatSource fields_of_one_object(std::size_t k) {
  FlatSource out{"let o = #{", {}};
  // Every field ends in a comma, the last one too: k = 2 gives `#{ a0: 1, a1: 1, }`.
  for (std::size_t i = 0; i < k; ++i) out.main += numbered(" a", i, ": 1,");
  out.main += " };\n";
  for (std::size_t i = 0; i < k; ++i) out.main += numbered("o.a", i, ";\n");
  return out;
}

constexpr FlatShape shapes[] = {
    {"calls of one function", calls_of_one_function},
    {"called one-parameter functions", called_overloads},
    {"uses of one overloaded name", uses_of_one_overloaded_name},
    {"mutual recursion", mutual_recursion},
    {"method chain over lines", method_chain},
    {"global:: constant", global_constant},
    {"imports with qualified calls", imports_and_qualified_calls},
    {"fields of one object", fields_of_one_object},
};

}  // namespace

// A section header must start its own line, which works because the builders end every text with a
// newline.
std::string FlatSource::fixture() const {
  std::string out = "//- /w/main.zarn\n" + main;
  for (const auto& [path, text] : modules) out += "//- " + path + "\n" + text;
  return out;
}

// The table has static storage, so the returned span stays valid for the whole program.
std::span<const FlatShape> flat_shapes() { return shapes; }

}  // namespace zarn_bench
