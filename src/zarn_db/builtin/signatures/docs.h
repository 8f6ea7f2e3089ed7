// Markdown documentation of builtin types, callables and operator topics,
// assembled from short constant inputs (summaries, example lines, parameter
// descriptions, reference page paths) and typed signatures.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_db::builtin::signatures::docs {

/// Base address of the language's reference book; page paths are relative
/// to it.
inline constexpr std::string_view reference_book_base = "https://zarn-lang.org/book/";

/// One documented parameter: its name and a one-sentence description.
struct ParamDoc {
  std::string_view name;
  std::string_view description;

  friend bool operator==(const ParamDoc&, const ParamDoc&) = default;
};

/// The constant documentation of one overload of a builtin method or global
/// function. The texts are borrowed from the catalog's static tables.
struct BuiltinCallableOverloadDoc {
  /// Parameter types (receiver excluded) and return type.
  zarn_hir::FunctionTypeRef signature;
  /// One sentence describing this overload.
  std::string_view summary;
  /// One entry per parameter of `signature`, in order.
  std::vector<ParamDoc> params;
  /// Lines of Zarn code or `//` comments; never empty in the catalog.
  std::vector<std::string_view> examples;
};

/// Summary, examples and the reference line naming the type.
std::string builtin_type_docs(std::string_view type_name, std::string_view summary,
                              std::span<const std::string_view> examples,
                              std::string_view reference);

/// Summary, usage, examples and reference of an operator or indexing topic.
std::string builtin_topic_docs(std::string_view summary, std::span<const std::string_view> usage,
                               std::span<const std::string_view> examples,
                               std::string_view reference);

/// A global function with one summary. Without example lines, two lines per
/// signature are generated.
std::string builtin_global_docs(std::string_view name,
                                std::span<const zarn_hir::FunctionTypeRef> signatures,
                                std::string_view summary,
                                std::span<const std::string_view> examples,
                                std::string_view reference);

/// A method with one summary; usage lines call it on the receiver example of
/// `receiver` (the receiver's type name).
std::string builtin_method_docs(std::string_view receiver, std::string_view name,
                                std::span<const zarn_hir::FunctionTypeRef> signatures,
                                std::string_view summary,
                                std::span<const std::string_view> examples,
                                std::string_view reference);

/// A global function documented overload by overload.
std::string builtin_global_overload_docs(std::string_view name, std::string_view summary,
                                         std::span<const BuiltinCallableOverloadDoc> overloads,
                                         std::string_view reference);

/// A method documented overload by overload.
std::string builtin_method_overload_docs(std::string_view receiver, std::string_view name,
                                         std::string_view summary,
                                         std::span<const BuiltinCallableOverloadDoc> overloads,
                                         std::string_view reference);

/// Summary, Usage (when any), Examples (when any) and Reference.
std::string render_callable_docs(std::string_view summary, std::vector<std::string> usage,
                                 std::vector<std::string> examples, std::string_view reference);

/// Summary, Usage, Overloads, Examples (each when not empty) and Reference.
std::string render_overloaded_callable_docs(std::string_view summary,
                                            std::vector<std::string> usage,
                                            std::vector<std::string> examples,
                                            std::vector<std::string> overload_sections,
                                            std::string_view reference);

/// The "### `usage`" section of one overload.
std::string render_overload_docs(const BuiltinCallableOverloadDoc& overload,
                                 std::string_view usage);

/// A call line with example arguments chosen by parameter type:
/// `receiver.name(args)` with a receiver, else `name(args)`.
std::string invocation(std::string_view name, std::span<const zarn_hir::TypeRef> params,
                       std::optional<std::string_view> receiver);

/// A call line whose arguments are the documented parameter names.
std::string invocation_from_param_docs(std::string_view name, std::span<const ParamDoc> params,
                                       std::optional<std::string> receiver);

/// The example receiver expression of a builtin type name; `value` for any
/// other name.
std::string receiver_example(std::string_view type_name);

/// An example argument expression of the given type.
std::string example_value_for_type(const zarn_hir::TypeRef& type);

/// The renderer's short label of a type: objects read "map", generic
/// applications lose their arguments.
std::string result_type_label(const zarn_hir::TypeRef& type);

/// The result comment of a generated example line.
std::string comment_for_result(const zarn_hir::TypeRef& ret,
                               std::optional<std::string_view> receiver);

}  // namespace zarn_db::builtin::signatures::docs
