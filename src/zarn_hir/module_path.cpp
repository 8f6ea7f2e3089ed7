/*
 * Answers questions about path expressions by walking the model's expression table from the
 * outermost path towards its root. One walk collects the names along the path and another finds
 * the symbol at the root; the import lookup runs both and joins their results. Member completion
 * works apart from the walks: it gathers object fields and documented fields into a map keyed by
 * name. The functions read the model without changing it and report what they cannot resolve as an
 * empty optional or an empty list.
 */
#include "zarn_hir/module_path.h"

#include "zarn_hir/indexing.h"

#include <cstddef>
#include <map>
#include <unordered_map>
#include <unordered_set>
#include <utility>

#include "zarn_hir/query.h"

namespace zarn_hir {
namespace {

/// The reference of a name expression.
const Reference* name_ref(const FileHir& hir, ExprId expr) {
  auto id = name_reference(hir, expr);
  return id ? hir.reference(*id) : nullptr;
}

/// The walk behind `expr_path_parts` and `qualified_path_parts`: descends
/// through path bases and parentheses with a loop (each step goes to a
/// strictly smaller expression in a well-formed model; the step count is
/// bounded by the table size in any case), then assembles the names from
/// the root outwards.
std::optional<std::vector<std::string>> path_parts(const FileHir& hir, ExprId start,
                                                   bool start_at_path_record) {
  // Filled from the outermost path inwards, with pointers borrowed from the model.
  std::vector<const PathExprInfo*> levels;
  std::vector<std::string> parts;
  ExprId current = start;
  bool at_path_record = start_at_path_record;
  bool rooted = false;
  for (std::size_t steps = 0; steps <= hir.exprs.size() + 1 && !rooted; ++steps) {
    if (at_path_record) {
      const PathExprInfo* path = path_expr(hir, current);
      if (path == nullptr) return std::nullopt;
      levels.push_back(path);
      // A base is an ordinary expression, so the next step has to look at its kind again before it
      // can count as a path.
      if (path->base) {
        current = *path->base;
        at_path_record = false;
        continue;
      }
      // `global::...` starts empty; a path with neither base nor segments
      // has no parts at all.
      if (path->segments.empty()) return std::nullopt;
      rooted = true;
      break;
    }
    // The table index below has no check of its own and relies on the id that skip_parens gives
    // back.
    auto stepped = skip_parens(hir, current);
    if (!stepped) return std::nullopt;
    current = *stepped;
    ExprKind kind = hir.exprs[current].kind;
    if (kind == ExprKind::Path) {
      at_path_record = true;
      continue;
    }
    if (kind != ExprKind::Name) return std::nullopt;
    const Reference* ref = name_ref(hir, current);
    if (ref == nullptr) return std::nullopt;
    parts.push_back(ref->name);
    rooted = true;
  }
  if (!rooted) return std::nullopt;
  // The innermost path was pushed last and its names come first, so the levels are read backwards.
  // For `((a)::b)::c` the walk stores the level of c, then that of b, and puts a in `parts`; this
  // loop then appends b and c.
  for (std::size_t i = levels.size(); i-- > 0;) {
    for (ReferenceId segment : levels[i]->segments) {
      const Reference* ref = hir.reference(segment);
      // One segment without a reference discards the whole list, so callers never get a path with
      // a name missing from its middle.
      if (ref == nullptr) return std::nullopt;
      parts.push_back(ref->name);
    }
  }
  return parts;
}

}  // namespace

std::optional<std::vector<std::string>> expr_path_parts(const FileHir& hir, ExprId expr) {
  return path_parts(hir, expr, false);
}

std::optional<std::vector<std::string>> qualified_path_parts(const FileHir& hir, ExprId expr) {
  // The walk starts at the path record here and does not look at the kind of `expr` first, so the
  // id is checked beforehand.
  if (hir.expr(expr) == nullptr) return std::nullopt;
  return path_parts(hir, expr, true);
}

std::optional<std::string> qualified_path_name(const FileHir& hir, ExprId expr) {
  auto parts = qualified_path_parts(hir, expr);
  if (!parts) return std::nullopt;
  std::string out;
  for (std::size_t i = 0; i < parts->size(); ++i) {
    if (i > 0) out += "::";
    out += (*parts)[i];
  }
  return out;
}

std::optional<SymbolId> expr_root_symbol(const FileHir& hir, ExprId expr) {
  ExprId current = expr;
  // Each round handles one path level together with the parentheses around it. The bound makes a
  // model whose bases form a cycle end with none.
  for (std::size_t steps = 0; steps <= hir.exprs.size() + 1; ++steps) {
    auto stepped = skip_parens(hir, current);
    if (!stepped) return std::nullopt;
    current = *stepped;
    ExprKind kind = hir.exprs[current].kind;
    if (kind == ExprKind::Name) {
      const Reference* ref = name_ref(hir, current);
      return ref ? ref->target : std::nullopt;
    }
    if (kind != ExprKind::Path) return std::nullopt;
    const PathExprInfo* path = path_expr(hir, current);
    if (path == nullptr || !path->base) return std::nullopt;
    current = *path->base;
  }
  return std::nullopt;
}

std::optional<ImportedModulePath> imported_module_path(const FileHir& hir, ExprId expr) {
  if (hir.expr(expr) == nullptr) return std::nullopt;
  const PathExprInfo* path = path_expr(hir, expr);
  if (path == nullptr || !path->base) return std::nullopt;
  // The root is sought from the base, so a bare alias with no `::` after it has already been
  // turned away above.
  auto root = expr_root_symbol(hir, *path->base);
  if (!root) return std::nullopt;
  const Symbol* alias = hir.symbol(*root);
  if (alias == nullptr || alias->kind != SymbolKind::ImportAlias) return std::nullopt;
  // The first statement of that alias, from the model's table.
  const std::optional<ImportId> i = import_of_alias(hir, *root);
  if (!i) return std::nullopt;
  const ImportDirective& directive = hir.imports[*i];
  if (!directive.at_file_level || !directive.has_alias) return std::nullopt;
  // Parts are built last, once the cheaper checks have accepted the path.
  auto parts = qualified_path_parts(hir, expr);
  if (!parts) return std::nullopt;
  return ImportedModulePath{std::move(*parts), *i, *root};
}

std::vector<MemberCompletion> member_completions_for_expr(const FileHir& hir, ExprId expr) {
  const ExprInfo* info = hir.expr(expr);
  if (info == nullptr) return {};
  // The map does two jobs: its order sorts the result by name, and its keys let the first member
  // found under a name win.
  std::map<std::string, MemberCompletion, std::less<>> members;
  auto add_field = [&](const ObjectFieldInfo& field) {
    // Checking before the insert also saves working out a type for a field that would be dropped.
    if (members.find(field.name) != members.end()) return;
    std::optional<TypeRef> ty;
    if (field.value) ty = object_field_annotation_from_expr(hir, *field.value);
    members.emplace(field.name, MemberCompletion{field.name, {}, std::nullopt, std::move(ty),
                                                 field.range, MemberCompletionKind::Field});
  };

  for (const auto& field : hir.object_fields) {
    if (field.object == expr) add_field(field);
  }

  if (info->kind == ExprKind::Name) {
    const Reference* ref = name_ref(hir, expr);
    if (ref != nullptr && ref->target) {
      SymbolId target = *ref->target;
      // Documented fields go in before the written ones, so a `@field` tag wins over a literal's
      // field of the same name.
      for (auto& doc : documented_fields(hir, target)) {
        if (members.find(doc.name) != members.end()) continue;
        // The key needs its own copy, because `doc.name` is moved into the member in the same
        // call.
        std::string name = doc.name;
        members.emplace(std::move(name), MemberCompletion{std::move(doc.name), {},
                                                          std::move(doc.description),
                                                          std::move(doc.ty), std::nullopt,
                                                          MemberCompletionKind::DocumentedField});
      }
      // The fields of every literal written to the symbol, by write and
      // then by field, with one pass over the field table.
      std::unordered_set<ExprId> written;
      for (const auto& write : hir.writes) {
        if (write.symbol == target) written.insert(write.expr);
      }
      // The pointers refer to entries of the model's field table, and each list keeps the order of
      // that table.
      std::unordered_map<ExprId, std::vector<const ObjectFieldInfo*>> fields_of;
      if (!written.empty()) {
        for (const auto& field : hir.object_fields) {
          if (written.count(field.object) != 0) fields_of[field.object].push_back(&field);
        }
      }
      // Going through the writes again restores their order, which the set does not keep. If `{b,
      // c}` is written after `{b}`, b comes from the first literal and c from the second.
      for (const auto& write : hir.writes) {
        if (write.symbol != target) continue;
        auto it = fields_of.find(write.expr);
        if (it == fields_of.end()) continue;
        for (const ObjectFieldInfo* field : it->second) add_field(*field);
      }
    }
  }

  std::vector<MemberCompletion> out;
  out.reserve(members.size());
  for (auto& [name, member] : members) out.push_back(std::move(member));
  return out;
}

// A field with a type and a range prints like `width: T @10..15 (field)`. Overloads are not
// printed.
std::ostream& operator<<(std::ostream& os, const MemberCompletion& member) {
  os << member.name;
  if (member.ty) os << ": " << *member.ty;
  if (member.description) os << " -- " << *member.description;
  if (member.range) os << " @" << member.range->start << ".." << member.range->end;
  switch (member.kind) {
    case MemberCompletionKind::DocumentedField:
      return os << " (doc)";
    case MemberCompletionKind::Field:
      return os << " (field)";
    case MemberCompletionKind::Method:
      // Methods leave the switch for the return below it, which also gives the function a result
      // for a value outside the enumerators.
      break;
  }
  return os << " (method)";
}

}  // namespace zarn_hir
