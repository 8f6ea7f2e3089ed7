// Constant inputs of the builtin catalog: one table per builtin type, the
// global functions and the universal methods. Signatures are written as
// parameter list, arrow and return type ("(int, bool) -> int"); the compiler
// turns each text into signature data while it builds the tables, so the
// catalog never parses a signature and a text outside the notation does not
// compile.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <string_view>
#include <utility>

namespace zarn_db::builtin::signatures::tables {

/// The types that occur in builtin signatures; no other type does.
enum class SignatureType : std::uint8_t {
  Int,
  Float,
  Decimal,
  Bool,
  String,
  Char,
  Blob,
  Timestamp,
  FnPtr,
  Unit,
  Range,
  RangeInclusive,
  Any,
  Dynamic,
  ArrayInt,
  ArrayBool,
  ArrayChar,
  ArrayString,
  ArrayBlob,
  ArrayAny,
  ArrayArrayAny,
  MapStringAny,
  IntOrFloat,
  AnyOrUnit,
  CharOrUnit,
};

/// Longest parameter list of a builtin signature.
inline constexpr std::size_t max_signature_params = 3;

/// One signature as constant data.
struct Signature {
  std::array<SignatureType, max_signature_params> params{};
  std::size_t param_count = 0;
  SignatureType ret = SignatureType::Unit;

  friend constexpr bool operator==(const Signature&, const Signature&) = default;
};

namespace detail {

/// Deliberately not constexpr: reaching it while a table is compiled stops
/// the build, which is how a signature text outside the notation is reported.
void signature_text_outside_the_notation();

consteval SignatureType signature_type(std::string_view text) {
  constexpr std::pair<std::string_view, SignatureType> names[] = {
      {"int", SignatureType::Int},
      {"float", SignatureType::Float},
      {"decimal", SignatureType::Decimal},
      {"bool", SignatureType::Bool},
      {"string", SignatureType::String},
      {"char", SignatureType::Char},
      {"blob", SignatureType::Blob},
      {"timestamp", SignatureType::Timestamp},
      {"Fn", SignatureType::FnPtr},
      {"()", SignatureType::Unit},
      {"range", SignatureType::Range},
      {"range=", SignatureType::RangeInclusive},
      {"any", SignatureType::Any},
      {"Dynamic", SignatureType::Dynamic},
      {"array<int>", SignatureType::ArrayInt},
      {"array<bool>", SignatureType::ArrayBool},
      {"array<char>", SignatureType::ArrayChar},
      {"array<string>", SignatureType::ArrayString},
      {"array<blob>", SignatureType::ArrayBlob},
      {"array<any>", SignatureType::ArrayAny},
      {"array<array<any>>", SignatureType::ArrayArrayAny},
      {"map<string, any>", SignatureType::MapStringAny},
      {"int | float", SignatureType::IntOrFloat},
      {"any | ()", SignatureType::AnyOrUnit},
      {"char | ()", SignatureType::CharOrUnit},
  };
  for (const auto& [name, type] : names) {
    if (name == text) return type;
  }
  signature_text_outside_the_notation();
  return SignatureType::Unit;
}

}  // namespace detail

/// The signature written as "(params) -> ret", parameters separated by ", "
/// outside angle brackets.
consteval Signature signature(std::string_view text) {
  constexpr std::string_view arrow = ") -> ";
  const std::size_t close = text.find(arrow);
  if (text.empty() || text.front() != '(' || close == std::string_view::npos) {
    detail::signature_text_outside_the_notation();
  }
  Signature out;
  out.ret = detail::signature_type(text.substr(close + arrow.size()));
  const std::string_view params = text.substr(1, close - 1);
  std::size_t start = 0;
  int depth = 0;
  for (std::size_t i = 0; i <= params.size() && !params.empty(); ++i) {
    if (i < params.size() && params[i] == '<') ++depth;
    if (i < params.size() && params[i] == '>') --depth;
    if (i < params.size() && (params[i] != ',' || depth != 0)) continue;
    if (out.param_count == max_signature_params) detail::signature_text_outside_the_notation();
    out.params[out.param_count++] = detail::signature_type(params.substr(start, i - start));
    start = i + 2;  // past ", "
  }
  return out;
}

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
  std::string_view name;  // Single, Overloaded
  Signature signature;    // Single, Overload
  std::string_view summary;
  ParamTexts params{};  // Overload: name, description, name, description, ...
  ExampleLines examples{};
  std::string_view page;  // globals and universal methods only
  Signature entry;        // globals only: the name-index signature
};

consteval CallableRow single(std::string_view name, std::string_view signature_text,
                             std::string_view summary, ExampleLines examples) {
  return CallableRow{RowKind::Single, name, signature(signature_text), summary, {}, examples, {}, {}};
}

consteval CallableRow overloaded(std::string_view name, std::string_view summary) {
  return CallableRow{RowKind::Overloaded, name, {}, summary, {}, {}, {}, {}};
}

consteval CallableRow overload(std::string_view signature_text, std::string_view summary,
                               ParamTexts params, ExampleLines examples) {
  return CallableRow{
      RowKind::Overload, {}, signature(signature_text), summary, params, examples, {}, {}};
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
