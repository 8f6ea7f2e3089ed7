/*
 * Narrows the type of one place by the `type_of` tests that guard it, in conditions and in switch
 * arms. String literals are parsed into guards, the type is flattened into its members, each
 * member is checked against the guards, and the survivors are rebuilt into one type or a union.
 * The retain and exclude functions report an empty result as nullopt. The two refine entry points
 * then return the type they were given, so a test that contradicts the known type leaves it as it
 * was instead of yielding an empty type.
 */
#include "zarn_db/builtin/narrowing.h"

#include <algorithm>
#include <utility>

#include "zarn_db/infer/objects.h"
#include "zarn_hir/query.h"

namespace zarn_db::builtin::semantics {

using infer::helpers::ReadTargetKey;
using zarn_hir::ExprId;
using zarn_hir::ExprKind;
using zarn_hir::FileHir;
using zarn_hir::TypeKind;
using Kind = TypeOfGuard::Kind;

namespace {

/// Logical conditions deeper than this narrow nothing further.
constexpr std::uint32_t kDepthLimit = 256;

// Such a member may hold a value of whatever type, so a `type_of` test can neither confirm nor
// rule it out. It survives both retaining and excluding: `int | Dynamic` retained by "string"
// gives Dynamic.
bool always_kept(const TypeRef& member) {
  return member.kind() == TypeKind::Unknown || member.kind() == TypeKind::Any ||
         member.kind() == TypeKind::Dynamic;
}

// Flattens, filters and rebuilds for all four retain and exclude functions. `int?` flattens to
// unit and int, so excluding "()" gives int, while retaining "string" leaves no member and gives
// nullopt.
template <class Keep>
std::optional<TypeRef> keep_members(const TypeRef& type, Keep keep) {
  std::vector<TypeRef> members;
  collect_refinement_members(type, members);
  std::vector<TypeRef> kept;
  for (TypeRef& member : members) {
    // The test runs before the move, so `keep` sees an intact member.
    if (always_kept(member) || keep(member)) kept.push_back(std::move(member));
  }
  if (kept.empty()) return std::nullopt;
  // A lone survivor is returned bare, so that its own kind shows instead of a union of one.
  if (kept.size() == 1) return std::move(kept.front());
  return TypeRef::union_of(std::move(kept));
}

// The index is optional here but the indexed overload takes a reference, hence the choice between
// two calls.
std::optional<ReadTargetKey> key_of(const FileHir& hir, ExprId expr,
                                    const infer::FileIndex* index) {
  return index ? infer::helpers::read_target_key_for_expr(hir, *index, expr)
               : infer::helpers::read_target_key_for_expr(hir, expr);
}

// An expression that is not a `type_of` test has no subject and so counts as no match, the same as
// a test of another place.
bool tests_target(const FileHir& hir, ExprId expr, const ReadTargetKey& target,
                  const infer::FileIndex* index) {
  auto subject = type_of_guard_subject_target(hir, expr, index);
  return subject && *subject == target;
}

// Carries `truthy`, the outcome the condition is assumed to have, down to each comparison. For
// `!(type_of(x) == "int")` assumed true, the negation flips it to false, the parentheses are
// peeled off, and the comparison then excludes int. A shape it can't read returns the type as
// narrowed so far.
TypeRef refine(const FileHir& hir, TypeRef type, std::optional<ExprId> condition,
               const ReadTargetKey& target, bool truthy, const infer::FileIndex* index,
               std::uint32_t depth) {
  // Parentheses and negations are followed in a loop; `&&`/`||` recurse.
  for (std::uint32_t steps = 0; condition && steps <= hir.exprs.size(); ++steps) {
    // `depth` counts only nested `&&` and `||`, which use the call stack. The loop is bounded by
    // the number of expressions instead, so it ends even if the links between them form a cycle.
    if (depth > kDepthLimit) return type;
    const zarn_hir::ExprInfo* info = hir.expr(*condition);
    if (info == nullptr) return type;
    if (info->kind == ExprKind::Paren) {
      condition = zarn_hir::largest_inner_expr(hir, *condition);
      continue;
    }
    if (info->kind == ExprKind::Unary) {
      const zarn_hir::UnaryExprInfo* unary = zarn_hir::unary_expr(hir, *condition);
      if (unary == nullptr || unary->op != zarn_hir::UnaryOperator::Not || !unary->operand) {
        return type;
      }
      condition = unary->operand;
      // The operand has the opposite outcome of its negation, so a double negation restores the
      // first value.
      truthy = !truthy;
      continue;
    }
    if (info->kind != ExprKind::Binary) return type;
    const zarn_hir::BinaryExprInfo* binary = zarn_hir::binary_expr(hir, *condition);
    if (binary == nullptr) return type;
    using zarn_hir::BinaryOperator;
    if (binary->op == BinaryOperator::Eq || binary->op == BinaryOperator::NotEq) {
      if (!binary->lhs || !binary->rhs) return type;
      std::optional<ExprId> literal;
      // The literal may stand on either side: `"int" == type_of(x)` narrows like `type_of(x) ==
      // "int"`.
      if (tests_target(hir, *binary->lhs, target, index)) {
        literal = binary->rhs;
      } else if (tests_target(hir, *binary->rhs, target, index)) {
        literal = binary->lhs;
      } else {
        return type;
      }
      auto text = infer::objects::string_literal_value(hir, *literal);
      if (!text) return type;
      auto guard = type_of_guard_from_name(*text);
      if (!guard) return type;
      const bool eq = binary->op == BinaryOperator::Eq;
      // `==` assumed true and `!=` assumed false both mean the type is the named one, so the
      // members that fit are retained. The other two combinations exclude them.
      auto narrowed = truthy == eq ? retain_type_of_guard(type, *guard)
                                   : exclude_type_of_guard(type, *guard);
      if (!narrowed || *narrowed == type) return type;
      return std::move(*narrowed);
    }
    if (binary->op != BinaryOperator::And && binary->op != BinaryOperator::Or) return type;
    // `&&` says something only where it holds, `||` only where it fails.
    const bool and_op = binary->op == BinaryOperator::And;
    // When `a && b` fails, either side may be the one that failed, so neither can be used; the
    // same goes for an `||` that holds. For `type_of(x) == "int" || type_of(x) == "string"`
    // assumed false, both int and string are excluded; assumed true, the type stays whole.
    if (truthy != and_op) return type;
    // The right operand narrows what the left one left over, so the two tests add up. A missing
    // operand is passed as nullopt, which skips the loop and changes nothing.
    type = refine(hir, std::move(type), binary->lhs, target, truthy, index, depth + 1);
    return refine(hir, std::move(type), binary->rhs, target, truthy, index, depth + 1);
  }
  // Reached when there is no condition to follow, such as a missing operand or parentheses without
  // an inner expression, or when the step bound runs out.
  return type;
}

}  // namespace

// Parses the text of a literal into a guard. Aliases share a kind, so "i64" and "int" both give
// Int. The match is exact and case-sensitive: a name outside the table, such as "Point" or "Int",
// becomes a Named guard with that text.
std::optional<TypeOfGuard> type_of_guard_from_name(std::string_view name) {
  struct Entry {
    std::string_view name;
    Kind kind;
  };
  static constexpr Entry kNames[] = {
      {"()", Kind::Unit},         {"bool", Kind::Bool},        {"i64", Kind::Int},
      {"int", Kind::Int},         {"f64", Kind::Float},        {"float", Kind::Float},
      {"decimal", Kind::Decimal}, {"string", Kind::String},    {"char", Kind::Char},
      {"blob", Kind::Blob},       {"timestamp", Kind::Timestamp}, {"Fn", Kind::FnPtr},
      {"FnPtr", Kind::FnPtr},     {"range", Kind::Range},      {"range=", Kind::RangeInclusive},
      {"array", Kind::Array},     {"map", Kind::Map},          {"object", Kind::Map},
  };
  if (name.empty()) return std::nullopt;
  for (const Entry& entry : kNames) {
    // The name stays empty for table entries, so guards from two aliases compare equal and are
    // stored once by `push_type_of_guard`.
    if (entry.name == name) return TypeOfGuard{entry.kind, {}};
  }
  return TypeOfGuard{Kind::Named, std::string(name)};
}

void push_type_of_guard(TypeOfGuardList& guards, TypeOfGuard guard) {
  if (std::find(guards.begin(), guards.end(), guard) == guards.end()) {
    guards.push_back(std::move(guard));
  }
}

// Patterns that are not string literals, or that name no guard, are skipped. An empty result
// therefore means the arm tells nothing about the type, not that it matches nothing.
TypeOfGuardList switch_arm_type_of_guards(const FileHir& hir,
                                          const std::vector<ExprId>& patterns) {
  TypeOfGuardList guards;
  for (const ExprId pattern : patterns) {
    auto text = infer::objects::string_literal_value(hir, pattern);
    if (!text) continue;
    if (auto guard = type_of_guard_from_name(*text)) push_type_of_guard(guards, std::move(*guard));
  }
  return guards;
}

// Expects a flat member from `collect_refinement_members`: nullable, union and ambiguous types fit
// no guard. Some guards admit two kinds, since "Fn" covers bare function pointers and functions
// with a signature, and "map" covers objects too.
bool member_matches_type_of_guard(const TypeRef& member, const TypeOfGuard& guard) {
  const TypeKind k = member.kind();
  switch (guard.kind) {
    case Kind::Unit: return k == TypeKind::Unit;
    case Kind::Bool: return k == TypeKind::Bool;
    case Kind::Int: return k == TypeKind::Int;
    case Kind::Float: return k == TypeKind::Float;
    case Kind::Decimal: return k == TypeKind::Decimal;
    case Kind::String: return k == TypeKind::String;
    case Kind::Char: return k == TypeKind::Char;
    case Kind::Blob: return k == TypeKind::Blob;
    case Kind::Timestamp: return k == TypeKind::Timestamp;
    case Kind::FnPtr: return k == TypeKind::FnPtr || k == TypeKind::Function;
    case Kind::Range: return k == TypeKind::Range;
    case Kind::RangeInclusive: return k == TypeKind::RangeInclusive;
    case Kind::Array: return k == TypeKind::Array;
    case Kind::Map: return k == TypeKind::Object || k == TypeKind::Map;
    // Named and generic types are told apart from their like by name alone.
    case Kind::Named:
      return (k == TypeKind::Named || k == TypeKind::Generic) && member.name() == guard.name;
  }
  return false;
}

void push_refinement_member(std::vector<TypeRef>& members, const TypeRef& type) {
  if (std::find(members.begin(), members.end(), type) == members.end()) members.push_back(type);
}

// `int? | string` gives unit, int, string: the nullable wrapper adds unit ahead of what it wraps.
// New members are appended to what `members` already holds, without duplicates.
void collect_refinement_members(const TypeRef& type, std::vector<TypeRef>& members) {
  // Unions are flat and ambiguous types hold no ambiguous members, but a
  // member may be nullable or a union of the other kind: an explicit stack
  // keeps any nesting off the call stack.
  std::vector<const TypeRef*> pending{&type};
  while (!pending.empty()) {
    const TypeRef* current = pending.back();
    pending.pop_back();
    // Wrappers are peeled in a loop, and what lies beneath may itself be a union, which the next
    // check unpacks.
    while (current->kind() == TypeKind::Nullable) {
      push_refinement_member(members, TypeRef::Unit);
      current = &current->inner();
    }
    if (current->kind() == TypeKind::Union || current->kind() == TypeKind::Ambiguous) {
      auto inner = current->members();
      // Pushed last to first, so that they are popped, and collected, in declaration order.
      for (std::size_t i = inner.size(); i-- > 0;) pending.push_back(&inner[i]);
      continue;
    }
    push_refinement_member(members, *current);
  }
}

// Not the exact complement of `exclude_type_of_guard`, because members of unknown, any or Dynamic
// type appear in both results.
std::optional<TypeRef> retain_type_of_guard(const TypeRef& type, const TypeOfGuard& guard) {
  return keep_members(type, [&](const TypeRef& m) { return member_matches_type_of_guard(m, guard); });
}

std::optional<TypeRef> exclude_type_of_guard(const TypeRef& type, const TypeOfGuard& guard) {
  return keep_members(type,
                      [&](const TypeRef& m) { return !member_matches_type_of_guard(m, guard); });
}

// With an empty list no guard can match, so only the members that are kept regardless would
// remain. Check for an empty list first when it means that nothing is known.
std::optional<TypeRef> retain_many_type_of_guards(const TypeRef& type,
                                                  const TypeOfGuardList& guards) {
  return keep_members(type, [&](const TypeRef& m) {
    return std::any_of(guards.begin(), guards.end(),
                       [&](const TypeOfGuard& g) { return member_matches_type_of_guard(m, g); });
  });
}

// An empty list drops nothing, so the result holds every member of the type.
std::optional<TypeRef> exclude_many_type_of_guards(const TypeRef& type,
                                                   const TypeOfGuardList& guards) {
  return keep_members(type, [&](const TypeRef& m) {
    return std::none_of(guards.begin(), guards.end(),
                        [&](const TypeOfGuard& g) { return member_matches_type_of_guard(m, g); });
  });
}

// Recognizes the function form `type_of(x)` first, then the method form `x.type_of()`, and returns
// the key of `x`. Outer parentheses are ignored. The result is nullopt for all other expressions
// and for a subject without a key.
std::optional<ReadTargetKey> type_of_guard_subject_target(const FileHir& hir, ExprId expr,
                                                          const infer::FileIndex* index) {
  auto inner = zarn_hir::skip_parens(hir, expr);
  if (!inner) return std::nullopt;
  const zarn_hir::ExprInfo* info = hir.expr(*inner);
  if (info == nullptr || info->kind != ExprKind::Call) return std::nullopt;
  const zarn_hir::CallSite* site = zarn_hir::call_site(hir, *inner);
  if (site == nullptr) return std::nullopt;
  const zarn_hir::Reference* callee =
      site->callee_reference ? hir.reference(*site->callee_reference) : nullptr;
  // A callee with a symbol attached is not taken for the builtin function, even under the same
  // name.
  if (callee != nullptr && callee->name == "type_of" && !site->callee_symbol) {
    if (site->args.empty()) return std::nullopt;
    return key_of(hir, site->args.front(), index);
  }
  // In the method form the tested place is the receiver, so a call with arguments is ruled out.
  if (!site->args.empty() || !site->callee_range) return std::nullopt;
  // Without a recorded callee expression, the callee is found by its source range.
  auto callee_expr = site->callee ? site->callee : zarn_hir::expr_at(hir, *site->callee_range);
  if (!callee_expr) return std::nullopt;
  const zarn_hir::MemberAccessInfo* access = zarn_hir::member_access(hir, *callee_expr);
  if (access == nullptr) return std::nullopt;
  const zarn_hir::Reference* name = hir.reference(access->name);
  if (name == nullptr || name->name != "type_of") return std::nullopt;
  return key_of(hir, access->receiver, index);
}

TypeRef refine_type_from_type_of_condition_for_target(const FileHir& hir, TypeRef type,
                                                      ExprId condition,
                                                      const ReadTargetKey& target, bool truthy,
                                                      const infer::FileIndex* index) {
  return refine(hir, std::move(type), condition, target, truthy, index, 0);
}

// Finds the arm whose value holds the offset. A literal arm retains the types it names; a wildcard
// arm excludes the types named by the arms before it. For `int | string | bool` with an "int" arm
// followed by `_`, the wildcard arm sees `string | bool`.
TypeRef refine_type_from_type_of_switch_for_target(const FileHir& hir, TypeRef type,
                                                   const zarn_hir::SwitchExprInfo& info,
                                                   const ReadTargetKey& target,
                                                   zarn_hir::TextSize offset,
                                                   const infer::FileIndex* index) {
  if (!info.scrutinee || !tests_target(hir, *info.scrutinee, target, index)) return type;
  const zarn_hir::SwitchArmInfo* holder = nullptr;
  TypeOfGuardList earlier;
  for (const zarn_hir::SwitchArmInfo& arm : hir.switch_arms) {
    if (arm.switch_expr != info.expr) continue;
    const zarn_hir::ExprInfo* value = arm.value ? hir.expr(*arm.value) : nullptr;
    // The range is half-open, so an offset just past the value is outside it. An offset in a
    // pattern finds no arm, and the type stays as given.
    if (value != nullptr && value->range.start <= offset && offset < value->range.end) {
      holder = &arm;
      // Stopping here keeps the guards of later arms out of `earlier`, so the order of
      // `switch_arms` matters.
      break;
    }
    if (!arm.has_wildcard) {
      for (TypeOfGuard& guard : switch_arm_type_of_guards(hir, arm.patterns)) {
        push_type_of_guard(earlier, std::move(guard));
      }
    }
  }
  if (holder == nullptr) return type;
  std::optional<TypeRef> narrowed;
  if (holder->has_wildcard) {
    narrowed = exclude_many_type_of_guards(type, earlier);
  } else {
    TypeOfGuardList own = switch_arm_type_of_guards(hir, holder->patterns);
    // Retaining by an empty list would wrongly drop all concrete members, so an arm without
    // readable literals narrows nothing.
    if (own.empty()) return type;
    narrowed = retain_many_type_of_guards(type, own);
  }
  if (!narrowed) return type;
  return std::move(*narrowed);
}

}  // namespace zarn_db::builtin::semantics
