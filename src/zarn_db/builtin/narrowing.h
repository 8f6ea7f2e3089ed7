// Narrowing by `type_of` tests: `type_of(x) == "int"`, `x.type_of() != "string"`
// and `switch type_of(x) { "int" => ..., _ => ... }` keep (or drop) the members
// of the tested place's type that fit the named type.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "zarn_db/infer/file_index.h"
#include "zarn_db/infer/read_targets.h"
#include "zarn_hir/model.h"

namespace zarn_db::builtin::semantics {

using zarn_hir::TypeRef;

/// The type a `type_of` comparison names.
struct TypeOfGuard {
  enum class Kind : std::uint8_t {
    Unit,
    Bool,
    Int,
    Float,
    Decimal,
    String,
    Char,
    Blob,
    Timestamp,
    FnPtr,
    Range,
    RangeInclusive,
    Array,
    Map,
    Named,
  };
  Kind kind = Kind::Unit;
  /// The name as written, for `Named`.
  std::string name;

  friend bool operator==(const TypeOfGuard&, const TypeOfGuard&) = default;
};

using TypeOfGuardList = std::vector<TypeOfGuard>;

std::optional<TypeOfGuard> type_of_guard_from_name(std::string_view name);
/// Appends unless an equal guard is present.
void push_type_of_guard(TypeOfGuardList& guards, TypeOfGuard guard);
/// The guards of one arm's string-literal patterns, in order.
TypeOfGuardList switch_arm_type_of_guards(const zarn_hir::FileHir& hir,
                                          const std::vector<zarn_hir::ExprId>& patterns);
bool member_matches_type_of_guard(const TypeRef& member, const TypeOfGuard& guard);
/// Appends unless an equal member is present.
void push_refinement_member(std::vector<TypeRef>& members, const TypeRef& type);
/// The flat members of a type: unit for each nullable wrapper, union and
/// ambiguous members recursively.
void collect_refinement_members(const TypeRef& type, std::vector<TypeRef>& members);

std::optional<TypeRef> retain_type_of_guard(const TypeRef& type, const TypeOfGuard& guard);
std::optional<TypeRef> exclude_type_of_guard(const TypeRef& type, const TypeOfGuard& guard);
std::optional<TypeRef> retain_many_type_of_guards(const TypeRef& type,
                                                  const TypeOfGuardList& guards);
std::optional<TypeRef> exclude_many_type_of_guards(const TypeRef& type,
                                                   const TypeOfGuardList& guards);

/// The place whose type `type_of(place)` or `place.type_of()` tests. With an
/// index, reads are looked up in it instead of scanning the model.
std::optional<infer::helpers::ReadTargetKey> type_of_guard_subject_target(
    const zarn_hir::FileHir& hir, zarn_hir::ExprId expr, const infer::FileIndex* index = nullptr);

/// The type narrowed by the `type_of` comparisons of a condition: `truthy`
/// for the branch where the condition holds, false for the other one.
TypeRef refine_type_from_type_of_condition_for_target(const zarn_hir::FileHir& hir, TypeRef type,
                                                      zarn_hir::ExprId condition,
                                                      const infer::helpers::ReadTargetKey& target,
                                                      bool truthy,
                                                      const infer::FileIndex* index = nullptr);

/// The type narrowed by a `switch` on `type_of(target)` in the arm whose value
/// holds the offset.
TypeRef refine_type_from_type_of_switch_for_target(const zarn_hir::FileHir& hir, TypeRef type,
                                                   const zarn_hir::SwitchExprInfo& info,
                                                   const infer::helpers::ReadTargetKey& target,
                                                   zarn_hir::TextSize offset,
                                                   const infer::FileIndex* index = nullptr);

}  // namespace zarn_db::builtin::semantics
