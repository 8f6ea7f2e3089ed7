// One-byte operator codes of lowered unary, binary and assignment
// expressions. Expression lowering records them; the builtin catalog and type
// inference read them. The numbering is fixed and is not the token order;
// the lists, with the token of each operator, are in operators.def.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zarn_hir {

/// A prefix operator with a meaning of its own: `+`, `-` and `!`.
enum class UnaryOperator : std::uint8_t {
#define ZARN_UNARY_OPERATOR(name, token) name,
#include "zarn_hir/operators.def"
};

/// An infix operator. Any other operator token has no code (23 is reserved
/// for it and never stored).
enum class BinaryOperator : std::uint8_t {
#define ZARN_BINARY_OPERATOR(name, token) name,
#include "zarn_hir/operators.def"
};

/// An assignment operator. A missing or unrecognised operator token has no
/// code (13 is reserved for it and never stored).
enum class AssignOperator : std::uint8_t {
#define ZARN_ASSIGN_OPERATOR(name, token) name,
#include "zarn_hir/operators.def"
};

inline constexpr std::size_t unary_operator_count = 0
#define ZARN_UNARY_OPERATOR(name, token) +1
#include "zarn_hir/operators.def"
    ;
inline constexpr std::size_t binary_operator_count = 0
#define ZARN_BINARY_OPERATOR(name, token) +1
#include "zarn_hir/operators.def"
    ;
inline constexpr std::size_t assign_operator_count = 0
#define ZARN_ASSIGN_OPERATOR(name, token) +1
#include "zarn_hir/operators.def"
    ;

static_assert(unary_operator_count == 3);
static_assert(binary_operator_count == 23);
static_assert(assign_operator_count == 13);

}  // namespace zarn_hir
