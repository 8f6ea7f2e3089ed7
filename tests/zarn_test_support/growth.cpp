#include "zarn_test_support/growth.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

namespace zarn_test_support {

namespace {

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

// The number with leading zeros to six digits, so that every repeat of a
// shape has the same length and the file grows exactly with k.
std::string padded(std::size_t i) {
  std::string digits = std::to_string(i);
  return std::string(digits.size() < 6 ? 6 - digits.size() : 0, '0') + digits;
}

std::string numbered(std::size_t k, std::string_view before, std::string_view between,
                     std::string_view after) {
  std::string out;
  for (std::size_t i = 0; i < k; ++i) {
    out += before;
    out += padded(i);
    out += between;
    out += padded(i);
    out += after;
  }
  return out;
}

// `fn f() {}` and k functions that each call it.
std::string calls_of_one_function(std::size_t k) {
  return "fn f() {}\n" + numbered(k, "fn r", "() { f() } // ", "\n");
}

// `const C = 1;` and k functions that each read `global::C`.
std::string global_uses(std::size_t k) {
  return "const C = 1;\n" + numbered(k, "fn g", "() { global::C } // ", "\n");
}

// k imports, then one qualified call through each alias.
std::string imports_with_qualified_uses(std::size_t k) {
  return numbered(k, "import \"mod", "\" as m", ";\n") + numbered(k, "m", "::f(); // ", "\n");
}

// `let a = x` and a method chain of k steps, one line each.
std::string method_chain(std::size_t k) {
  std::string out = "let x = 1;\nlet a = x";
  for (std::size_t i = 0; i < k; ++i) out += "\n    .f()";
  return out + ";\n";
}

// One object of k fields, then a read of each field.
std::string object_fields(std::size_t k) {
  return "let o = #{\n" + numbered(k, "    f", ": \"", "\",\n") + "};\n" +
         numbered(k, "o.f", "; // ", "\n");
}

// Two overloads of `f`, then k calls of each.
std::string overload_uses(std::size_t k) {
  return "fn f(a) { 1 }\nfn f(a, b) { 2 }\n" + numbered(k, "f(\"", "\");\nf(\"", "\", 2);\n");
}

// k functions, each calling the next; the last calls the first.
std::string mutual_recursion(std::size_t k) {
  std::string out;
  for (std::size_t i = 0; i < k; ++i) {
    out += "fn m" + padded(i) + "(x) { m" + padded((i + 1) % k) + "(x) }\n";
  }
  return out + "m000000(1);\n";
}

constexpr std::array<FlatShape, 7> shapes{{
    {"calls of one function", calls_of_one_function},
    {"global uses", global_uses},
    {"imports with qualified uses", imports_with_qualified_uses},
    {"method chain", method_chain},
    {"object fields", object_fields},
    {"uses of one overloaded name", overload_uses},
    {"mutual recursion", mutual_recursion},
}};

}  // namespace

std::span<const FlatShape> flat_shapes() { return shapes; }

bool expect_linear_flat_growth(const std::function<GrowthCounts(const std::string&)>& counts,
                               std::size_t k, std::size_t slack) {
  bool ok = true;
  for (const FlatShape& shape : shapes) {
    GrowthCounts small = counts(shape.source(k));
    GrowthCounts large = counts(shape.source(4 * k));
    EXPECT_EQ(small.size(), large.size());
    for (std::size_t i = 0; i < small.size() && i < large.size(); ++i) {
      if (large[i].second <= 4 * small[i].second + slack) continue;
      ok = false;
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

std::span<const GrowthPattern> growth_patterns() { return patterns; }

std::string growth_source(const GrowthPattern& pattern, std::size_t k, bool closed) {
  std::string out;
  out.reserve(k * (pattern.open.size() + pattern.close.size()) + pattern.inner.size());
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
    for (bool closed : {false, true}) {
      GrowthCounts small = counts(growth_source(pattern, k, closed));
      GrowthCounts large = counts(growth_source(pattern, 2 * k, closed));
      EXPECT_EQ(small.size(), large.size());
      for (std::size_t i = 0; i < small.size() && i < large.size(); ++i) {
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
