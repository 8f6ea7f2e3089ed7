// The type algebra of inference: joining two inferred types, building flat
// unions and ambiguous types, telling vague types from informed ones, and
// the element type of array-like values. Pure functions over `TypeRef`;
// none of them looks at a file's model.
#pragma once

#include <cstddef>
#include <cstdint>

#include <memory>
#include <optional>
#include <vector>

#include "zarn_hir/ty.h"

namespace zarn_db::infer::helpers {

using zarn_hir::TypeRef;

/// `Unknown` or `Never`.
bool is_vague_element(const TypeRef& type) noexcept;
/// An array whose element is `Unknown` or `Never`.
bool is_uninformed_array(const TypeRef& type) noexcept;
/// An array with any other element.
bool is_informed_array(const TypeRef& type) noexcept;
/// A map key that makes a map behave like an array: `Unknown`, `Never`, `Int`.
bool is_int_like_key(const TypeRef& key) noexcept;
/// An object without fields (the type of `#{}`).
bool is_empty_object(const TypeRef& type) noexcept;

/// Most nodes (counted as a tree, shared parts once per use) an inferred
/// type may have. Types are shared, so specialisation and joins can build a
/// type whose tree is exponential in its depth; inference keeps none beyond
/// this size and degrades to `Unknown` instead.
inline constexpr std::size_t max_inferred_type_nodes = 2048;
/// Pushes the type's direct parts onto an explicit walk stack so that they
/// pop in written order: type arguments, object fields, the array element,
/// map key then value, the nullable inner type, function parameters then
/// return type, union and ambiguous members. Leaves push nothing.
void push_type_parts(const TypeRef& type, std::vector<const TypeRef*>& stack);
/// Whether the type's tree has more than `limit` nodes (a limit below
/// UINT32_MAX). Reads the type's counted tree size: no walk.
/// Inline: every merge and replacement asks.
inline bool type_exceeds_nodes(const TypeRef& type, std::size_t limit) noexcept {
  // Every type knows its tree size; a saturated count stands for more nodes
  // than any limit below it.
  return type.tree_size() > limit;
}
/// The type, or `Unknown` when it has more than `max_inferred_type_nodes`.
TypeRef bounded_type(TypeRef type);

/// The least common type of two inferred types. Members from `left` come
/// first, so the result is not symmetric in member order.
TypeRef join_types(const TypeRef& left, const TypeRef& right);
/// Whether `join_types(left, right)` is `left` itself, told without a join
/// where that is cheap: the two are equal, `right` is vague, or `left` is a
/// union or ambiguous type that already holds `right` (or each member of
/// `right`, of its kind). Found by identity, in steps as many as the
/// members of `right`, not of `left`, and nothing is built. False may still
/// mean a join that gives `left` back.
bool join_keeps_left(const TypeRef& left, const TypeRef& right);

/// `join_types` applied in turn: the join of a first type with each type
/// given, in order, with the very result the joins one by one give. While
/// the joined type is a union or an ambiguous type taking in members, the
/// members are kept in one growing list instead of a new type per join, so
/// joining k types into one costs time linear in k, not quadratic.
class JoinChain {
 public:
  explicit JoinChain(TypeRef first);
  JoinChain(JoinChain&&) noexcept;
  JoinChain& operator=(JoinChain&&) noexcept;
  ~JoinChain();

  void join(const TypeRef& type);
  /// The joined type.
  TypeRef finish() &&;

 private:
  struct Pending;
  /// Flushes the pending member list into `joined_`.
  void settle();

  TypeRef joined_;
  std::unique_ptr<Pending> pending_;
};

/// A flat union of the two; one member gives that member itself.
TypeRef make_union(const TypeRef& left, const TypeRef& right);
/// Adds `ty` to a union member list, keeping it flat and free of repeats; an
/// informed array takes the place of the first uninformed one, and an
/// uninformed array is not added next to an informed one.
void push_union_member(std::vector<TypeRef>& members, const TypeRef& ty);

/// A flat ambiguous type of the members (moved in order); one member gives
/// that member itself.
TypeRef make_ambiguous_type(std::vector<TypeRef> members);
/// As `push_union_member`, flattening ambiguous types instead of unions.
void push_ambiguous_member(std::vector<TypeRef>& members, TypeRef ty);
/// How many members this thread's union and ambiguous types (built by the
/// joins, `make_union`, `make_ambiguous_type` and the informative part)
/// took in or compared so far: tests compare the counts of growing inputs.
std::uint64_t member_steps() noexcept;
/// How many member lists the joins and `make_union` of this thread built
/// (those not found to give one side back as it is): tests compare the
/// counts of growing inputs.
std::uint64_t member_list_builds() noexcept;

/// Whether the type is or contains `Unknown`, `Never`, `Fn` or an ambiguous
/// type (union members and generic arguments are not inspected).
bool type_has_vague_parts(const TypeRef& type) noexcept;

/// Whether an expected type may be merged into the type inferred so far:
/// only where the current type is missing information the expected one can
/// fill in.
bool can_refine_with_expected(const TypeRef& current, const TypeRef& expected) noexcept;
/// Whether some expected type could refine `current`: false exactly when
/// `can_refine_with_expected(current, x)` is false for every `x`, so that
/// no expectation need be worked out for it.
bool refinable_by_some_expectation(const TypeRef& current) noexcept;

/// The part of an expected type that carries information; none for
/// `Unknown`, `Any`, `Never`, `Dynamic` and unions or ambiguous types made
/// only of them.
std::optional<TypeRef> informative_expected_type(const TypeRef& type);
/// The same without a copy where none is needed: `type` itself when all of
/// it carries information, the informative part of a union or ambiguous
/// type kept in `storage`, or null for none.
const TypeRef* informative_expected_type(const TypeRef& type, std::optional<TypeRef>& storage);

/// The element seen when a value of this type is indexed by position:
/// arrays, maps with an int-like key, and unions or ambiguous types of them
/// (nullable wrappers stripped). None for anything else.
std::optional<TypeRef> array_item_type(const TypeRef& type);

}  // namespace zarn_db::infer::helpers
