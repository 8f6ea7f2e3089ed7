// The builtin meaning of an index expression, a binary operator or a compound
// assignment, computed from the variants of the operand types alone, and the
// "may this value be of kind X" predicates shared with hover and inference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <ostream>
#include <string_view>

#include "zarn_hir/operators.h"
#include "zarn_hir/ty.h"

namespace zarn_db::builtin::semantic_keys {

/// The builtin meaning of one use; tags 0 to 38 in declaration order.
enum class BuiltinSemanticKey : std::uint8_t {
#define ZARN_BUILTIN_SEMANTIC_KEY(name, topic) name,
#include "zarn_db/builtin/semantic_keys.def"
};

inline constexpr std::size_t builtin_semantic_key_count = 0
#define ZARN_BUILTIN_SEMANTIC_KEY(name, topic) +1
#include "zarn_db/builtin/semantic_keys.def"
    ;
static_assert(builtin_semantic_key_count == 39);

/// The variant name, e.g. "ArrayIndex".
std::string_view key_name(BuiltinSemanticKey key) noexcept;
/// For debugging and tests: the variant name.
std::ostream& operator<<(std::ostream& os, BuiltinSemanticKey key);

// Each predicate removes nullable wrappers, then tests the variant; a union
// or ambiguous type passes when any member does. Unknown, any, never,
// Dynamic, named and generic types pass none.
bool type_may_be_int(const zarn_hir::TypeRef& type) noexcept;
bool type_may_be_blob(const zarn_hir::TypeRef& type) noexcept;
bool type_may_be_bool(const zarn_hir::TypeRef& type) noexcept;
bool type_may_be_array(const zarn_hir::TypeRef& type) noexcept;
/// Exclusive or inclusive range.
bool type_may_be_range(const zarn_hir::TypeRef& type) noexcept;
/// int, float or decimal.
bool type_may_be_numeric(const zarn_hir::TypeRef& type) noexcept;
/// string or char.
bool type_may_be_stringy(const zarn_hir::TypeRef& type) noexcept;
/// Object or map.
bool type_may_be_map_like(const zarn_hir::TypeRef& type) noexcept;
/// int, float, decimal, string, char, blob, object, array or map.
bool is_operator_topic_type(const zarn_hir::TypeRef& type) noexcept;

/// The `Contains...` key of the right-hand side of `in`, by its own variant
/// (a union gives its first member with a key; nullable gives none).
std::optional<BuiltinSemanticKey> contains_semantic_key(const zarn_hir::TypeRef& type) noexcept;

/// Indexing `receiver[index]`; `index` is null when its type is unknown.
std::optional<BuiltinSemanticKey> builtin_index_semantic_key(
    const zarn_hir::TypeRef& receiver, const zarn_hir::TypeRef* index) noexcept;

/// A binary operator with its operand types (null when unknown).
std::optional<BuiltinSemanticKey> builtin_binary_semantic_key(
    zarn_hir::BinaryOperator op, const zarn_hir::TypeRef* left,
    const zarn_hir::TypeRef* right) noexcept;

/// An assignment operator with the target's and the value's types (null
/// when unknown). Plain `=` has no key.
std::optional<BuiltinSemanticKey> builtin_assignment_semantic_key(
    zarn_hir::AssignOperator op, const zarn_hir::TypeRef* target,
    const zarn_hir::TypeRef* value) noexcept;

}  // namespace zarn_db::builtin::semantic_keys
