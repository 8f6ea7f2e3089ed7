// Constant inputs of the builtin catalog: one table per builtin type, the
// global functions and the universal methods. Signatures are written as
// parameter list, arrow and return type ("(int, bool) -> int") and turned
// into typed signatures when a record is built.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>

namespace zarn_db::builtin::signatures::tables {

/// Longest example list of one callable or type.
inline constexpr std::size_t max_example_lines = 6;
/// Parameter name/description texts of one overload, alternating.
inline constexpr std::size_t max_param_texts = 6;

using ExampleLines = std::array<std::string_view, max_example_lines>;
using ParamTexts = std::array<std::string_view, max_param_texts>;

enum class RowKind : std::uint8_t {
  /// A callable with one summary and one signature.
  Single,
  /// The head of a callable with documented overloads; its `Overload` rows follow.
  Overloaded,
  /// One documented overload of the preceding `Overloaded` row.
  Overload,
};

/// One row of a callable table. Unused entries of the fixed-size arrays are
/// empty and end the list.
struct CallableRow {
  RowKind kind = RowKind::Single;
  std::string_view name;       // Single, Overloaded
  std::string_view signature;  // Single, Overload
  std::string_view summary;
  ParamTexts params{};  // Overload: name, description, name, description, ...
  ExampleLines examples{};
  std::string_view page;   // globals and universal methods only
  std::string_view entry;  // globals only: the name-index signature
};

constexpr CallableRow single(std::string_view name, std::string_view signature,
                             std::string_view summary, ExampleLines examples) {
  return CallableRow{RowKind::Single, name, signature, summary, {}, examples, {}, {}};
}

constexpr CallableRow overloaded(std::string_view name, std::string_view summary) {
  return CallableRow{RowKind::Overloaded, name, {}, summary, {}, {}, {}, {}};
}

constexpr CallableRow overload(std::string_view signature, std::string_view summary,
                               ParamTexts params, ExampleLines examples) {
  return CallableRow{RowKind::Overload, {}, signature, summary, params, examples, {}, {}};
}

/// The constant inputs of one builtin type.
struct TypeTable {
  std::string_view name;
  std::string_view summary;
  ExampleLines examples{};
  std::string_view page;
  std::span<const CallableRow> methods;
};

const TypeTable& int_table();
const TypeTable& float_table();
const TypeTable& char_table();
const TypeTable& string_table();
const TypeTable& array_table();
const TypeTable& map_table();
const TypeTable& blob_table();
const TypeTable& timestamp_table();
/// Shared by both range types; its `name` is "range".
const TypeTable& range_table();

/// The global functions in catalog order; Single and Overloaded rows carry
/// `page` and `entry`.
std::span<const CallableRow> global_function_rows();

/// The methods every value has: Single rows with `page`.
std::span<const CallableRow> universal_method_rows();

/// The non-empty prefix of a fixed-size text list.
template <std::size_t N>
constexpr std::span<const std::string_view> used(const std::array<std::string_view, N>& texts) {
  std::size_t n = 0;
  while (n < N && !texts[n].empty()) ++n;
  return std::span<const std::string_view>(texts.data(), n);
}

}  // namespace zarn_db::builtin::signatures::tables
