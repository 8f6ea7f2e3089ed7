// One-byte operator codes of lowered unary, binary and assignment
// expressions. Expression lowering records them; the builtin catalog and type
// inference read them. The numbering is fixed and is not the token order.
#pragma once

#include <cstdint>

namespace zarn_hir {

/// A prefix operator with a meaning of its own: `+`, `-` and `!`.
enum class UnaryOperator : std::uint8_t {
  Plus = 0,   ///< `+`
  Minus = 1,  ///< `-`
  Not = 2,    ///< `!`
};

/// An infix operator. Any other operator token has no code (23 is reserved
/// for it and never stored).
enum class BinaryOperator : std::uint8_t {
  Or = 0,               ///< `||`
  BitOr = 1,            ///< `|`
  BitXor = 2,           ///< `^`
  And = 3,              ///< `&&`
  BitAnd = 4,           ///< `&`
  Eq = 5,               ///< `==`
  NotEq = 6,            ///< `!=`
  In = 7,               ///< the keyword `in`
  Gt = 8,               ///< `>`
  GtEq = 9,             ///< `>=`
  Lt = 10,              ///< `<`
  LtEq = 11,            ///< `<=`
  NullCoalesce = 12,    ///< `??`
  Range = 13,           ///< `..`
  RangeInclusive = 14,  ///< `..=`
  Add = 15,             ///< `+`
  Sub = 16,             ///< `-`
  Mul = 17,             ///< `*`
  Div = 18,             ///< `/`
  Rem = 19,             ///< `%`
  Pow = 20,             ///< `**`
  Shl = 21,             ///< `<<`
  Shr = 22,             ///< `>>`
};

/// An assignment operator. A missing or unrecognised operator token has no
/// code (13 is reserved for it and never stored).
enum class AssignOperator : std::uint8_t {
  Assign = 0,              ///< `=`
  NullCoalesceAssign = 1,  ///< `??=`
  AddAssign = 2,           ///< `+=`
  SubAssign = 3,           ///< `-=`
  MulAssign = 4,           ///< `*=`
  DivAssign = 5,           ///< `/=`
  RemAssign = 6,           ///< `%=`
  PowAssign = 7,           ///< `**=`
  ShlAssign = 8,           ///< `<<=`
  ShrAssign = 9,           ///< `>>=`
  BitOrAssign = 10,        ///< `|=`
  BitXorAssign = 11,       ///< `^=`
  BitAndAssign = 12,       ///< `&=`
};

}  // namespace zarn_hir
