// Hover topics of builtin operators, indexing and property access: a
// signature-like label, Markdown documentation and short notes, chosen by
// the operand types.
#pragma once

#include <cstdint>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>
#include <vector>

#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin::topics {

/// One hover topic, built fresh on every call.
struct BuiltinTopic {
  /// Signature-like first line, such as "array[index] -> any".
  std::string label;
  /// Markdown: summary, usage, examples and the reference link.
  std::string docs;
  /// One or two short notes.
  std::vector<std::string> notes;
  /// Topic id 0 to 31; related uses (the membership forms, equality,
  /// comparison, the numeric operators) share one id.
  std::uint8_t topic = 0;

  friend bool operator==(const BuiltinTopic&, const BuiltinTopic&) = default;
};

/// For debugging and tests: the id and the label.
std::ostream& operator<<(std::ostream& os, const BuiltinTopic& topic);

/// Indexing `receiver[index]`; `index` is null when its type is unknown.
std::optional<BuiltinTopic> builtin_indexer_topic(const zarn_hir::TypeRef& receiver,
                                                  const zarn_hir::TypeRef* index);

/// A unary operator applied to an operand of the given type (null: unknown).
std::optional<BuiltinTopic> builtin_unary_operator_topic(zarn_hir::UnaryOperator op,
                                                         const zarn_hir::TypeRef* operand);

/// A binary operator with its operand types (null: unknown).
std::optional<BuiltinTopic> builtin_binary_operator_topic(zarn_hir::BinaryOperator op,
                                                          const zarn_hir::TypeRef* left,
                                                          const zarn_hir::TypeRef* right);

/// `receiver.name`: `.tag` on a value that is not map-like, or any property
/// of a receiver that is itself an object or map type.
std::optional<BuiltinTopic> builtin_property_access_topic(const zarn_hir::TypeRef& receiver,
                                                          std::string_view name);

/// An assignment operator with the target's and the value's types (null:
/// unknown). Plain `=` has no topic.
std::optional<BuiltinTopic> builtin_assignment_operator_topic(zarn_hir::AssignOperator op,
                                                              const zarn_hir::TypeRef* target,
                                                              const zarn_hir::TypeRef* value);

}  // namespace zarn_db::builtin::topics
