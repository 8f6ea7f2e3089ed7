/*
 * Picks the builtin meaning of an operator, index or assignment from the types of its operands,
 * with nullopt for a use that has none. Arithmetic, concatenation and compound assignment ask
 * whether both operands may be of a fitting kind, looking through nullable wrappers and into
 * unions. Equality and comparison choose one operand and read its outermost kind, and indexing and
 * `in` likewise start from the outermost kind of the receiver or right-hand side. No state is kept
 * between calls, but the order of the tests decides the key when a union fits several.
 */
#include "zarn_db/builtin/semantic_keys.h"

namespace zarn_db::builtin::semantic_keys {
namespace {

using zarn_hir::AssignOperator;
using zarn_hir::BinaryOperator;
using zarn_hir::TypeKind;
using zarn_hir::TypeRef;

// Takes a pointer because it is moved inward from wrapper to wrapper; it must not be null. The
// result refers into the given type and is valid only as long as that is.
const TypeRef& strip_nullable(const TypeRef* type) noexcept {
  while (type->kind() == TypeKind::Nullable) type = &type->inner();
  return *type;
}

/// True when `type`, with nullable wrappers removed, has a variant that
/// `accepts` admits, or is a union or ambiguous type with such a member.
/// Recursion is bounded by the depth bound of every TypeRef.
template <class Accepts>
bool type_may_be(const TypeRef& type, Accepts accepts) noexcept {
  // Wrappers are removed again at each level of the recursion, so `int? | string` may be int: the
  // union is opened first, then its nullable member.
  const TypeRef& bare = strip_nullable(&type);
  if (bare.kind() == TypeKind::Union || bare.kind() == TypeKind::Ambiguous) {
    for (const TypeRef& member : bare.members()) {
      if (type_may_be(member, accepts)) return true;
    }
    // A union is judged by its members alone; its own kind is not passed to `accepts`.
    return false;
  }
  return accepts(bare.kind());
}

bool is_numeric_kind(TypeKind kind) noexcept {
  return kind == TypeKind::Int || kind == TypeKind::Float || kind == TypeKind::Decimal;
}

// Char counts as text, so a string plus a char is a string concatenation.
bool is_stringy_kind(TypeKind kind) noexcept {
  return kind == TypeKind::String || kind == TypeKind::Char;
}

bool is_map_like_kind(TypeKind kind) noexcept {
  return kind == TypeKind::Object || kind == TypeKind::Map;
}

// A null operand means an unknown type and fails the test, so callers may pass it unchecked. Each
// side is tested on its own: `int | string` and int pass the numeric test, and `int | string` and
// string pass the stringy one.
bool both(const TypeRef* left, const TypeRef* right, bool (*test)(const TypeRef&) noexcept) {
  return left != nullptr && right != nullptr && test(*left) && test(*right);
}

/// The operand whose own variant decides equality and comparison keys: the
/// left one when it is an operator-topic type, else the right one.
const TypeRef* chosen_operand(const TypeRef* left, const TypeRef* right) noexcept {
  if (left != nullptr && is_operator_topic_type(*left)) return left;
  if (right != nullptr && is_operator_topic_type(*right)) return right;
  return nullptr;
}

// With a named type on the left and an int on the right, the left is no operator-topic type, so
// the right decides and gives EqualityScalar. The chosen operand's outermost kind is read without
// unwrapping, so a left operand of type `int?` is chosen but gives no key.
std::optional<BuiltinSemanticKey> equality_key(const TypeRef* left, const TypeRef* right) {
  const TypeRef* chosen = chosen_operand(left, right);
  if (chosen == nullptr) return std::nullopt;
  const TypeKind kind = chosen->kind();
  if (is_numeric_kind(kind)) return BuiltinSemanticKey::EqualityScalar;
  if (is_stringy_kind(kind)) return BuiltinSemanticKey::EqualityString;
  if (kind == TypeKind::Blob || kind == TypeKind::Object || kind == TypeKind::Array ||
      kind == TypeKind::Map) {
    return BuiltinSemanticKey::EqualityContainer;
  }
  return std::nullopt;
}

// Chooses the operand as equality does, but containers and blobs have no ordering key.
std::optional<BuiltinSemanticKey> comparison_key(const TypeRef* left, const TypeRef* right) {
  const TypeRef* chosen = chosen_operand(left, right);
  if (chosen == nullptr) return std::nullopt;
  if (is_numeric_kind(chosen->kind())) return BuiltinSemanticKey::ComparisonNumber;
  if (is_stringy_kind(chosen->kind())) return BuiltinSemanticKey::ComparisonString;
  return std::nullopt;
}

}  // namespace

// The table and the enum are expanded from the same .def list, so an enumerator's value is the
// index of its name. Entries can be added or reordered there without touching this function.
std::string_view key_name(BuiltinSemanticKey key) noexcept {
  static constexpr std::string_view names[] = {
#define ZARN_BUILTIN_SEMANTIC_KEY(name, topic) #name,
#include "zarn_db/builtin/semantic_keys.def"
  };
  auto index = static_cast<std::size_t>(key);
  // A value cast from outside the enum gives "?" instead of reading past the table.
  return index < std::size(names) ? names[index] : std::string_view("?");
}

std::ostream& operator<<(std::ostream& os, BuiltinSemanticKey key) { return os << key_name(key); }

bool type_may_be_int(const TypeRef& type) noexcept {
  return type_may_be(type, [](TypeKind k) { return k == TypeKind::Int; });
}

bool type_may_be_blob(const TypeRef& type) noexcept {
  return type_may_be(type, [](TypeKind k) { return k == TypeKind::Blob; });
}

bool type_may_be_bool(const TypeRef& type) noexcept {
  return type_may_be(type, [](TypeKind k) { return k == TypeKind::Bool; });
}

bool type_may_be_array(const TypeRef& type) noexcept {
  return type_may_be(type, [](TypeKind k) { return k == TypeKind::Array; });
}

// Both range forms count alike, because indexing by either gives the same range key.
bool type_may_be_range(const TypeRef& type) noexcept {
  return type_may_be(
      type, [](TypeKind k) { return k == TypeKind::Range || k == TypeKind::RangeInclusive; });
}

bool type_may_be_numeric(const TypeRef& type) noexcept {
  return type_may_be(type, is_numeric_kind);
}

bool type_may_be_stringy(const TypeRef& type) noexcept {
  return type_may_be(type, is_stringy_kind);
}

bool type_may_be_map_like(const TypeRef& type) noexcept {
  return type_may_be(type, is_map_like_kind);
}

// Bool, ranges, timestamps and function types are left out, so comparing two bools for equality
// has no key.
bool is_operator_topic_type(const TypeRef& type) noexcept {
  return type_may_be(type, [](TypeKind k) {
    return is_numeric_kind(k) || is_stringy_kind(k) || is_map_like_kind(k) ||
           k == TypeKind::Blob || k == TypeKind::Array;
  });
}

// Char is not accepted here, unlike in the stringy predicate: only a string gives ContainsString.
std::optional<BuiltinSemanticKey> contains_semantic_key(const TypeRef& type) noexcept {
  const TypeKind kind = type.kind();
  if (kind == TypeKind::Range || kind == TypeKind::RangeInclusive) {
    return BuiltinSemanticKey::ContainsRange;
  }
  if (kind == TypeKind::String) return BuiltinSemanticKey::ContainsString;
  if (kind == TypeKind::Blob) return BuiltinSemanticKey::ContainsBlob;
  if (is_map_like_kind(kind)) return BuiltinSemanticKey::ContainsMap;
  if (kind == TypeKind::Array) return BuiltinSemanticKey::ContainsArray;
  if (kind == TypeKind::Union || kind == TypeKind::Ambiguous) {
    for (const TypeRef& member : type.members()) {
      // Members are searched depth first and the first key wins, so `Dynamic | array | string`
      // gives ContainsArray.
      if (auto key = contains_semantic_key(member)) return key;
    }
  }
  return std::nullopt;
}

// The receiver's outermost kind selects the family and the index chooses between its element and
// range keys. Only an int receiver requires a fitting index; a string indexed by a bool still
// gives StringIndex, and maps give MapIndex even for a range.
std::optional<BuiltinSemanticKey> builtin_index_semantic_key(const TypeRef& receiver,
                                                             const TypeRef* index) noexcept {
  // A union that contains a range counts as a range index. A null index does not, so it falls to
  // the element key.
  const bool range_index = index != nullptr && type_may_be_range(*index);
  const TypeKind kind = receiver.kind();
  if (kind == TypeKind::Int) {
    if (index == nullptr) return BuiltinSemanticKey::IntBitIndex;
    // Tested before int, so an index of type `int | range` gives the range key.
    if (range_index) return BuiltinSemanticKey::IntBitRangeIndex;
    if (type_may_be_int(*index)) return BuiltinSemanticKey::IntBitIndex;
    return std::nullopt;
  }
  if (kind == TypeKind::String) {
    return range_index ? BuiltinSemanticKey::StringRangeIndex : BuiltinSemanticKey::StringIndex;
  }
  if (kind == TypeKind::Blob) {
    return range_index ? BuiltinSemanticKey::BlobRangeIndex : BuiltinSemanticKey::BlobIndex;
  }
  if (kind == TypeKind::Array) {
    return range_index ? BuiltinSemanticKey::ArrayRangeIndex : BuiltinSemanticKey::ArrayIndex;
  }
  if (is_map_like_kind(kind)) return BuiltinSemanticKey::MapIndex;
  return std::nullopt;
}

// Operators fall into groups: some need both operand types, `in` needs only the right one, and
// null coalescing and the range operators give their key even when both types are null.
std::optional<BuiltinSemanticKey> builtin_binary_semantic_key(BinaryOperator op,
                                                              const TypeRef* left,
                                                              const TypeRef* right) noexcept {
  switch (op) {
    case BinaryOperator::Or:
    case BinaryOperator::And:
      return std::nullopt;
    case BinaryOperator::BitOr:
    case BinaryOperator::BitXor:
    case BinaryOperator::BitAnd:
    case BinaryOperator::Sub:
    case BinaryOperator::Mul:
    case BinaryOperator::Div:
    case BinaryOperator::Rem:
    case BinaryOperator::Pow:
    case BinaryOperator::Shl:
    case BinaryOperator::Shr:
      // Bitwise and shift operators share the arithmetic key here, while their assignment forms
      // have a key of their own.
      if (both(left, right, type_may_be_numeric)) return BuiltinSemanticKey::NumericArithmetic;
      return std::nullopt;
    case BinaryOperator::Eq:
    case BinaryOperator::NotEq:
      return equality_key(left, right);
    case BinaryOperator::In:
      if (right == nullptr) return std::nullopt;
      return contains_semantic_key(*right);
    case BinaryOperator::Gt:
    case BinaryOperator::GtEq:
    case BinaryOperator::Lt:
    case BinaryOperator::LtEq:
      return comparison_key(left, right);
    case BinaryOperator::NullCoalesce:
      return BuiltinSemanticKey::NullCoalesce;
    case BinaryOperator::Range:
      return BuiltinSemanticKey::RangeOperator;
    case BinaryOperator::RangeInclusive:
      return BuiltinSemanticKey::RangeInclusiveOperator;
    case BinaryOperator::Add:
      if (left == nullptr || right == nullptr) return std::nullopt;
      // The order decides when several tests pass: two operands of type `int | string` fit both
      // the numeric and the stringy test and give NumericAddition.
      if (both(left, right, type_may_be_numeric)) return BuiltinSemanticKey::NumericAddition;
      if (both(left, right, type_may_be_stringy)) return BuiltinSemanticKey::StringConcatenation;
      if (both(left, right, type_may_be_array)) return BuiltinSemanticKey::ArrayConcatenation;
      if (both(left, right, type_may_be_blob)) return BuiltinSemanticKey::BlobConcatenation;
      if (both(left, right, type_may_be_map_like)) return BuiltinSemanticKey::MapMerge;
      return std::nullopt;
  }
  // Reached only for a value that is not an enumerator, since each listed case returns.
  return std::nullopt;
}

// Follows the binary operators, with the target as the left operand. The differences are that `+=`
// on two maps has no key, although `+` gives MapMerge, and that the numeric `+=` shares one key
// with `-=`, `*=` and the rest of the arithmetic group.
std::optional<BuiltinSemanticKey> builtin_assignment_semantic_key(AssignOperator op,
                                                                  const TypeRef* target,
                                                                  const TypeRef* value) noexcept {
  switch (op) {
    case AssignOperator::Assign:
      return std::nullopt;
    case AssignOperator::NullCoalesceAssign:
      return BuiltinSemanticKey::NullCoalesceAssignment;
    case AssignOperator::AddAssign:
      if (target == nullptr || value == nullptr) return std::nullopt;
      // As for `+`, numeric is tried first and wins when unions fit several tests.
      if (both(target, value, type_may_be_numeric)) return BuiltinSemanticKey::NumericAssignment;
      if (both(target, value, type_may_be_stringy)) {
        return BuiltinSemanticKey::StringAppendAssignment;
      }
      if (both(target, value, type_may_be_array)) return BuiltinSemanticKey::ArrayAppendAssignment;
      if (both(target, value, type_may_be_blob)) return BuiltinSemanticKey::BlobAppendAssignment;
      return std::nullopt;
    case AssignOperator::SubAssign:
    case AssignOperator::MulAssign:
    case AssignOperator::DivAssign:
    case AssignOperator::RemAssign:
    case AssignOperator::PowAssign:
      if (both(target, value, type_may_be_numeric)) return BuiltinSemanticKey::NumericAssignment;
      return std::nullopt;
    case AssignOperator::ShlAssign:
    case AssignOperator::ShrAssign:
    case AssignOperator::BitOrAssign:
    case AssignOperator::BitXorAssign:
    case AssignOperator::BitAndAssign:
      // The test is numeric, not int, so a float operand gets the bitwise key too.
      if (both(target, value, type_may_be_numeric)) return BuiltinSemanticKey::BitwiseAssignment;
      return std::nullopt;
  }
  return std::nullopt;
}

}  // namespace zarn_db::builtin::semantic_keys
